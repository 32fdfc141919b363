#include "bmpx/io/pixel_input.h"

#include <algorithm>
#include <cstring>

#include "bmpx/io/row_count.h"

namespace bmpx {

int BytesPerPixel(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray:
            return 1;
        case PixelKind::GrayAlpha:
            return 2;
        case PixelKind::Indexed:
            return 1;
        case PixelKind::Rgb:
            return 3;
        case PixelKind::Rgba:
            return 4;
    }
    return 4;
}

bool HeldImage::ReadRow(uint8_t* row) {
    const size_t bytes = static_cast<size_t>(width) * BytesPerPixel(kind);
    if (next_ >= height) {
        error = "no rows are left";
        return false;
    }
    std::memcpy(row, pixels.data() + bytes * static_cast<size_t>(next_++), bytes);
    return true;
}

std::unique_ptr<SpillStore> StoreFor(uint64_t size) {
    return std::make_unique<SpillStore>(
        size > SpillStore::kDefaultBudget ? 0 : SpillStore::kDefaultBudget);
}

bool HeldRows::Put(int32_t y, const uint8_t* row) {
    if (!store_) store_ = StoreFor(uint64_t(RowBytes()) * uint64_t(std::max(height, 0)));
    if (store_->Write(uint64_t(y) * RowBytes(), row, RowBytes())) return true;
    error = "the rows could not be held: " + store_->error();
    return false;
}

bool HeldRows::Get(int32_t y, uint8_t* row) {
    if (store_ && store_->Read(uint64_t(y) * RowBytes(), row, RowBytes())) return true;
    error = "the held rows could not be read: " + (store_ ? store_->error() : "none were held");
    return false;
}

bool HeldRows::ReadRow(uint8_t* row) {
    if (next_ >= height) {
        error = "no rows are left";
        return false;
    }
    return Get(next_++, row);
}

RowSource::RowSource(std::unique_ptr<RowReader> reader, std::shared_ptr<zefrt::Monitor> monitor)
    : PixelSourceBase(std::move(monitor)), reader_(std::move(reader)) {}

namespace {

std::vector<PixelLayout> LayoutsFor(const RowReader& r) {
    switch (r.kind) {
        case PixelKind::Gray:
            return {kLayoutIndexed, kLayoutRGB};
        case PixelKind::GrayAlpha:
            return {kLayoutRGBA, kLayoutRGB};
        case PixelKind::Indexed:
            if (r.paletteAlpha) return {kLayoutIndexed, kLayoutRGBA, kLayoutRGB};
            return {kLayoutIndexed, kLayoutRGB};
        case PixelKind::Rgb:
            return {kLayoutRGB};
        case PixelKind::Rgba:
            return {kLayoutRGBA, kLayoutRGB};
    }
    return {kLayoutRGB};
}

int ComponentsOf(PixelLayout layout) {
    return layout == kLayoutRGB ? 3 : layout == kLayoutRGBA ? 4 : 1;
}

}  // namespace

