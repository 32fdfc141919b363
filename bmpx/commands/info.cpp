// bmpx info FILE [--json]: the header fields as bmpx reads them itself, and
// the result of a full decode through the module.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpx/args.h"
#include "bmpx/io/bmp_input.h"
#include "bmpx/io/standard_input.h"
#include "bmpx/text.h"
#include "translator/format/refusal_text.h"

namespace bmpx {

// This command's entry, with its help, at the end of the file.
extern const Command kInfoCommand;

namespace {

std::string Hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// The colour-space type of a version-4 or -5 header: 0 names end points and
// gamma in the header, the others are four letters ("sRGB", "MBED").
std::string ColourSpaceName(uint32_t type) {
    if (type == 0) return "calibrated RGB";
    std::string letters;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(type >> shift);
        if (c < 0x20 || c > 0x7E) return Hex32(type);
        letters += c;
    }
    while (!letters.empty() && letters.back() == ' ') letters.pop_back();
    return letters;
}

// Why the adapter reads the file, or null when the module reads it alone.
const char* AdapterReason(const BmpProbe& p) {
    return p.transcoded ? "masks transcoded" : p.adapted ? "40-byte header" : nullptr;
}

// The rows, or for a height with no positive row count (-2^31) the height as
// stored, which 0 would misstate.
int64_t ShownHeight(const BmpProbe& p) {
    return p.refusal == BmpRefusal::kHeight ? int64_t{p.storedHeight} : int64_t{p.Rows()};
}

bool HasColourSpace(const BmpProbe& p) {
    return p.kind == BmpHeaderKind::kV4 || p.kind == BmpHeaderKind::kV5;
}

struct Report {
    const BmpProbe& p;
    std::string file;
    std::string decode;  // "ok" or the result and its meaning
    std::string reason;  // why not, in words
};

void PrintText(const Report& r) {
    const BmpProbe& p = r.p;
    const int32_t h = p.hResolution, v = p.vResolution;  // as the module gives them
    std::printf("file              %s\n", r.file.c_str());
    std::printf("file size         %" PRIu64 " bytes\n", p.fileSize);
    std::printf("signature         %s\n", p.signature ? "BM" : "not BM: not a BMP file");
    // Without the signature the header fields would be noise.
    if (p.signature && p.headerSize != 0) {
        std::printf("data offset       %u\n", p.dataOffset);
        std::printf("header            %u bytes (%s)%s\n", p.headerSize,
                    HeaderKindName(HeaderKindOf(p.headerSize)).c_str(),
                    p.adapted ? ", read as a 40-byte info header" : "");
    }
    if (p.FieldsRead()) {
        std::printf("width             %d\n", p.width);
        std::printf("height            %" PRId64 "\n", ShownHeight(p));
        std::printf("row order         %s\n", p.RowOrderName());
        std::printf("bits per pixel    %u\n", p.bits);
        std::printf("compression       %s (%u)\n", p.CompressionName().c_str(), p.compression);
        if (p.headerSize >= 40 || p.kind == BmpHeaderKind::kOs2) {
            std::printf("image size        %u\n", p.imageSize);
            std::printf("resolution        %d x %d pixels per metre (%d x %d dpi)\n",
                        p.xPixelsPerMetre, p.yPixelsPerMetre, h, v);
            std::printf("colours used      %u\n", p.coloursUsed);
            std::printf("important colours %u\n", p.importantColours);
        }
        std::printf("palette           %d entries\n", p.paletteSize);
        if (p.bits == 16 || p.bits == 32)
            std::printf("masks             red %s, green %s, blue %s%s\n", Hex32(p.redMask).c_str(),
                        Hex32(p.greenMask).c_str(), Hex32(p.blueMask).c_str(),
                        p.masksFromFile || p.masksInHeader ? "" : " (default)");
        if (p.masksUnsound)
            std::printf(
                "                  they overlap or have gaps: read as the module reads them\n");
        if (p.hasAlphaMask) std::printf("alpha mask        %s\n", Hex32(p.alphaMask).c_str());
        if (const char* why = AdapterReason(p)) std::printf("adapter           %s\n", why);
        if (p.kind == BmpHeaderKind::kOs2 && p.headerSize > kInfoHeaderBytes)
            std::printf("OS/2 fields       bytes 40 to %u of the header, ignored\n", p.headerSize);
        if (HasColourSpace(p))
            std::printf("colour space      %s, ignored\n", ColourSpaceName(p.colourSpace).c_str());
        if (p.kind == BmpHeaderKind::kV5 && p.profileSize != 0)
            std::printf("ICC profile       %u bytes at %u from the header, ignored\n",
                        p.profileSize, p.profileOffset);
    }
    std::printf("decode            %s\n", r.decode.c_str());
    if (!r.reason.empty()) std::printf("reason            %s\n", r.reason.c_str());
}

// One line for a file among several: name, size, kind, size in pixels,
// depth, compression, header kind and the verdict.
void PrintLine(const Report& r) {
    const BmpProbe& p = r.p;
    std::printf("%s  %" PRIu64 " bytes", r.file.c_str(), p.fileSize);
    if (p.FieldsRead())
        std::printf("  BMP  %d x %" PRId64 "  %u bits  compression %s  %u-byte %s", p.width,
                    ShownHeight(p), p.bits, p.CompressionName().c_str(), p.headerSize,
                    HeaderKindName(HeaderKindOf(p.headerSize)).c_str());
    else
        std::printf("  %s", p.signature ? "BMP" : "not BMP");
    std::printf("  %s%s%s\n", r.decode.c_str(), r.reason.empty() ? "" : ": ", r.reason.c_str());
}

// One object; `end` follows its closing brace.
void PrintJson(const Report& r, const char* end) {
    const BmpProbe& p = r.p;
    const int32_t h = p.hResolution, v = p.vResolution;  // as the module gives them
    std::printf("{\n  %s,\n  \"fileSize\": %" PRIu64 ",\n  \"signature\": %s,\n",
                JsonFileName(r.file).c_str(), p.fileSize, p.signature ? "true" : "false");
    if (p.signature && p.headerSize != 0) {
        std::printf("  \"dataOffset\": %u,\n  \"headerSize\": %u,\n  \"header\": %s,\n",
                    p.dataOffset, p.headerSize,
                    JsonString(HeaderKindName(HeaderKindOf(p.headerSize))).c_str());
    }
    if (p.FieldsRead()) {
        std::printf("  \"adapted\": %s,\n", p.adapted ? "true" : "false");
        const char* why = AdapterReason(p);
        std::printf("  \"adapter\": %s,\n", why ? JsonString(why).c_str() : "null");
        std::printf("  \"width\": %d,\n  \"height\": %" PRId64 ",\n  \"rowOrder\": \"%s\",\n",
                    p.width, ShownHeight(p), p.RowOrderName());
        std::printf("  \"bitsPerPixel\": %u,\n  \"compression\": %u,\n  \"compressionName\": %s,\n",
                    p.bits, p.compression, JsonString(p.CompressionName()).c_str());
        std::printf("  \"imageSize\": %u,\n  \"pixelsPerMetre\": [%d, %d],\n  \"dpi\": [%d, %d],\n",
                    p.imageSize, p.xPixelsPerMetre, p.yPixelsPerMetre, h, v);
        std::printf(
            "  \"coloursUsed\": %u,\n  \"importantColours\": %u,\n  \"paletteEntries\": %d,\n",
            p.coloursUsed, p.importantColours, p.paletteSize);
        if (p.bits == 16 || p.bits == 32) {
            std::printf(
                "  \"masks\": {\"red\": %u, \"green\": %u, \"blue\": %u, \"fromFile\": %s},\n",
                p.redMask, p.greenMask, p.blueMask,
                p.masksFromFile || p.masksInHeader ? "true" : "false");
        } else {
            std::printf("  \"masks\": null,\n");
        }
        if (p.hasAlphaMask) {
            std::printf("  \"alphaMask\": %u,\n", p.alphaMask);
        } else {
            std::printf("  \"alphaMask\": null,\n");
        }
        std::printf(
            "  \"colourSpace\": %s,\n",
            HasColourSpace(p) ? JsonString(ColourSpaceName(p.colourSpace)).c_str() : "null");
        if (p.kind == BmpHeaderKind::kV5 && p.profileSize != 0) {
            std::printf("  \"iccProfile\": {\"offset\": %u, \"size\": %u},\n", p.profileOffset,
                        p.profileSize);
        } else {
            std::printf("  \"iccProfile\": null,\n");
        }
    }
    std::printf("  \"decode\": %s,\n  \"reason\": %s\n}%s", JsonString(r.decode).c_str(),
                r.reason.empty() ? "null" : JsonString(r.reason).c_str(), end);
}

const Option kOptions[] = {
    {"--json", nullptr, "print the fields as a JSON object; for several files, an array of them"},
    {"--long", nullptr, "every field of each file, as for one file, also when there are several"},
    kMaxPixelsOption,
};

enum class InfoForm { kBlock, kLine, kJson };

// Reports one file, named `file` on the command line and opened at `path`;
// kExitOk when it decodes, else the failure printed.
int InfoOne(ModuleSession& session, const std::string& file, const std::string& path,
            uint64_t maxPixels, InfoForm form, const char* end) {
    const bool json = form == InfoForm::kJson;
    BmpInput input;
    std::string decode, reason, error;
    input.name = ShowName(file);
    if (!ProbeFile(path, input.name, ReadingOf(session), &input.probe, &error)) {
        if (json) {
            // Still an entry, so that an array has one for every file.
            std::printf("{\n  %s,\n  \"decode\": \"not decoded\",\n  \"reason\": %s\n}%s",
                        JsonFileName(file).c_str(),
                        JsonString(error.substr(input.name.size() + 2,
                                                error.size() - input.name.size() - 3))
                            .c_str(),
                        end);
            FlushStandardOutput();
        }
        return Failure(error);
    }
    bool beforeDecode = false;
    const zefrt::door::Failure failure = DecodeFile(session, path, maxPixels, &beforeDecode);
    decode = !failure ? "ok" : beforeDecode ? "not decoded" : "failed";
    reason = failure.reason;
    error = input.name + ": " + reason + ".";
    // Whether the adapter presents it as the 40-byte kind, for the header line.
    StorageSpec storage = session.host.AddFile(path);
    bool rgbOnly = false;
    std::string ignored;
    AdaptInput(session, &storage, &input.probe, &rgbOnly, &ignored);
    const Report report{input.probe, json ? file : input.name, decode, reason};
    if (json) {
        PrintJson(report, end);
    } else if (form == InfoForm::kLine) {
        PrintLine(report);
    } else {
        PrintText(report);
    }
    FlushStandardOutput();
    return decode == "ok" ? kExitOk : Failure(error);
}

int RunInfo(const Invocation& invocation) {
    ArgParser args(invocation, kInfoCommand);
    if (!args.error().empty()) return UsageError(args.error());
    const std::vector<std::string>& files = args.positional();
    if (files.empty()) return UsageError("info needs at least one file.");
    uint64_t maxPixels = 0;
    std::string error;
    if (!ParseMaxPixels(args, &maxPixels, &error)) return UsageError(error);
    std::vector<std::string> paths;
    if (int status = OpenablePaths(files, &paths)) return status;
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);

