#include "translator/pixels/row_procedures.h"

#include "translator/format/output_depth.h"
#include "translator/pixels/dither.h"

namespace {

// The import's procedures as the chosen expansion calls them: with the one
// table of the expansion that they read, or with none.
template <typename Table, void (*Expand)(uint8_t*, const uint8_t*, int32_t, const Table&),
          Table RowExpansion::*kTable>
void WithTable(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    Expand(d, s, n, e.*kTable);
}
template <void (*Expand)(uint8_t*, const uint8_t*, int32_t)>
void Untabled(const RowExpansion&, uint8_t* d, const uint8_t* s, int32_t n) {
    Expand(d, s, n);
}

constexpr auto RunIndices1 =
    &WithTable<Indices1Table, ExpandIndices1Table, &RowExpansion::indices1>;
constexpr auto RunIndices2 =
    &WithTable<Indices2Table, ExpandIndices2Table, &RowExpansion::indices2>;
constexpr auto RunIndices4 =
    &WithTable<Indices4Table, ExpandIndices4Table, &RowExpansion::indices4>;
constexpr auto RunIndices8 =
    &WithTable<Indices8Table, ExpandIndices8Table, &RowExpansion::indices8>;
constexpr auto RunMasked16 = &WithTable<Masks16, ExpandMasked16, &RowExpansion::masks16>;
constexpr auto RunMasked32 = &WithTable<Masks32, ExpandMasked32, &RowExpansion::masks32>;
constexpr auto RunMasked32Alpha = &WithTable<Masks32, ExpandMasked32Alpha, &RowExpansion::masks32>;
constexpr auto RunMasked32Opaque =
    &WithTable<Masks32, ExpandMasked32Opaque, &RowExpansion::masks32>;
constexpr auto RunSwapRedBlue = &Untabled<SwapRedBlue>;
#ifdef BMP_ROW_SSSE3
constexpr auto RunMasked16Ssse3 = &WithTable<Masks16, ExpandMasked16Ssse3, &RowExpansion::masks16>;
constexpr auto RunShuffle32Ssse3 =
    &WithTable<Shuffle32, ShuffleMasked32Ssse3, &RowExpansion::shuffle32>;
constexpr auto RunSwapRedBlueSsse3 = &Untabled<SwapRedBlueSsse3>;
constexpr auto RunSwapRedBlueAvx2 = &Untabled<SwapRedBlueAvx2>;
constexpr auto RunSwapRedBlueAvx512 = &Untabled<SwapRedBlueAvx512>;
constexpr auto RunIndices8Avx512 =
    &WithTable<Indices8Table, ExpandIndices8Avx512, &RowExpansion::indices8>;
#endif

// The export's procedures take the row index, which only the dither reads.
template <void (*Convert)(uint8_t*, const uint8_t*, int32_t)>
void AnyRow(uint8_t* destination, const uint8_t* source, int32_t count, int32_t) {
    Convert(destination, source, count);
}

constexpr RowDirection kIn = RowDirection::kImport;
constexpr RowDirection kOut = RowDirection::kExport;
constexpr CpuTier kScalar = CpuTier::kScalar;
#ifdef BMP_ROW_SSSE3
constexpr CpuTier kSsse3 = CpuTier::kSsse3;
constexpr CpuTier kAvx2 = CpuTier::kAvx2;
constexpr CpuTier kAvx512 = CpuTier::kAvx512;
#endif

}  // namespace

