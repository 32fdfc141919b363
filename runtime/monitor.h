// Accounting and fault injection for one host: live objects and references
// of the runtime, live allocations of the host allocator, per-operation call
// counts, an optional trace, and faults armed on the k-th call of an operation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/operations.h"
#include "translator/host/result_codes.h"

namespace zefrt {

// One argument or outcome of an observed call: its name and its value in
// words ("14", "bottom-up", "[rgb, rgba]").
struct CallArgument {
    std::string_view name;
    std::string value;
};

// Told of each observed call as it returns, in the order the calls return.
class CallObserver {
  public:
    virtual ~CallObserver() = default;
    virtual void OnCall(Op op, std::span<const CallArgument> arguments, ZefResult result) = 0;
};

class Monitor {
  public:
    // Operation names are those of operations.h, e.g. "IZefStream::Write";
    // an unknown name throws std::invalid_argument so a typo cannot pass
    // silently. `nth` counts calls from the moment of arming: the next call is 1.

    // The nth call fails with `code` (pointer results give null, BeginResources
    // gives null, AddRef/Release cannot fail).
    void FailNth(std::string_view operation, uint64_t nth, ZefResult code);
    // The nth call and every later one fail with `code`.
    void FailFrom(std::string_view operation, uint64_t nth, ZefResult code);
    // The nth call of Read, Peek or Write moves at most `bytes` and succeeds.
    void ShortNth(std::string_view operation, uint64_t nth, uint32_t bytes);
    // Disarms every fault.
    void ClearFaults();
    // Calls that a ShortNth made move fewer bytes than they asked for (an
    // armed call that asks for no more than its limit moves all of them).
    uint64_t shortenedCalls() const { return shortened_; }

    // Calls of `operation` since construction or the last ResetCalls.
    uint64_t Calls(std::string_view operation) const;
    void ResetCalls();

    // While on, every call appends its operation name to trace().
    void SetTracing(bool on);
    const std::vector<std::string_view>& trace() const { return trace_; }
    void ClearTrace() { trace_.clear(); }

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
    struct Rule {
        uint64_t from;  // absolute call numbers, inclusive
        uint64_t to;
        ZefResult code;  // 0 for a short move
        uint32_t limit;
    };
    void Arm(std::string_view operation, uint64_t nth, bool onward, ZefResult code, uint32_t limit);

    uint64_t calls_[kOpCount] = {};  // reported; ResetCalls clears them
    uint64_t total_[kOpCount] = {};  // never reset, so armed faults keep their place
    std::vector<Rule> rules_[kOpCount];
    bool anyRule_ = false;
    uint64_t shortened_ = 0;
    bool tracing_ = false;
    CallObserver* observer_ = nullptr;
    std::vector<std::string_view> trace_;
    int64_t liveObjects_ = 0;
    std::map<std::string, int64_t, std::less<>> liveByKind_;
    int64_t references_ = 0;
    int64_t liveAllocations_ = 0;
    int64_t liveAllocatedBytes_ = 0;
    int64_t badFrees_ = 0;
};

}  // namespace zefrt
