// The export options: the depth held in the instance, exchanged with hosts
// as two int32 dictionary entries.
#pragma once

#include <cstdint>

#include "translator/module/codec_instance.h"

inline constexpr const char kKeyBitsPerPixel[] = "PixelFormat_BitsPerPixel";
inline constexpr const char kKeyCompression[] = "PixelFormat_Compression";

struct DepthEntries {
    int32_t bitsPerPixel;
    int32_t compression;
};

DepthChoice DepthFromEntries(int32_t bitsPerPixel, int32_t compression);
// 3 and any value outside 0 to 4 give 24-bit.
DepthEntries EntriesFromDepth(int32_t depth);

// Reads both entries; the depth changes only when both were there.
ZefResult SetOptionsFromDict(CZefTavBMPCodec* codec, IZefDict* options);
// Puts the bits entry, then the compression entry; stops at the first failure.
ZefResult PutDepthEntries(IZefDict* options, DepthEntries entries);
// A new dictionary from the host's factory, holding the given entries.
ZefResult NewOptionsDict(CZefTavBMPCodec* codec, DepthEntries entries, IZefDict** out);