// direction, stored bits, colour in the top byte, layout, layout bits, tier,
// import procedure, export procedure, table, in place
const RowProcedureEntry kRowProcedures[] = {
    // The import: indices go out as they are, or through the palette to RGB.
    {kIn, 1, false, kLayoutIndexed, 0, kScalar, nullptr, nullptr, RowTable::kNone, false},
    {kIn, 2, false, kLayoutIndexed, 0, kScalar, nullptr, nullptr, RowTable::kNone, false},
    {kIn, 4, false, kLayoutIndexed, 0, kScalar, nullptr, nullptr, RowTable::kNone, false},
    {kIn, 8, false, kLayoutIndexed, 0, kScalar, nullptr, nullptr, RowTable::kNone, false},
    {kIn, 1, false, kLayoutRGB, 0, kScalar, RunIndices1, nullptr, RowTable::kIndices1, false},
    {kIn, 2, false, kLayoutRGB, 0, kScalar, RunIndices2, nullptr, RowTable::kIndices2, false},
    {kIn, 4, false, kLayoutRGB, 0, kScalar, RunIndices4, nullptr, RowTable::kIndices4, false},
    {kIn, 8, false, kLayoutRGB, 0, kScalar, RunIndices8, nullptr, RowTable::kIndices8, false},
    {kIn, 16, false, kLayoutRGB, 0, kScalar, RunMasked16, nullptr, RowTable::kMasks16, false},
    {kIn, 24, false, kLayoutRGB, 0, kScalar, RunSwapRedBlue, nullptr, RowTable::kNone, true},
    {kIn, 32, false, kLayoutRGB, 0, kScalar, RunMasked32, nullptr, RowTable::kMasks32, false},
    {kIn, 32, false, kLayoutRGBA, 0, kScalar, RunMasked32Alpha, nullptr, RowTable::kMasks32, false},
    {kIn, 32, true, kLayoutRGBA, 0, kScalar, RunMasked32Opaque, nullptr, RowTable::kMasks32, false},
#ifdef BMP_ROW_SSSE3
    {kIn, 8, false, kLayoutRGB, 0, kAvx512, RunIndices8Avx512, nullptr, RowTable::kIndices8,
     false},
    {kIn, 16, false, kLayoutRGB, 0, kSsse3, RunMasked16Ssse3, nullptr, RowTable::kMasks16, false},
    {kIn, 24, false, kLayoutRGB, 0, kSsse3, RunSwapRedBlueSsse3, nullptr, RowTable::kNone, true},
    {kIn, 24, false, kLayoutRGB, 0, kAvx2, RunSwapRedBlueAvx2, nullptr, RowTable::kNone, true},
    {kIn, 24, false, kLayoutRGB, 0, kAvx512, RunSwapRedBlueAvx512, nullptr, RowTable::kNone, true},
    {kIn, 32, false, kLayoutRGB, 0, kSsse3, RunShuffle32Ssse3, nullptr, RowTable::kShuffle32,
     false},
    {kIn, 32, false, kLayoutRGBA, 0, kSsse3, RunShuffle32Ssse3, nullptr, RowTable::kShuffle32,
     false},
    {kIn, 32, true, kLayoutRGBA, 0, kSsse3, RunShuffle32Ssse3, nullptr, RowTable::kShuffle32,
     false},
#endif
    // The export: RGB and RGBA to the depth's pixels; indices, at 8 bits, unpacked.
    {kOut, 8, false, kLayoutRGB, 0, kScalar, nullptr, &DitherTo332, RowTable::kNone, false},
    {kOut, 16, false, kLayoutRGB, 0, kScalar, nullptr, &AnyRow<RgbTo555>, RowTable::kNone, false},
    {kOut, 24, false, kLayoutRGB, 0, kScalar, nullptr, &AnyRow<SwapRedBlue>, RowTable::kNone, true},
    {kOut, 32, false, kLayoutRGB, 0, kScalar, nullptr, &AnyRow<RgbToBgra>, RowTable::kNone, false},
    {kOut, 32, false, kLayoutRGBA, 0, kScalar, nullptr, &AnyRow<RgbaToBgra>, RowTable::kNone,
     false},
    {kOut, 8, false, kLayoutIndexed, 1, kScalar, nullptr, &AnyRow<UnpackIndices<1>>,
     RowTable::kNone, false},
    {kOut, 8, false, kLayoutIndexed, 2, kScalar, nullptr, &AnyRow<UnpackIndices<2>>,
     RowTable::kNone, false},
    {kOut, 8, false, kLayoutIndexed, 4, kScalar, nullptr, &AnyRow<UnpackIndices<4>>,
     RowTable::kNone, false},
    {kOut, 8, false, kLayoutIndexed, 8, kScalar, nullptr, &AnyRow<UnpackIndices<8>>,
     RowTable::kNone, false},
#ifdef BMP_ROW_SSSE3
    {kOut, 24, false, kLayoutRGB, 0, kSsse3, nullptr, &AnyRow<SwapRedBlueSsse3>, RowTable::kNone,
     true},
    {kOut, 24, false, kLayoutRGB, 0, kAvx2, nullptr, &AnyRow<SwapRedBlueAvx2>, RowTable::kNone,
     true},
#endif
};
const size_t kRowProcedureCount = sizeof kRowProcedures / sizeof kRowProcedures[0];

