#include "bmpx/io/standard_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "bmpx/command.h"
#include "bmpx/io/spill_store.h"

namespace bmpx {

std::string StandardInputRefusal() {
    if (StandardStreamClosed(STDIN_FILENO)) return "standard input (-) is closed.";
    if (isatty(STDIN_FILENO)) return "standard input (-) is a terminal; pipe a picture into it.";
    return "";
}

namespace {

// What standard input holds in a file, or empty with `error` set.
std::string StandardInputPath(std::string* error, bool* usage) {
    *error = StandardInputRefusal();
    *usage = !error->empty();
    if (*usage) return "";
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) return "/proc/self/fd/0";
    // A pipe reads once, and the commands open their files more than once.
    static SpillStore copy(0);  // its file stays open for the process
    const size_t kBlock = size_t{1} << 20;
    const auto block = std::make_unique<uint8_t[]>(kBlock);
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block.get(), kBlock);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::string("-: cannot be read: ") + std::strerror(errno) + ".";
            return "";
        }
        if (got == 0) break;
        if (!copy.Write(copy.size(), block.get(), size_t(got))) {
            *error = "-: " + copy.error() + ".";
            return "";
        }
    }
    if (copy.size() == 0) {
        *error = "-: it is empty.";
        return "";
    }
    return "/proc/self/fd/" + std::to_string(copy.descriptor());
}

}  // namespace

bool OpenablePaths(const std::vector<std::string>& files, std::vector<std::string>* paths,
                   std::string* error, bool* usage) {
    std::string input;  // standard input's path, once asked for
    *usage = false;
    paths->clear();
    for (const std::string& file : files) {
        if (file == "-" && input.empty() && (input = StandardInputPath(error, usage)).empty())
            return false;
        paths->push_back(file == "-" ? input : file);
    }
    return true;
}

}  // namespace bmpx
