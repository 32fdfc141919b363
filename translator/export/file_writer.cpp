#include "translator/export/file_writer.h"

#include <new>

#include "translator/export/bmp_layout.h"
#include "translator/export/row_conversion.h"
#include "translator/rle/rle_codec.h"

namespace {

bool Offered(int32_t count, const int32_t* list, int32_t value) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == value) return true;
    return false;
}

// The depth in force for an image: the option, with values that no dialog
// or dictionary gives read as the default 24 bits.
DepthChoice DepthInForce(int32_t depthChoice) {
    return depthChoice >= kDepth8 && depthChoice <= kDepth32 ? static_cast<DepthChoice>(depthChoice)
                                                             : kDefaultDepth;
}

ZefResult WriteAll(IZefStream* stream, const void* bytes, uint32_t count) {
    uint32_t written = 0;
    if (ZefResult r = stream->Write(bytes, count, &written)) return r;
    return written == count ? kOk : kErrInvalid;
}

ZefResult PatchSize(IZefStream* stream, uint32_t position, uint32_t value) {
    if (ZefResult r = stream->SetPosition(position)) return r;
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteAll(stream, bytes, 4);
}

bool IndexWidthOk(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

}  // namespace

ZefResult CZefTavBMPCodec_IZefReceptorPixels::Reserved3(uint32_t) {
    return kOk;
}
ZefResult CZefTavBMPCodec_IZefReceptorPixels::Reserved4(uint32_t) {
    return kOk;
}

