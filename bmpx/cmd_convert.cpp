// bmpx convert IN OUT, or IN... --out-dir DIR --to FORMAT: reads each input
// (BMP through the module, PNG, binary PAM/PPM/PGM) and writes the kind that
// --to or OUT's extension names. A batch runs in worker processes, each with
// its own module (the module is single-threaded by design), and a failing
// file does not stop the others.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <new>

#include "bmpx/args.h"
#include "bmpx/ask_options.h"
#include "bmpx/bmp_input.h"
#include "bmpx/convert.h"
#include "bmpx/image_output.h"
#include "bmpx/png_writer.h"
#include "bmpx/progress.h"
#include "runtime/door/output_target.h"

namespace bmpx {
namespace {

using OutputSide = bool (*)(ModuleSession&, ConvertInput&, const ConvertRequest&,
                            const OutputFile& out, std::string* error);

// One row of kOutputs. Settings and Convert hold pointers into that table and compare them by
// address, so a kind must have exactly one row.
struct OutputKind {
    const char* name;  // as --to names it
    const char* extension;
    // Called by ConvertOne once the input and the output target are both open.
    OutputSide write;
    // Whether --depth and --ask are accepted for this kind. Convert refuses them for the others.
    bool takesDepth;
};

// One line per output kind.
// clang-format off
const OutputKind kOutputs[] = {
    {"bmp", ".bmp", &WriteBmpOutput, true},
    {"png", ".png", &WritePngOutput, false},
    {"pam", ".pam", &WritePamOutput, false},
    {"ppm", ".ppm", &WritePpmOutput, false},
    {"pgm", ".pgm", &WritePgmOutput, false},
    {"pbm", ".pbm", &WritePbmOutput, false},
};
// clang-format on

const Option kOptions[] = {
    {"--to", "bmp|png|pam|ppm|pgm|pbm",
     "the kind to write; needed for - (standard output) and --out-dir"},
    {"--depth", "8|8rle|16|24|32", "the depth of BMP output (default 24)"},
    {"--palette", "adaptive|fixed",
     "8 bits from colours: a palette made for the image (default) or the 3-3-2 table"},
    {"--header", "auto|40",
     "auto (default): a version-5 header with an alpha mask at 32 bits from alpha; 40: always "
     "the 40-byte header"},
    {"--out-dir", "DIR",
     "convert every IN into DIR, each named as its input with --to's extension"},
    {"--files-from", "LIST", "take more inputs from LIST, one a line (- for standard input)"},
    {"--null", nullptr, "with --files-from: the names in LIST end in NUL bytes, not newlines"},
    {"-j", "N", "with --out-dir: N worker processes at once (default: the processor cores)"},
    {"--ask", nullptr, "choose the BMP depth in the module's options dialog first"},
    {"--script", "FILE", "with --ask: drive a headless dialog with the user actions in FILE"},
    kSyncOption,
    kMaxPixelsOption,
};

// The file name's extension, lower case, with its dot; empty when it has none.
std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: in "shots.d/scan" the dot is at 7 and the
    // slash at 8, so the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Ignores case, so OUT.PNG is a PNG. Returns null for an unknown extension and for "-", and
// Convert then relies on --to.
const OutputKind* KindByExtension(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    for (const OutputKind& kind : kOutputs)
        if (extension == kind.extension) return &kind;
    return nullptr;
}

const OutputKind* KindByName(const std::string& name) {
    for (const OutputKind& kind : kOutputs)
        if (name == kind.name) return &kind;
    return nullptr;
}

// What holds for every file of a run.
struct Settings {
    const OutputKind* to = nullptr;  // --to
    const OutputDepth* depth = nullptr;
    PaletteChoice palette = PaletteChoice::kAdaptive;
    bool header40 = false;
    uint64_t maxPixels = 0;
    bool ask = false;
    bool sync = false;  // every target flushed, not only those that replace a file
    int threads = 0;    // that compress a PNG; 0: every core
};

// Converts one file; kExitOk, or kExitFailed with the sentence in `message`.
int ConvertOne(ModuleSession& session, const Settings& settings, const OutputKind& kind,
               const std::string& in, const std::string& out, std::string* message) {
    ConvertRequest request{in, out, settings.depth, settings.palette};
    request.threads = settings.threads;
    request.header40 = settings.header40;
    std::string error;
    ConvertInput input;
    if (!input.Open(session, in, settings.maxPixels, &error)) {
        *message = error.rfind(ShowName(in) + ":", 0) == 0
                       ? error
                       : "cannot read " + ShowName(in) + ": " + error + ".";
        return kExitFailed;
    }
    // The user picks the depth before anything is written; Cancel writes nothing.
    if (settings.ask) {
        if (int status = AskDepth(session, request.depth, 0, &request.depth)) return status;
    }
    OutputTarget target;
    target.SetSync(settings.sync);
    if (!target.Open(out, &error)) {
        *message = "cannot write " + ShowName(out) + ": " + error + ".";
        return kExitFailed;
    }
    if (!kind.write(session, input, request, target.file(), &error)) {
        *message = "cannot convert " + ShowName(in) + " to " + ShowName(out) + ": " + error + ".";
        return kExitFailed;
    }
    if (!target.Commit(&error)) {
        *message = "cannot write " + ShowName(out) + ": " + error + ".";
        return kExitFailed;
    }
    return kExitOk;
}

// --files-from LIST: names one a line (or NUL-ended), empty lines skipped.
bool ReadList(const std::string& list, bool nul, std::vector<std::string>* names,
              std::string* error) {
    // Declared outside the if because `in` may point to it for the rest of the function.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (list != "-") {
        file.open(list, std::ios::binary);
        if (!file) {
            *error = "cannot read the list " + ShowName(list) + ": " + std::strerror(errno) + ".";
            return false;
        }
        in = &file;
    }
    std::string name;
    // A last name without its closing newline or NUL is still returned by getline, so it is not
    // lost.
    while (std::getline(*in, name, nul ? '\0' : '\n')) {
        // Lets a list with CRLF line ends work: "a.bmp\r" becomes "a.bmp", and a line of just "\r"
        // becomes empty and is skipped. In NUL mode a carriage return can be part of a name, so it
        // stays.
        if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
        // Added after whatever names already holds, so files from the command line come before
        // those from the list.
        if (!name.empty()) names->push_back(name);
    }
    return true;
}

// DIR/ and the input's name with its extension replaced by the kind's.
std::string TargetIn(const std::string& folder, const std::string& input, const OutputKind& kind) {
    // With no slash, find_last_of returns npos and adding 1 wraps to 0, so the whole input is the
    // name.
    std::string name = input.substr(input.find_last_of('/') + 1);
    // Only the last extension goes, and a leading dot is part of the name: "in/scan.v2.bmp" gives
    // "scan.v2", while ".hidden" stays whole. With folder "out" and PNG output the first becomes
    // "out/scan.v2.png".
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name + kind.extension;
}

// One record a converted file, from a worker to the parent; written in one
// write() below PIPE_BUF, so the records of several workers never interleave.
struct ResultHeader {
    // Position in the inputs and targets vectors, which the workers inherit through fork, so both
    // sides mean the same file by it.
    uint32_t index;
    uint32_t status;
    uint32_t length;  // of the message that follows
};
// With the 12-byte header a record is at most 3012 bytes, under the 4096 of PIPE_BUF on Linux.
// Raising this past 4084 would let records from different workers mix in the pipe.
constexpr size_t kMaxMessage = 3000;

void Report(int fd, uint32_t index, int status, std::string message) {
    // Cut before the header is built, so that length matches the bytes that really follow. A wrong
    // length would make the parent read the next header from the wrong place.
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    std::string record(sizeof(ResultHeader), '\0');
    const ResultHeader header{index, uint32_t(status), uint32_t(message.size())};
    std::memcpy(record.data(), &header, sizeof header);
    record += message;
    // Repeated only when a signal interrupted it. A blocking pipe write of this size is all or
    // nothing, so there is no partly written record to finish.
    while (write(fd, record.data(), record.size()) < 0 && errno == EINTR) {
    }
}

// What the workers of a batch share with the parent, in shared memory.
struct BatchShared {
    std::atomic<uint32_t> next{0};  // the next file to take
    std::atomic<uint64_t> rows{0};  // rows made so far, for the parent's line
};

// A worker: takes the next file from the shared counter until none is left.
void Work(const Invocation& invocation, const Settings& settings,
          const std::vector<std::string>& inputs, const std::vector<std::string>& targets,
          BatchShared* shared, int results, pid_t parent) {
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
                status =
                    ConvertOne(session, settings, *settings.to, inputs[i], targets[i], &message);
            } catch (const std::bad_alloc&) {
                message = "there is not enough memory to convert " + ShowName(inputs[i]) + ".";
            }
        }
        Report(results, i, status, message);
    }
}

