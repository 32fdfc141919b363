#include "translator/import/header_reader.h"

#include "translator/format/little_endian.h"

namespace {

// A header read: the host's failure as it is, a short count as invalid data.
ZefResult ReadFully(IZefStream* stream, uint8_t* destination, uint32_t n) {
    uint32_t got = 0;
    if (ZefResult result = stream->Read(destination, n, &got); result != kOk) return result;
    return got == n ? kOk : kErrInvalid;
}

}  // namespace

ZefResult ReadBmpHeader(IZefStream* stream, BmpHeader* header, ImageDescription* description) {
    uint8_t fileHeader[kFileHeaderBytes];
    if (ZefResult r = ReadFully(stream, fileHeader, sizeof fileHeader); r != kOk) return r;
    if (ParseFileHeader(fileHeader, header) != BmpRefusal::kNone) return kErrInvalid;

    uint8_t info[kInfoHeaderBytes] = {};
    if (ZefResult r = ReadFully(stream, info, 4); r != kOk) return r;
    const uint32_t headerSize = Load32(info);
    if (!ReaderReadsHeaderSize(headerSize)) return kErrInvalid;
    if (ZefResult r = ReadFully(stream, info + 4, headerSize - 4); r != kOk) return r;
    if (ParseInfoHeader(info, headerSize, header) != BmpRefusal::kNone) return kErrInvalid;

    // An info header's table or masks come in one read (of nothing, when
    // there is neither); a core header's 3-byte entries one at a time.
    uint8_t table[kColourTableBytes];
    if (headerSize == kCoreHeaderBytes) {
        for (uint32_t at = 0; at < header->tableBytes; at += header->entryBytes)
            if (ZefResult r = ReadFully(stream, table + at, header->entryBytes); r != kOk) return r;
    } else if (ZefResult r = ReadFully(stream, table, header->tableBytes); r != kOk) {
        return r;
    }
    ParseColourTable(table, header, description->palette);
    description->paletteSize = header->paletteSize;
    description->paletteCount = header->paletteCount;

    if (LocateData(header) != BmpRefusal::kNone) return kErrInvalid;
    if (header->dataStart != header->tableStart + header->tableBytes) {
        if (ZefResult r = stream->SetPosition(static_cast<uint32_t>(header->dataStart)); r != kOk)
            return r;
    }
    return kOk;
}
