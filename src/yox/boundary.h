// The boundary between the flat interface and the C++ records: handle casts, the guard
// that keeps every exception inside the library, and text in and out. Every extern "C"
// function only converts its arguments, delegates to a record and converts the result.
//
// The records carry the names of the handles they stand behind: yox::yox_object is the
// record class, ::yox_object (yox.h) the C handle, an opaque pointer to it; the same for
// basket, file and iterator. Inside namespace yox the plain name means the record; write
// ::yox_object for the handle. rec() and handle() convert between the two. The files that
// implement the flat interface say `using namespace yox;` before it: a plain yox_object is
// ambiguous there, so every use says which of the two it means.
//
// Text in: a record keeps a copy of a UTF-8 argument made by importText (text.h), and a
// name becomes a tag number with yox_tags::getId. Text out: a record's texts are UTF-8
// already and are handed out as they are (recordText); ResultText below holds a text
// made for one call.
#pragma once

#include "ptr.h"
#include "tags.h"
#include "text.h"
#include "yox.h"

#include <functional>
#include <utility>

namespace yox {

class yox_object;
class yox_basket;
class yox_file;
class yox_iterator;

inline yox_object *rec(::yox_object h) noexcept { return reinterpret_cast<yox_object *>(h); }
inline yox_basket *rec(::yox_basket h) noexcept { return reinterpret_cast<yox_basket *>(h); }
inline yox_file *rec(::yox_file h) noexcept { return reinterpret_cast<yox_file *>(h); }
inline yox_iterator *rec(::yox_iterator h) noexcept { return reinterpret_cast<yox_iterator *>(h); }
inline ::yox_object handle(yox_object *p) noexcept { return reinterpret_cast<::yox_object>(p); }
inline ::yox_basket handle(yox_basket *p) noexcept { return reinterpret_cast<::yox_basket>(p); }
inline ::yox_file handle(yox_file *p) noexcept { return reinterpret_cast<::yox_file>(p); }
inline ::yox_iterator handle(yox_iterator *p) noexcept {
    return reinterpret_cast<::yox_iterator>(p);
}

// The handle of a record, carrying one reference that goes to the caller (nullptr for
// none): the reference p holds, or a new one on a record held elsewhere.
template <class T>
inline auto ownedHandle(yox_ptr<T> p) noexcept {
    return handle(p.detach());
}
template <class T>
inline auto ownedHandle(T *p) noexcept {
    return handle(addRef(p));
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

// A text that belongs to the record behind h: get(record), a member function or a
// callable, inside the guard; nullptr for a null handle or when get throws.
template <class H, class Get>
inline const char *recordText(H h, Get &&get) noexcept {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        auto *r = rec(h);
        return r ? std::invoke(std::forward<Get>(get), *r) : nullptr;
    });
}

// The texts of records that the attribute functions hand out: the stored bytes, held for
// the caller until the next call of the same function in the same thread, the thread's
// end, or yox_end in that thread, also when the record drops the text first (its value
// is changed, its object released). Each call first drops what the same function held.
enum class HeldResult { AttrValue, AttrPrim, XmlElePrim, AttrPrimById, Count };
void dropHeldResults() noexcept;  // this thread's

// What a thread keeps between calls of the interface (text.cpp), one thread-local reached
// once per call: the texts its results hold, so that a getter that hands out the text it
// handed out last only compares, and the last name it asked for (tags.h).
struct ThreadState {
    const char *held[static_cast<int>(HeldResult::Count)];
    bool dropsAtThreadEnd;
    LastName lastName;
};
extern __thread ThreadState t_threadState;
inline ThreadState &threadState() noexcept {
    ThreadState *ts = &t_threadState;
#if defined(__GNUC__)
    // Found once per call: the compiler would find a thread-local's address afresh after
    // every call it makes.
    __asm__("" : "+r"(ts));
#endif
    return *ts;
}
const char *holdNewResult(const char *&slot, const char *t) noexcept;  // returns t or a copy

inline const char *holdResult(ThreadState &ts, HeldResult which, const char *t) noexcept {
    const char *&slot = ts.held[static_cast<int>(which)];
    const char *old = slot;
    if (old == t) return t;
    // The usual move inline: from one text of no block to another with room for a holder.
    if (t && old) {
        const std::uint32_t v = texthead::of(t);
        if (!((v | texthead::of(old)) & texthead::MEMBER) && texthead::addHolder(t, v)) {
            slot = t;
            return texthead::dropHolder(old) ? t : freeUnheldText(old, t);
        }
    }
    return holdNewResult(slot, t);  // returns t
}
inline const char *holdResult(HeldResult which, const char *t) noexcept {
    return holdResult(threadState(), which, t);
}

// A text made for one call: one buffer per function and thread, so that the result stays
// valid until the next call of the same function in the same thread (or the thread's end):
//     thread_local ResultText result;
//     return result.give([&]() -> const XMLCh * { ... });
class ResultText {
public:
    ResultText() = default;
    ResultText(const ResultText &) = delete;
    ResultText &operator=(const ResultText &) = delete;
    ~ResultText() { clear(); }

    // Frees the previous result, then runs f inside the guard. Gives the UTF-8 rendering
    // of the UTF-16 text f returns; nullptr when it returns nullptr or throws.
    template <class F>
    const char *give(F &&f) noexcept {
        clear();
        return guarded<const char *>(nullptr, [&]() -> const char * {
            text_ = textToUtf8(std::forward<F>(f)());
            return text_;
        });
    }

private:
    void clear() noexcept {
        freeUtf8(text_);
        text_ = nullptr;
    }

    char *text_ = nullptr;
};

}  // namespace yox