// Fills the whole buffer or returns false, since a pipe may hand over a record in pieces. End of
// file in the middle also gives false. For n of 0 it returns true without reading, which is the
// case of a success with no message.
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

int RunBatch(const Invocation& invocation, const Settings& settings,
             const std::vector<std::string>& inputs, const std::vector<std::string>& targets,
             unsigned jobs) {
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
    Settings shared = settings;
    shared.threads = std::max(1, UsableCores() / int(jobs));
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
            Work(invocation, shared, inputs, targets, next, results[1], parent);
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
    if (failed > 0) {
        std::fprintf(stderr, "bmpx: %zu of %zu files converted, %zu failed.\n",
                     inputs.size() - failed, inputs.size(), failed);
        return kExitFailed;
    }
    // Success is news on a terminal, or when asked for; a script sees the status.
    const Verbosity v = CurrentVerbosity();
    if (v == Verbosity::kVerbose || (v == Verbosity::kNormal && isatty(STDERR_FILENO)))
        std::fprintf(stderr, "bmpx: %zu of %zu files converted.\n", done, inputs.size());
    return kExitOk;
}

int Convert(const Invocation& invocation) {
    ArgParser args(invocation, kConvertCommand);
    if (!args.error().empty()) return UsageError(args.error());
    Settings settings;
    if (std::optional<std::string> to = args.Value("--to")) {
        settings.to = KindByName(*to);
        if (!settings.to)
            return UsageError("--to takes bmp, png, pam, ppm, pgm or pbm, not '" + *to + "'.");
    }
    std::string error;
    if (!ParseMaxPixels(args, &settings.maxPixels, &error)) return UsageError(error);
    if (std::optional<std::string> depth = args.Value("--depth")) {
        settings.depth = FindDepth(*depth);
        if (!settings.depth)
            return UsageError("the depth must be " + DepthNameList(", ", " or ") + ".");
    }
    settings.ask = args.Has("--ask");
    settings.sync = args.Has("--sync");
    if (!settings.ask && args.Value("--script")) return UsageError("--script goes with --ask.");
    const std::optional<std::string> folder = args.Value("--out-dir");
    const std::optional<std::string> list = args.Value("--files-from");
    if (args.Has("--null") && !list) return UsageError("--null goes with --files-from.");
    if (!folder && (list || args.Value("-j")))
        return UsageError(std::string(list ? "--files-from" : "-j") + " goes with --out-dir DIR.");

    std::vector<std::string> inputs, targets;
    if (folder) {
        inputs = args.positional();
        if (list && !ReadList(*list, args.Has("--null"), &inputs, &error)) return Failure(error);
        if (inputs.empty()) return UsageError("convert --out-dir needs at least one input file.");
        if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end())
            return UsageError("standard input (-) cannot be one file of a batch.");
        if (!settings.to)
            return UsageError("convert --out-dir needs --to bmp|png|pam|ppm|pgm|pbm.");
        if (settings.ask) return UsageError("--ask asks for one file; give a batch --depth.");
    } else {
        const size_t n = args.positional().size();
        if (n != 2)
            return UsageError(n < 2 ? "convert needs an input file and an output file."
                                    : "convert takes one input and one output file, not " +
                                          std::to_string(n) +
                                          " files; for several inputs give --out-dir DIR.");
        inputs = {args.positional()[0]};
        const std::string& out = args.positional()[1];
        const OutputKind* named = KindByExtension(out);
        if (settings.to && named && named != settings.to)
            return UsageError("the output file " + ShowName(out) + " ends in " + named->extension +
                              ", but --to says " + settings.to->name + ".");
        if (!settings.to) settings.to = named;
        if (!settings.to)
            return UsageError(
                out == "-" ? "writing to standard output (-) needs --to bmp|png|pam|ppm|pgm|pbm."
                           : "the output file " + ShowName(out) +
                                 " must end in .bmp, .png, .pam, .ppm, .pgm or .pbm, or --to "
                                 "must name the kind.");
        targets = {out};
    }
    if (settings.depth && !settings.to->takesDepth)
        return UsageError("--depth applies only to BMP output.");
    if (settings.ask && !settings.to->takesDepth)
        return UsageError("--ask applies only to BMP output.");
    if (std::optional<std::string> palette = args.Value("--palette")) {
        if (*palette != "adaptive" && *palette != "fixed")
            return UsageError("the palette must be adaptive or fixed.");
        if (!settings.ask && (!settings.depth || !settings.depth->Indexed()))
            return UsageError("--palette applies only to 8-bit BMP output (--depth 8 or 8rle).");
        settings.palette = *palette == "fixed" ? PaletteChoice::kFixed : PaletteChoice::kAdaptive;
    }
    if (std::optional<std::string> header = args.Value("--header")) {
        if (*header != "auto" && *header != "40")
            return UsageError("the header must be auto or 40.");
        if (!settings.to->takesDepth) return UsageError("--header applies only to BMP output.");
        settings.header40 = *header == "40";
    }
    if (settings.ask) {
        if (int status = PrepareOptionsDialog(args.Value("--script"))) return status;
    }

    if (!folder) {
        ModuleSession session;
        if (!session.Open(invocation)) return Failure(session.error);
        std::string message;
        const int status =
            ConvertOne(session, settings, *settings.to, inputs[0], targets[0], &message);
        if (status == kExitOk && CurrentVerbosity() == Verbosity::kVerbose) {
            Progress::Line().Clear();
            std::fprintf(stderr, "bmpx: %s -> %s\n", ShowName(inputs[0]).c_str(),
                         ShowName(targets[0]).c_str());
        }
        return status == kExitOk || message.empty() ? status : Failure(message);
    }

    // A batch: every target known, and no two the same, before any work.
    // The cores this process may run on (taskset, cgroups' cpusets), not the machine's.
    unsigned jobs = unsigned(UsableCores());
    if (std::optional<std::string> j = args.Value("-j")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(j->c_str(), &end, 10);
        if (j->empty() || *end != '\0' || n < 1 || n > 1024 || !std::isdigit((*j)[0]))
            return UsageError("-j takes a number of workers from 1 to 1024.");
        jobs = unsigned(n);
    }
    std::map<std::string, size_t> byTarget, byInput;
    for (size_t i = 0; i < inputs.size(); ++i) byInput.emplace(inputs[i], i);
    for (size_t i = 0; i < inputs.size(); ++i) {
        targets.push_back(TargetIn(*folder, inputs[i], *settings.to));
        auto [at, fresh] = byTarget.emplace(targets.back(), i);
        if (!fresh)
            return UsageError(ShowName(inputs[at->second]) + " and " + ShowName(inputs[i]) +
                              " would both be written to " + ShowName(targets.back()) + ".");
        // Another job's input, replaced while that job may be reading it.
        if (auto other = byInput.find(targets.back()); other != byInput.end() && other->second != i)
            return UsageError(ShowName(inputs[i]) + " would be written over " +
                              ShowName(targets.back()) + ", another input of the batch.");
    }
    struct stat st {};
    if (stat(folder->c_str(), &st) != 0 && mkdir(folder->c_str(), 0777) != 0)
        return Failure("cannot make the folder " + ShowName(*folder) + ": " + std::strerror(errno) +
                       ".");
    if (stat(folder->c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return Failure(ShowName(*folder) + " is not a folder.");
    return RunBatch(invocation, settings, inputs, targets,
                    std::min<unsigned>(jobs, unsigned(inputs.size())));
}

// Catches an allocation failure in the single-file path and in the setup of a batch. Workers catch
// their own, file by file.
int RunConvert(const Invocation& invocation) {
    try {
        return Convert(invocation);
    } catch (const std::bad_alloc&) {
        return Failure("there is not enough memory for the conversion.");
    }
}

}  // namespace

