// SpillStore against a plain vector as the model: the same bytes whether it
// stays in memory or has spilled to its unnamed file, writes in any order with
// gaps that read as zeros, reads past the end refused, and a spilled store
// that leaves no name in its folder.
#include "bmpx/io/spill_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A private temporary folder as $TMPDIR for the test's lifetime.
class TmpdirScope {
  public:
    TmpdirScope() {
        char pattern[] = "/tmp/spill_store_test.XXXXXX";
        path_ = mkdtemp(pattern);
        const char* old = std::getenv("TMPDIR");
        if (old) old_ = old, hadOld_ = true;
        setenv("TMPDIR", path_.c_str(), 1);
    }
    ~TmpdirScope() {
        if (hadOld_) {
            setenv("TMPDIR", old_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        rmdir(path_.c_str());
    }
    int Entries() const {
        DIR* dir = opendir(path_.c_str());
        int n = 0;
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) ++n;
        closedir(dir);
        return n;
    }

  private:
    std::string path_, old_;
    bool hadOld_ = false;
};

struct Piece {
    uint64_t offset;
    size_t length;
};

void WriteModel(Bytes* model, const Piece& p, uint8_t seed) {
    if (model->size() < p.offset + p.length) model->resize(p.offset + p.length);
    for (size_t i = 0; i < p.length; ++i) (*model)[p.offset + i] = uint8_t(seed + i * 7);
}

TEST(SpillStore, HoldsTheSameBytesInMemoryAndSpilled) {
    TmpdirScope tmp;
    // A header patched at the end, rows out of order, a gap, an overwrite;
    // then writes and reads across the 1 MiB blocks the memory is held in,
    // with a gap of whole blocks.
    const std::vector<Piece> small = {{0, 54},   {300, 100}, {54, 100}, {154, 146},
                                      {900, 10}, {2, 4},     {350, 200}};
    const std::vector<Piece> acrossBlocks = {
        {0, 54}, {(1 << 20) - 5, 10}, {3 * (1 << 20) + 7, 100}, {(2 << 20) - 1, 2}, {40, 30}};
    for (const auto& [pieces, budget] : std::vector<std::pair<std::vector<Piece>, uint64_t>>{
             {small, 0},
             {small, 1},
             {small, 100},
             {small, 400},
             {small, 909},
             {small, 910},
             {small, bmpx::SpillStore::kDefaultBudget},
             {acrossBlocks, 1 << 20},
             {acrossBlocks, bmpx::SpillStore::kDefaultBudget}}) {
        SCOPED_TRACE("budget " + std::to_string(budget) + ", " + std::to_string(pieces.size()) +
                     " pieces");
        bmpx::SpillStore store(budget);
        Bytes model;
        uint8_t seed = 1;
        for (const Piece& p : pieces) {
            Bytes bytes(p.length);
            for (size_t i = 0; i < p.length; ++i) bytes[i] = uint8_t(seed + i * 7);
            ASSERT_TRUE(store.Write(p.offset, bytes.data(), bytes.size())) << store.error();
            WriteModel(&model, p, seed++);
        }
        EXPECT_EQ(store.size(), model.size());
        EXPECT_EQ(store.spilled(), model.size() > budget);
        // No name in $TMPDIR, spilled or not.
        EXPECT_EQ(tmp.Entries(), 0);

        Bytes back(model.size());
        ASSERT_TRUE(store.Read(0, back.data(), back.size())) << store.error();
        EXPECT_EQ(back, model);
        uint8_t one;
        EXPECT_TRUE(store.Read(model.size() - 1, &one, 1));
        EXPECT_FALSE(store.Read(model.size(), &one, 1));
        EXPECT_FALSE(store.Read(model.size() - 1, back.data(), 2));

        // Copied out through a pipe, in order (the large model in the next test).
        if (model.size() > 32768) continue;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_TRUE(store.CopyTo(fds[1])) << store.error();
        close(fds[1]);
        Bytes copied(model.size() + 1);
        size_t got = 0;
        for (ssize_t n; (n = read(fds[0], copied.data() + got, copied.size() - got)) > 0;)
            got += size_t(n);
        close(fds[0]);
        copied.resize(got);
        EXPECT_EQ(copied, model);
    }
}

TEST(SpillStore, CopiesOutMoreThanOneBlockFromMemoryAndFromTheFile) {
    TmpdirScope tmp;
    Bytes model(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < model.size(); ++i) model[i] = uint8_t(i * 131 + (i >> 12));
    for (uint64_t budget : {uint64_t{0}, bmpx::SpillStore::kDefaultBudget}) {
        bmpx::SpillStore store(budget);
        ASSERT_TRUE(store.Write(0, model.data(), model.size())) << store.error();
        EXPECT_EQ(store.spilled(), budget == 0);
        char path[] = "/tmp/spill_store_copy.XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        unlink(path);
        ASSERT_TRUE(store.CopyTo(fd)) << store.error();
        Bytes copied(model.size() + 1);
        EXPECT_EQ(pread(fd, copied.data(), copied.size(), 0), ssize_t(model.size()));
        copied.resize(model.size());
        close(fd);
        EXPECT_EQ(copied, model) << "budget " << budget;
    }
}

TEST(SpillStore, StartsEmpty) {
    bmpx::SpillStore store;
    uint8_t byte = 0;
    EXPECT_EQ(store.size(), 0u);
    EXPECT_TRUE(store.Read(0, &byte, 0));
    EXPECT_FALSE(store.Read(0, &byte, 1));
    EXPECT_TRUE(store.Write(5, &byte, 0));
    EXPECT_EQ(store.size(), 0u);
}

TEST(SpillStore, SaysWhyWhenTheFolderCannotHoldIt) {
    TmpdirScope tmp;
    setenv("TMPDIR", "/nonexistent/folder", 1);
    bmpx::SpillStore store(4);
    const uint8_t bytes[8] = {};
    EXPECT_TRUE(store.Write(0, bytes, 4));
    EXPECT_FALSE(store.Write(4, bytes, 8));
    EXPECT_NE(store.error().find("/nonexistent/folder"), std::string::npos) << store.error();
}

}  // namespace
