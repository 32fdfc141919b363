#include <cstring>
#include <string>

#include "runtime/bmp_adapter.h"
#include "runtime/counted.h"
#include "runtime/file_stream.h"
#include "runtime/host.h"
#include "runtime/host_core.h"
#include "runtime/memory_stream.h"

namespace zefrt::detail {

namespace {

class StorageServices final : public Counted<IZefStorageServices> {
  public:
    // The base is initialised before core_, so core->monitor is read while core still holds its
    // pointer; the move comes afterwards.
    explicit StorageServices(std::shared_ptr<HostCore> core)
        : Counted(core->monitor, "StorageServices"), core_(std::move(core)) {}

    // The reserved slots refuse at once, without passing the gate or leaving a trace entry.
    ZefResult Reserved3() override { return kErrInvalid; }
    ZefResult Reserved4() override { return kErrInvalid; }
    ZefResult Reserved5() override { return kErrInvalid; }
    ZefResult Reserved6() override { return kErrInvalid; }
    ZefResult Reserved7() override { return kErrInvalid; }
    ZefResult Reserved8() override { return kErrInvalid; }
    ZefResult Reserved11() override { return kErrInvalid; }
    ZefResult Reserved12() override { return kErrInvalid; }
    ZefResult Reserved13() override { return kErrInvalid; }

    // The filter must name a known format; its other values are recorded, not used.
    ZefResult OpenFilteredStream(const StorageSpec* storage, const StreamFilterSpec* filter,
                                 IZefStream** out) override {
        const ZefResult result = OpenFiltered(storage, filter, out);
        // The storage label is built only when someone observes. Name accepts null and
        // out-of-range records because this also runs after a refused call.
        if (Observed())
            Observe(Op::StorageServicesOpenFilteredStream, {{"storage", Name(storage)}}, result);
        return result;
    }

    ZefResult OpenFiltered(const StorageSpec* storage, const StreamFilterSpec* filter,
                           IZefStream** out) {
        // A gate failure comes before argument checks, so out may still be null here and is tested
        // before it is cleared.
        if (auto gate = Enter(Op::StorageServicesOpenFilteredStream); gate.failure) {
            if (out) *out = nullptr;
            return gate.failure;
        }
        if (!filter || !out) return kErrInvalid;
        // The filter is stored before its format is checked, so lastFilter also shows a filter
        // that is then refused.
        core_->lastFilter = *filter;
        if (filter->formatId != kFormatIdTranslateBMP) {
            *out = nullptr;
            return kErrInvalid;
        }
        return NewStream(storage, out);
    }

    ZefResult OpenStream(const StorageSpec* storage, IZefStream** out) override {
        // The lambda gives every early return one exit, so the trace below sees the final result
        // whichever check ended the call.
        const ZefResult result = [&]() -> ZefResult {
            if (auto gate = Enter(Op::StorageServicesOpenStream); gate.failure) {
                if (out) *out = nullptr;
                return gate.failure;
            }
            if (!out) return kErrInvalid;
            return NewStream(storage, out);
        }();
        if (Observed())
            Observe(Op::StorageServicesOpenStream, {{"storage", Name(storage)}}, result);
        return result;
    }

    // Writes the path of a file storage with its terminator; a path that does
    // not fit in `capacity` is kErrInvalid with nothing written.
    ZefResult GetFilePath(uint32_t fileRef, uint32_t capacity, char* path) override {
        const ZefResult result = FilePath(fileRef, capacity, path);
        if (Observed())
            Observe(Op::StorageServicesGetFilePath,
                    {{"fileRef", std::to_string(fileRef)}, {"capacity", std::to_string(capacity)}},
                    result);
        return result;
    }

    ZefResult FilePath(uint32_t fileRef, uint32_t capacity, char* path) {
        if (auto gate = Enter(Op::StorageServicesGetFilePath); gate.failure) return gate.failure;
        if (!path || fileRef >= core_->files.size()) return kErrInvalid;
        const std::string& name = core_->files[fileRef];
        // With the hook on, a name that is too long is cut instead of refused: capacity 4 turns
        // "ab" into "abxx" and "abcdef" into "abcd".
        if (core_->unterminatedFilePath) {
            // The test hook: every byte of the capacity is used, none of them zero.
            std::memset(path, 'x', capacity);
            std::memcpy(path, name.data(), std::min<size_t>(name.size(), capacity));
            return kOk;
        }
        // The terminator counts towards the capacity: "a.bmp" has 5 bytes, so capacity 6 succeeds
        // and 5 is refused.
        if (name.size() + 1 > capacity) return kErrInvalid;
        std::memcpy(path, name.c_str(), name.size() + 1);
        return kOk;
    }

  private:
    // "file NAME", "memory N" or "adapted ORIGINAL" for the trace.
    std::string Name(const StorageSpec* storage) const {
        if (!storage) return "none";
        if (storage->kind == kStorageKindAdapted && storage->fileRef < core_->adapted.size())
            return "adapted " + Name(&core_->adapted[storage->fileRef]->original);
        if (storage->kind == kStorageKindFile && storage->fileRef < core_->files.size())
            return "file " + core_->files[storage->fileRef];
        if (storage->kind == kStorageKindMemory && storage->fileRef < core_->memories.size())
            return "memory " + std::to_string(core_->memories[storage->fileRef]->size()) + " bytes";
        if (storage->kind == kStorageKindBorrowed && storage->fileRef < core_->borrowed.size())
            return "memory " + std::to_string(core_->borrowed[storage->fileRef].size()) + " bytes";
        return "unknown";
    }

    ZefResult NewStream(const StorageSpec* storage, IZefStream** out) {
        *out = storage ? NewStorageStream(core_, *storage, core_->monitor) : nullptr;
        return *out ? kOk : kErrInvalid;
    }

    std::shared_ptr<HostCore> core_;
};

}  // namespace

IZefStream* NewStorageStream(const std::shared_ptr<HostCore>& core, const StorageSpec& storage,
                             std::shared_ptr<Monitor> monitor) {
    if (storage.kind == kStorageKindFile && storage.fileRef < core->files.size())
        return new FileStream(core->files[storage.fileRef], std::move(monitor));
    if (storage.kind == kStorageKindMemory && storage.fileRef < core->memories.size())
        return new MemoryStream(core->memories[storage.fileRef], std::move(monitor));
    if (storage.kind == kStorageKindBorrowed && storage.fileRef < core->borrowed.size())
        return new BorrowedStream(core->borrowed[storage.fileRef], std::move(monitor));
    if (storage.kind == kStorageKindAdapted && storage.fileRef < core->adapted.size())
        return NewAdaptedStream(core, core->adapted[storage.fileRef], std::move(monitor));
    return nullptr;
}

// The cast to the interface comes before the pointer loses its type, since void* keeps no
// information from which a later cast could adjust the address.
ZefResult NewStorageServices(const std::shared_ptr<HostCore>& core, void** out) {
    *out = static_cast<IZefStorageServices*>(new StorageServices(core));
    return kOk;
}

}  // namespace zefrt::detail
