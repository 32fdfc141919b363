// Streams over files and memory: the same contract, checked for both kinds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "runtime/host.h"
#include "tests/runtime/test_files.h"

namespace {

using zefrt::Ref;
using zefrt::Stream;

// Runs one set of checks over a file stream and a memory stream, so that both are held to the same
// results, then adds checks for files alone. A test makes a stream through the fixture, opens it,
// moves bytes with its calls and, where storage matters, closes it and reads the bytes by a way
// that does not pass through the stream. Close has to come first, because a file stream may still
// hold written bytes in its buffer. The file tests then look at when the file on disk really
// changes.
enum class Kind { kFile, kMemory };

class StreamTest : public ::testing::TestWithParam<Kind> {
  protected:
    // A new stream of the kind under test over `initial`, not yet open.
    Ref<Stream> Make(const std::vector<uint8_t>& initial = {}) {
        if (GetParam() == Kind::kMemory) return host.NewMemoryStream(initial);
        // Stored reads this path later. The name is fixed, so a second Make in the same test would
        // write over the first stream's file.
        path = files.Path("stream");
        WriteWholeFile(path, initial);
        return host.NewFileStream(path);
    }
    // What the stream's storage holds, read outside the stream.
    std::vector<uint8_t> Stored(Stream* stream) {
        // The cast holds because Make returned a MemoryStream for this same parameter.
        if (GetParam() == Kind::kMemory) return static_cast<zefrt::MemoryStream*>(stream)->bytes();
        return ReadWholeFile(path);
    }
    // Moves the stream's position and leaves it behind the bytes read. The result is shorter than
    // count when the stream ends first.
    static std::vector<uint8_t> ReadAll(Stream* stream, uint32_t from, uint32_t count) {
        std::vector<uint8_t> bytes(count);
        uint32_t got = 0;
        EXPECT_EQ(stream->SetPosition(from), kOk);
        EXPECT_EQ(stream->Read(bytes.data(), count, &got), kOk);
        bytes.resize(got);
        return bytes;
    }

    // Declared first, so the folder is removed last, after the host has gone.
    TempFiles files;
    zefrt::Host host;
    std::string path;
};

const std::vector<uint8_t> kTen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST_P(StreamTest, ReadAtTheEndSucceedsWithAShortCount) {
    Ref<Stream> stream = Make(kTen);
    ASSERT_EQ(stream->Open(kStreamRead, 2), kOk);
    ASSERT_EQ(stream->SetPosition(6), kOk);
    uint8_t buffer[8] = {};
    // The odd start value shows that Read sets the count itself. From position 6 of 10 bytes, a
    // request for 8 gets 4.
    uint32_t got = 99;
    EXPECT_EQ(stream->Read(buffer, 8, &got), kOk);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>({6, 7, 8, 9}));
    uint32_t position = 0;
    EXPECT_EQ(stream->GetPosition(&position), kOk);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(stream->Read(buffer, 8, &got), kOk);
    EXPECT_EQ(got, 0u);
    // Far past the end as well.
    ASSERT_EQ(stream->SetPosition(1000), kOk);
    EXPECT_EQ(stream->Read(buffer, 8, &got), kOk);
    EXPECT_EQ(got, 0u);
}

TEST_P(StreamTest, PeekLeavesTheBytesUnread) {
    Ref<Stream> stream = Make(kTen);
    ASSERT_EQ(stream->Open(kStreamRead, 2), kOk);
    ASSERT_EQ(stream->SetPosition(3), kOk);
    uint8_t peeked[4] = {}, read[4] = {};
    uint32_t got = 0;
    ASSERT_EQ(stream->Peek(peeked, 4, &got), kOk);
    EXPECT_EQ(got, 4u);
    uint32_t position = 0;
    ASSERT_EQ(stream->GetPosition(&position), kOk);
    EXPECT_EQ(position, 3u);
    ASSERT_EQ(stream->Read(read, 4, &got), kOk);
    EXPECT_EQ(std::vector<uint8_t>(peeked, peeked + 4), std::vector<uint8_t>({3, 4, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), std::vector<uint8_t>({3, 4, 5, 6}));
    ASSERT_EQ(stream->SetPosition(8), kOk);
    ASSERT_EQ(stream->Peek(peeked, 4, &got), kOk);
    // Peek is cut at the end just as Read is: two bytes remain from position 8 of 10.
    EXPECT_EQ(got, 2u);
}

TEST_P(StreamTest, WritePastTheEndLeavesZerosInTheGap) {
    Ref<Stream> stream = Make();
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write("abc", 3, &written), kOk);
    ASSERT_EQ(stream->SetPosition(10), kOk);
    ASSERT_EQ(stream->Write("xy", 2, &written), kOk);
    std::vector<uint8_t> expected = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
    // Asking for 100 returns the 12 there are: 3 written, 7 zeros and 2 written. The stream is
    // open for writing and still unflushed, so reading must work in this mode and see buffered
    // bytes.
    EXPECT_EQ(ReadAll(stream.get(), 0, 100), expected);
    ASSERT_EQ(stream->Close(), kOk);
    EXPECT_EQ(Stored(stream.get()), expected);
}