    const bool json = args.Has("--json");
    const bool several = files.size() > 1;
    const InfoForm form = json                             ? InfoForm::kJson
                          : several && !args.Has("--long") ? InfoForm::kLine
                                                           : InfoForm::kBlock;
    if (json && several) std::printf("[\n");
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i) {
        const bool last = i + 1 == files.size();
        if (form == InfoForm::kBlock && i > 0) std::printf("\n");
        if (InfoOne(session, files[i], paths[i], maxPixels, form,
                    json && several && !last ? ",\n" : "\n"))
            status = kExitFailed;
    }
    if (json && several) std::printf("]\n");
    return status;
}

}  // namespace

extern const Command kInfoCommand = {
    "info",
    "FILE...",
    "show BMP files' headers and whether they decode",
    kOptions,
    "The header fields as bmpx reads them, then the result of a full decode through the\n"
    "module and, for a file it refuses, the reason in words. A file that is no BMP is said\n"
    "to be so, without header fields. Several files get one line each (name, size, kind,\n"
    "width x height, bits, compression, header kind, verdict); --long gives each the whole\n"
    "block. - is standard input. Exit 1 when any file does not decode.",
    "bmpx info photo.bmp\nbmpx info photo.bmp --json\nbmpx info *.bmp",
    &RunInfo};

}  // namespace bmpx
