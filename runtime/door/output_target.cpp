#include "runtime/door/output_target.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "runtime/door/failure.h"

namespace zefrt::door {
namespace {

// The named temporary file of the write in progress, for the signal handler:
// one write at a time per process.
char pendingPath[4096 + 64];
volatile sig_atomic_t pending = 0;

extern "C" void RemovePendingAndDie(int signal) {
    if (pending) unlink(pendingPath);
    // The default action then ends the process as the signal would have.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Arms the handler for `path` (which must fit pendingPath).
void Guard(const std::string& path) {
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pending = 1;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = &RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

void Unguard() {
    pending = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a symlink chain ends at (which need not exist yet), or `path`
// itself when it is no link.
bool FollowLinks(std::string path, std::string* resolved, std::string* error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *resolved = path;
            return true;
        }
        std::string link(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            *error = std::string("cannot read the link: ") + std::strerror(errno);
            return false;
        }
        link.resize(size_t(n));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    *error = "it is a chain of too many symbolic links";
    return false;
}

// ".bmpx-" and six random letters: short, whatever the target's name.
std::string ShortName(const std::string& folder) {
    static std::mt19937_64 random{std::random_device{}() ^ uint64_t(getpid())};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.bmpx-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

mode_t ModeFor(const std::string& path) {
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputTarget::~OutputTarget() {
    if (ownsFd_) close(file_.fd);
    if (named_ && !committed_) {
        unlink(temporary_.c_str());
        Unguard();
    }
}

bool OutputTarget::Open(const std::string& target, std::string* error) {
    file_.name = target;
    if (target == "-") {
        file_.fd = STDOUT_FILENO;
        return true;
    }
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            *error = "it is a folder";
            return false;
        }
        // A FIFO, a device, a socket (or /dev/stdout): written in place, from the start.
        file_.fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (file_.fd < 0) {
            *error = std::string("cannot open it: ") + std::strerror(errno);
            return false;
        }
        ownsFd_ = true;
        return true;
    }
    std::string path;
    if (!FollowLinks(target, &path, error)) return false;
    return OpenReplacement(path, error);
}

bool OutputTarget::OpenReplacement(const std::string& path, std::string* error) {
    replaced_ = path;
    struct stat st {};
    replacesFile_ = stat(path.c_str(), &st) == 0;
    file_.seekable = true;
    const std::string folder = FolderOf(path);
#ifdef O_TMPFILE
    file_.fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file_.fd >= 0) return ownsFd_ = true;
#endif
    if (folder.size() + 16 >= sizeof pendingPath) {
        *error = "the name of its folder is too long";
        return false;
    }
    // No unnamed files here: a short named one, which the handlers remove on
    // a signal; armed first, so no signal can leave it behind.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = ShortName(folder);
        Guard(temporary_);
        file_.fd = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file_.fd >= 0) {
            named_ = ownsFd_ = true;
            return true;
        }
        Unguard();
        if (errno != EEXIST) break;
    }
    *error = "cannot create a file in " + ShowName(folder) + ": " + std::strerror(errno);
    return false;
}

bool OutputTarget::Commit(std::string* error) {
    if (replaced_.empty()) {
        committed_ = true;
        // Written in place: nothing older is at stake, so only SetSync flushes,
        // where the file can be flushed at all (a pipe or a terminal cannot).
        if (syncAlways_ && fsync(file_.fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
            *error = std::string("writing failed: ") + std::strerror(errno);
            return false;
        }
        if (!ownsFd_) return true;
        ownsFd_ = false;
        if (close(file_.fd) != 0) {
            *error = std::string("writing failed: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Without the flush a crash after the rename could leave the target's
    // name on a file whose bytes never reached the disk; with no old file
    // there is nothing such a crash could lose.
    if ((replacesFile_ || syncAlways_) && fsync(file_.fd) != 0) {
        *error = std::string("writing failed: ") + std::strerror(errno);
        return false;
    }
    if (fchmod(file_.fd, ModeFor(replaced_)) != 0) {
        *error = std::string("cannot replace it: ") + std::strerror(errno);
        return false;
    }
    if (!named_) {
        // Linked under a short name only now: the one instant a kill -9 could
        // leave a file is between this link and the rename.
        const std::string proc = "/proc/self/fd/" + std::to_string(file_.fd);
        if (FolderOf(replaced_).size() + 16 >= sizeof pendingPath) {
            *error = "the name of its folder is too long";
            return false;
        }
        for (int attempt = 0; !named_ && attempt < 100; ++attempt) {
            temporary_ = ShortName(FolderOf(replaced_));
            Guard(temporary_);
            if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                named_ = true;
            } else {
                Unguard();
                if (errno != EEXIST) {
                    *error = std::string("cannot replace it: ") + std::strerror(errno);
                    return false;
                }
            }
        }
    }
    if (rename(temporary_.c_str(), replaced_.c_str()) != 0) {
        *error = std::string("cannot replace it: ") + std::strerror(errno);
        return false;
    }
    committed_ = true;
    Unguard();
    return true;
}

}  // namespace zefrt::door