TEST_P(StreamTest, EveryOperationButOpenFailsWhileClosed) {
    Ref<Stream> stream = Make(kTen);
    // The first round meets a stream that was never opened, the second one that was opened and
    // closed again.
    for (int round = 0; round < 2; ++round) {
        uint8_t buffer[4];
        uint32_t count = 7, position = 0;
        EXPECT_EQ(stream->Read(buffer, 4, &count), kErrInvalid);
        // A refused call still sets the count, here from 7 to 0.
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(stream->Peek(buffer, 4, &count), kErrInvalid);
        EXPECT_EQ(stream->Write(buffer, 4, &count), kErrInvalid);
        EXPECT_EQ(stream->GetPosition(&position), kErrInvalid);
        EXPECT_EQ(stream->SetPosition(1), kErrInvalid);
        EXPECT_EQ(stream->Flush(), kErrInvalid);
        EXPECT_EQ(stream->Close(), kErrInvalid);
        // Open once, close, and the same holds again.
        ASSERT_EQ(stream->Open(kStreamRead, 2), kOk);
        // The second Open is refused without closing the stream, as the successful Close after it
        // shows.
        EXPECT_EQ(stream->Open(kStreamRead, 2), kErrInvalid);
        ASSERT_EQ(stream->Close(), kOk);
    }
    // The stream is closed here, so it is the mode that is refused.
    EXPECT_EQ(stream->Open(2, 2), kErrInvalid);
    EXPECT_EQ(stream->Open(-1, 2), kErrInvalid);
}

TEST_P(StreamTest, ReadingRefusesWritesAndWritingStartsEmpty) {
    Ref<Stream> stream = Make(kTen);
    ASSERT_EQ(stream->Open(kStreamRead, 2), kOk);
    uint32_t written = 5;
    EXPECT_EQ(stream->Write("z", 1, &written), kErrInvalid);
    EXPECT_EQ(written, 0u);
    // The refused write changed nothing and the stream can still be read.
    EXPECT_EQ(ReadAll(stream.get(), 0, 10), kTen);
    ASSERT_EQ(stream->Close(), kOk);

    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    // A stream opened for writing reads as empty at once, even where the file on disk keeps its
    // old bytes until the first Write.
    EXPECT_EQ(ReadAll(stream.get(), 0, 10), std::vector<uint8_t>{});
    ASSERT_EQ(stream->Write("q", 1, &written), kOk);
    ASSERT_EQ(stream->Close(), kOk);
    EXPECT_EQ(Stored(stream.get()), std::vector<uint8_t>{'q'});
}

TEST_P(StreamTest, NullArgumentsAndWritesBeyondFourGigabytesAreRefused) {
    Ref<Stream> stream = Make();
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    uint32_t count = 0;
    EXPECT_EQ(stream->Read(nullptr, 4, &count), kErrInvalid);
    EXPECT_EQ(stream->Write(nullptr, 4, &count), kErrInvalid);
    EXPECT_EQ(stream->Write("a", 1, nullptr), kErrInvalid);
    EXPECT_EQ(stream->GetPosition(nullptr), kErrInvalid);
    // From here 32 bytes would end at 0x100000010, past what a 32-bit position can hold.
    ASSERT_EQ(stream->SetPosition(0xFFFFFFF0u), kOk);
    count = 9;
    uint8_t block[32] = {};
    // The write is refused as a whole; it is not shortened to the 16 bytes that would fit, and the
    // position stays put.
    EXPECT_EQ(stream->Write(block, 32, &count), kErrInvalid);
    EXPECT_EQ(count, 0u);
    uint32_t position = 0;
    ASSERT_EQ(stream->GetPosition(&position), kOk);
    EXPECT_EQ(position, 0xFFFFFFF0u);
    ASSERT_EQ(stream->Close(), kOk);
    // Neither the far seek nor the refused write may have grown the storage.
    EXPECT_TRUE(Stored(stream.get()).empty());
}

