#include "bmpx/safe_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bmpx {
namespace {

// The temporary file of the write in progress, for the signal handler: one
// write at a time per process.
char pendingPath[4096 + 64];
volatile sig_atomic_t pending = 0;

extern "C" void RemovePendingAndDie(int signal) {
    if (pending) unlink(pendingPath);
    // The default action then ends the process as the signal would have.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void InstallHandlers() {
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

}  // namespace

SafeOutput::~SafeOutput() {
    if (!temporary_.empty() && !committed_) {
        unlink(temporary_.c_str());
        Unguard();
    }
}

bool SafeOutput::Create(const std::string& target, std::string* error) {
    target_ = target;
    const size_t slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string pattern = FolderOf(target) + "/." + name + ".XXXXXX";
    if (pattern.size() >= sizeof pendingPath) {
        *error = "its name is too long";
        return false;
    }
    // mkstemp names the file in the handler's own buffer, and the handlers
    // are armed first: no signal can leave the file behind.
    std::memcpy(pendingPath, pattern.c_str(), pattern.size() + 1);
    pending = 1;
    InstallHandlers();
    const int fd = mkstemp(pendingPath);
    if (fd < 0) {
        Unguard();
        *error = "cannot create a file in " + FolderOf(target) + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    temporary_ = pendingPath;
    return true;
}

bool SafeOutput::Commit(std::string* error) {
    struct stat existing {};
    mode_t mode;
    if (stat(target_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (chmod(temporary_.c_str(), mode) != 0 || rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = std::string("cannot replace it: ") + std::strerror(errno);
        return false;
    }
    committed_ = true;
    Unguard();
    return true;
}

}  // namespace bmpx
