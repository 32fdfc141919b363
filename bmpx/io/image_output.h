// The PNG, PAM, PPM, PGM and PBM output side of `convert`: a host receptor that takes
// the rows a pixel source hands it and writes them into an output file (the
// temporary of an OutputTarget, which replaces the target once complete, or
// a pipe).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bmpx/io/convert.h"
#include "bmpx/io/png_writer.h"
#include "bmpx/io/spill_store.h"
#include "runtime/receptor_base.h"

namespace bmpx {

enum class ImageFormat { kPng, kPam, kPpm, kPgm, kPbm };

class ImageFileReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    // Writes to `out`. With `keepAlpha` false an RGBA source is taken as RGB
    // where it offers that too, so the output is opaque. A PNG is compressed
    // on `threads` threads (below 1: every usable core).
    ImageFileReceptor(ImageFormat format, const OutputFile& out, bool keepAlpha, int threads = 0);
    ~ImageFileReceptor() override;

    // PNG takes indices when offered (a palette of every entry an index can
    // reach), then RGBA (when alpha is kept), then RGB; PAM takes RGBA, then
    // indices, then RGB; PPM RGB, then indices; PGM and PBM indices, then RGB.
    // Indices into a palette of greys are written as grey (PNG, PAM, PGM);
    // other indices are given their colours (PAM, PPM), or their luma (PGM;
    // PBM is black below half of it). The size and row order offered are
    // taken as they are.
    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                           ImageSize* sizes, uint32_t value, int32_t rowOrderCount,
                           int32_t* rowOrders) override;
    ZefResult BeginImage(const ImageDescription* description) override;
    // Top-down rows go straight out; bottom-up rows are written at their place
    // (PAM, PPM into a file) or wait for the last (PNG, and PAM and PPM into
    // a pipe), in memory up to a budget and beyond it in an unnamed file.
    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override;
    // Writes the end of the file and closes it.
    ZefResult EndImage() override;

    // Takes no indices: their palette cannot carry the source's alpha.
    void AvoidIndices() { avoidIndices_ = true; }

    bool complete() const { return ended_; }
    // Why the output failed, in words, when it was the output's fault.
    const std::string& error() const { return error_; }

  private:
    bool Fail(const std::string& reason);
    bool WriteHeader(const ImageDescription& d);
    bool WriteRowAt(int32_t index, const uint8_t* row);
    bool FinishFile();
    // One row as the source gives it into the file's form, in row_.
    const uint8_t* OutputRow(const uint8_t* in);

    ImageFormat format_;
    OutputFile out_;
    bool keepAlpha_;
    bool avoidIndices_ = false;
    int threads_;
    PixelLayout layout_ = kLayoutRGB;
    int32_t rowOrder_ = 0;
    int32_t width_ = 0, height_ = 0;
    size_t rowBytes_ = 0;    // bytes of one output row
    size_t inRowBytes_ = 0;  // bytes of one row as the source gives it
    int indexBits_ = 8;      // bits of an index, for indexed input
    bool grey_ = false;      // indexed input whose palette holds only greys
    bool expand_ = false;    // indexed input written as samples
    int channels_ = 3;       // samples a pixel in the file
    uint8_t colours_[256][3] = {};
    std::vector<uint8_t> row_;
    // Bottom-up rows of PAM or PPM into a file, gathered in file order so
    // that a band of them goes out in one write instead of a seek a row.
    std::vector<uint8_t> band_;
    size_t bandRows_ = 0;   // rows the band has room for
    size_t bandHeld_ = 0;   // rows in it, at its end
    long headerBytes_ = 0;  // PAM and PPM header
    int32_t rowsWritten_ = 0;
    bool ended_ = false;
    std::vector<char> fileBuffer_;  // stdio's buffer for file_, closed before it goes
    std::FILE* file_ = nullptr;
    std::unique_ptr<PngWriter> png_;
    std::unique_ptr<SpillStore> waiting_;  // bottom-up rows of a PNG, or of PAM or PPM for a pipe
    std::string error_;
};

// The output sides of `convert` for .png, .pam, .ppm, .pgm and .pbm: the input's source
// hands its rows to an ImageFileReceptor on `out`. A BMP input whose
// 32-bit pixels all have alpha 0 is written opaque (a first import finds
// out); a failure's reason is the file's, in words, where bmpx can tell.
bool WritePngOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error);
bool WritePamOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error);
bool WritePpmOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error);
bool WritePgmOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error);
bool WritePbmOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error);

}  // namespace bmpx