// Random reads, peeks, writes (small and larger than the file buffer), seeks
// and flushes against a plain vector: the stream must agree with it at every
// step and the storage must hold the same bytes at the end.
TEST_P(StreamTest, MixedSeeksReadsAndWritesAgreeWithAPlainVector) {
    Ref<Stream> stream = Make();
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    std::vector<uint8_t> model;
    // The seed is fixed and the generator's sequence is set by the standard, so a failing step
    // number can be reached again.
    std::mt19937 random(20240611);
    constexpr uint32_t kSpan = 3 * zefrt::FileStream::kBufferSize;
    uint32_t position = 0;
    for (int step = 0; step < 6000; ++step) {
        uint32_t choice = random() % 100;
        // Mostly small; some up to the file buffer's size and some beyond it.
        uint32_t kind = random() % 10;
        constexpr uint32_t kBuffer = zefrt::FileStream::kBufferSize;
        // One size in ten is at least a full buffer, one in ten is below it, and the rest are
        // under 300. A size of 0 can occur; the vector's data() may then be null, and the call
        // must still succeed.
        uint32_t size = kind == 0   ? kBuffer + random() % 5000
                        : kind == 1 ? random() % kBuffer
                                    : random() % 300;
        // Out of 100 choices, 30 seek, 30 write, 25 read, 10 peek and 5 flush.
        if (choice < 30) {
            // Often a little way back, so that reads meet what is still buffered.
            uint32_t back = random() % 2000;
            // The minimum stops the unsigned subtraction from wrapping: position 50 with a step
            // back of 1200 gives 0.
            position = choice < 15 ? random() % kSpan : position - std::min(position, back);
            ASSERT_EQ(stream->SetPosition(position), kOk);
        } else if (choice < 60) {
            std::vector<uint8_t> bytes(size);
            // Setting the low bit keeps written bytes from being zero, so they cannot be mistaken
            // for the zeros of a gap.
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() | 1);
            uint32_t written = 0;
            ASSERT_EQ(stream->Write(bytes.data(), size, &written), kOk);
            ASSERT_EQ(written, size);
            // The vector grows with zeros, as the stream must after a write past the end. A write
            // inside the data leaves the size alone.
            if (model.size() < position + size) model.resize(position + size);
            std::copy(bytes.begin(), bytes.end(), model.begin() + position);
            position += size;
        } else if (choice < 95) {
            bool peek = choice >= 85;
            std::vector<uint8_t> bytes(size);
            uint32_t got = 0;
            ASSERT_EQ(peek ? stream->Peek(bytes.data(), size, &got)
                           : stream->Read(bytes.data(), size, &got),
                      kOk);
            // A seek may have gone past the end, where the plain subtraction would wrap to a huge
            // number.
            size_t available = position >= model.size() ? 0 : model.size() - position;
            ASSERT_EQ(got, std::min<size_t>(size, available)) << "step " << step;
            // With nothing read, position may lie beyond the vector, and an iterator there would
            // be invalid.
            if (got) {
                ASSERT_TRUE(
                    std::equal(bytes.begin(), bytes.begin() + got, model.begin() + position))
                    << "step " << step;
            }
            if (!peek) position += got;
        } else {
            ASSERT_EQ(stream->Flush(), kOk);
        }
        // Checked after every step, so a drift in position shows at the operation that caused it.
        uint32_t reported = 0;
        ASSERT_EQ(stream->GetPosition(&reported), kOk);
        ASSERT_EQ(reported, position);
    }
    ASSERT_EQ(stream->Close(), kOk);
    EXPECT_EQ(Stored(stream.get()), model);
}

