// JPEG input through libjpeg (libjpeg-turbo's libjpeg API), read scanline by
// scanline: a baseline file needs a few rows of memory, a progressive one the
// library's coefficients. Grey stays grey; YCbCr comes out as RGB. The EXIF
// orientation is applied (Oriented). CMYK and 12-bit files are refused.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "bmpx/io/pixel_input.h"

namespace bmpx {
namespace {

// The orientation (1 to 8) in an APP1 "Exif" marker's first directory; 1
// when it has none or the marker is not one that can be read.
int ExifOrientation(const uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    const size_t n = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8
                      : uint32_t(tiff[at]) << 8 | uint32_t(tiff[at + 1]);
    };
    const auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const uint64_t ifd = u32(4);
    if (ifd + 2 > n) return 1;
    const uint32_t entries = u16(size_t(ifd));
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t at = ifd + 2 + uint64_t(i) * 12;
        if (at + 12 > n) return 1;
        if (u16(size_t(at)) == 0x0112 && u16(size_t(at) + 2) == 3) {
            const uint32_t value = u16(size_t(at) + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

class JpegReader final : public RowReader {
  public:
    ~JpegReader() override {
        if (created_) jpeg_destroy_decompress(&info_);
        if (file_) std::fclose(file_);
    }

    // `file` is open with its first two bytes read (the caller's look at
    // the kind of file).
    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
        file_ = file;
        buffer_[0] = firstTwo[0];
        buffer_[1] = firstTwo[1];
        info_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = &OnError;
        errors_.base.emit_message = &OnMessage;
        errors_.reader = this;
        if (setjmp(jump_)) {
            *error = message_;
            return false;
        }
        jpeg_create_decompress(&info_);
        created_ = true;
        source_.base.init_source = [](j_decompress_ptr) {};
        source_.base.fill_input_buffer = &Fill;
        source_.base.skip_input_data = &Skip;
        source_.base.resync_to_restart = jpeg_resync_to_restart;
        source_.base.term_source = [](j_decompress_ptr) {};
        source_.base.next_input_byte = buffer_;
        source_.base.bytes_in_buffer = 2;
        source_.reader = this;
        info_.src = &source_.base;
        jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&info_, TRUE);
        if (info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK) {
            *error = "it is a CMYK JPEG file, which bmpx does not read";
            return false;
        }
        const bool grey = info_.jpeg_color_space == JCS_GRAYSCALE;
        info_.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        kind = grey ? PixelKind::Gray : PixelKind::Rgb;
        jpeg_calc_output_dimensions(&info_);
        width = static_cast<int32_t>(info_.output_width);
        height = static_cast<int32_t>(info_.output_height);
        if (info_.saw_JFIF_marker && info_.density_unit == 1) {
            hResolution = info_.X_density;
            vResolution = info_.Y_density;
        } else if (info_.saw_JFIF_marker && info_.density_unit == 2) {
            hResolution = static_cast<int32_t>(info_.X_density * 2.54 + 0.5);
            vResolution = static_cast<int32_t>(info_.Y_density * 2.54 + 0.5);
        }
        for (jpeg_saved_marker_ptr m = info_.marker_list; m; m = m->next) {
            if (m->marker == JPEG_APP0 + 1 && orientation == 1)
                orientation = ExifOrientation(m->data, m->data_length);
        }
        return true;
    }

    bool ReadRow(uint8_t* row) override {
        if (setjmp(jump_)) {
            error = message_;
            return false;
        }
        // Started at the first row, after the caller's pixel limit: a
        // progressive file takes memory for the whole image here.
        if (!started_) {
            started_ = true;
            jpeg_start_decompress(&info_);
        }
        if (info_.output_scanline >= info_.output_height) {
            error = "no rows are left";
            return false;
        }
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info_, rows, 1);
        return true;
    }

    int orientation = 1;

  private:
    struct Errors {
        jpeg_error_mgr base;
        JpegReader* reader;
    };
    struct Source {
        jpeg_source_mgr base;
        JpegReader* reader;
    };

    static JpegReader* Of(j_common_ptr info) {
        return reinterpret_cast<Errors*>(info->err)->reader;
    }

    [[noreturn]] static void Fail(JpegReader* self, std::string message) {
        self->message_ = std::move(message);
        std::longjmp(self->jump_, 1);
    }

    static void OnError(j_common_ptr info) {
        JpegReader* self = Of(info);
        const int code = info->err->msg_code;
        if (code == JERR_BAD_PRECISION)
            Fail(self, "it is a JPEG file of more than 8 bits a sample, which bmpx does not read");
        if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
            Fail(self, "there is not enough memory to read it");
        char text[JMSG_LENGTH_MAX] = {};
        info->err->format_message(info, text);
        Fail(self, std::string("the JPEG file is damaged (") + text + ")");
    }
    // Warnings (corrupt data the library steps over) are not shown: the
    // rows it gives are the file's best reading, as other viewers show it.
    // But compressed data that end before the last row mean a file cut short
    // or one that claims more rows than it holds: the library would make up
    // the rest (a 600-byte file claiming 16000 x 16000 pixels became a 768 MB
    // image), so it is refused.
    static void OnMessage(j_common_ptr info, int level) {
        const int code = info->err->msg_code;
        if (level == -1 && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF))
            Fail(Of(info), "the file ends before its last row");
    }

    static boolean Fill(j_decompress_ptr info) {
        Source* source = reinterpret_cast<Source*>(info->src);
        JpegReader* self = source->reader;
        const size_t got = std::fread(self->buffer_, 1, sizeof self->buffer_, self->file_);
        // A file cut short is refused: the library would make up the rest.
        if (got == 0) Fail(self, "the file ends before its last row");
        source->base.next_input_byte = self->buffer_;
        source->base.bytes_in_buffer = got;
        return TRUE;
    }

    static void Skip(j_decompress_ptr info, long count) {
        jpeg_source_mgr* source = info->src;
        while (count > 0) {
            if (source->bytes_in_buffer == 0) Fill(info);
            const size_t step = std::min(size_t(count), source->bytes_in_buffer);
            source->next_input_byte += step;
            source->bytes_in_buffer -= step;
            count -= long(step);
        }
    }

    std::FILE* file_ = nullptr;
    jpeg_decompress_struct info_{};
    Errors errors_{};
    Source source_{};
    bool created_ = false;
    bool started_ = false;
    std::jmp_buf jump_;
    std::string message_;
    uint8_t buffer_[64 * 1024];
};

}  // namespace

std::unique_ptr<RowReader> OpenJpegReader(std::FILE* file, const uint8_t* firstTwo,
                                          std::string* error) {
    auto reader = std::make_unique<JpegReader>();
    if (!reader->Open(file, firstTwo, error)) return nullptr;
    const int orientation = reader->orientation;
    return Oriented(std::move(reader), orientation);
}

}  // namespace bmpx
