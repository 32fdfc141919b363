// The C API of the one door. Each call turns its arguments into the door's
// own terms, runs, and copies a failure into the caller's record; nothing
// is thrown across it.
#include <bmptranslator/bmpt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/bmp_adapter.h"
#include "runtime/door/reading.h"
#include "runtime/door/shared_module.h"
#include "runtime/door/writing.h"
#include "translator/format/output_depth.h"
#include "translator/format/refusal_text.h"

using namespace zefrt::door;

namespace {

int Done(const Failure& failure, bmpt_error* error) {
    if (error) *error = bmpt_error{};
    if (!failure) return BMPT_OK;
    failure.CopyTo(error);
    return BMPT_FAILED;
}

// Runs `work`, which returns a Failure; an exception that escapes it (a
// std::bad_alloc from a string, say) becomes a failure here.
template <class Work>
int Guarded(bmpt_error* error, Work work) {
    try {
        return Done(work(), error);
    } catch (const std::bad_alloc&) {
        return Done(NoMemory(), error);
    } catch (...) {
        return Done({0, BMPT_ERROR_IO, "an unexpected failure stopped the call"}, error);
    }
}

// The files bmpt_write_memory has handed out and bmpt_free not yet taken
// back, by the address of their bytes: each stays in the vector the module
// wrote it into, which saves a copy of the whole file.
std::mutex& HandedOutLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_map<void*, std::vector<uint8_t>>& HandedOut() {
    // Never destroyed: a host may free a file from a static destructor of its own.
    static auto* files = new std::unordered_map<void*, std::vector<uint8_t>>;
    return *files;
}

// An image of the runtime's own: the record and its pixels in one block.
bmpt_image* NewImage(const bmpt_image& description) {
    const uint64_t bytes = description.stride * uint64_t(description.height);
    if (bytes > SIZE_MAX - sizeof(bmpt_image)) return nullptr;
    void* block = std::malloc(sizeof(bmpt_image) + size_t(bytes));
    if (!block) return nullptr;
    auto* image = static_cast<bmpt_image*>(block);
    *image = description;
    image->pixels = bytes ? reinterpret_cast<uint8_t*>(image + 1) : nullptr;
    return image;
}

// Gathers the image into one the runtime allocates.
class OwnedImageSink final : public RowSink {
  public:
    ~OwnedImageSink() override { std::free(image_); }
    Failure Begin(const bmpt_image& description) override {
        image_ = NewImage(description);
        return image_ ? Failure{} : NoMemory();
    }
    uint8_t* RowMemory(int32_t y) override { return image_->pixels + image_->stride * uint64_t(y); }
    bool HoldsImage() const override { return true; }
    bmpt_image* Release() { return std::exchange(image_, nullptr); }

  private:
    bmpt_image* image_ = nullptr;
};

// Puts the image into the caller's memory.
class BufferSink final : public RowSink {
  public:
    BufferSink(bmpt_image* image, uint64_t capacity) : image_(image), capacity_(capacity) {}
    Failure Begin(const bmpt_image& d) override {
        const uint64_t stride = image_->stride, rowBytes = d.stride;
        if (d.height > 0 && d.width > 0) {
            if (stride < rowBytes)
                return Usage("the stride of " + std::to_string(stride) +
                             " bytes is shorter than the image's rows of " +
                             std::to_string(rowBytes));
            // The last row needs only its own bytes.
            const uint64_t needed = stride * uint64_t(d.height - 1) + rowBytes;
            if (stride > UINT64_MAX / uint64_t(d.height) || capacity_ < needed)
                return Usage("the buffer of " + std::to_string(capacity_) +
                             " bytes is smaller than the " + std::to_string(needed) +
                             " the image needs");
        }
        uint8_t* pixels = image_->pixels;
        *image_ = d;
        image_->pixels = pixels;
        image_->stride = stride;
        return {};
    }
    uint8_t* RowMemory(int32_t y) override { return image_->pixels + image_->stride * uint64_t(y); }
    bool HoldsImage() const override { return true; }

  private:
    bmpt_image* image_;
    uint64_t capacity_;
};

Failure StoppedByCaller() {
    return Usage("the row callback stopped the read");
}

// The caller's callbacks, rows as the file stores them.
class CallbackSink : public RowSink {
  public:
    explicit CallbackSink(const bmpt_row_sink& sink) : sink_(sink) {}
    Failure Begin(const bmpt_image& image) override {
        if (sink_.begin && sink_.begin(sink_.context, &image) != 0) return StoppedByCaller();
        return {};
    }
    Failure Row(int32_t y, const uint8_t* pixels) override {
        return sink_.row(sink_.context, y, pixels) != 0 ? StoppedByCaller() : Failure{};
    }