CpuTier AvailableTier() {
    if (HasAvx512()) return CpuTier::kAvx512;
    if (HasAvx2()) return CpuTier::kAvx2;
    if (HasSsse3()) return CpuTier::kSsse3;
    return CpuTier::kScalar;
}

const RowProcedureEntry* FindRowProcedure(RowDirection direction, uint32_t storedBits,
                                          bool colourInTopByte, PixelLayout layout,
                                          int32_t layoutBits, CpuTier tier) {
    const RowProcedureEntry* found = nullptr;
    for (const RowProcedureEntry& entry : kRowProcedures) {
        if (entry.direction != direction || entry.storedBits != storedBits ||
            entry.colourInTopByte != colourInTopByte || entry.layout != layout ||
            entry.layoutBits != layoutBits || entry.tier > tier)
            continue;
        if (!found || entry.tier > found->tier) found = &entry;
    }
    return found;
}

bool ChooseRowExpansion(uint32_t bits, PixelLayout layout, const PaletteEntry* palette,
                        uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                        RowExpansion* expansion) {
    return ChooseRowExpansionAt(AvailableTier(), bits, layout, palette, redMask, greenMask,
                                blueMask, expansion);
}

bool ChooseRowExpansionAt(CpuTier tier, uint32_t bits, PixelLayout layout,
                          const PaletteEntry* palette, uint32_t redMask, uint32_t greenMask,
                          uint32_t blueMask, RowExpansion* expansion) {
    // Bit fields whose colours reach into the top byte leave no room for
    // alpha there: that byte is colour, so the pixels are opaque.
    const bool colourInTopByte = layout == kLayoutRGBA && bits == 32 &&
                                 ((redMask | greenMask | blueMask) & 0xFF000000u) != 0;
    const RowProcedureEntry* entry =
        FindRowProcedure(RowDirection::kImport, bits, colourInTopByte, layout, 0, tier);
    if (!entry) return false;
    RowExpansion e;
    e.palette = palette;
    e.procedure = entry->expand;
    e.inPlace = entry->inPlace;
    const uint32_t alphaMask = layout == kLayoutRGBA ? 0xFF000000u : 0;
    switch (entry->table) {
        case RowTable::kNone:
            break;
        case RowTable::kIndices1:
            MakeIndices1Table(palette, &e.indices1);
            break;
        case RowTable::kIndices2:
            MakeIndices2Table(palette, &e.indices2);
            break;
        case RowTable::kIndices4:
            MakeIndices4Table(palette, &e.indices4);
            break;
        case RowTable::kIndices8:
            MakeIndices8Table(palette, &e.indices8);
            break;
        case RowTable::kMasks16:
            e.masks16 = MakeMasks16(redMask, greenMask, blueMask);
            break;
        case RowTable::kMasks32:
            e.masks32 = MakeMasks32(redMask, greenMask, blueMask, alphaMask);
            break;
        case RowTable::kShuffle32:
            e.masks32 = MakeMasks32(redMask, greenMask, blueMask, alphaMask);
            e.shuffle32 = MakeShuffle32(e.masks32, layout == kLayoutRGBA ? 4 : 3, colourInTopByte);
            break;
    }
    *expansion = e;
    return true;
}

bool ConversionCopies(RowConversion convert) {
    return convert == &AnyRow<UnpackIndices<8>>;
}

RowConversion ChooseRowConversion(PixelLayout layout, int32_t componentBits, DepthChoice depth) {
    return ChooseRowConversionAt(AvailableTier(), layout, componentBits, depth);
}

RowConversion ChooseRowConversionAt(CpuTier tier, PixelLayout layout, int32_t componentBits,
                                    DepthChoice depth) {
    for (const OutputDepth& d : kOutputDepths) {
        if (d.choice != depth) continue;
        const int32_t layoutBits = layout == kLayoutIndexed ? componentBits : 0;
        const RowProcedureEntry* entry = FindRowProcedure(RowDirection::kExport, d.bitsPerPixel,
                                                          false, layout, layoutBits, tier);
        return entry ? entry->convert : nullptr;
    }
    return nullptr;
}
