/*
 * Describes the translator to the host as three registry entries, each built from a constant
 * table: the entry is created under the codec's class id and one interface id, then its dictionary
 * is filled value by value. The first nonzero result ends the registration, and entries made
 * before it are not withdrawn here.
 */
#include "translator/registration/register.h"

#include <cstddef>

#include "translator/host/ids.h"

namespace {

// One registry value; strings are put with size 0 and end at their zero.
struct RegistryValue {
    const char* key;
    uint32_t type;
    uint32_t size;
    const void* value;
};

// The tables hold addresses, so the booleans need objects with static storage to point at.
const bool kTrue = true;
const bool kFalse = false;

constexpr RegistryValue kAgentValues[] = {
    {"Name", kDictString, 0, "JavaTranslatorForBMP"},
    {"FileExts", kDictString, 0, "*.nuu"},
    {"FileTypes", kDictString, 0, "YACH"},
    {"FileCreator", kDictString, 0, "????"},
    {"MacScrapTypes", kDictString, 0, " UCK"},
    {"Format", kDictString, 0, "kZefCfFormat_TranslateBMP"},
};
const RegistryValue kWriterValues[] = {
    {"ProvidedReceptors", kDictId, 16, &kIdIZefReceptorPixels},
    {"HasUI", kDictBool, 1, &kTrue},
};
const RegistryValue kReaderValues[] = {
    {"UnderstoodReceptors", kDictId, 16, &kIdIZefReceptorPixels},
    {"HasUI", kDictBool, 1, &kFalse},
    {"Hidden", kDictBool, 1, &kTrue},
};

// N is deduced from the table, so a row can be added without a count to update.
template <size_t N>
ZefResult AddEntry(IZefRegistry* registry, void* context, const ZefId* interfaceId,
                   const RegistryValue (&values)[N]) {
    IZefDict* entry = nullptr;  // the registry's: never released here
    if (ZefResult r = registry->NewEntry(context, &kCodecClassId, interfaceId, &entry)) return r;
    ZefResult last = kOk;
    for (const RegistryValue& v : values) {
        last = entry->Put(v.type, v.value, v.size, v.key);
        if (last) return last;
    }
    return last;
}

}  // namespace

ZefResult RegisterTranslator(IZefRegistry* registry, void* context) {
    if (ZefResult r = AddEntry(registry, context, &kIdIZefAgent, kAgentValues)) return r;
    if (ZefResult r = AddEntry(registry, context, &kIdIZefWriter, kWriterValues)) return r;
    return AddEntry(registry, context, &kIdIZefReader, kReaderValues);
}
