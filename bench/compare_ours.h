// Our codec in the comparison, reached as a host reaches it: the runtime
// loads the built libbmptranslator.so and makes a codec instance. An import
// reads a memory storage into a host receptor that gathers the rows into a
// fresh whole image, as the peers' decoders return one, copying each row as
// the one door's receptor does (`zefrt::CopyRow`); an export hands the
// rows of a whole image from a host pixel source and writes into a memory
// stream.
#pragma once

#include <cstring>
#include <string>

#include "bench/compare_images.h"
#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/pixel_source_base.h"
#include "runtime/receptor_base.h"
#include "runtime/row_copy.h"

namespace compare {

// Takes the layout it was made for, refuses any other, and copies every row
// into an image allocated at BeginImage, or with `reuse` into the image it
// already holds when that has the same size and layout.
class ImageReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    PixelLayout want = kLayoutRGB;
    bool reuse = false;
    Image image;

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t, ImageSize*, uint32_t,
                           int32_t, int32_t*) override {
        for (int32_t i = 0; i < layoutCount; ++i) {
            if (layouts[i] == want) {
                layouts[0] = want;
                return kOk;
            }
        }
        return kErrInvalid;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        const int32_t channels = d->layout == kLayoutRGBA ? 4 : d->layout == kLayoutRGB ? 3 : 1;
        if (!reuse || !image.pixels || image.width != d->width || image.height != d->height ||
            image.channels != channels)
            image.Allocate(d->width, d->height, channels);
        streaming_ = zefrt::StreamsRows(uint64_t{image.rowBytes()} * uint64_t(image.height));
        for (int i = 0; i < 256; ++i) {
            image.palette[i][0] = static_cast<uint8_t>(d->palette[i].red >> 8);
            image.palette[i][1] = static_cast<uint8_t>(d->palette[i].green >> 8);
            image.palette[i][2] = static_cast<uint8_t>(d->palette[i].blue >> 8);
        }
        return kOk;
    }
    ZefResult PutRow(int32_t index, const uint8_t* bytes, int32_t) override {
        zefrt::CopyRow(image.row(index), bytes, image.rowBytes(), streaming_);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }

  private:
    bool streaming_ = false;
};

// Hands the rows of `image` bottom row first, RGB or 8-bit indices with the
// image's palette.
class ImageSource final : public zefrt::PixelSourceBase {
  public:
    const Image* image = nullptr;

    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        const bool indexed = image->channels == 1;
        PixelLayout layouts[1] = {indexed ? kLayoutIndexed : kLayoutRGB};
        ImageSize sizes[1] = {{image->height, image->width}};
        int32_t orders[1] = {kRowOrderBottomUp};
        if (ZefResult r = receptor->SelectFormat(1, layouts, 1, sizes, 0, 1, orders)) return r;
        ImageDescription d{};
        d.height = image->height;
        d.width = image->width;
        d.hResolution = d.vResolution = 72;
        d.layout = layouts[0];
        d.components = static_cast<int16_t>(indexed ? 1 : 3);
        d.componentBits = 8;
        d.rowBytes = static_cast<int32_t>(RowBytesFor(image->width, d.components, 8));
        if (indexed) {
            d.paletteCount = d.paletteSize = 256;
            for (int i = 0; i < 256; ++i)
                d.palette[i] = {0, static_cast<uint16_t>(image->palette[i][0] * 257),
                                static_cast<uint16_t>(image->palette[i][1] * 257),
                                static_cast<uint16_t>(image->palette[i][2] * 257)};
        }
        if (ZefResult r = receptor->BeginImage(&d)) return r;
        for (int32_t y = image->height - 1; y >= 0; --y)
            if (ZefResult r = receptor->PutRow(y, image->row(y), d.rowBytes)) return r;
        return receptor->EndImage();
    }
};

class OurCodec {
  public:
    // False with `error` set when the module does not load.
    bool Load(std::string* error) {
        if (!module_.Load()) {
            *error = module_.error();
            return false;
        }
        if (zefrt::Instance::Create(module_, host_, instance_) != kOk ||
            instance_.Get(reader_) != kOk || instance_.Get(writer_) != kOk) {
            *error = "no codec instance";
            return false;
        }
        receptor_ = zefrt::MakeRef<ImageReceptor>();
        source_ = zefrt::MakeRef<ImageSource>();
        return true;
    }

    // A memory storage over a copy of `file`, made once before the timing.
    StorageSpec AddFile(const Bytes& file) { return host_.AddMemory(file); }
    // A memory storage that reads `file` in place, as the one door reads a
    // caller's bytes; `file` must outlive the codec's use of it.
    StorageSpec AddBorrowedFile(const Bytes& file) {
        return host_.AddBorrowedMemory(file.data(), file.size());
    }

    // Decodes into a fresh image in `layout`.
    ZefResult Decode(const StorageSpec& file, PixelLayout layout, Image* out) {
        receptor_->want = layout;
        if (ZefResult r = ReadInto(file)) return r;
        *out = std::move(receptor_->image);
        receptor_->image = Image();
        return kOk;
    }

    // Decodes into the image of the previous call when it has the same size
    // and layout; `out` shows it until the next call.
    ZefResult DecodeReused(const StorageSpec& file, PixelLayout layout, const Image** out) {
        receptor_->want = layout;
        receptor_->reuse = true;
        const ZefResult r = ReadInto(file);
        receptor_->reuse = false;
        *out = &receptor_->image;
        return r;
    }

    // Writes `image` at `bits` (8, 24) and `compression` (0, or 1 for RLE8)
    // into a fresh memory stream; `out` gets the file when not null. The
    // stream starts with room for an uncompressed file, as a peer's writer
    // is given memory of that size, so that growing it is not timed.
    ZefResult Encode(const Image& image, int32_t bits, int32_t compression, Bytes* out) {
        if (bits != bits_ || compression != compression_) {
            zefrt::Ref<zefrt::Dict> options = host_.NewDict();
            options->SetInt32("PixelFormat_BitsPerPixel", bits);
            options->SetInt32("PixelFormat_Compression", compression);
            if (ZefResult r = writer_->SetOptions(options.get())) return r;
            bits_ = bits;
            compression_ = compression;
        }
        source_->image = &image;
        writer_->SetSource(source_.get());
        std::vector<uint8_t> room;
        room.reserve(2048 + static_cast<size_t>(RowBytesFor(image.width, 1, bits)) *
                                static_cast<size_t>(image.height));
        zefrt::Ref<zefrt::MemoryStream> stream = host_.NewMemoryStream(std::move(room));
        if (ZefResult r = stream->Open(kStreamWrite, 2)) return r;
        stream->AddRef();  // the reference that WriteToStream gives up
        const ZefResult result = writer_->WriteToStream(stream.get());
        if (out) *out = stream->bytes();
        stream->Close();
        return result;
    }

  private:
    ZefResult ReadInto(const StorageSpec& file) {
        if (ZefResult r = reader_->SetStorage(&file)) return r;
        return reader_->ReadImage(receptor_.get(), &kIdIZefReceptorPixels);
    }

    zefrt::Host host_;
    zefrt::Module module_;
    zefrt::Instance instance_;
    zefrt::Ref<IZefReader> reader_;
    zefrt::Ref<IZefWriter> writer_;
    zefrt::Ref<ImageReceptor> receptor_;
    zefrt::Ref<ImageSource> source_;
    int32_t bits_ = -1, compression_ = -1;
};

}  // namespace compare
