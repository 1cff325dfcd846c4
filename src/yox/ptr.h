// Owning smart pointer for the library's reference-counted records.
#pragma once

#include <atomic>
#include <utility>

namespace yox {

// The reference count of a record. Atomic: records are shared between threads (a model
// basket set on files read in several threads, error objects in the error list).
using RefCount = std::atomic<int>;

// Every counted record has a public `RefCount refcount` that starts at 0. These two
// functions are the only places where counts change and records are destroyed.
template <class T>
inline T *addRef(T *p) {
    if (p) p->refcount.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Drops one reference; destroys the record when it was the last. Returns the new count.
// The release ordering makes every use of the record happen before its destruction in
// whichever thread drops the last reference. A count of 1 is the caller's own reference:
// nobody else can take one any more, so the record goes without a read-modify-write.
template <class T>
inline int release(T *p) {
    if (!p) return 0;
    int n = p->refcount.load(std::memory_order_acquire) == 1
                ? 0
                : p->refcount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete p;
    return n;
}

template <class T>
class yox_ptr {
public:
    yox_ptr() noexcept = default;
    yox_ptr(T *p) noexcept : p_(addRef(p)) {}  // NOLINT: implicit by design
    yox_ptr(const yox_ptr &o) noexcept : p_(addRef(o.p_)) {}
    yox_ptr(yox_ptr &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~yox_ptr() { release(p_); }

    yox_ptr &operator=(const yox_ptr &o) noexcept {
        if (this != &o) {
            T *old = p_;
            p_ = addRef(o.p_);
            release(old);
        }
        return *this;
    }
    yox_ptr &operator=(yox_ptr &&o) noexcept {
        if (this != &o) {
            T *old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            release(old);
        }
        return *this;
    }

    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    T &operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Hands the reference to the caller (used to return a handle with one reference).
    T *detach() noexcept {
        T *p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T *p_ = nullptr;
};

}  // namespace yox
