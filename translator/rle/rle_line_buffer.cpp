#include "translator/rle/rle_line_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "translator/pixels/row_expansion.h"

namespace {

// Stores pixel x of a row at 4 bits. Within a row x only grows, so an even
// pixel starts its byte afresh: the low nibble stays 0 until its own pixel
// comes, and a run of odd length paints nothing beyond itself.
inline void StoreNibble(uint8_t* data, uint32_t x, uint8_t v) {
    uint8_t& byte = data[x >> 1];
    byte =
        (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | (v & 0x0F)) : static_cast<uint8_t>(v << 4);
}

// memset, with short runs, the most common, stored inline by two stores that
// may overlap: a call would cost more than the bytes. Nothing past `count`.
inline void Fill(uint8_t* p, uint8_t value, uint32_t count) {
    if (count > 16) {
        std::memset(p, value, count);
    } else if (count >= 8) {
        const uint64_t v = value * 0x0101010101010101u;
        std::memcpy(p, &v, 8);
        std::memcpy(p + count - 8, &v, 8);
    } else if (count >= 4) {
        const uint32_t v = value * 0x01010101u;
        std::memcpy(p, &v, 4);
        std::memcpy(p + count - 4, &v, 4);
    } else if (count > 0) {
        p[0] = value;
        p[count / 2] = value;
        p[count - 1] = value;
    }
}

// Past the row nothing is stored, so the column may stop at its end.
inline uint32_t Advanced(uint32_t x, uint32_t count, uint32_t end) {
    return static_cast<uint32_t>(std::min<uint64_t>(end, uint64_t{x} + count));
}

// Bytes of one stored row, or 0 when it does not fit in a signed 32-bit count.
uint32_t RowCapacity(uint32_t bits, int32_t width) {
    if (width < 1 || (bits != 8 && bits != 4)) return 0;
    const int64_t stored = bits == 8 ? int64_t{width} : (int64_t{width} + 1) / 2;
    const int64_t capacity = (stored + 3) & ~int64_t{3};
    return capacity > INT32_MAX ? 0 : static_cast<uint32_t>(capacity);
}

}  // namespace

bool RleRowFits(uint32_t bits, int32_t width, int32_t height, PixelLayout layout) {
    if (RowCapacity(bits, width) == 0 || height < 0) return false;
    return layout == kLayoutIndexed || int64_t{width} * 3 <= INT32_MAX;
}

void RleLineBuffer::PlaceRun(uint32_t count, uint8_t even, uint8_t odd) {
    const uint32_t end = PixelCapacity();
    const uint32_t placed = std::min(count, end - x);
    if (bits == 8) {
        // Both values are the same for RLE8. A short run, the most common,
        // is one wide store, cleared past its end before anyone looks.
        if (count <= 16 && capacity - x >= 16) {
            const uint64_t v = even * 0x0101010101010101u;
            std::memcpy(data + x, &v, 8);
            std::memcpy(data + x + 8, &v, 8);
            dirty = std::max(dirty, x + 16);
        } else {
            Fill(data + x, even, placed);
        }
    } else if (placed > 0) {
        // Whole bytes at once: an odd start takes one nibble first, after
        // which the bytes hold the odd value high and the even one low.
        uint32_t at = x;
        uint8_t high = even, low = odd;
        if (at & 1) {
            StoreNibble(data, at++, even);
            std::swap(high, low);
        }
        const uint32_t bytes = (x + placed - at) / 2;
        Fill(data + at / 2, static_cast<uint8_t>(((high & 0x0F) << 4) | (low & 0x0F)), bytes);
        at += 2 * bytes;
        if (at < x + placed) StoreNibble(data, at, high);
    }
    x = Advanced(x, count, end);
}

void RleLineBuffer::PlacePacked(uint32_t count, const uint8_t* source) {
    const uint32_t end = PixelCapacity();
    const uint32_t placed = std::min(count, end - x);
    if (bits == 8) {
        if (placed != 0) std::memcpy(data + x, source, placed);  // an empty source may be null
    } else {
        for (uint32_t k = 0; k < placed; ++k)
            StoreNibble(data, x + k, (k & 1) ? source[k >> 1] & 0x0F : source[k >> 1] >> 4);
    }
    x = Advanced(x, count, end);
}

const uint8_t* RleLineBuffer::Row() {
    if (dirty > x) std::memset(data + x, 0, dirty - x);
    dirty = 0;
    return data;
}

void RleLineBuffer::Skip(uint64_t dx) {
    Row();  // the pixels passed over stay 0
    // A skip onto or past the end of the stored row is refused.
    if (x + dx < PixelCapacity()) x = static_cast<uint32_t>(x + dx);
}

ZefResult RleLineBuffer::FlushRow() {
    if (Complete()) return kOk;  // surplus rows are discarded
    ZefResult result;
    Row();
    if (layout == kLayoutIndexed) {
        result = receptor->PutRow(rowIndex, data, static_cast<int32_t>(capacity));
    } else {
        const size_t rgbBytes = 3 * static_cast<size_t>(width);
        std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[rgbBytes]);
        if (!rgb) return kErrNoMemory;
        if (bits == 8) {
            ExpandIndices8Table(rgb.get(), data, width, indices8);
        } else {
            ExpandIndices4Table(rgb.get(), data, width, indices4);
        }
        result = receptor->PutRow(rowIndex, rgb.get(), static_cast<int32_t>(rgbBytes));
    }
    rowIndex += rowOrder != kRowOrderTopDown ? -1 : 1;
    std::memset(data, 0, capacity);
    x = 0;
    return result;
}

RleLineBuffer* NewRleLineBuffer(uint32_t bits, IZefReceptorPixels* receptor, int32_t width,
                                int32_t height, const ImageDescription& description,
                                int32_t rowOrder) {
    if (!RleRowFits(bits, width, height, description.layout)) return nullptr;
    const uint32_t capacity = RowCapacity(bits, width);
    std::unique_ptr<RleLineBuffer> buffer(new (std::nothrow) RleLineBuffer);
    if (!buffer) return nullptr;
    buffer->data = new (std::nothrow) uint8_t[capacity]();
    if (!buffer->data) return nullptr;
    buffer->receptor = receptor;
    buffer->capacity = capacity;
    buffer->x = 0;
    buffer->dirty = 0;
    buffer->width = width;
    buffer->height = height;
    buffer->rowIndex = rowOrder != kRowOrderTopDown ? height - 1 : 0;
    buffer->layout = description.layout;
    std::memcpy(buffer->palette, description.palette, sizeof buffer->palette);
    if (buffer->layout != kLayoutIndexed) {
        if (bits == 8) MakeIndices8Table(buffer->palette, &buffer->indices8);
        if (bits == 4) MakeIndices4Table(buffer->palette, &buffer->indices4);
    }
    buffer->bits = bits;
    buffer->rowOrder = rowOrder;
    return buffer.release();
}

void DeleteRleLineBuffer(RleLineBuffer* buffer) {
    if (!buffer) return;
    delete[] buffer->data;
    delete buffer;
}
