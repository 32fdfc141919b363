#include "translator/export/file_writer.h"

#include <new>

#include "translator/export/bmp_layout.h"
#include "translator/format/little_endian.h"
#include "translator/pixels/row_conversion.h"
#include "translator/rle/rle_codec.h"

namespace {

bool Offered(int32_t count, const int32_t* list, int32_t value) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == value) return true;
    return false;
}

// A short write counts as a failure even when the stream itself reports success.
ZefResult WriteAll(IZefStream* stream, const void* bytes, uint32_t count) {
    uint32_t written = 0;
    if (ZefResult r = stream->Write(bytes, count, &written)) return r;
    return written == count ? kOk : kErrInvalid;
}

// Leaves the stream just after the patched field, not where it was before.
ZefResult PatchSize(IZefStream* stream, uint32_t position, uint32_t value) {
    if (ZefResult r = stream->SetPosition(position)) return r;
    uint8_t bytes[4];
    Store32(bytes, value);
    return WriteAll(stream, bytes, 4);
}

bool IndexWidthOk(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

}  // namespace

ZefResult SelectExportFormat(CodecRecord& codec, int32_t layoutCount, PixelLayout* layouts,
                             int32_t rowOrderCount, int32_t* rowOrders) {
    ExportState& state = codec.exportState;
    state.phase = ExportPhase::Idle;
    if (layoutCount <= 0 || !layouts || rowOrderCount <= 0 || !rowOrders) return kErrInvalid;
    const OutputDepth& depth = DepthOf(codec.depthChoice);

    const int32_t* offered = reinterpret_cast<const int32_t*>(layouts);
    const int32_t preferred = depth.preferredLayout;
    if (preferred != kLayoutRGB && Offered(layoutCount, offered, preferred)) {
        layouts[0] = static_cast<PixelLayout>(preferred);
    } else if (Offered(layoutCount, offered, kLayoutRGB)) {
        layouts[0] = kLayoutRGB;
    } else {
        return kErrInvalid;
    }

    if (depth.bottomUpOnly) {
        // The encoder writes the rows in file order: bottom row first.
        if (!Offered(rowOrderCount, rowOrders, kRowOrderBottomUp)) return kErrInvalid;
        rowOrders[0] = kRowOrderBottomUp;
    }
    codec.rowOrder = rowOrders[0];
    state.depth = depth.choice;
    state.layout = layouts[0];
    state.phase = ExportPhase::FormatChosen;
    return kOk;
}

ZefResult BeginExportImage(CodecRecord& codec, const ImageDescription* description) {
    ExportState& state = codec.exportState;
    if (state.phase != ExportPhase::FormatChosen) return kErrInvalid;
    state.phase = ExportPhase::Idle;  // open again only when every header is out
    IZefStream* stream = codec.stream;
    if (!description || !stream) return kErrInvalid;

    // Everything that can be refused is refused before a byte is written.
    const OutputDepth& depth = DepthOf(state.depth);
    const PixelLayout layout = description->layout;
    if (layout != state.layout) return kErrInvalid;
    if (layout == kLayoutIndexed && !IndexWidthOk(description->componentBits)) return kErrInvalid;
    if (description->width < 0 || description->height < 0) return kErrInvalid;
    const int64_t rowBytes = StoredRowBytes(depth, description->width);
    const int64_t imageSize = rowBytes * description->height;
    const int64_t fileSize = imageSize + depth.DataOffset();
    // The row length travels as a signed 32-bit count, the sizes in unsigned
    // 32-bit header fields and stream positions.
    if (rowBytes > INT32_MAX || fileSize > UINT32_MAX) return kErrInvalid;
    const RowConversion convert =
        ChooseRowConversion(layout, description->componentBits, depth.choice);
    if (!convert) return kErrInvalid;

    // Rows are placed relative to where the headers begin, which need not be
    // the start of the stream.
    uint32_t headerStart = 0;
    if (ZefResult r = stream->GetPosition(&headerStart)) return r;
    if (fileSize > int64_t{UINT32_MAX} - headerStart) return kErrInvalid;

    codec.sourceLayout = layout;
    codec.width = description->width;
    codec.height = description->height;
    codec.rowBytes = static_cast<int32_t>(rowBytes);
    codec.nextRow = codec.rowOrder == kRowOrderBottomUp ? description->height - 1 : 0;
    codec.fileSizePos = headerStart + kFileSizeField;
    codec.imageSizePos = headerStart + kFileHeaderBytes + kImageSizeField;
    state.convert = convert;
    state.headerStart = headerStart;
    state.dataOffset = depth.DataOffset();
    state.pixelBytes = static_cast<uint32_t>(PixelRowBytes(depth, description->width));
    state.rowsAccepted = 0;

    uint8_t fileHeader[kFileHeaderBytes];
    FillFileHeader(fileHeader, static_cast<uint32_t>(fileSize), depth.DataOffset());
    if (ZefResult r = WriteAll(stream, fileHeader, kFileHeaderBytes)) return r;

    const int32_t entries = depth.Indexed() ? TableEntriesFrom(*description, layout) : 0;
    uint8_t infoHeader[kInfoHeaderBytes];
    FillInfoHeader(infoHeader, description->width, description->height, depth,
                   static_cast<uint32_t>(imageSize),
                   ResolutionOf(description->hResolution, description->vResolution),
                   entries > 0 ? depth.tableEntries : 0);
    if (ZefResult r = WriteAll(stream, infoHeader, kInfoHeaderBytes)) return r;

    if (depth.Indexed()) {
        uint8_t table[kColourTableBytes];
        FillColourTable(table, *description, entries, depth.tableEntries);
        if (ZefResult r = WriteAll(stream, table, 4 * depth.tableEntries)) return r;
    }

    if (depth.compression == kCompressionRle8) {
        ReplaceRleCodec(&codec.rle, nullptr);
        RleCodec* rle = NewRleCodec(stream, infoHeader);
        if (!rle) return kErrNoMemory;
        codec.rle = rle;
        // An image that the encoder refuses (wider or higher than 65535)
        // fails at its first row.
        rle->BeginEncoding(description->width, description->height);
    }
    state.phase = ExportPhase::ImageOpen;
    return kOk;
}

