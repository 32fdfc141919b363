// Every row procedure of both directions in one table, keyed by the stored
// form, the receptor's layout and the CPU tier: what it is, the table it
// needs made once per image before its first row, and whether it also works
// in place. `ChooseRowExpansion` (the import) and `ChooseRowConversion` (the
// export) look their procedure up here, so which pairing has which procedure
// is visible at a glance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/host/pixel_receptor.h"
#include "translator/pixels/row_conversion.h"
#include "translator/pixels/row_expansion.h"

// Lowest first: a procedure of a tier runs on every processor of the tiers above.
enum class CpuTier : uint8_t { kScalar, kSsse3, kAvx2, kAvx512 };
// The highest tier this processor offers, as `HasSsse3`, `HasAvx2` and
// `HasAvx512` say.
CpuTier AvailableTier();

enum class RowDirection : uint8_t { kImport, kExport };

// The one table a procedure reads, made once per image (`RowExpansion` holds it).
enum class RowTable : uint8_t {
    kNone,
    kIndices1,
    kIndices2,
    kIndices4,
    kIndices8,
    kMasks16,
    kMasks32,
    kShuffle32,  // made from the image's 32-bit masks
};

struct RowProcedureEntry {
    RowDirection direction;
    // The stored form: bits per pixel in the file, and for 32-bit bit fields
    // read as RGBA whether the colour masks reach the top byte (which then
    // holds colour, so the pixels are opaque).
    uint32_t storedBits;
    bool colourInTopByte;
    PixelLayout layout;
    int32_t layoutBits;  // an export from indices: the receptor's bits a pixel; 0 otherwise
    CpuTier tier;
    RowExpansion::Procedure expand;  // the import's; null: the stored row goes out as it is
    RowConversion convert;           // the export's
    RowTable table;
    bool inPlace;  // destination == source gives the same bytes
};

extern const RowProcedureEntry kRowProcedures[];
extern const size_t kRowProcedureCount;

// The entry for the key at the highest tier up to `tier`, or null for a
// pairing that has none.
const RowProcedureEntry* FindRowProcedure(RowDirection direction, uint32_t storedBits,
                                          bool colourInTopByte, PixelLayout layout,
                                          int32_t layoutBits, CpuTier tier);

// `ChooseRowExpansion` and `ChooseRowConversion` at `tier` instead of the
// processor's, which is what those two pass.
bool ChooseRowExpansionAt(CpuTier tier, uint32_t bits, PixelLayout layout,
                          const PaletteEntry* palette, uint32_t redMask, uint32_t greenMask,
                          uint32_t blueMask, RowExpansion* expansion);
RowConversion ChooseRowConversionAt(CpuTier tier, PixelLayout layout, int32_t componentBits,
                                    DepthChoice depth);
