// The boundary between the flat interface and the C++ records: handle casts and the
// guard that keeps every exception inside the library.
//
// The records carry the names of the handles they stand behind: yox::yox_object is the
// record class, ::yox_object (yox.h) the C handle, an opaque pointer to it; the same for
// basket, file and iterator. Inside namespace yox the plain name means the record; write
// ::yox_object for the handle. rec() and handle() convert between the two.
#pragma once

#include "yox.h"

#include <utility>

namespace yox {

class yox_object;
class yox_basket;
class yox_file;
class yox_iterator;

inline yox_object *rec(::yox_object h) noexcept { return reinterpret_cast<yox_object *>(h); }
inline yox_basket *rec(::yox_basket h) noexcept { return reinterpret_cast<yox_basket *>(h); }
inline yox_file *rec(::yox_file h) noexcept { return reinterpret_cast<yox_file *>(h); }
inline yox_iterator *rec(::yox_iterator h) noexcept {
    return reinterpret_cast<yox_iterator *>(h);
}
inline ::yox_object handle(yox_object *p) noexcept { return reinterpret_cast<::yox_object>(p); }
inline ::yox_basket handle(yox_basket *p) noexcept { return reinterpret_cast<::yox_basket>(p); }
inline ::yox_file handle(yox_file *p) noexcept { return reinterpret_cast<::yox_file>(p); }
inline ::yox_iterator handle(yox_iterator *p) noexcept {
    return reinterpret_cast<::yox_iterator>(p);
}

// Runs f and gives its result; any exception gives `absent` instead.
template <class R, class F>
inline R guarded(R absent, F &&f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        return absent;
    }
}

template <class F>
inline void guarded(F &&f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
    }
}

}  // namespace yox