ZefResult PutExportRow(CodecRecord& codec, int32_t rowIndex, const uint8_t* bytes) {
    ExportState& state = codec.exportState;
    if (state.phase != ExportPhase::ImageOpen || !bytes) return kErrInvalid;
    if (rowIndex != codec.nextRow || rowIndex < 0 || rowIndex >= codec.height) return kErrInvalid;
    codec.nextRow += codec.rowOrder == kRowOrderBottomUp ? -1 : 1;

    const uint32_t rowBytes = static_cast<uint32_t>(codec.rowBytes);
    // A row that is already the file's bytes goes out from where it lies.
    uint8_t* row = nullptr;
    if (state.pixelBytes != rowBytes || !ConversionCopies(state.convert)) {
        row = new (std::nothrow) uint8_t[rowBytes ? rowBytes : 1];
        if (!row) return kErrNoMemory;
        state.convert(row, bytes, codec.width, rowIndex);
        for (uint32_t i = state.pixelBytes; i < rowBytes; ++i) row[i] = 0;
    }
    const uint8_t* stored = row ? row : bytes;

    ZefResult result = kOk;
    if (state.depth == kDepth8Rle) {
        result = codec.rle ? codec.rle->EncodeRow(stored, rowBytes) : kErrInvalid;
    } else {
        const uint32_t place = static_cast<uint32_t>(codec.height - 1 - rowIndex);
        result = codec.stream->SetPosition(state.headerStart + state.dataOffset + place * rowBytes);
        if (result == kOk) result = WriteAll(codec.stream, stored, rowBytes);
    }
    delete[] row;
    if (result == kOk) ++state.rowsAccepted;
    return result;
}

ZefResult EndExportImage(CodecRecord& codec) {
    ExportState& state = codec.exportState;
    if (state.phase != ExportPhase::ImageOpen) return kErrInvalid;
    state.phase = ExportPhase::Idle;
    // A truncated image is no good file.
    if (state.rowsAccepted != codec.height) {
        ReplaceRleCodec(&codec.rle, nullptr);
        return kErrInvalid;
    }
    if (state.depth != kDepth8Rle) return kOk;
    RleCodec* rle = codec.rle;
    if (!rle) return kErrInvalid;
    uint32_t encoded = 0;
    rle->EncodedSize(&encoded);
    // Deleting the codec writes out what it still buffers and gives up its
    // reference to the stream; the sizes are patched only after that.
    ReplaceRleCodec(&codec.rle, nullptr);
    if (encoded > UINT32_MAX - state.dataOffset - state.headerStart) return kErrInvalid;
    IZefStream* stream = codec.stream;
    if (ZefResult r = PatchSize(stream, codec.fileSizePos, encoded + state.dataOffset)) return r;
    return PatchSize(stream, codec.imageSizePos, encoded);
}
