// The memory of a 16384 x 16384 conversion through the module, against the
// same conversion of a 256 x 256 image in the same run: rows stream from
// source to file, so the peak resident memory must barely grow with the
// image (a ratio of growth to image size near 0), not hold the image.
//
//   generated rows -> writer (24-bit)            -> a stream that keeps nothing
//   generated rows -> writer (8-bit) -> BMP file -> reader -> writer (RLE8, 24-bit)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/pixel_source_base.h"

namespace {

// Peak resident memory so far, in bytes.
double PeakResident() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0;
}

// Takes every write and keeps only the length, as a file would grow.
class CountingStream final : public IZefStream {
  public:
    ZefResult QueryInterface(const ZefId*, void** out) override {
        *out = nullptr;
        return kErrNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    ZefResult Open(int32_t, int32_t) override { return kOk; }
    ZefResult Close() override { return kOk; }
    ZefResult Read(void*, uint32_t, uint32_t* n) override { return *n = 0, kErrInvalid; }
    ZefResult Peek(void*, uint32_t, uint32_t* n) override { return *n = 0, kErrInvalid; }
    ZefResult Write(const void*, uint32_t n, uint32_t* written) override {
        position_ += n;
        if (position_ > size_) size_ = position_;
        *written = n;
        return kOk;
    }
    ZefResult GetPosition(uint32_t* p) override { return *p = position_, kOk; }
    ZefResult SetPosition(uint32_t p) override { return position_ = p, kOk; }
    ZefResult Reserved10() override { return kOk; }
    ZefResult Flush() override { return kOk; }
    uint32_t size() const { return size_; }

  private:
    uint32_t refs_ = 1, position_ = 0, size_ = 0;
};

// Rows made on the fly, bottom row first: nothing of the image is held.
class GeneratedSource final : public zefrt::PixelSourceBase {
  public:
    GeneratedSource(int32_t width, int32_t height) : width_(width), height_(height) {}
    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        PixelLayout layouts[2] = {kLayoutIndexed, kLayoutRGB};
        ImageSize size{height_, width_};
        int32_t order = kRowOrderBottomUp;
        if (ZefResult r = receptor->SelectFormat(2, layouts, 1, &size, 0, 1, &order)) return r;
        ImageDescription d{};
        d.width = width_;
        d.height = height_;
        d.layout = layouts[0];
        d.components = layouts[0] == kLayoutRGB ? 3 : 1;
        d.componentBits = 8;
        d.rowBytes = static_cast<int32_t>(RowBytesFor(width_, d.components, 8));
        d.paletteCount = d.paletteSize = 256;
        for (int i = 0; i < 256; ++i) d.palette[i] = {0, uint16_t(i * 257), uint16_t(i * 257), 0};
        if (ZefResult r = receptor->BeginImage(&d)) return r;
        std::vector<uint8_t> row(static_cast<size_t>(d.rowBytes));
        for (int32_t y = height_ - 1; y >= 0; --y) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<uint8_t>((i / 64 + y / 64) * 17);
            if (ZefResult r = receptor->PutRow(y, row.data(), d.rowBytes)) return r;
        }
        return receptor->EndImage();
    }

  private:
    int32_t width_, height_;
};

struct Session {
    zefrt::Module module;
    zefrt::Host host;
    Session() {
        if (!module.Load()) std::fprintf(stderr, "%s\n", module.error().c_str());
    }

    zefrt::Ref<IZefWriter> Writer(zefrt::Instance& instance, int32_t bits, int32_t compression) {
        zefrt::Instance::Create(module, host, instance);
        zefrt::Ref<IZefWriter> writer;
        instance.Get(writer);
        zefrt::Ref<zefrt::Dict> options = host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", bits);
        options->SetInt32("PixelFormat_Compression", compression);
        writer->SetOptions(options.get());
        return writer;
    }

    ZefResult Write(IZefReader* source, int32_t bits, int32_t compression, IZefStream* stream) {
        zefrt::Instance instance;
        zefrt::Ref<IZefWriter> writer = Writer(instance, bits, compression);
        writer->SetSource(source);
        stream->AddRef();
        return writer->WriteToStream(stream);
    }
};

// One conversion of each kind at `side` x `side`; false when one failed or
// wrote less than the image needs (a failed write would hold nothing either).
bool Convert(Session& s, int32_t side, const std::string& file) {
    const uint64_t pixels = uint64_t(side) * side;
    auto generated = zefrt::MakeRef<GeneratedSource>(side, side);
    CountingStream sink;
    if (s.Write(generated.get(), 24, 0, &sink) != kOk || sink.size() < 3 * pixels) return false;

    // An 8-bit file on disk, then that file through a reader into a writer.
    zefrt::Ref<zefrt::FileStream> out = s.host.NewFileStream(file);
    out->Open(kStreamWrite, 2);
    const ZefResult written = s.Write(generated.get(), 8, 0, out.get());
    if (written != kOk || out->Flush() != kOk || out->Close() != kOk) return false;
    bool ok = true;
    for (int32_t compression : {1, 0}) {
        zefrt::Instance readerInstance;
        zefrt::Instance::Create(s.module, s.host, readerInstance);
        zefrt::Ref<IZefReader> reader;
        readerInstance.Get(reader);
        const StorageSpec storage = s.host.AddFile(file);
        reader->SetStorage(&storage);
        CountingStream converted;
        ok = ok && s.Write(reader.get(), compression ? 8 : 24, compression, &converted) == kOk &&
             converted.size() > (compression ? side : 3 * pixels);
    }
    std::remove(file.c_str());
    return ok;
}

void BM_ConvertMemory(benchmark::State& state) {
    Session session;
    const std::string file = "/tmp/bmp_convert_memory_" + std::to_string(getpid()) + ".bmp";
    double small = 0, large = 0;
    const double image = 3.0 * 16384 * 16384;  // bytes of the image at 24 bits
    for (auto _ : state) {
        if (!Convert(session, 256, file)) return state.SkipWithError("the small conversion failed");
        small = PeakResident();
        if (!Convert(session, 16384, file))
            return state.SkipWithError("the large conversion failed");
        large = PeakResident();
    }
    state.counters["image_MiB"] = image / (1 << 20);
    state.counters["peak_growth_MiB"] = (large - small) / (1 << 20);
    // The goal: well under 0.01 of the image, where holding it would give 1 or more.
    state.counters["growth_per_image"] = (large - small) / image;
}
BENCHMARK(BM_ConvertMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
