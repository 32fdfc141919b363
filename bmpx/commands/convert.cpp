// bmpx convert IN OUT, or IN... --out-dir DIR --to FORMAT: reads each input
// (BMP through the module, PNG, binary PAM/PPM/PGM) and writes the kind that
// --to or OUT's extension names. A batch runs in worker processes, each with
// its own module (the module is single-threaded by design), and a failing
// file does not stop the others.
#include "bmpx/io/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <new>

#include "bmpx/args.h"
#include "bmpx/ask_options.h"
#include "bmpx/batch.h"
#include "bmpx/io/bmp_input.h"
#include "bmpx/io/image_output.h"
#include "bmpx/io/png_writer.h"
#include "bmpx/io/standard_input.h"
#include "bmpx/progress.h"
#include "runtime/door/output_target.h"

namespace bmpx {

// This command's entry, with its help, at the end of the file.
extern const Command kConvertCommand;

namespace {

using OutputSide = bool (*)(ModuleSession&, ConvertInput&, const ConvertRequest&,
                            const OutputFile& out, std::string* error);

struct OutputKind {
    const char* name;  // as --to names it
    const char* extension;
    OutputSide write;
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

const std::string kDepthValues = DepthNameList("|");
const std::string kDepthHelp =
    std::string("the depth of BMP output (default ") + kOutputDepths[kDefaultDepth].name + ")";

const Option kOptions[] = {
    {"--to", "bmp|png|pam|ppm|pgm|pbm",
     "the kind to write; needed for - (standard output) and --out-dir"},
    {"--depth", kDepthValues.c_str(), kDepthHelp.c_str()},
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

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
    int threads = 0;    // that compress a PNG or map to a palette; 0: every core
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
    while (std::getline(*in, name, nul ? '\0' : '\n')) {
        if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names->push_back(name);
    }
    return true;
}

// DIR/ and the input's name with its extension replaced by the kind's.
std::string TargetIn(const std::string& folder, const std::string& input, const OutputKind& kind) {
    std::string name = input.substr(input.find_last_of('/') + 1);
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name + kind.extension;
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
        // A picture's bytes neither come from a keyboard nor belong on a screen:
        // the one would wait unseen for input, the other garble the terminal.
        if (inputs[0] == "-")
            if (const std::string refusal = StandardInputRefusal(); !refusal.empty())
                return UsageError(refusal);
        if (out == "-" && StandardStreamClosed(STDOUT_FILENO))
            return UsageError("standard output (-) is closed.");
        if (out == "-" && isatty(STDOUT_FILENO))
            return UsageError(
                "standard output (-) is a terminal; redirect it to a file or a pipe.");
        targets = {out};
    }
    if (settings.depth && !settings.to->takesDepth)
        return UsageError("--depth applies only to BMP output.");
    if (settings.ask && !settings.to->takesDepth)
        return UsageError("--ask applies only to BMP output.");
    if (std::optional<std::string> palette = args.Value("--palette")) {
        if (*palette != "adaptive" && *palette != "fixed")
            return UsageError("the palette must be adaptive or fixed.");
        if (!settings.ask && (!settings.depth || !settings.depth->TakesIndices()))
            return UsageError(
                "--palette applies only to 8-bit BMP output (--depth " +
                DepthNameList(", ", " or ", [](const OutputDepth& d) { return d.TakesIndices(); }) +
                ").");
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
    const auto convertOne = [&](ModuleSession& session, size_t i, int threads,
                                std::string* message) {
        Settings shared = settings;
        shared.threads = threads;
        return ConvertOne(session, shared, *settings.to, inputs[i], targets[i], message);
    };
    return RunBatch(invocation, inputs, targets, std::min<unsigned>(jobs, unsigned(inputs.size())),
                    convertOne);
}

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
    "(--palette adaptive), each pixel its nearest colour, no dither; one of 256 colours or\n"
    "fewer keeps them exactly. --palette fixed leaves it to the module's 3-3-2 table and its\n"
    "dither. An image that would take more than 64 MiB here (3 bytes a pixel;\n"
    "BMPX_MEMORY_BUDGET sets another budget in bytes) waits in an unnamed temporary file in\n"
    "$TMPDIR instead.",
    "bmpx convert photo.png photo.bmp --depth 8rle\n"
    "bmpx convert scan.bmp - --to png | display\n"
    "bmpx convert in/*.bmp --out-dir out --to png -j 4\n"
    "find in -name '*.bmp' -print0 | bmpx convert --files-from - --null --out-dir out --to png",
    &RunConvert};

}  // namespace bmpx
