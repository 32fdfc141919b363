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

// What standard input holds in a file, or empty with the failure printed
// and its exit status in `status`.
std::string StandardInputPath(int* status) {
    if (const std::string refusal = StandardInputRefusal(); !refusal.empty()) {
        *status = UsageError(refusal);
        return "";
    }
    const auto fail = [status](const std::string& sentence) {
        *status = Failure(sentence);
        return std::string();
    };
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) return "/proc/self/fd/0";
    // A pipe reads once, and the commands open their files more than once.
    static SpillStore copy(0);  // its file stays open for the process
    const size_t kBlock = size_t{1} << 20;
    const auto block = std::make_unique<uint8_t[]>(kBlock);
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block.get(), kBlock);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(std::string("-: cannot be read: ") + std::strerror(errno) + ".");
        if (got == 0) break;
        if (!copy.Write(copy.size(), block.get(), size_t(got)))
            return fail("-: " + copy.error() + ".");
    }
    if (copy.size() == 0) return fail("-: it is empty.");
    return "/proc/self/fd/" + std::to_string(copy.descriptor());
}

}  // namespace

int OpenablePaths(const std::vector<std::string>& files, std::vector<std::string>* paths) {
    std::string input;  // standard input's path, once asked for
    int status = kExitOk;
    paths->clear();
    for (const std::string& file : files) {
        if (file == "-" && input.empty() && (input = StandardInputPath(&status)).empty())
            return status;
        paths->push_back(file == "-" ? input : file);
    }
    return kExitOk;
}

}  // namespace bmpx
