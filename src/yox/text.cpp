#include "text.h"

#include "boundary.h"

#include "pool.h"
#include "utf.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace yox {

// ---- the texts of records ---------------------------------------------------------------

namespace {

// The head of a text, one word: its length in bytes in the low 28 bits (a longer text
// stores LONG_TEXT and counts the rest) and, in the top four, how many holders it has
// beside the record that made it (results of the interface that hand it out).
using Head = std::atomic<std::uint32_t>;
constexpr std::size_t HEAD = sizeof(Head);
static_assert(sizeof(Head) == sizeof(std::uint32_t), "a text's head is one word");
constexpr std::uint32_t LONG_TEXT = 0x0FFFFFFFu;
constexpr unsigned HOLDER_SHIFT = 28;
constexpr std::uint32_t ONE_HOLDER = 1u << HOLDER_SHIFT;
constexpr std::uint32_t MOST_HOLDERS = 15;

char *allocUtf8(std::size_t n) {
    auto *block = static_cast<char *>(pool::allocate(HEAD + n + 1));
    new (block) Head(n < LONG_TEXT ? static_cast<std::uint32_t>(n) : LONG_TEXT);
    block[HEAD + n] = 0;
    return block + HEAD;
}

Head &head(const char *t) noexcept {
    return *std::launder(reinterpret_cast<Head *>(const_cast<char *>(t) - HEAD));
}

}  // namespace

std::size_t textSize(const char *t) noexcept {
    if (!t) return 0;
    // The length bits never change; the holder bits may, in another thread.
    const std::uint32_t length = head(t).load(std::memory_order_relaxed) & LONG_TEXT;
    return length < LONG_TEXT ? length : LONG_TEXT + std::strlen(t + LONG_TEXT);
}

void freeText(char *t) noexcept { releaseText(t); }

bool holdText(const char *t) noexcept {
    if (!t) return true;
    Head &h = head(t);
    std::uint32_t v = h.load(std::memory_order_relaxed);
    do {
        if ((v >> HOLDER_SHIFT) == MOST_HOLDERS) return false;
    } while (!h.compare_exchange_weak(v, v + ONE_HOLDER, std::memory_order_relaxed));
    return true;
}

namespace {

// The last holder's release.
__attribute__((noinline)) void freeUnheld(const char *t) noexcept {
    const std::size_t size = HEAD + textSize(t) + 1;
    head(t).~Head();
    pool::deallocate(const_cast<char *>(t) - HEAD, size);
}

// A holder's release in one atomic step, for a holder that is rarely the last (a result):
// with other holders it drops one of them; when they all left, this one was the last, and
// the borrow out of the top bits left the length bits as they were for the free.
inline void dropHolder(const char *t) noexcept {
    if ((head(t).fetch_sub(ONE_HOLDER, std::memory_order_acq_rel) >> HOLDER_SHIFT) == 0)
        freeUnheld(t);
}

}  // namespace

void releaseText(const char *t) noexcept {
    if (!t) return;
    // Without other holders this one is the only one that can reach the text: no hold can
    // be taken meanwhile, and it goes without an atomic step (the usual case: a record
    // drops its text).
    if ((head(t).load(std::memory_order_acquire) >> HOLDER_SHIFT) == 0) freeUnheld(t);
    else dropHolder(t);
}

char *newTextSpace(std::size_t n) { return allocUtf8(n); }

char *newText(const char *s, std::size_t n) {
    if (!s) return nullptr;
    if (const void *zero = std::memchr(s, 0, n))
        n = std::size_t(static_cast<const char *>(zero) - s);
    char *t = allocUtf8(n);
    std::memcpy(t, s, n);
    return t;
}

char *newText(const XMLCh *s, std::size_t n) {
    if (!s) return nullptr;
    // Loops without an early exit, which the compiler vectorizes: whether the text is
    // ASCII, and whether it holds a zero (never from the XML library).
    unsigned bits = 0;
    bool zero = false;
    for (std::size_t i = 0; i < n; ++i) {
        bits |= s[i];
        zero |= s[i] == 0;
    }
    std::size_t units = n;
    if (zero)
        for (units = 0; s[units];) ++units;
    if (bits < 0x80) {  // ASCII: a unit is a byte
        char *t = allocUtf8(units);
        for (std::size_t i = 0; i < units; ++i) t[i] = char(s[i]);
        return t;
    }
    char *t = allocUtf8(utf::measureUtf16(s, units));
    utf::encodeUtf8(s, units, t);
    return t;
}

char *importText(const char *s) {
    if (!s) return nullptr;
    const std::size_t n = std::strlen(s);
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *run = utf::asciiRun(p, p + n);
    if (run == p + n ||
        utf::measureUtf8(reinterpret_cast<const char *>(run), std::size_t(p + n - run)).wellFormed)
        return newText(s, n);
    // Each byte is a character of ISO-8859-1: from 0x80 on, two bytes of UTF-8.
    std::size_t bytes = n;
    for (std::size_t i = 0; i < n; ++i) bytes += p[i] >> 7;
    char *t = allocUtf8(bytes), *o = t;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) {
            *o++ = char(p[i]);
        } else {
            *o++ = char(0xC0 | (p[i] >> 6));
            *o++ = char(0x80 | (p[i] & 0x3F));
        }
    }
    return t;
}

