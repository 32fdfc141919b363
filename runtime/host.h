// The host: its services (callback, allocator, dictionary factory, format and
// storage services), the storages it knows, and the Monitor that counts for
// all of them (the test hooks that make them fail are in runtime/testing/).
// A Host is a handle on shared state, so services, streams and instances made
// from it stay valid after it goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/export.h"
#include "runtime/file_stream.h"
#include "runtime/memory_stream.h"
#include "runtime/monitor.h"
#include "runtime/ref.h"
#include "runtime/registry.h"

namespace zefrt {

// A storage kind of the runtime's own: fileRef indexes a byte vector.
inline constexpr uint32_t kStorageKindMemory = 7;
// And one whose fileRef indexes bytes the host program lends.
inline constexpr uint32_t kStorageKindBorrowed = 9;
// The id that FormatFromName gives for "kZefCfFormat_TranslateBMP".
inline constexpr uint16_t kFormatIdTranslateBMP = 0x0101;

namespace detail {
class HostCore;
}

class ZEFRT_API Host {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // What goes into an instance's header and into DllGetClassInfo.
    IZefHost* callback() const;
    IZefAllocator* allocator() const;

    Monitor& monitor() const;
    // For objects of the host program that should count here (receptors, sources, streams).
    std::shared_ptr<Monitor> sharedMonitor() const;

    // Storages. A file storage (kind 2) names `path` through GetFilePath; the
    // file need not exist yet. A memory storage holds `bytes`.
    StorageSpec AddFile(std::string path);
    StorageSpec AddMemory(std::vector<uint8_t> bytes = {});
    // A read-only storage over `count` bytes at `bytes`, not copied: they must
    // stay as they are while a stream on it lives.
    StorageSpec AddBorrowedMemory(const uint8_t* bytes, size_t count);
    // The bytes of a memory storage, as an export left them; throws std::out_of_range.
    std::vector<uint8_t>& MemoryBytes(const StorageSpec& storage) const;
    const std::string& FilePath(const StorageSpec& storage) const;

    // Objects counted in this host's monitor; streams are not yet open.
    Ref<Registry> NewRegistry() const;
    Ref<Dict> NewDict() const;
    Ref<FileStream> NewFileStream(std::string path) const;
    Ref<MemoryStream> NewMemoryStream(std::vector<uint8_t> bytes = {}) const;

    // BeginResources tokens not yet given back by EndResources.
    int64_t outstandingResourceTokens() const;

    const std::shared_ptr<detail::HostCore>& core() const { return core_; }

  private:
    std::shared_ptr<detail::HostCore> core_;
};

}  // namespace zefrt
