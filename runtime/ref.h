// A small owner of one reference on a component-style object: releases on
// destruction, so every early return gives back exactly what it took.
#pragma once

#include <utility>

namespace zefrt {

template <class T>
class Ref {
  public:
    Ref() = default;
    // Takes over a reference the caller already holds (no AddRef).
    explicit Ref(T* adopted) : object_(adopted) {}
    Ref(const Ref& other) : object_(other.object_) { Retain(); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    Ref(Ref<U>&& other) noexcept : object_(other.detach()) {}
    template <class U>
    Ref(const Ref<U>& other) : object_(other.get()) {
        Retain();
    }
    ~Ref() { reset(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    // Holds a new reference on `object` (AddRef).
    static Ref Share(T* object) {
        Ref ref(object);
        ref.Retain();
        return ref;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Releases what is held and gives the slot for an out argument.
    T** put() {
        reset();
        return &object_;
    }
    // The same for out arguments typed void** (QueryInterface, DllGetInterface, CreateInstance).
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(object_, nullptr); }
    void reset() {
        if (T* old = std::exchange(object_, nullptr)) old->Release();
    }

  private:
    void Retain() {
        if (object_) object_->AddRef();
    }
    T* object_ = nullptr;
};

// A new runtime object with its first reference held by the result.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace zefrt
