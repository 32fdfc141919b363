// Typed dictionaries: int32, bool, id and string values under zero-terminated
// keys, kept in insertion order so a host program can print them as made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/counted.h"
#include "runtime/export.h"

namespace zefrt {

struct DictEntry {
    std::string key;
    uint32_t type;  // kDictInt32, kDictBool, kDictId or kDictString
    std::variant<int32_t, bool, ZefId, std::string> value;
};

class ZEFRT_API Dict final : public Counted<IZefDict> {
  public:
    explicit Dict(std::shared_ptr<Monitor> monitor = {});

    ZefResult Reserved3() override { return kErrInvalid; }
    ZefResult Reserved4() override { return kErrInvalid; }
    // Copies the key's value. A missing key, another type, a size other than the
    // type's (4, 1, 16) or, for a string, a capacity too small for it and its
    // terminator, is kErrInvalid with nothing written.
    ZefResult Get(uint32_t valueType, void* value, uint32_t size, const char* key) override;
    // Adds the key, or replaces its value (and type) where it keeps its place.
    // Sizes as for Get; a string's size is passed as 0.
    ZefResult Put(uint32_t valueType, const void* value, uint32_t size, const char* key) override;

    // Host-side reading and setup; not counted as host operations.
    const std::vector<DictEntry>& entries() const { return entries_; }
    const DictEntry* Find(std::string_view key) const;
    std::optional<int32_t> Int32(std::string_view key) const;
    std::optional<bool> Bool(std::string_view key) const;
    std::optional<ZefId> Id(std::string_view key) const;
    std::optional<std::string> String(std::string_view key) const;
    void SetInt32(std::string_view key, int32_t value);
    void SetBool(std::string_view key, bool value);
    void SetId(std::string_view key, const ZefId& value);
    void SetString(std::string_view key, std::string value);

  private:
    void Store(std::string_view key, uint32_t type, decltype(DictEntry::value) value);
    std::vector<DictEntry> entries_;
};

// The IZefDictFactory service: NewDict gives an empty Dict.
class ZEFRT_API DictFactory final : public Counted<IZefDictFactory> {
  public:
    explicit DictFactory(std::shared_ptr<Monitor> monitor);
    ZefResult NewDict(IZefDict** out) override;
};

}  // namespace zefrt
