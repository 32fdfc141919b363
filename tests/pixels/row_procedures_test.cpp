// The one table of row procedures: every pairing has a scalar procedure, no
// pairing two at a tier, and each tier's procedure writes what the scalar
// one writes, through the choosers that the import and the export call.
#include "translator/pixels/row_procedures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool SameKey(const RowProcedureEntry& a, const RowProcedureEntry& b) {
    return a.direction == b.direction && a.storedBits == b.storedBits &&
           a.colourInTopByte == b.colourInTopByte && a.layout == b.layout &&
           a.layoutBits == b.layoutBits;
}

TEST(RowProcedures, EachPairingHasOneScalarProcedureAndOneAtMostATier) {
    for (size_t i = 0; i < kRowProcedureCount; ++i) {
        const RowProcedureEntry& entry = kRowProcedures[i];
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const RowProcedureEntry* scalar = nullptr;
        for (size_t j = 0; j < kRowProcedureCount; ++j) {
            if (!SameKey(entry, kRowProcedures[j])) continue;
            if (j != i) {
                EXPECT_NE(kRowProcedures[j].tier, entry.tier) << "entry " << j;
            }
            if (kRowProcedures[j].tier == CpuTier::kScalar) scalar = &kRowProcedures[j];
        }
        ASSERT_NE(scalar, nullptr);
        // A faster procedure keeps the row's buffers: in place where the scalar one is.
        EXPECT_EQ(entry.inPlace, scalar->inPlace);
        // Each direction has procedures of its own kind only.
        if (entry.direction == RowDirection::kExport) {
            EXPECT_EQ(entry.expand, nullptr);
            EXPECT_NE(entry.convert, nullptr);
        } else {
            EXPECT_EQ(entry.convert, nullptr);
            EXPECT_EQ(entry.expand == nullptr, entry.layout == kLayoutIndexed);
        }
    }
}

// Random rows of every length up to a few SIMD steps, with guard bytes.
template <typename Write>
Bytes Written(const Write& write, size_t bytes) {
    Bytes out(bytes + 16, 0xEE);
    write(out.data());
    return out;
}

TEST(RowProcedures, EveryTierWritesWhatTheScalarProcedureWrites) {
    std::mt19937 random(11);
    PaletteEntry palette[256] = {};
    for (PaletteEntry& p : palette) {
        p.red = static_cast<uint16_t>(random());
        p.green = static_cast<uint16_t>(random());
        p.blue = static_cast<uint16_t>(random());
    }
    const CpuTier best = AvailableTier();
    for (size_t i = 0; i < kRowProcedureCount; ++i) {
        const RowProcedureEntry& entry = kRowProcedures[i];
        if (entry.tier == CpuTier::kScalar || entry.tier > best) continue;
        SCOPED_TRACE(testing::Message() << "stored bits " << entry.storedBits << ", layout "
                                        << entry.layout << ", tier " << int(entry.tier));
        for (int32_t count = 0; count <= 130; ++count) {
            Bytes source(4 * static_cast<size_t>(count) + 16);
            for (uint8_t& b : source) b = static_cast<uint8_t>(random());
            if (entry.direction == RowDirection::kImport) {
                const uint32_t masks[3] = {entry.storedBits == 16  ? 0xF800u
                                           : entry.colourInTopByte ? 0xFF000000u
                                                                   : 0xFF0000u,
                                           entry.storedBits == 16  ? 0x07E0u
                                           : entry.colourInTopByte ? 0xFF0000u
                                                                   : 0xFF00u,
                                           entry.storedBits == 16  ? 0x001Fu
                                           : entry.colourInTopByte ? 0xFF00u
                                                                   : 0xFFu};
                RowExpansion fast, scalar;
                ASSERT_TRUE(ChooseRowExpansionAt(entry.tier, entry.storedBits, entry.layout,
                                                 palette, masks[0], masks[1], masks[2], &fast));
                ASSERT_TRUE(ChooseRowExpansionAt(CpuTier::kScalar, entry.storedBits, entry.layout,
                                                 palette, masks[0], masks[1], masks[2], &scalar));
                const size_t bytes = 4 * static_cast<size_t>(count);
                EXPECT_EQ(Written([&](uint8_t* d) { fast(d, source.data(), count); }, bytes),
                          Written([&](uint8_t* d) { scalar(d, source.data(), count); }, bytes))
                    << count << " pixels";
            } else {
                const DepthChoice depth = entry.storedBits == 24 ? kDepth24 : kDepth32;
                RowConversion fast =
                    ChooseRowConversionAt(entry.tier, entry.layout, entry.layoutBits, depth);
                RowConversion scalar =
                    ChooseRowConversionAt(CpuTier::kScalar, entry.layout, entry.layoutBits, depth);
                ASSERT_NE(fast, nullptr);
                ASSERT_NE(scalar, nullptr);
                const size_t bytes = 4 * static_cast<size_t>(count);
                EXPECT_EQ(Written([&](uint8_t* d) { fast(d, source.data(), count, 0); }, bytes),
                          Written([&](uint8_t* d) { scalar(d, source.data(), count, 0); }, bytes))
                    << count << " pixels";
            }
        }
    }
}

// A tier above the processor's is never chosen: the choosers ask for the
// processor's, and a lower tier asked for gets its own procedure.
TEST(RowProcedures, TheChosenTierIsTheHighestAskedFor) {
    const RowProcedureEntry* scalar =
        FindRowProcedure(RowDirection::kImport, 24, false, kLayoutRGB, 0, CpuTier::kScalar);
    ASSERT_NE(scalar, nullptr);
    EXPECT_EQ(scalar->tier, CpuTier::kScalar);
    const RowProcedureEntry* best =
        FindRowProcedure(RowDirection::kImport, 24, false, kLayoutRGB, 0, CpuTier::kAvx2);
    ASSERT_NE(best, nullptr);
#ifdef BMP_ROW_SSSE3
    EXPECT_EQ(best->tier, CpuTier::kAvx2);
#else
    EXPECT_EQ(best->tier, CpuTier::kScalar);
#endif
    EXPECT_EQ(FindRowProcedure(RowDirection::kImport, 24, false, kLayoutRGBA, 0, CpuTier::kAvx2),
              nullptr);
}

}  // namespace
