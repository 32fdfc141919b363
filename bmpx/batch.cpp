// The driver of a batch: worker processes, each loading its own module (the
// module is single-threaded by design), take the files one at a time from a
// shared counter and send one record a file back; the parent prints the
// failures, the progress line and the summary.
#include "bmpx/batch.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>

#include "bmpx/io/png_writer.h"
#include "bmpx/progress.h"
#include "bmpx/text.h"

namespace bmpx {
namespace {

// One record a converted file, from a worker to the parent; written in one
// write() below PIPE_BUF, so the records of several workers never interleave.
struct ResultHeader {
    uint32_t index;
    uint32_t status;
    uint32_t length;  // of the message that follows
};
constexpr size_t kMaxMessage = 3000;

void Report(int fd, uint32_t index, int status, std::string message) {
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    std::string record(sizeof(ResultHeader), '\0');
    const ResultHeader header{index, uint32_t(status), uint32_t(message.size())};
    std::memcpy(record.data(), &header, sizeof header);
    record += message;
    while (write(fd, record.data(), record.size()) < 0 && errno == EINTR) {
    }
}

// What the workers of a batch share with the parent, in shared memory.
struct BatchShared {
    std::atomic<uint32_t> next{0};  // the next file to take
    std::atomic<uint64_t> rows{0};  // rows made so far, for the parent's line
};

// A worker: takes the next file from the shared counter until none is left.
void Work(const Invocation& invocation, const std::vector<std::string>& inputs, int threads,
          const BatchItem& convert, BatchShared* shared, int results, pid_t parent) {
    Progress::Line().ShareRows(&shared->rows);
    // A worker whose parent is gone takes no further file: nobody would
    // hear of it, and the batch was reported over.
    for (uint32_t i; getppid() == parent && (i = shared->next.fetch_add(1)) < inputs.size();) {
        // The module loaded afresh for each file: its dither generator carries
        // from image to image, so a file's bytes would hang on which others
        // its worker converted before; this way they are those of `convert`
        // run on the file alone, whatever -j is.
        ModuleSession session;
        const bool loaded = session.Open(invocation);
        std::string message;
        int status = kExitFailed;
        if (!loaded) {
            message = session.error;
        } else {
            try {
                status = convert(session, i, threads, &message);
            } catch (const std::bad_alloc&) {
                message = "there is not enough memory to convert " + ShowName(inputs[i]) + ".";
            }
        }
        Report(results, i, status, message);
    }
}

bool ReadAll(int fd, void* bytes, size_t n) {
    auto* at = static_cast<uint8_t*>(bytes);
    while (n > 0) {
        const ssize_t got = read(fd, at, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got, n -= size_t(got);
    }
    return true;
}

}  // namespace

int RunBatch(const Invocation& invocation, const std::vector<std::string>& inputs,
             const std::vector<std::string>& targets, unsigned jobs, const BatchItem& convert) {
    void* sharedMemory = mmap(nullptr, sizeof(BatchShared), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int results[2];
    if (sharedMemory == MAP_FAILED || pipe(results) != 0)
        return Failure(std::string("cannot start the workers: ") + std::strerror(errno) + ".");
    auto* next = new (sharedMemory) BatchShared;
    Progress& progress = Progress::Line();
    progress.StartBatch(inputs.size());
    std::fflush(nullptr);

    // The workers share the cores between them for their PNG compression.
    const int threads = std::max(1, UsableCores() / int(jobs));
    std::vector<pid_t> workers;
    const pid_t parent = getpid();
    for (unsigned w = 0; w < jobs; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Killed with its parent, however the parent ends, so that no
            // worker replaces a target after the batch's exit was seen; a
            // parent gone before this line is caught by the check after it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            close(results[0]);
            progress.Disable();
            Work(invocation, inputs, threads, convert, next, results[1], parent);
            _exit(0);
        }
        if (pid < 0) break;
        workers.push_back(pid);
    }
    close(results[1]);
    if (workers.empty()) {
        close(results[0]);
        return Failure(std::string("cannot start the workers: ") + std::strerror(errno) + ".");
    }

    std::vector<bool> reported(inputs.size(), false);
    size_t failed = 0, done = 0;
    ResultHeader header;
    // While the workers are quiet the line is redrawn from the rows they make.
    const auto wait = [&] {
        for (pollfd ready{results[0], POLLIN, 0};;) {
            const int n = poll(&ready, 1, 100);
            if (n > 0 || (n < 0 && errno != EINTR)) return true;
            progress.BatchRows(next->rows.load(std::memory_order_relaxed));
        }
    };
    while (wait() && ReadAll(results[0], &header, sizeof header)) {
        std::string message(header.length, '\0');
        if (header.index >= inputs.size() || !ReadAll(results[0], message.data(), message.size()))
            break;
        reported[header.index] = true;
        ++done;
        if (header.status != kExitOk) {
            ++failed;
            Failure(message);
        } else if (CurrentVerbosity() == Verbosity::kVerbose) {
            progress.Clear();
            std::fprintf(stderr, "bmpx: %s -> %s\n", ShowName(inputs[header.index]).c_str(),
                         ShowName(targets[header.index]).c_str());
        }
        progress.FileDone();
    }
    close(results[0]);
    for (pid_t pid : workers) waitpid(pid, nullptr, 0);
    munmap(sharedMemory, sizeof(BatchShared));
    // A worker that died took its file with it.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (reported[i]) continue;
        ++failed;
        Failure("cannot convert " + ShowName(inputs[i]) + ": its worker process ended early.");
    }
    progress.Clear();
    const char* files = inputs.size() == 1 ? "file" : "files";
    if (failed > 0) {
        std::fprintf(stderr, "bmpx: %zu of %zu %s converted, %zu failed.\n", inputs.size() - failed,
                     inputs.size(), files, failed);
        return kExitFailed;
    }
    // Success is news on a terminal, or when asked for; a script sees the status.
    const Verbosity v = CurrentVerbosity();
    if (v == Verbosity::kVerbose || (v == Verbosity::kNormal && isatty(STDERR_FILENO)))
        std::fprintf(stderr, "bmpx: %zu of %zu %s converted.\n", done, inputs.size(), files);
    return kExitOk;
}

}  // namespace bmpx
