// The codec instance record. The host allocates it with the size that
// DllGetClassForm reports and fills the leading header; the listed fields
// that follow keep their offsets for 32- and 64-bit pointers, and state that
// later behaviour needs is appended after them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/export/codec_record.h"
#include "translator/import/reader.h"

// Every field lives in CodecRecord, so that the export reaches them without
// knowing the module; the record stays one standard-layout block.
struct CZefTavBMPCodec : CodecRecord {};
static_assert(sizeof(CZefTavBMPCodec) == sizeof(CodecRecord));

// The listed fields end at 80 bytes with 32-bit pointers and 120 with 64-bit.
inline constexpr size_t kPtr = sizeof(void*);
static_assert(offsetof(CZefTavBMPCodec, source) == 6 * kPtr);
static_assert(offsetof(CZefTavBMPCodec, storage) == 7 * kPtr);
static_assert(offsetof(CZefTavBMPCodec, stream) == 8 * kPtr);
static_assert(offsetof(CZefTavBMPCodec, ownsStream) == 9 * kPtr);
static_assert(offsetof(CZefTavBMPCodec, nextRow) == 9 * kPtr + 4);
static_assert(offsetof(CZefTavBMPCodec, width) == 9 * kPtr + 8);
static_assert(offsetof(CZefTavBMPCodec, height) == 9 * kPtr + 12);
static_assert(offsetof(CZefTavBMPCodec, rowBytes) == 9 * kPtr + 16);
static_assert(offsetof(CZefTavBMPCodec, depthChoice) == 9 * kPtr + 20);
static_assert(offsetof(CZefTavBMPCodec, sourceLayout) == 9 * kPtr + 24);
static_assert(offsetof(CZefTavBMPCodec, rowOrder) == 9 * kPtr + 28);
static_assert(offsetof(CZefTavBMPCodec, rle) == (kPtr == 4 ? 68 : 104));
static_assert(offsetof(CZefTavBMPCodec, imageSizePos) == (kPtr == 4 ? 72 : 112));
static_assert(offsetof(CZefTavBMPCodec, fileSizePos) == (kPtr == 4 ? 76 : 116));
inline constexpr size_t kListedFieldsEnd = offsetof(CZefTavBMPCodec, fileSizePos) + 4;
static_assert(kListedFieldsEnd == (kPtr == 4 ? 80 : 120));

inline CZefTavBMPCodec* AsCodec(void* instance) {
    return static_cast<CZefTavBMPCodec*>(instance);
}

ZefResult InitInstance(void* instance);
void DestroyInstance(void* instance);

// The fields that the import works on, taken once per import.
inline ImportFields ImportFieldsOf(CZefTavBMPCodec* codec) {
    return {codec->header.host, codec->storage, codec->stream, codec->ownsStream, codec->rle};
}
