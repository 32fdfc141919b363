// Accounting for one host: live objects and references of the runtime, live
// allocations of the host allocator, per-operation call counts, and an
// observer told of each call. The test hooks (faults armed on the k-th call
// of an operation, a trace of the calls by name) are in runtime/testing/.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/export.h"
#include "runtime/operations.h"
#include "translator/host/result_codes.h"

namespace zefrt {

namespace detail {
class FaultPlan;
}

// One argument or outcome of an observed call: its name and its value in
// words ("14", "bottom-up", "[rgb, rgba]").
struct CallArgument {
    std::string_view name;
    std::string value;
};

// Told of each observed call as it returns, in the order the calls return.
class ZEFRT_API CallObserver {
  public:
    virtual ~CallObserver() = default;
    virtual void OnCall(Op op, std::span<const CallArgument> arguments, ZefResult result) = 0;
};

class ZEFRT_API Monitor {
  public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Calls of `operation` since construction or the last ResetCalls.
    // Operation names are those of operations.h, e.g. "IZefStream::Write";
    // an unknown name throws std::invalid_argument.
    uint64_t Calls(std::string_view operation) const;
    void ResetCalls();

    // While set, the stream, allocator, storage, format, dictionary and host
    // calls, and an ObservedReceptor's calls, are told to `observer` with
    // their arguments and result as they return. Null stops it.
    void SetObserver(CallObserver* observer) { observer_ = observer; }
    bool observed() const { return observer_ != nullptr; }
    void Observe(Op op, std::initializer_list<CallArgument> arguments, ZefResult result) {
        if (observer_) observer_->OnCall(op, std::span<const CallArgument>(arguments), result);
    }

    // Objects of the runtime alive now, in all or of one kind ("FileStream",
    // "MemoryStream", "Dict", "DictFactory", "Registry", "FormatServices",
    // "StorageServices", "Instance", "Receptor", "PixelSource").
    int64_t liveObjects() const { return liveObjects_; }
    int64_t liveObjects(std::string_view kind) const;
    // References held on those objects, and extra references on the host
    // callback and allocator.
    int64_t references() const { return references_; }
    // Host-allocator blocks not yet freed, their bytes, and frees of unknown pointers.
    int64_t liveAllocations() const { return liveAllocations_; }
    int64_t liveAllocatedBytes() const { return liveAllocatedBytes_; }
    int64_t badFrees() const { return badFrees_; }
    // One line naming what is alive, for test failure messages.
    std::string Report() const;

    // Every operation name, in the order of operations.h.
    static std::vector<std::string_view> OperationNames();

    // --- Used by the runtime's objects ---
    struct Gate {
        ZefResult failure;  // non-zero: fail the call with this code
        uint32_t limit;     // bytes the call may move
    };
    Gate Enter(Op op, uint32_t count = 0);
    void ObjectBorn(const char* kind);
    void ObjectDied(const char* kind);
    void ReferencesMoved(int64_t delta) { references_ += delta; }
    void Allocated(uint64_t bytes);
    void Freed(uint64_t bytes);
    void BadFree() { ++badFrees_; }

  private:
    friend class detail::FaultPlan;

    uint64_t calls_[kOpCount] = {};  // reported; ResetCalls clears them
    // Armed faults and the trace, from the first test hook used on; null
    // until then, so that counting alone costs one test per call.
    std::unique_ptr<detail::FaultPlan> faults_;
    CallObserver* observer_ = nullptr;
    int64_t liveObjects_ = 0;
    std::map<std::string, int64_t, std::less<>> liveByKind_;
    int64_t references_ = 0;
    int64_t liveAllocations_ = 0;
    int64_t liveAllocatedBytes_ = 0;
    int64_t badFrees_ = 0;
};

}  // namespace zefrt