  protected:
    const bmpt_row_sink& sink_;
};

// The caller's callbacks, rows from the top: a bottom-up file's rows wait in
// memory until the last has come, then go out in order.
class TopFirstSink final : public CallbackSink {
  public:
    using CallbackSink::CallbackSink;
    ~TopFirstSink() override { std::free(image_); }
    Failure Begin(const bmpt_image& image) override {
        image_ = NewImage(image);
        if (!image_) return NoMemory();
        return CallbackSink::Begin(image);
    }
    uint8_t* RowMemory(int32_t y) override { return image_->pixels + image_->stride * uint64_t(y); }
    bool HoldsImage() const override { return true; }
    Failure End() override {
        for (int32_t y = 0; y < image_->height; ++y)
            if (Failure f = CallbackSink::Row(y, RowMemory(y))) return f;
        return {};
    }

  private:
    bmpt_image* image_ = nullptr;
};

Failure Probe(const void* bytes, size_t count, const bmpt_options* options, bmpt_info* info,
              bool* needMore) {
    *needMore = false;
    if (!info) return Usage("no record for the facts was given");
    *info = bmpt_info{};
    if (!bytes && count > 0) return Usage("the bytes are a null pointer");
    ReadOptions o;
    if (Failure f = OptionsOf(options, &o)) return f;
    BmpHeader header;
    // The bytes may be a file's start: its end is not known, and only the
    // headers are judged.
    const BmpReading reading = o.strict ? BmpReading::kModule : BmpReading::kAdapted;
    const BmpRefusal refusal =
        ParseBmp(static_cast<const uint8_t*>(bytes), count, UINT64_MAX, &header, nullptr, reading);
    if (refusal != BmpRefusal::kNone && KindOf(refusal) == BMPT_ERROR_CUT_SHORT) {
        *needMore = true;
        return {};
    }
    if (refusal != BmpRefusal::kNone) return Refusal(refusal, header);
    if (Failure f = PixelLimit(header, o.maxPixels)) return f;
    FillInfo(header, o.strict, info);
    return {};
}

// Copies `text` into a fixed field, cut to fit and always terminated.
template <size_t N>
void CopyName(const std::string& text, char (&field)[N]) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void FillFields(const ParsedInput& parsed, bool strict, bmpt_fields* f) {
    const BmpHeader& h = parsed.header;
    f->signature = h.signature;
    f->file_size = parsed.fileSize;
    if (!h.signature) return;
    f->data_offset = h.dataOffset;
    f->header_size = h.headerSize;
    f->header_kind = int32_t(HeaderKindOf(h.headerSize));
    f->adapted = ReadsAdapted(h, strict);
    f->width = h.width;
    f->height = h.height;
    f->top_down = h.rowOrder == kRowOrderTopDown;
    f->bits = h.bits;
    f->compression = h.compression;
    f->image_size = h.imageSize;
    f->x_pixels_per_metre = h.xPixelsPerMetre;
    f->y_pixels_per_metre = h.yPixelsPerMetre;
    f->x_dpi = h.hResolution;
    f->y_dpi = h.vResolution;
    f->colours_used = h.coloursUsed;
    f->important_colours = h.importantColours;
    f->palette_entries = h.paletteSize;
    f->red_mask = h.redMask;
    f->green_mask = h.greenMask;
    f->blue_mask = h.blueMask;
    f->masks_from_file = h.masksFromFile || h.masksInHeader;
    f->has_alpha_mask = h.hasAlphaMask;
    f->alpha_mask = h.alphaMask;
    f->colour_space = h.colourSpace;
    f->profile_offset = h.profileOffset;
    f->profile_size = h.profileSize;
    CopyName(HeaderKindName(HeaderKindOf(h.headerSize)), f->header_name);
    CopyName(CompressionName(h), f->compression_name);
    const zefrt::MaskReading masks = strict ? zefrt::MaskReading::kModule : zefrt::MaskReadingOf(h);
    f->masks_transcoded = masks == zefrt::MaskReading::kTranscoded;
    f->masks_unsound = masks == zefrt::MaskReading::kUnsound;
}

Failure ReadFields(const bmpt_input* input, const bmpt_options* options, bmpt_fields* fields) {
    if (!fields) return Usage("no record for the fields was given");
    if (fields->size < sizeof(bmpt_fields))
        return Usage("the fields record's size of " + std::to_string(fields->size) +
                     " bytes is smaller than the " + std::to_string(sizeof(bmpt_fields)) +
                     " this runtime fills");
    const uint32_t size = fields->size;
    *fields = bmpt_fields{};
    fields->size = size;
    Input in;
    if (Failure f = InputOf(input, &in)) return f;
    ReadOptions o;
    if (Failure f = OptionsOf(options, &o)) return f;
    o.inMemory = false;  // the headers are all that is read
    ParsedInput parsed;
    const Failure failure = ParseInput(in, o, &parsed);
    FillFields(parsed, o.strict, fields);
    return failure;
}

Failure ReadWhole(const Input& input, int32_t layout, const bmpt_options* options,
                  bmpt_image** image) {
    if (!image) return Usage("no place for the image was given");
    *image = nullptr;
    ReadOptions o;
    if (Failure f = OptionsOf(options, &o)) return f;
    OwnedImageSink sink;
    if (Failure f = ReadImage(input, layout, o, sink)) return f;
    *image = sink.Release();
    return {};
}

}  // namespace