bool textEquals(const char *a, const char *b) noexcept {
    if (!a) a = "";
    if (!b) b = "";
    return std::strcmp(a, b) == 0;
}

// ---- results held for the interface ----------------------------------------------------

// A thread's state between calls (boundary.h): plain storage, so that reaching it costs no
// guard and no call; the first hold of a thread makes the object that drops its held texts
// at the thread's end.
__thread ThreadState t_threadState;

namespace {

void dropHeld() noexcept {
    for (const char *&t : t_threadState.held) {
        releaseText(t);
        t = nullptr;
    }
}

struct DropAtThreadEnd {
    ~DropAtThreadEnd() { dropHeld(); }
};

void dropAtThreadEnd() noexcept {
    if (t_threadState.dropsAtThreadEnd) return;
    t_threadState.dropsAtThreadEnd = true;
    thread_local DropAtThreadEnd dropper;
    (void)dropper;
}

// Held by as many results as a head can count: the result holds a copy of its own.
__attribute__((noinline)) const char *privateCopy(const char *t) noexcept {
    return guarded<const char *>(nullptr, [&] { return newText(t, textSize(t)); });
}

// A result's first text in this thread, or one held through a private copy (held tells
// whether the hold on t was taken).
__attribute__((noinline)) const char *holdFirstOrCopy(const char *&slot, const char *t,
                                                      bool held) noexcept {
    const char *mine = held ? t : privateCopy(t);
    if (mine) {
        t = mine;
        if (!slot) dropAtThreadEnd();
    }
    const char *old = slot;
    slot = mine;
    releaseText(old);
    return t;
}

}  // namespace

// The usual case out of line of the getters: the result held a text before, and t can be
// held.
const char *holdNewResult(const char *&slot, const char *t) noexcept {
    const bool held = holdText(t);
    if (!held || !slot) return holdFirstOrCopy(slot, t, held);
    const char *old = slot;
    slot = t;
    dropHolder(old);
    return t;
}

void dropHeldResults() noexcept { dropHeld(); }

// ---- UTF-16 texts -----------------------------------------------------------------------

// UTF-16 texts live in the small-block pool; a text is freed with the size that its length gives,
// so a copy never holds a zero code unit before its end.
static XMLCh *allocText(std::size_t len) {
    return static_cast<XMLCh *>(pool::allocate((len + 1) * sizeof(XMLCh)));
}

XMLCh *copyText(const XMLCh *s, std::size_t len) {
    if (!s) return nullptr;
    for (std::size_t i = 0; i < len; ++i)
        if (s[i] == 0) {
            len = i;
            break;
        }
    XMLCh *r = allocText(len);
    std::memcpy(r, s, len * sizeof(XMLCh));
    r[len] = 0;
    return r;
}

XMLCh *copyText(const XMLCh *s) { return s ? copyText(s, textLength(s)) : nullptr; }

void freeText(XMLCh *s) noexcept {
    if (s) pool::deallocate(s, (textLength(s) + 1) * sizeof(XMLCh));
}

std::size_t textLength(const XMLCh *s) noexcept {
    std::size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

bool textEquals(const XMLCh *a, const XMLCh *b) noexcept {
    static const XMLCh empty[1] = {0};
    if (!a) a = empty;
    if (!b) b = empty;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The conversions are the library's own (utf.h), not the XML library's transcoder: that one
// keeps conversion state and cannot be shared between threads.
XMLCh *utf8ToText(const char *s) {
    if (!s) return nullptr;
    const std::size_t n = std::strlen(s);
    const utf::Utf8Measure m = utf::measureUtf8(s, n);
    // Text that is not well-formed UTF-8 is read byte by byte as ISO-8859-1, so that no
    // input is lost. Only ASCII has as many units as bytes, and reads the same either way.
    const bool latin1 = !m.wellFormed || m.units == n;
    XMLCh *r = allocText(latin1 ? n : m.units);
    if (latin1) {
        utf::widenLatin1(s, n, r);
        r[n] = 0;
    } else {
        r[utf::decodeUtf8(s, n, r)] = 0;
    }
    return r;
}

char *textToUtf8(const XMLCh *s) {
    if (!s) return nullptr;
    // The length and whether the text is ASCII, which is copied as it is, in one pass.
    std::size_t n = 0;
    unsigned bits = 0;
    for (; s[n]; ++n) bits |= s[n];
    const std::size_t bytes = bits < 0x80 ? n : utf::measureUtf16(s, n);
    char *r = static_cast<char *>(std::malloc(bytes + 1));
    if (!r) throw std::bad_alloc();
    if (bits < 0x80) {
        for (std::size_t i = 0; i < n; ++i) r[i] = char(s[i]);
        r[n] = 0;
    } else {
        r[utf::encodeUtf8(s, n, r)] = 0;
    }
    return r;
}

void freeUtf8(char *s) noexcept { std::free(s); }

const char *CachedText::utf8() {
    if (!utf8_ && text_) utf8_ = textToUtf8(text_);
    return utf8_;
}

void CachedText::set(const XMLCh *s) { adopt(copyText(s)); }

void CachedText::adopt(XMLCh *s) {
    clear();
    text_ = s;
}

void CachedText::clear() noexcept {
    freeUtf8(utf8_);
    utf8_ = nullptr;
    freeText(text_);
    text_ = nullptr;
}

}  // namespace yox
