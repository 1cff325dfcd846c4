// Growable arrays of trivially copyable elements held as a pointer and a count, so that
// the records that hold them stay small. The block comes from the pool; its capacity is
// the next power of two of the count (at least 2), none for a count of 0. The attribute
// table, the xml element list and the value lists beyond one value all grow and shrink
// here.
#pragma once

#include "pool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yox {
namespace array {

// Elements allocated for a count: none for 0, else the next power of two (at least 2).
inline std::size_t capacity(std::size_t n) noexcept {
    if (n == 0) return 0;
    std::size_t cap = 2;
    while (cap < n) cap *= 2;
    return cap;
}

// True when an array of n elements has no room for one more.
inline bool full(std::size_t n) noexcept { return n != 1 && (n & (n - 1)) == 0; }

// Inserts v at pos (at most size) and returns where it went. Throws only when memory
// runs out, and then changes nothing.
template <class T>
T *insert(T *&data, std::uint32_t &size, std::size_t pos, const T &v) {
    if (full(size)) {
        std::size_t have = size, need = size == 0 ? 2 : 2 * static_cast<std::size_t>(size);
        data = static_cast<T *>(pool::reallocate(data, have * sizeof(T), need * sizeof(T)));
    }
    if (pos < size)
        std::memmove(static_cast<void *>(data + pos + 1), data + pos, (size - pos) * sizeof(T));
    data[pos] = v;
    ++size;
    return data + pos;
}

// Removes the element at pos; a block that gets too big is replaced by a smaller one,
// made before anything changes (so a failing allocation leaves the array as it was).
template <class T>
void erase(T *&data, std::uint32_t &size, std::size_t pos) {
    std::size_t have = capacity(size), need = capacity(static_cast<std::size_t>(size) - 1);
    if (need == 0) {
        pool::deallocate(data, have * sizeof(T));
        data = nullptr;
    } else if (need < have) {
        T *smaller = static_cast<T *>(pool::allocate(need * sizeof(T)));
        std::memcpy(static_cast<void *>(smaller), data, pos * sizeof(T));
        std::memcpy(static_cast<void *>(smaller + pos), data + pos + 1,
                    (size - pos - 1) * sizeof(T));
        pool::deallocate(data, have * sizeof(T));
        data = smaller;
    } else {
        std::memmove(static_cast<void *>(data + pos), data + pos + 1, (size - pos - 1) * sizeof(T));
    }
    --size;
}

template <class T>
void release(T *data, std::uint32_t size) noexcept {
    if (data) pool::deallocate(data, capacity(size) * sizeof(T));
}

}  // namespace array
}  // namespace yox