extern const Command kConvertCommand = {
    "convert",
    "IN OUT | IN... --out-dir DIR --to FORMAT",
    "convert between BMP and PNG, JPEG, TIFF, WebP, GIF or PNM",
    kOptions,
    "IN is a BMP (read through the module), PNG, JPEG, TIFF, WebP, GIF or PNM (PAM, PPM,\n"
    "PGM, PBM) file, told by its first bytes; - is standard input. What is written is what\n"
    "--to names, else OUT's extension: .bmp through the module, .png, .pam, .ppm, .pgm or\n"
    ".pbm (grey stays grey in PNG, PAM and PGM; PBM is black below half grey). OUT - is\n"
    "standard output; a FIFO or device is written in place; a regular file (or the file a\n"
    "symlink points to) is replaced only once complete. With --out-dir each IN goes to "
    "DIR/NAME.FORMAT in worker processes; a\n"
    "failing file does not stop the others, each failure is one line, a summary line ends\n"
    "the batch, and the exit status is 1 when any failed.\n"
    "At depth 8 or 8rle an image of colours gets a palette of up to 256 colours made for it\n"
    "(--palette adaptive), with error diffusion; one of 256 colours or fewer keeps them\n"
    "exactly. --palette fixed leaves it to the module's 3-3-2 table and its dither. An image\n"
    "that would take more than 64 MiB here (8 bytes a pixel; BMPX_MEMORY_BUDGET sets another\n"
    "budget in bytes) waits in an unnamed temporary file in $TMPDIR instead.",
    "bmpx convert photo.png photo.bmp --depth 8rle\n"
    "bmpx convert scan.bmp - --to png | display\n"
    "bmpx convert in/*.bmp --out-dir out --to png -j 4\n"
    "find in -name '*.bmp' -print0 | bmpx convert --files-from - --null --out-dir out --to png",
    &RunConvert};

}  // namespace bmpx
