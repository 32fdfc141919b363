// `bmpx convert IN OUT`: an input side that turns IN into a pixel source,
// and an output side, chosen by OUT's extension, that writes what the source
// gives into a temporary file which then replaces OUT.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bmpx/depth_option.h"
#include "bmpx/io/bmp_probe.h"
#include "bmpx/io/pixel_input.h"
#include "bmpx/module_session.h"
#include "bmpx/palette/palette_source.h"
#include "bmpx/text.h"
#include "runtime/door/output_target.h"
#include "runtime/instance.h"
#include "runtime/ref.h"

namespace bmpx {

using zefrt::door::OutputFile;
using zefrt::door::OutputTarget;

struct ConvertRequest {
    std::string input;
    std::string output;
    const OutputDepth* depth = nullptr;                // --depth; null: the module's default
    PaletteChoice palette = PaletteChoice::kAdaptive;  // --palette, for 8-bit output
    bool header40 = false;  // --header 40: no version-5 header for alpha at 32 bits
    // Threads that compress a PNG or map rows to a palette; below 1, every
    // core the process may use.
    // A batch of several workers lowers it so that they share the cores.
    int threads = 0;
};

// The input side. A BMP file is read by the module: the reader interface of
// its own codec instance is the source, and rows stream from file to file.
// PNG and PAM/PPM/PGM files are decoded here into a RowSource.
class ConvertInput {
  public:
    ConvertInput() = default;
    ~ConvertInput();
    ConvertInput(const ConvertInput&) = delete;
    ConvertInput& operator=(const ConvertInput&) = delete;

    // Opens `path` ("-" for standard input), recognised by its first bytes;
    // an image above `maxPixels` (0: no limit) is refused from its header.
    // False with `error` set.
    bool Open(ModuleSession& session, const std::string& path, uint64_t maxPixels,
              std::string* error);

    // The pixel source. A top-down BMP file cannot feed a receptor that needs
    // the bottom row first (RLE8): `wantBottomUp` then reads it whole first.
    bool Prepare(ModuleSession& session, bool wantBottomUp, std::string* error);
    // The pixel source, its rows counted for the progress line.
    IZefReader* source();

    bool isBmp() const { return bmp_; }
    // A BMP in a regular file, which the module reads in place; from a pipe
    // or a FIFO it is held in memory instead.
    bool inPlace() const { return bmp_ && fd_ >= 0; }
    // The input has colours, not indices or gray: 8-bit output needs a palette.
    bool ColoursOnly() const;
    // bmpx's own reading of a BMP input's headers.
    const BmpProbe& probe() const { return probe_; }
    // The input holds alpha that a receptor taking no RGBA drops.
    bool HasAlpha() const;
    // After the source ran: whether a decoded input's receptor took RGBA,
    // and why the input failed, when it was the input's fault.
    bool TookAlpha() const;
    bool decoded() const { return rows_ != nullptr; }
    std::string Problem() const;

  private:
    bool OpenBmp(ModuleSession& session, std::FILE* file, const std::string& path,
                 uint64_t maxPixels, std::string* error);

    // stdio's buffer for the input's file, which the decoder closes in
    // source_ before this goes: reads of a buffer's worth, not a disk block's.
    std::vector<char> fileBuffer_;
    bool bmp_ = false;
    BmpProbe probe_;
    int fd_ = -1;  // a BMP file stays open: the module reads it through /proc/self/fd
    StorageSpec storage_{};
    zefrt::Instance readerInstance_;
    zefrt::Ref<IZefReader> source_;
    zefrt::Ref<IZefReader> watched_;  // source_ seen by the progress line
    IZefReader* watchedOf_ = nullptr;
    std::string name_;
    RowSource* rows_ = nullptr;  // held by source_ when the input is decoded here
    std::string heldProblem_;
};

// The output sides; each writes the image of `input` into the file at `path`.
bool WriteBmpOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error);

}  // namespace bmpx
