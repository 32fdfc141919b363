/*
 * Keeps typed values in a vector of entries that is searched from the front by key. Calls through
 * the interface pass the monitor's gate first, check their raw pointers and sizes, and then read
 * an entry or hand a typed value to Store; the host-side getters and setters reach the same
 * entries without the gate. Store alone changes the entries, so a key occurs at most once and its
 * type tag agrees with the variant's alternative, which Get relies on. The factory hands out empty
 * dictionaries that report to its own monitor.
 */
#include "runtime/dict.h"

#include <cstring>

namespace zefrt {

namespace {

// The size a fixed-size type carries, 0 for a string, -1 for an unknown type.
int64_t TypeSize(uint32_t type) {
    switch (type) {
        case kDictInt32:
            return 4;
        case kDictBool:
            return 1;
        case kDictId:
            return 16;
        case kDictString:
            return 0;
        default:
            return -1;
    }
}

}  // namespace

Dict::Dict(std::shared_ptr<Monitor> monitor) : Counted(std::move(monitor), "Dict") {}

// The pointer leads into the vector, so it holds only until the next new key, which may move the
// entries.
const DictEntry* Dict::Find(std::string_view key) const {
    for (const DictEntry& entry : entries_) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

ZefResult Dict::Get(uint32_t valueType, void* value, uint32_t size, const char* key) {
    if (auto gate = Enter(Op::DictGet); gate.failure) return gate.failure;
    if (!value || !key) return kErrInvalid;
    const DictEntry* entry = Find(key);
    // Once the tags match, the std::get calls below cannot throw, since tag and alternative are
    // stored together.
    if (!entry || entry->type != valueType) return kErrInvalid;
    switch (valueType) {
        case kDictInt32:
            if (size != 4) return kErrInvalid;
            std::memcpy(value, &std::get<int32_t>(entry->value), 4);
            return kOk;
        case kDictBool: {
            if (size != 1) return kErrInvalid;
            uint8_t byte = std::get<bool>(entry->value) ? 1 : 0;
            std::memcpy(value, &byte, 1);
            return kOk;
        }
        case kDictId:
            if (size != 16) return kErrInvalid;
            std::memcpy(value, &std::get<ZefId>(entry->value), 16);
            return kOk;
        case kDictString: {
            const std::string& text = std::get<std::string>(entry->value);
            // Spare room is accepted here, unlike the exact sizes above: "abc" takes 4 bytes, so a
            // size of 3 fails and 10 passes.
            if (size < text.size() + 1) return kErrInvalid;
            std::memcpy(value, text.c_str(), text.size() + 1);
            return kOk;
        }
        default:
            return kErrInvalid;
    }
}

ZefResult Dict::Put(uint32_t valueType, const void* value, uint32_t size, const char* key) {
    if (auto gate = Enter(Op::DictPut); gate.failure) return gate.failure;
    if (!value || !key) return kErrInvalid;
    int64_t expected = TypeSize(valueType);
    // A nonzero size for a string stops here, and so does an unknown type, which leaves only
    // strings for the default case.
    if (expected < 0 || size != expected) return kErrInvalid;
    switch (valueType) {
        case kDictInt32: {
            int32_t number;
            std::memcpy(&number, value, 4);
            Store(key, valueType, number);
            return kOk;
        }
        case kDictBool: {
            // Taken as a byte because the caller may pass a value other than 0 or 1; a 2 is stored
            // as true, and Get then returns 1.
            uint8_t byte;
            std::memcpy(&byte, value, 1);
            Store(key, valueType, byte != 0);
            return kOk;
        }
        case kDictId: {
            ZefId id;
            std::memcpy(&id, value, 16);
            Store(key, valueType, id);
            return kOk;
        }
        default:
            Store(key, valueType, std::string(static_cast<const char*>(value)));
            return kOk;
    }
}

void Dict::Store(std::string_view key, uint32_t type, decltype(DictEntry::value) value) {
    for (DictEntry& entry : entries_) {
        if (entry.key == key) {
            entry.type = type;
            entry.value = std::move(value);
            return;
        }
    }
    entries_.push_back(DictEntry{std::string(key), type, std::move(value)});
}

template <class T>
static std::optional<T> Typed(const DictEntry* entry) {
    if (!entry || !std::holds_alternative<T>(entry->value)) return std::nullopt;
    return std::get<T>(entry->value);
}

std::optional<int32_t> Dict::Int32(std::string_view key) const {
    return Typed<int32_t>(Find(key));
}
std::optional<bool> Dict::Bool(std::string_view key) const {
    return Typed<bool>(Find(key));
}
std::optional<ZefId> Dict::Id(std::string_view key) const {
    return Typed<ZefId>(Find(key));
}
std::optional<std::string> Dict::String(std::string_view key) const {
    return Typed<std::string>(Find(key));
}

void Dict::SetInt32(std::string_view key, int32_t value) {
    Store(key, kDictInt32, value);
}
void Dict::SetBool(std::string_view key, bool value) {
    Store(key, kDictBool, value);
}
void Dict::SetId(std::string_view key, const ZefId& value) {
    Store(key, kDictId, value);
}
void Dict::SetString(std::string_view key, std::string value) {
    Store(key, kDictString, std::move(value));
}

DictFactory::DictFactory(std::shared_ptr<Monitor> monitor)
    : Counted(std::move(monitor), "DictFactory") {}

// The dictionary's first reference passes to the caller through out, so no AddRef is made here.
ZefResult DictFactory::NewDict(IZefDict** out) {
    if (auto gate = Enter(Op::DictFactoryNewDict); gate.failure) {
        if (out) *out = nullptr;
        return gate.failure;
    }
    if (!out) return kErrInvalid;
    *out = new Dict(sharedMonitor());
    return kOk;
}

}  // namespace zefrt
