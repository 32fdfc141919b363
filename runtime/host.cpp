#include "runtime/host.h"

#include <stdexcept>

#include "runtime/host_core.h"

namespace zefrt {

Host::Host() : core_(std::make_shared<detail::HostCore>()) {}
Host::~Host() = default;

IZefHost* Host::callback() const {
    return &core_->callback;
}
IZefAllocator* Host::allocator() const {
    return &core_->allocator;
}
Monitor& Host::monitor() const {
    return *core_->monitor;
}
std::shared_ptr<Monitor> Host::sharedMonitor() const {
    return core_->monitor;
}

StorageSpec Host::AddFile(std::string path) {
    core_->files.push_back(std::move(path));
    // The index is taken after the push, so the first file gets fileRef 0 and the third gets 2.
    return StorageSpec{kStorageKindFile, static_cast<uint32_t>(core_->files.size() - 1)};
}

StorageSpec Host::AddMemory(std::vector<uint8_t> bytes) {
    core_->memories.push_back(std::make_shared<std::vector<uint8_t>>(std::move(bytes)));
    return StorageSpec{kStorageKindMemory, static_cast<uint32_t>(core_->memories.size() - 1)};
}

StorageSpec Host::AddBorrowedMemory(const uint8_t* bytes, size_t count) {
    core_->borrowed.push_back({bytes, count});
    return StorageSpec{kStorageKindBorrowed, static_cast<uint32_t>(core_->borrowed.size() - 1)};
}

std::vector<uint8_t>& Host::MemoryBytes(const StorageSpec& storage) const {
    // Files and memories are numbered separately, so fileRef 0 can exist in both tables and only
    // the kind tells them apart.
    if (storage.kind != kStorageKindMemory) throw std::out_of_range("not a memory storage");
    return *core_->memories.at(storage.fileRef);
}

const std::string& Host::FilePath(const StorageSpec& storage) const {
    if (storage.kind != kStorageKindFile) throw std::out_of_range("not a file storage");
    // The reference points into the vector of strings: copy it if AddFile may run while it is in
    // use.
    return core_->files.at(storage.fileRef);
}

Ref<Registry> Host::NewRegistry() const {
    return MakeRef<Registry>(core_->monitor);
}
Ref<Dict> Host::NewDict() const {
    return MakeRef<Dict>(core_->monitor);
}
Ref<FileStream> Host::NewFileStream(std::string path) const {
    return MakeRef<FileStream>(std::move(path), core_->monitor);
}
Ref<MemoryStream> Host::NewMemoryStream(std::vector<uint8_t> bytes) const {
    return MakeRef<MemoryStream>(std::make_shared<std::vector<uint8_t>>(std::move(bytes)),
                                 core_->monitor);
}

int64_t Host::outstandingResourceTokens() const {
    return static_cast<int64_t>(core_->tokens.size());
}

}  // namespace zefrt