extern "C" {

void bmpt_options_init(bmpt_options* options) {
    if (!options) return;
    *options = bmpt_options{};
    options->size = sizeof(bmpt_options);
    options->max_pixels = BMPT_DEFAULT_MAX_PIXELS;
}

int bmpt_probe(const void* bytes, size_t count, const bmpt_options* options, bmpt_info* info,
               bmpt_error* error) {
    bool needMore = false;
    const int result =
        Guarded(error, [&] { return Probe(bytes, count, options, info, &needMore); });
    return result == BMPT_OK && needMore ? BMPT_NEED_MORE : result;
}

uint64_t bmpt_row_bytes(const bmpt_info* info, int32_t layout) {
    if (!info) return 0;
    return LayoutRowBytes(info->width, layout == BMPT_LAYOUT_STORED ? info->layout : layout);
}

uint64_t bmpt_image_bytes(const bmpt_info* info, int32_t layout, uint64_t stride) {
    const uint64_t row = bmpt_row_bytes(info, layout);
    if (!info || info->height <= 0 || (row == 0 && info->width > 0)) return 0;
    if (stride == 0) stride = row;
    if (stride < row) return 0;
    return stride * uint64_t(info->height - 1) + row;
}

int bmpt_read_fields(const bmpt_input* input, const bmpt_options* options, bmpt_fields* fields,
                     bmpt_error* error) {
    return Guarded(error, [&] { return ReadFields(input, options, fields); });
}

int bmpt_read_memory(const void* bytes, size_t count, int32_t layout, const bmpt_options* options,
                     bmpt_image** image, bmpt_error* error) {
    return Guarded(error, [&]() -> Failure {
        // Null on every failure, a usage one or no memory for the path included.
        if (image) *image = nullptr;
        if (!bytes && count > 0) return Usage("the bytes are a null pointer");
        Input input;
        input.bytes = {static_cast<const uint8_t*>(bytes), count};
        return ReadWhole(input, layout, options, image);
    });
}

int bmpt_read_file(const char* path, int32_t layout, const bmpt_options* options,
                   bmpt_image** image, bmpt_error* error) {
    return Guarded(error, [&]() -> Failure {
        if (image) *image = nullptr;
        const bmpt_input in{path, nullptr, 0};
        Input input;
        if (!path) return Usage("no path was given");
        if (Failure f = InputOf(&in, &input)) return f;
        return ReadWhole(input, layout, options, image);
    });
}

void bmpt_image_free(bmpt_image* image) {
    std::free(image);
}

int bmpt_read_into(const bmpt_input* input, bmpt_image* image, uint64_t capacity,
                   const bmpt_options* options, bmpt_error* error) {
    return Guarded(error, [&]() -> Failure {
        Input in;
        if (Failure f = InputOf(input, &in)) return f;
        if (!image) return Usage("no image was given");
        if (!image->pixels && capacity > 0) return Usage("the image's pixels are a null pointer");
        ReadOptions o;
        if (Failure f = OptionsOf(options, &o)) return f;
        const int32_t layout = image->layout;
        BufferSink sink(image, capacity);
        return ReadImage(in, layout, o, sink);
    });
}

int bmpt_read_rows(const bmpt_input* input, int32_t layout, int32_t order,
                   const bmpt_row_sink* sink, const bmpt_options* options, bmpt_error* error) {
    return Guarded(error, [&]() -> Failure {
        Input in;
        if (Failure f = InputOf(input, &in)) return f;
        if (!sink || !sink->row) return Usage("no row callback was given");
        if (order != BMPT_ORDER_TOP_FIRST && order != BMPT_ORDER_STORED)
            return Usage("the order " + std::to_string(order) + " is neither top first nor stored");
        ReadOptions o;
        if (Failure f = OptionsOf(options, &o)) return f;
        if (order == BMPT_ORDER_STORED) {
            CallbackSink rows(*sink);
            return ReadImage(in, layout, o, rows);
        }
        // A top-down file streams as it is; only a bottom-up one waits.
        ParsedInput parsed;
        if (Failure f = ParseInput(in, o, &parsed)) return f;
        if (parsed.header.rowOrder == kRowOrderTopDown) {
            CallbackSink rows(*sink);
            return ReadParsed(in, std::move(parsed), layout, o, rows);
        }
        TopFirstSink held(*sink);
        return ReadParsed(in, std::move(parsed), layout, o, held);
    });
}

int bmpt_write_file(const char* path, const bmpt_image* image, int32_t depth,
                    const bmpt_options* options, bmpt_error* error) {
    return Guarded(error, [&]() -> Failure {
        ReadOptions o;
        if (Failure f = OptionsOf(options, &o)) return f;
        if (!path || !*path) return Usage("no path was given");
        if (Failure f = CheckImage(image, depth)) return f;
        return WriteToFile(path, *image, depth, o.header40);
    });
}

int bmpt_write_descriptor(int fd, const bmpt_image* image, int32_t depth,
                          const bmpt_options* options, size_t* count, bmpt_error* error) {
    return Guarded(error, [&]() -> Failure {
        size_t written = 0;
        if (count) *count = 0;
        ReadOptions o;
        if (Failure f = OptionsOf(options, &o)) return f;
        if (fd < 0) return Usage("the descriptor " + std::to_string(fd) + " is not open");
        if (Failure f = CheckImage(image, depth)) return f;
        if (Failure f = WriteToDescriptor(fd, *image, depth, o.header40, &written)) return f;
        if (count) *count = written;
        return {};
    });
}

int bmpt_write_memory(const bmpt_image* image, int32_t depth, const bmpt_options* options,
                      uint8_t** bytes, size_t* count, bmpt_error* error) {
    return Guarded(error, [&]() -> Failure {
        if (!bytes || !count) return Usage("no place for the file's bytes was given");
        *bytes = nullptr;
        *count = 0;
        ReadOptions o;
        if (Failure f = OptionsOf(options, &o)) return f;
        if (Failure f = CheckImage(image, depth)) return f;
        std::vector<uint8_t> file;
        if (Failure f = WriteToMemory(*image, depth, o.header40, &file)) return f;
        // The bytes stay where the module wrote them until bmpt_free.
        uint8_t* out = file.data();
        const size_t size = file.size();
        {
            std::lock_guard hold(HandedOutLock());
            HandedOut().emplace(out, std::move(file));
        }
        *bytes = out;
        *count = size;
        return {};
    });
}

void bmpt_free(void* bytes) {
    if (!bytes) return;
    std::vector<uint8_t> file;  // freed outside the lock
    std::lock_guard hold(HandedOutLock());
    auto handed = HandedOut().find(bytes);
    if (handed != HandedOut().end()) {
        file = std::move(handed->second);
        HandedOut().erase(handed);
    }
}

int32_t bmpt_depth_from_name(const char* name) {
    if (!name) return -1;
    for (const OutputDepth& depth : kOutputDepths)
        if (std::strcmp(name, depth.name) == 0) return depth.choice;
    return -1;
}

const char* bmpt_depth_name(int32_t depth) {
    for (const OutputDepth& d : kOutputDepths)
        if (d.choice == depth) return d.name;
    return nullptr;
}

int bmpt_load_module(const char* path, bmpt_error* error) {
    return Guarded(error, [&] { return LoadSharedModule(path ? path : ""); });
}

const char* bmpt_version(void) {
    return BMPT_VERSION_TEXT;
}

}  // extern "C"