// One pass per row, the pairing of kinds decided by the switch outside the
// pixel loops.
void RowSource::ConvertRow(const uint8_t* in, uint8_t* out) const {
    const int32_t w = reader_->width;
    const auto& pal = reader_->palette;
    const bool alpha = chosen_ == kLayoutRGBA;
    switch (reader_->kind) {
        case PixelKind::Gray:
            if (chosen_ == kLayoutIndexed) {
                std::memcpy(out, in, static_cast<size_t>(w));
            } else {
                for (int32_t x = 0; x < w; ++x)
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
            }
            return;
        case PixelKind::GrayAlpha:
            for (int32_t x = 0, o = 0; x < w; ++x) {
                out[o] = out[o + 1] = out[o + 2] = in[2 * x];
                if (alpha) out[o + 3] = in[2 * x + 1];
                o += alpha ? 4 : 3;
            }
            return;
        case PixelKind::Indexed:
            if (chosen_ == kLayoutIndexed) {
                std::memcpy(out, in, static_cast<size_t>(w));
                return;
            }
            for (int32_t x = 0, o = 0; x < w; ++x) {
                std::memcpy(out + o, pal[in[x]], alpha ? 4 : 3);
                o += alpha ? 4 : 3;
            }
            return;
        case PixelKind::Rgb:
            std::memcpy(out, in, 3 * static_cast<size_t>(w));
            return;
        case PixelKind::Rgba:
            if (alpha) {
                std::memcpy(out, in, 4 * static_cast<size_t>(w));
            } else {
                for (int32_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
            }
            return;
    }
}

bool RowSource::HoldImage(HeldRows* held) {
    held->width = reader_->width;
    held->height = reader_->height;
    held->kind = reader_->kind;
    std::vector<uint8_t> row(static_cast<size_t>(reader_->width) * BytesPerPixel(reader_->kind));
    CountPass(reader_->height);
    for (int32_t y = 0; y < reader_->height; ++y, CountRow()) {
        if (!reader_->ReadRow(row.data())) {
            readError_ = reader_->error;
            return false;
        }
        if (!held->Put(y, row.data())) {
            readError_ = held->error;
            return false;
        }
    }
    return true;
}

ZefResult RowSource::ReadImage(IZefReceptorPixels* receptor, const ZefId*) {
    if (!receptor) return kErrInvalid;
    RowReader& r = *reader_;
    std::vector<PixelLayout> layouts = LayoutsFor(r);
    ImageSize size{r.height, r.width};
    int32_t orders[2] = {kRowOrderTopDown, kRowOrderBottomUp};
    if (ZefResult res = receptor->SelectFormat(static_cast<int32_t>(layouts.size()), layouts.data(),
                                               1, &size, 0, 2, orders))
        return res;
    chosen_ = layouts[0];
    const int32_t order = orders[0];

    ImageDescription d{};
    d.width = r.width;
    d.height = r.height;
    d.hResolution = r.hResolution;
    d.vResolution = r.vResolution;
    d.layout = chosen_;
    d.components = static_cast<int16_t>(ComponentsOf(chosen_));
    d.componentBits = 8;
    const int64_t rowBytes = RowBytesFor(r.width, d.components, 8);
    if (rowBytes > INT32_MAX) {
        readError_ = "the image is too wide";
        return kErrInvalid;
    }
    d.rowBytes = static_cast<int32_t>(rowBytes);
    if (r.kind == PixelKind::Indexed) {
        d.paletteCount = d.paletteSize = r.paletteCount;
        for (int i = 0; i < r.paletteCount; ++i)
            d.palette[i] = {0, static_cast<uint16_t>(r.palette[i][0] * 257),
                            static_cast<uint16_t>(r.palette[i][1] * 257),
                            static_cast<uint16_t>(r.palette[i][2] * 257)};
    } else if (r.kind == PixelKind::Gray) {
        // Gray values serve as indices into a gray palette, so 8-bit output is exact.
        d.paletteCount = d.paletteSize = 256;
        for (int i = 0; i < 256; ++i) {
            const uint16_t c = static_cast<uint16_t>(i * 257);
            d.palette[i] = {0, c, c, c};
        }
    }
    if (ZefResult res = receptor->BeginImage(&d)) return res;

    std::vector<uint8_t> native(static_cast<size_t>(r.width) * BytesPerPixel(r.kind));
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    if (order == kRowOrderBottomUp) {
        // The receptor wants the bottom row first, the file has the top row
        // first: this is the one case that holds the image.
        auto held = std::make_unique<HeldRows>();
        if (!HoldImage(held.get())) return kErrInvalid;
        for (int32_t y = r.height - 1; y >= 0; --y) {
            if (!held->Get(y, native.data())) {
                readError_ = held->error;
                return kErrInvalid;
            }
            ConvertRow(native.data(), row.data());
            if (ZefResult res = receptor->PutRow(y, row.data(), d.rowBytes)) return res;
        }
    } else {
        for (int32_t y = 0; y < r.height; ++y) {
            if (!r.ReadRow(native.data())) {
                readError_ = r.error;
                return kErrInvalid;
            }
            ConvertRow(native.data(), row.data());
            if (ZefResult res = receptor->PutRow(y, row.data(), d.rowBytes)) return res;
        }
    }
    return receptor->EndImage();
}

}  // namespace bmpx
