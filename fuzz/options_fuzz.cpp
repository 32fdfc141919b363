// The options dictionaries of the built module's writer: the input is a
// series of entries (key, type, value) put into a dictionary, which
// SetOptions then reads. The depth must follow the rules: both entries
// present as 32-bit integers set it by the table, anything else leaves it as
// it was; GetOptions gives it back as entries, GetDefaultOptions always 24/0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"

namespace {

// Ends the process on a broken rule, which is how the fuzzer learns that the input is worth
// keeping.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

constexpr const char* kBitsKey = "PixelFormat_BitsPerPixel";
constexpr const char* kCompressionKey = "PixelFormat_Compression";

// The entries of a depth: bits and compression.
struct Entries {
    int32_t bits, compression;
    bool operator==(const Entries&) const = default;
};

// The test's own model of the table. Compression counts at 8 bits only, and any non-zero value
// becomes 1: (8, -5) gives 8/1, (16, 1) gives 16/0, and an unknown depth such as (12, 1) falls
// back to 24/0.
Entries FromDictValues(int32_t bits, int32_t compression) {
    if (bits == 8) return {8, compression != 0 ? 1 : 0};
    if (bits == 16 || bits == 32) return {bits, 0};
    return {24, 0};
}

// The cast relies on the writer getting its dictionaries from this host, which makes them as
// zefrt::Dict. The size test also rules out extra entries. The caller keeps its reference and must
// release it afterwards.
Entries Read(IZefDict* dict) {
    auto* d = static_cast<zefrt::Dict*>(dict);
    const std::optional<int32_t> bits = d->Int32(kBitsKey), compression = d->Int32(kCompressionKey);
    Require(bits && compression && d->entries().size() == 2, "two integer entries");
    return {*bits, *compression};
}

zefrt::Module* module = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = new zefrt::Module;
    Require(module->Load(), "the module loads");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zefrt::Host host;
    {
        zefrt::Instance instance;
        Require(zefrt::Instance::Create(*module, host, instance) == kOk, "an instance");
        zefrt::Ref<IZefWriter> writer;
        Require(instance.Get(writer) == kOk, "a writer");
        // What the writer should hold now. It carries over from round to round, so a refused
        // SetOptions is also checked for leaving the earlier depth alone.
        Entries current{24, 0};
        // Rounds of: entries, then SetOptions and GetOptions.
        size_t at = 0;
        while (at < size) {
            zefrt::Ref<zefrt::Dict> dict = host.NewDict();
            // Zero to four entries; an empty dictionary must be refused like any other that lacks
            // a key.
            const size_t count = data[at++] % 5;
            for (size_t e = 0; e < count && at + 2 <= size; ++e) {
                const uint8_t keyPick = data[at++], typePick = data[at++];
                // Besides the two real keys there are near misses. A pick that leaves 2 modulo 4
                // gives a prefix of 2, 6, 10, 14, 18 or 22 characters, never the whole
                // 24-character key; the last choice differs in case only.
                std::string key = keyPick % 4 == 0   ? kBitsKey
                                  : keyPick % 4 == 1 ? kCompressionKey
                                  : keyPick % 4 == 2 ? std::string(kBitsKey).substr(0, keyPick % 24)
                                                     : "pixelformat_bitsperpixel";
                // Input that runs out leaves the remaining bytes zero, so a short entry still has
                // a defined value.
                uint8_t value[16] = {};
                for (size_t i = 0; i < 16 && at < size; ++i) value[i] = data[at++];
                int32_t number;
                std::memcpy(&number, value, 4);
                switch (typePick % 4) {
                    case 0:
                        dict->SetInt32(key, number);
                        break;
                    case 1:
                        dict->SetBool(key, value[0] & 1);
                        break;
                    case 2: {
                        ZefId id;
                        std::memcpy(&id, value, 16);
                        dict->SetId(key, id);
                        break;
                    }
                    default:
                        // The explicit length keeps zero bytes inside the string instead of ending
                        // it there.
                        dict->SetString(key, std::string(reinterpret_cast<char*>(value), 15));
                }
            }
            // The expectation comes from the finished dictionary, not from the input bytes, so the
            // test needs no rule of its own for a key set twice or set with another type.
            const std::optional<int32_t> bits = dict->Int32(kBitsKey),
                                         compression = dict->Int32(kCompressionKey);
            const ZefResult set = writer->SetOptions(dict.get());
            Require((set == kOk) == (bits && compression), "both entries are needed");
            if (set == kOk) current = FromDictValues(*bits, *compression);
            IZefDict* got = nullptr;
            Require(writer->GetOptions(&got) == kOk, "GetOptions");
            Require(Read(got) == current, "the depth by the table");
            got->Release();
            // Asked for after SetOptions in each round, to show that the depth in force does not
            // leak into the defaults.
            IZefDict* defaults = nullptr;
            Require(writer->GetDefaultOptions(&defaults) == kOk, "GetDefaultOptions");
            Require(Read(defaults) == (Entries{24, 0}), "the defaults");
            defaults->Release();
            // Only this round's own reference may remain, so the writer must not hold on to the
            // dictionary after SetOptions.
            Require(dict->referenceCount() == 1, "the dictionary's references given back");
        }
    }
    Require(host.monitor().liveObjects() == 0, "nothing left alive");
    Require(host.monitor().references() == 0, "every reference given back");
    return 0;
}
