// Running a program of the build (bmpx, xdotool) as a child process with its
// own environment, its standard output and error captured, and a hard
// deadline after which it is killed, so that no test can hang on it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int status = -1;  // the exit status; -1 when killed or not started
    bool timedOut = false;
    long peakKiB = 0;  // the child's largest resident set, in KiB
    std::string out;
    std::string err;
};

// Environment changes for a child: variables to set and variables to remove.
struct ChildEnvironment {
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
};

class ChildProcess {
  public:
    // Starts `argv[0]` (looked up in PATH) with the environment changed as given.
    ChildProcess(const std::vector<std::string>& argv, const ChildEnvironment& env = {}) {
        // Everything the child needs is made before fork: after it, in a
        // process with threads, only async-signal-safe calls are allowed.
        std::vector<std::string> environment = Environment(env);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int outPipe[2];
        int errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0) return;
        if (pipe2(errPipe, O_CLOEXEC) != 0) {
            close(outPipe[0]);
            close(outPipe[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            int devNull = open("/dev/null", O_RDONLY);
            if (devNull >= 0) dup2(devNull, 0);
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(outPipe[1]);
        close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }

    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Collects the output until the child ends, killing it at the deadline.
    ProcessResult Wait(std::chrono::milliseconds timeout) {
        ProcessResult result;
        if (pid_ <= 0) return result;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out_ >= 0 || err_ >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.timedOut = true;
                kill(pid_, SIGKILL);
                break;
            }
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
            Drain(fds[0], &out_, &result.out);
            Drain(fds[1], &err_, &result.err);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid_, &status, 0, &usage);
        reaped_ = true;
        result.peakKiB = usage.ru_maxrss;
        if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
        return result;
    }

  private:
    // This process's environment with the changes made.
    static std::vector<std::string> Environment(const ChildEnvironment& env) {
        std::vector<std::string> result;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool dropped = false;
            for (const std::string& u : env.unset) dropped = dropped || u == name;
            for (const auto& set : env.set) dropped = dropped || set.first == name;
            if (!dropped) result.push_back(entry);
        }
        for (const auto& [name, value] : env.set) result.push_back(name + "=" + value);
        return result;
    }

    static void Drain(const pollfd& fd, int* slot, std::string* text) {
        if (*slot < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[4096];
        ssize_t n = read(*slot, buffer, sizeof buffer);
        if (n > 0) {
            text->append(buffer, static_cast<size_t>(n));
        } else {
            close(*slot);
            *slot = -1;
        }
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int out_ = -1;
    int err_ = -1;
};

inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const ChildEnvironment& env = {},
                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    ChildProcess child(argv, env);
    return child.Wait(timeout);
}