// Rows written from the last to the first, as a bottom-up file is written
// from rows handed top first, over bytes already there and past the end,
// with reads between them: the stream agrees with a plain vector.
TEST_P(StreamTest, RowsWrittenBackwardAgreeWithAPlainVector) {
    Ref<Stream> stream = Make();
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    std::mt19937 random(20261231);
    std::vector<uint8_t> model(100000);
    for (uint8_t& b : model) b = static_cast<uint8_t>(random());
    uint32_t written = 0;
    ASSERT_EQ(stream->Write(model.data(), uint32_t(model.size()), &written), kOk);
    for (int run = 0; run < 40; ++run) {
        const uint32_t rowBytes = 1 + random() % 7000, rows = 1 + random() % 60;
        uint32_t end = rowBytes * rows + random() % 200000;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t position = end - rowBytes;
            std::vector<uint8_t> row(rowBytes);
            for (uint8_t& b : row) b = static_cast<uint8_t>(random() | 1);
            ASSERT_EQ(stream->SetPosition(position), kOk);
            ASSERT_EQ(stream->Write(row.data(), rowBytes, &written), kOk);
            if (model.size() < end) model.resize(end);
            std::copy(row.begin(), row.end(), model.begin() + position);
            end = position;
            if (random() % 8 == 0) {
                const uint32_t at = random() % uint32_t(model.size()), size = random() % 9000;
                std::vector<uint8_t> bytes(size);
                uint32_t got = 0;
                ASSERT_EQ(stream->SetPosition(at), kOk);
                ASSERT_EQ(stream->Read(bytes.data(), size, &got), kOk);
                ASSERT_EQ(got, std::min<size_t>(size, model.size() - at)) << "run " << run;
                ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + got, model.begin() + at))
                    << "run " << run << " row " << r;
            }
        }
    }
    ASSERT_EQ(stream->Close(), kOk);
    EXPECT_EQ(Stored(stream.get()), model);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, StreamTest, ::testing::Values(Kind::kFile, Kind::kMemory),
                         [](const auto& info) {
                             // Test names end in File or Memory instead of an index.
                             return info.param == Kind::kFile ? "File" : "Memory";
                         });

// The file stream's buffer: small writes stay in it until Flush, Close or the
// last Release, so many small calls make few system calls.
TEST(FileStreamTest, SmallWritesWaitInTheBufferUntilFlushCloseOrRelease) {
    TempFiles files;
    zefrt::Host host;
    std::string path = files.Path("buffered");
    Ref<zefrt::FileStream> stream = host.NewFileStream(path);
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    for (int i = 0; i < 100; ++i) {
        uint8_t byte = static_cast<uint8_t>(i);
        uint32_t written = 0;
        ASSERT_EQ(stream->Write(&byte, 1, &written), kOk);
    }
    // The file is read by its path, so this sees what reached the disk and not what the stream
    // holds.
    EXPECT_TRUE(ReadWholeFile(path).empty());
    ASSERT_EQ(stream->Flush(), kOk);
    EXPECT_EQ(ReadWholeFile(path).size(), 100u);

    uint32_t written = 0;
    ASSERT_EQ(stream->Write("tail", 4, &written), kOk);
    // No other Ref shares this stream, so the reset drops the last reference.
    stream.reset();  // the last Release closes and writes what is left
    EXPECT_EQ(ReadWholeFile(path).size(), 104u);
}

// Opened for writing, a file keeps its bytes, mode and inode until the first
// Write, which empties it in place; a missing file is created at Open.
TEST(FileStreamTest, WritingEmptiesTheFileInPlaceAtTheFirstWrite) {
    TempFiles files;
    zefrt::Host host;
    const std::string path = files.Path("kept"), missing = files.Path("created");
    const std::vector<uint8_t> old(100, 'o');
    WriteWholeFile(path, old);
    // A mode set on purpose would show if the file were replaced by a new one with default
    // permissions.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    Ref<zefrt::FileStream> stream = host.NewFileStream(path);
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    // A seek does not count as a write, so the file must come through this round unchanged.
    ASSERT_EQ(stream->SetPosition(3), kOk);
    ASSERT_EQ(stream->Close(), kOk);
    EXPECT_EQ(ReadWholeFile(path), old) << "no Write, no change";

    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write("new", 3, &written), kOk);
    ASSERT_EQ(stream->Close(), kOk);
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode means that the file was emptied and not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);

    Ref<zefrt::FileStream> fresh = host.NewFileStream(missing);
    ASSERT_EQ(fresh->Open(kStreamWrite, 2), kOk);
    // The file exists right after Open, before any Write.
    EXPECT_EQ(access(missing.c_str(), F_OK), 0);
    ASSERT_EQ(fresh->Close(), kOk);
}

TEST(FileStreamTest, OpeningAMissingFileForReadingFailsAndSaysWhy) {
    TempFiles files;
    zefrt::Host host;
    Ref<zefrt::FileStream> stream = host.NewFileStream(files.Path("missing"));
    EXPECT_EQ(stream->Open(kStreamRead, 2), kErrInvalid);
    // A failed Open leaves the stream closed, with the system's own words kept in lastError.
    EXPECT_FALSE(stream->isOpen());
    EXPECT_EQ(stream->lastError(), "No such file or directory");
}

}  // namespace
