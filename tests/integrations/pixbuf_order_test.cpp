// Which of two BMP loaders in one loader cache gdk-pixbuf picks, as the
// command of docs/gdk-pixbuf.md for making ours the one relies on.
#include <sys/wait.h>
#include <unistd.h>

#include "tests/integrations/pixbuf_test_support.h"

namespace pixbuf_test {
namespace {

// gdk-pixbuf tries the loaders of its cache from the last listed to the
// first, and the first whose signature matches in full is picked. Each order
// is tried in a child process, as gdk-pixbuf reads its cache once; this
// program never uses gdk-pixbuf itself.
TEST(PixbufLoaderOrderTest, OfTwoBmpLoadersInOneCacheTheOneListedLastIsPicked) {
    Folder folder;
    const std::string file = folder.Write("order.bmp", Kinds()[8].file);
    struct Case {
        std::vector<std::string> loaders;
        std::string picked;
    };
    const Case cases[] = {
        {{kStockLoader, kOurLoader}, kOurDescription},
        {{kOurLoader, kStockLoader}, "BMP"},
    };
    for (const Case& c : cases) {
        const std::string cache = MakeCache(folder, "both.cache", c.loaders);
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        const pid_t child = fork();
        if (child == 0) {
            setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
            GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), nullptr, nullptr);
            const char* description = format ? gdk_pixbuf_format_get_description(format) : "none";
            (void)!write(pipes[1], description, std::strlen(description));
            _exit(0);
        }
        close(pipes[1]);
        std::string picked;
        char buffer[256];
        for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;)
            picked.append(buffer, size_t(n));
        close(pipes[0]);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(picked, c.picked);
    }
}

}  // namespace
}  // namespace pixbuf_test
