// What the export's boundary tests share: the built module loaded by the
// runtime, a codec instance with its writer, and a scripted pixel source that
// drives the writer's receptor the way a host's source would (or, on
// request, the way a careless one would).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/pixel_source_base.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/module_fixture.h"

namespace export_test {

using bmp_test::Bytes;
using bmp_test::Le32;

// An image as the source delivers it: rows in `layout`, each `rowBytes` long.
struct SourceImage {
    int32_t width = 0;
    int32_t height = 0;
    PixelLayout layout = kLayoutRGB;
    int16_t componentBits = 8;
    int32_t hResolution = 72;
    int32_t vResolution = 72;
    int32_t paletteCount = 0;
    int32_t paletteSize = 0;
    PaletteEntry palette[256] = {};
    std::vector<Bytes> rows;  // rows[i] is the row with index i, from the top

    int32_t RowBytes() const {
        const int32_t components = layout == kLayoutRGB ? 3 : layout == kLayoutRGBA ? 4 : 1;
        return static_cast<int32_t>(RowBytesFor(width, components, componentBits));
    }
};

// Rows made from a function of (x, y, channel).
inline SourceImage MakeImage(int32_t width, int32_t height, PixelLayout layout,
                             const std::function<uint8_t(int, int, int)>& value) {
    SourceImage image;
    image.width = width;
    image.height = height;
    image.layout = layout;
    const int channels = layout == kLayoutRGB ? 3 : layout == kLayoutRGBA ? 4 : 1;
    for (int y = 0; y < height; ++y) {
        Bytes row(static_cast<size_t>(image.RowBytes()), 0);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                row[static_cast<size_t>(x * channels + c)] = value(x, y, c);
        image.rows.push_back(row);
    }
    return image;
}

// What the source saw of the receptor.
struct SourceLog {
    ZefResult select = kOk;
    PixelLayout chosenLayout = kLayoutRGB;
    int32_t chosenRowOrder = -1;
    ZefResult begin = kOk;
    std::vector<ZefResult> rows;
    ZefResult end = kOk;
    bool endCalled = false;
};

class ScriptedSource final : public zefrt::PixelSourceBase {
  public:
    SourceImage image;
    std::vector<PixelLayout> layouts = {kLayoutRGB};
    std::vector<int32_t> rowOrders = {kRowOrderBottomUp};
    int32_t rowsToSend = -1;   // fewer rows than the image has, when not -1
    bool callEndImage = true;  // even after the rows stopped short
    bool skipSelect = false;   // BeginImage without SelectFormat
    PixelLayout describedLayout = static_cast<PixelLayout>(-1);  // -1: the chosen one
    std::function<void()> betweenSelectAndBegin;
    std::function<void()> afterFirstRow;
    SourceLog log;

    explicit ScriptedSource(std::shared_ptr<zefrt::Monitor> monitor)
        : PixelSourceBase(std::move(monitor)) {}

    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        log = SourceLog{};
        std::vector<PixelLayout> offered = layouts;
        std::vector<int32_t> orders = rowOrders;
        ImageSize size{image.height, image.width};
        if (!skipSelect) {
            log.select = receptor->SelectFormat(static_cast<int32_t>(offered.size()),
                                                offered.data(), 1, &size, 0,
                                                static_cast<int32_t>(orders.size()), orders.data());
            if (log.select) return log.select;
            log.chosenLayout = offered[0];
            log.chosenRowOrder = orders[0];
        } else {
            log.chosenLayout = image.layout;
            log.chosenRowOrder = rowOrders[0];
        }
        if (betweenSelectAndBegin) betweenSelectAndBegin();
        ImageDescription d{};
        d.height = image.height;
        d.width = image.width;
        d.hResolution = image.hResolution;
        d.vResolution = image.vResolution;
        d.layout = describedLayout == -1 ? log.chosenLayout : describedLayout;
        d.components = static_cast<int16_t>(d.layout == kLayoutRGB    ? 3
                                            : d.layout == kLayoutRGBA ? 4
                                                                      : 1);
        d.componentBits = d.layout == kLayoutIndexed ? image.componentBits : 8;
        d.rowBytes = image.RowBytes();
        d.paletteCount = image.paletteCount;
        d.paletteSize = image.paletteSize;
        for (int i = 0; i < 256; ++i) d.palette[i] = image.palette[i];
        log.begin = receptor->BeginImage(&d);
        if (log.begin) return log.begin;
        const int32_t total = rowsToSend < 0 ? image.height : rowsToSend;
        for (int32_t k = 0; k < total; ++k) {
            const int32_t index =
                log.chosenRowOrder == kRowOrderBottomUp ? image.height - 1 - k : k;
            const Bytes& row = image.rows[static_cast<size_t>(index)];
            const ZefResult r =
                receptor->PutRow(index, row.data(), static_cast<int32_t>(row.size()));
            log.rows.push_back(r);
            if (r) return r;
            if (k == 0 && afterFirstRow) afterFirstRow();
        }
        if (!callEndImage) return kOk;
        log.endCalled = true;
        log.end = receptor->EndImage();
        return log.end;
    }
};

// One loaded module, one host, one codec instance and its writer.
class ExportFixture : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(instance.Get(writer), kOk);
        source = zefrt::MakeRef<ScriptedSource>(host.sharedMonitor());
    }

    // Nothing of the host's is left alive or referenced once everything is
    // given up.
    void ExpectNothingLeft() {
        source.reset();
        writer.reset();
        instance.Reset();
        zefrt::Monitor& m = host.monitor();
        EXPECT_EQ(m.liveObjects(), 0) << m.Report();
        EXPECT_EQ(m.references(), 0) << m.Report();
        EXPECT_EQ(m.liveAllocations(), 0) << m.Report();
        EXPECT_EQ(m.badFrees(), 0);
    }

    void SetDepth(int32_t bits, int32_t compression) {
        zefrt::Ref<zefrt::Dict> options = host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", bits);
        options->SetInt32("PixelFormat_Compression", compression);
        ASSERT_EQ(writer->SetOptions(options.get()), kOk);
    }

    // Writes the source's image at `depth` into a fresh memory stream,
    // opened for writing and left at `start` (0: the stream's beginning).
    ZefResult WriteToMemory(Bytes* out, uint32_t start = 0) {
        zefrt::Ref<zefrt::MemoryStream> stream = host.NewMemoryStream();
        EXPECT_EQ(stream->Open(kStreamWrite, 2), kOk);
        if (start) {
            Bytes prefix(start, 0xA5);
            uint32_t written = 0;
            EXPECT_EQ(stream->Write(prefix.data(), start, &written), kOk);
        }
        writer->SetSource(source.get());
        stream->AddRef();  // the reference that WriteToStream gives up
        const ZefResult result = writer->WriteToStream(stream.get());
        *out = stream->bytes();
        stream->Close();
        return result;
    }

    zefrt::Ref<IZefWriter> writer;
    zefrt::Ref<ScriptedSource> source;
};

}  // namespace export_test