// Chooses the layout from the depth and, for RLE8, insists on the bottom row
// first; the depth, layout and row order then hold for the image that follows.
ZefResult CZefTavBMPCodec_IZefReceptorPixels::SelectFormat(int32_t layoutCount,
                                                           PixelLayout* layouts, int32_t,
                                                           ImageSize*, uint32_t,
                                                           int32_t rowOrderCount,
                                                           int32_t* rowOrders) {
    ExportState& state = instance->exportState;
    state.phase = ExportPhase::Idle;
    if (layoutCount <= 0 || !layouts || rowOrderCount <= 0 || !rowOrders) return kErrInvalid;
    const DepthChoice depth = DepthInForce(instance->depthChoice);

    const int32_t* offered = reinterpret_cast<const int32_t*>(layouts);
    int32_t preferred = -1;
    if (depth == kDepth8 || depth == kDepth8Rle) preferred = kLayoutIndexed;
    if (depth == kDepth32) preferred = kLayoutRGBA;
    if (preferred >= 0 && Offered(layoutCount, offered, preferred)) {
        layouts[0] = static_cast<PixelLayout>(preferred);
    } else if (Offered(layoutCount, offered, kLayoutRGB)) {
        layouts[0] = kLayoutRGB;
    } else {
        return kErrInvalid;
    }

    if (depth == kDepth8Rle) {
        // The encoder writes the rows in file order: bottom row first.
        if (!Offered(rowOrderCount, rowOrders, kRowOrderBottomUp)) return kErrInvalid;
        rowOrders[0] = kRowOrderBottomUp;
    }
    instance->rowOrder = rowOrders[0];
    state.depth = depth;
    state.layout = layouts[0];
    state.phase = ExportPhase::FormatChosen;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReceptorPixels::BeginImage(const ImageDescription* description) {
    ExportState& state = instance->exportState;
    if (state.phase != ExportPhase::FormatChosen) return kErrInvalid;
    state.phase = ExportPhase::Idle;  // open again only when every header is out
    IZefStream* stream = instance->stream;
    if (!description || !stream) return kErrInvalid;

    // Everything that can be refused is refused before a byte is written.
    const DepthChoice depth = static_cast<DepthChoice>(state.depth);
    const PixelLayout layout = description->layout;
    if (layout != state.layout) return kErrInvalid;
    if (layout == kLayoutIndexed && !IndexWidthOk(description->componentBits)) return kErrInvalid;
    if (description->width < 0 || description->height < 0) return kErrInvalid;
    const DepthFormat format = FormatOf(depth);
    const int64_t rowBytes = StoredRowBytes(depth, description->width);
    const int64_t imageSize = rowBytes * description->height;
    const int64_t fileSize = imageSize + format.dataOffset;
    // The row length travels as a signed 32-bit count, the sizes in unsigned
    // 32-bit header fields and stream positions.
    if (rowBytes > INT32_MAX || fileSize > UINT32_MAX) return kErrInvalid;
    const RowConversion convert = ChooseRowConversion(layout, description->componentBits, depth);
    if (!convert) return kErrInvalid;

    // Rows are placed relative to where the headers begin, which need not be
    // the start of the stream.
    uint32_t headerStart = 0;
    if (ZefResult r = stream->GetPosition(&headerStart)) return r;
    if (fileSize > int64_t{UINT32_MAX} - headerStart) return kErrInvalid;

    instance->sourceLayout = layout;
    instance->width = description->width;
    instance->height = description->height;
    instance->rowBytes = static_cast<int32_t>(rowBytes);
    instance->nextRow = instance->rowOrder == kRowOrderBottomUp ? description->height - 1 : 0;
    instance->fileSizePos = headerStart + 2;
    instance->imageSizePos = headerStart + kFileHeaderBytes + 20;
    state.convert = convert;
    state.headerStart = headerStart;
    state.dataOffset = format.dataOffset;
    state.rowsAccepted = 0;

    uint8_t fileHeader[kFileHeaderBytes];
    FillFileHeader(fileHeader, static_cast<uint32_t>(fileSize), format.dataOffset);
    if (ZefResult r = WriteAll(stream, fileHeader, kFileHeaderBytes)) return r;

    const int32_t entries = format.colourTable ? TableEntriesFrom(*description, layout) : 0;
    uint8_t infoHeader[kInfoHeaderBytes];
    FillInfoHeader(infoHeader, description->width, description->height, format,
                   static_cast<uint32_t>(imageSize),
                   ResolutionOf(description->hResolution, description->vResolution),
                   entries > 0 ? 256 : 0);
    if (ZefResult r = WriteAll(stream, infoHeader, kInfoHeaderBytes)) return r;

    if (format.colourTable) {
        uint8_t table[kColourTableBytes];
        FillColourTable(table, *description, entries);
        if (ZefResult r = WriteAll(stream, table, kColourTableBytes)) return r;
    }

    if (depth == kDepth8Rle) {
        ReplaceRleCodec(instance, nullptr);
        RleCodec* codec = NewRleCodec(stream, infoHeader);
        if (!codec) return kErrNoMemory;
        instance->rle = codec;
        // An image that the encoder refuses (wider or higher than 65535)
        // fails at its first row.
        codec->BeginEncoding();
    }
    state.phase = ExportPhase::ImageOpen;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReceptorPixels::PutRow(int32_t rowIndex, const uint8_t* bytes,
                                                     int32_t) {
    ExportState& state = instance->exportState;
    if (state.phase != ExportPhase::ImageOpen || !bytes) return kErrInvalid;
    if (rowIndex != instance->nextRow || rowIndex < 0 || rowIndex >= instance->height)
        return kErrInvalid;
    instance->nextRow += instance->rowOrder == kRowOrderBottomUp ? -1 : 1;

    const uint32_t rowBytes = static_cast<uint32_t>(instance->rowBytes);
    uint8_t* row = new (std::nothrow) uint8_t[rowBytes ? rowBytes : 1];
    if (!row) return kErrNoMemory;
    const DepthChoice depth = static_cast<DepthChoice>(state.depth);
    state.convert(row, bytes, instance->width, rowIndex);
    const uint32_t pixelBytes =
        static_cast<uint32_t>(instance->width) * static_cast<uint32_t>(OutputPixelBytes(depth));
    for (uint32_t i = pixelBytes; i < rowBytes; ++i) row[i] = 0;

    ZefResult result = kOk;
    if (depth == kDepth8Rle) {
        result = instance->rle ? instance->rle->EncodeRow(row, rowBytes) : kErrInvalid;
    } else {
        const uint32_t stored = static_cast<uint32_t>(instance->height - 1 - rowIndex);
        result =
            instance->stream->SetPosition(state.headerStart + state.dataOffset + stored * rowBytes);
        if (result == kOk) result = WriteAll(instance->stream, row, rowBytes);
    }
    delete[] row;
    if (result == kOk) ++state.rowsAccepted;
    return result;
}

ZefResult CZefTavBMPCodec_IZefReceptorPixels::EndImage() {
    ExportState& state = instance->exportState;
    if (state.phase != ExportPhase::ImageOpen) return kErrInvalid;
    state.phase = ExportPhase::Idle;
    // A truncated image is no good file.
    if (state.rowsAccepted != instance->height) {
        ReplaceRleCodec(instance, nullptr);
        return kErrInvalid;
    }
    if (state.depth != kDepth8Rle) return kOk;
    RleCodec* codec = instance->rle;
    if (!codec) return kErrInvalid;
    uint32_t encoded = 0;
    codec->EncodedSize(&encoded);
    // Deleting the codec writes out what it still buffers and gives up its
    // reference to the stream; the sizes are patched only after that.
    ReplaceRleCodec(instance, nullptr);
    if (encoded > UINT32_MAX - state.dataOffset - state.headerStart) return kErrInvalid;
    IZefStream* stream = instance->stream;
    if (ZefResult r = PatchSize(stream, instance->fileSizePos, encoded + state.dataOffset))
        return r;
    return PatchSize(stream, instance->imageSizePos, encoded);
}
