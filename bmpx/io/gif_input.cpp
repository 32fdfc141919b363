// GIF input through giflib: the first frame, on a canvas of the file's
// screen size, as indices into the frame's colour table (its transparent
// index, if any, with alpha 0). A first pass over the file counts the frames
// without decoding them; the second decodes the first frame line by line.
// An interlaced frame comes in four passes, so its rows wait in a store.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bmpx/io/input_bytes.h"
#include "bmpx/io/pixel_input.h"

namespace bmpx {
namespace {

// The rows of an interlaced frame in the order they are stored.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

class GifReader final : public RowReader {
  public:
    ~GifReader() override { Close(); }

    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
        if (firstTwo[0] != 'G' || firstTwo[1] != 'I') {
            std::fclose(file);
            *error = "it is not a GIF file";
            return false;
        }
        if (!bytes_.Open(file, firstTwo, error)) return false;
        if (!Start(error)) return false;
        width = gif_->SWidth;
        height = gif_->SHeight;
        background_ = uint8_t(gif_->SBackGroundColor);
        int frames = 0;
        int transparent = -1;
        const ColorMapObject* colours = nullptr;
        bool more = true;
        while (more) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) break;
            switch (type) {
                case IMAGE_DESC_RECORD_TYPE:
                    if (DGifGetImageDesc(gif_) == GIF_ERROR) {
                        more = false;
                        break;
                    }
                    if (++frames == 1) {
                        frame_ = gif_->Image;
                        frame_.ColorMap = nullptr;  // giflib's, gone with the first pass
                        colours = gif_->Image.ColorMap ? gif_->Image.ColorMap : gif_->SColorMap;
                        if (colours) CopyPalette(*colours);
                    }
                    if (!SkipData()) {
                        // The first frame must be whole; a damaged later one
                        // only ends the count.
                        if (frames == 1) {
                            *error = Failure(gif_->Error);
                            return false;
                        }
                        more = false;
                    }
                    break;
                case EXTENSION_RECORD_TYPE: {
                    int code = 0;
                    GifByteType* block = nullptr;
                    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
                        more = false;
                        break;
                    }
                    // The control block before the first frame names its
                    // transparent index.
                    if (code == GRAPHICS_EXT_FUNC_CODE && frames == 0 && block && block[0] >= 4 &&
                        (block[1] & 1))
                        transparent = block[4];
                    while (block && DGifGetExtensionNext(gif_, &block) != GIF_ERROR) {
                    }
                    if (block) more = false;
                    break;
                }
                default:
                    more = false;
                    break;
            }
        }
        if (frames == 0) {
            *error = gif_->Error ? Failure(gif_->Error) : "the GIF file has no image";
            return false;
        }
        if (!colours) {
            *error = "the GIF file is damaged (its first frame has no colour table)";
            return false;
        }
        if (transparent >= 0) {
            palette[transparent][3] = 0;
            paletteAlpha = true;
            background_ = uint8_t(transparent);
        }
        if (frame_.Width <= 0 || frame_.Height <= 0) {
            *error = "the GIF file is damaged (its first frame has no pixels)";
            return false;
        }
        if (frame_.Left < 0 || frame_.Top < 0) {
            *error = "the GIF file is damaged (its first frame lies outside the image)";
            return false;
        }
        // A frame reaching past the screen widens the canvas rather than
        // being cut, so that the pixel limit covers every row decoded.
        width = std::max(width, frame_.Left + frame_.Width);
        height = std::max(height, frame_.Top + frame_.Height);
        if (frames > 1)
            warning = "only the first of its " + std::to_string(frames) + " frames is read";
        kind = PixelKind::Indexed;
        Close();
        return true;
    }

    bool ReadRow(uint8_t* row) override {
        if (next_ >= height) {
            error = "no rows are left";
            return false;
        }
        if (!gif_ && !StartFrame()) return false;
        const int32_t y = next_++;
        std::memset(row, background_, size_t(width));
        const int32_t frameY = y - frame_.Top;
        if (frameY < 0 || frameY >= frame_.Height) return true;
        if (frame_.Interlace) {
            if (!held_ && !HoldInterlaced()) return false;
            if (!held_->Get(frameY, line_.data())) {
                error = held_->error;
                return false;
            }
        } else if (DGifGetLine(gif_, line_.data(), frame_.Width) == GIF_ERROR) {
            error = Failure(gif_->Error);
            return false;
        }
        Place(row);
        return true;
    }

  private:
    bool Start(std::string* error) {
        at_ = 0;
        endReached_ = false;
        int code = 0;
        gif_ = DGifOpen(this, &Read, &code);
        if (!gif_) {
            *error = Failure(code);
            return false;
        }
        return true;
    }

    void Close() {
        if (gif_) DGifCloseFile(gif_, nullptr);
        gif_ = nullptr;
    }

    bool SkipData() {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return false;
        while (block)
            if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
        return true;
    }

    void CopyPalette(const ColorMapObject& colours) {
        paletteCount = std::min(colours.ColorCount, 256);
        for (int i = 0; i < paletteCount; ++i) {
            palette[i][0] = colours.Colors[i].Red;
            palette[i][1] = colours.Colors[i].Green;
            palette[i][2] = colours.Colors[i].Blue;
            palette[i][3] = 255;
        }
    }

    // The second pass, at the first row: to the first frame's pixels.
    bool StartFrame() {
        if (!Start(&error)) return false;
        line_.assign(size_t(frame_.Width), 0);
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) {
                error = Failure(gif_->Error);
                return false;
            }
            if (type == IMAGE_DESC_RECORD_TYPE) break;
            int code = 0;
            GifByteType* block = nullptr;
            if (type != EXTENSION_RECORD_TYPE ||
                DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
                error = Failure(gif_->Error);
                return false;
            }
            while (block)
                if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
                    error = Failure(gif_->Error);
                    return false;
                }
        }
        if (DGifGetImageDesc(gif_) == GIF_ERROR) {
            error = Failure(gif_->Error);
            return false;
        }
        return true;
    }

    bool HoldInterlaced() {
        held_ = std::make_unique<HeldRows>();
        held_->width = frame_.Width;
        held_->height = frame_.Height;
        held_->kind = PixelKind::Indexed;
        for (int pass = 0; pass < 4; ++pass) {
            for (int32_t y = kPassStart[pass]; y < frame_.Height; y += kPassStep[pass]) {
                if (DGifGetLine(gif_, line_.data(), frame_.Width) == GIF_ERROR) {
                    error = Failure(gif_->Error);
                    return false;
                }
                if (!held_->Put(y, line_.data())) {
                    error = held_->error;
                    return false;
                }
            }
        }
        return true;
    }

    // The frame's line into the canvas row, clipped to the canvas.
    void Place(uint8_t* row) const {
        const int32_t left = std::max(frame_.Left, 0);
        const int32_t right = std::min(frame_.Left + frame_.Width, width);
        if (right > left)
            std::memcpy(row + left, line_.data() + (left - frame_.Left), size_t(right - left));
    }

    std::string Failure(int code) const {
        // A cut file fails as giflib finds the next part missing ("No screen
        // descriptor detected"), whichever it is.
        if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON || endReached_)
            return "the file ends before its last row";
        if (code == D_GIF_ERR_NOT_GIF_FILE) return "it is not a GIF file";
        if (code == D_GIF_ERR_NOT_ENOUGH_MEM) return "there is not enough memory to read it";
        const char* words = GifErrorString(code);
        return std::string("the GIF file is damaged") +
               (words ? std::string(" (") + words + ")" : "");
    }

    static int Read(GifFileType* gif, GifByteType* bytes, int n) {
        auto* self = static_cast<GifReader*>(gif->UserData);
        const int64_t got = self->bytes_.Read(self->at_, bytes, size_t(std::max(n, 0)));
        if (got < n) self->endReached_ = true;
        if (got <= 0) return 0;
        self->at_ += uint64_t(got);
        return int(got);
    }

    InputBytes bytes_;
    uint64_t at_ = 0;
    bool endReached_ = false;  // a read wanted bytes past the end
    GifFileType* gif_ = nullptr;
    GifImageDesc frame_{};
    uint8_t background_ = 0;
    std::vector<GifPixelType> line_;
    std::unique_ptr<HeldRows> held_;
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenGifReader(std::FILE* file, const uint8_t* firstTwo,
                                         std::string* error) {
    return OpenAs<GifReader>(file, firstTwo, error);
}

}  // namespace bmpx
