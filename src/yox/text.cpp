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

// The head of a text, one word: its length in bytes in the low 27 bits (a longer text
// stores LONG_TEXT and counts the rest) and, in the top four, how many holders it has
// beside the record that made it (results of the interface that hand it out). A text in
// a block (textblock) has MEMBER set, its length in the low eight bits, its offset from
// the block's start in the eight above and LAST on the block's last text; the block's
// first text is at its start, and its head counts the holders of the whole block and the
// spare bytes behind the last text (bits 16 to 23).
using Head = std::atomic<std::uint32_t>;
constexpr std::size_t HEAD = sizeof(Head);
static_assert(sizeof(Head) == sizeof(std::uint32_t), "a text's head is one word");
constexpr std::uint32_t LONG_TEXT = 0x07FFFFFFu;
constexpr std::uint32_t MEMBER = 0x08000000u;
constexpr std::uint32_t MEMBER_LENGTH = 0xFFu;
constexpr unsigned MEMBER_OFFSET_SHIFT = 8;
constexpr std::uint32_t MEMBER_OFFSET = 0xFFu;
constexpr unsigned SPARE_SHIFT = 16;
constexpr std::uint32_t SPARE = 0xFFu << SPARE_SHIFT;
constexpr std::uint32_t LAST = 1u << 24;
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

// The start of the block of a text of a block whose head is v.
inline const char *blockOf(const char *t, std::uint32_t v) noexcept {
    return t - ((v >> MEMBER_OFFSET_SHIFT) & MEMBER_OFFSET);
}

// The head that counts the holders of t: its own, or its block's.
Head &holderHead(const char *t) noexcept {
    const std::uint32_t v = head(t).load(std::memory_order_relaxed);
    if (!(v & MEMBER)) return head(t);
    const char *block = t - ((v >> MEMBER_OFFSET_SHIFT) & MEMBER_OFFSET);
    return head(block + HEAD);
}

// Drops one holder of the block whose first head h is; true when it was the last, and
// the block is to be freed.
bool dropBlockHolder(Head &h) noexcept {
    std::uint32_t v = h.load(std::memory_order_acquire);
    // Without other holders this one is the only one that can reach the text: no hold can
    // be taken meanwhile.
    while (v >> HOLDER_SHIFT) {
        if (h.compare_exchange_weak(v, v - ONE_HOLDER, std::memory_order_acq_rel,
                                    std::memory_order_acquire))
            return false;
    }
    return true;
}

}  // namespace

// What text.h reads inline.
static_assert(texthead::HEAD == HEAD && texthead::LONG_TEXT == LONG_TEXT &&
                  texthead::MEMBER == MEMBER && texthead::MEMBER_LENGTH == MEMBER_LENGTH &&
                  texthead::LAST == LAST && texthead::HOLDER_SHIFT == HOLDER_SHIFT &&
                  texthead::MOST_HOLDERS == MOST_HOLDERS,
              "the inline reads of text.h see the heads as they are written");

std::size_t longTextSize(const char *t) noexcept {
    return LONG_TEXT + std::strlen(t + LONG_TEXT);
}

void freeText(char *t) noexcept { releaseText(t); }

bool holdText(const char *t) noexcept {
    if (!t) return true;
    Head &h = holderHead(t);
    std::uint32_t v = h.load(std::memory_order_relaxed);
    do {
        if ((v >> HOLDER_SHIFT) == MOST_HOLDERS) return false;
    } while (!h.compare_exchange_weak(v, v + ONE_HOLDER, std::memory_order_relaxed));
    return true;
}

namespace {

// A text's place in a block: its head, then its bytes and zero, padded to a whole word.
constexpr std::size_t memberRoom(std::size_t n) { return HEAD + ((n + 1 + 3) & ~std::size_t(3)); }

// The bytes of a block in use: up to the end of its last text.
std::size_t usedOf(const char *block) noexcept {
    const char *t = block + HEAD;
    for (;;) {
        const std::uint32_t v = head(t).load(std::memory_order_relaxed);
        const char *following = t - HEAD + memberRoom(v & MEMBER_LENGTH);
        if (v & LAST) return std::size_t(following - block);
        t = following + HEAD;
    }
}

std::size_t spareOf(const char *block) noexcept {
    return (head(block + HEAD).load(std::memory_order_relaxed) & SPARE) >> SPARE_SHIFT;
}

void freeBlock(char *block) noexcept { pool::deallocate(block, usedOf(block) + spareOf(block)); }

// The release of a text of a block (v its head): the block goes with its last holder.
__attribute__((noinline)) void releaseMember(const char *t, std::uint32_t v) noexcept {
    char *block = const_cast<char *>(t) - ((v >> MEMBER_OFFSET_SHIFT) & MEMBER_OFFSET);
    if (dropBlockHolder(head(block + HEAD))) freeBlock(block);
}

// The last holder's release.
__attribute__((noinline)) void freeUnheld(const char *t) noexcept {
    const std::size_t size = HEAD + textSize(t) + 1;
    head(t).~Head();
    pool::deallocate(const_cast<char *>(t) - HEAD, size);
}

// A holder's release in one atomic step, for a holder that is rarely the last (a result):
// with other holders it drops one of them; when they all left, this one was the last, and
// the borrow out of the top bits left the length bits as they were for the free. A text of
// a block counts its holders in the block's head.
inline void dropHolder(const char *t) noexcept {
    const std::uint32_t v = head(t).load(std::memory_order_relaxed);
    if (v & MEMBER) {
        releaseMember(t, v);
        return;
    }
    if ((head(t).fetch_sub(ONE_HOLDER, std::memory_order_acq_rel) >> HOLDER_SHIFT) == 0)
        freeUnheld(t);
}

}  // namespace

const char *freeUnheldText(const char *t, const char *give) noexcept {
    freeUnheld(t);
    return give;
}

void releaseText(const char *t) noexcept {
    if (!t) return;
    const std::uint32_t v = head(t).load(std::memory_order_acquire);
    if (v & MEMBER) {
        releaseMember(t, v);
        return;
    }
    // Without other holders this one is the only one that can reach the text: no hold can
    // be taken meanwhile, and it goes without an atomic step (the usual case: a record
    // drops its text).
    if ((v >> HOLDER_SHIFT) == 0) freeUnheld(t);
    else dropHolder(t);
}

// ---- blocks of short texts --------------------------------------------------------------

namespace textblock {

namespace {

// A new block of `room` bytes with the texts of `block` (nullptr: none), without holders
// and without spare bytes.
char *copyBlock(const char *block, std::size_t room) {
    auto *fresh = static_cast<char *>(pool::allocate(room));
    if (!block) return fresh;
    for (const char *t = block + HEAD; t; t = next(block, t)) {
        const std::size_t at = std::size_t(t - block);
        std::uint32_t v = head(t).load(std::memory_order_relaxed);
        if (at == HEAD) v &= ~(SPARE | (MOST_HOLDERS << HOLDER_SHIFT));
        new (fresh + at - HEAD) Head(v);
        std::memcpy(fresh + at, t, memberRoom(v & MEMBER_LENGTH) - HEAD);
    }
    return fresh;
}

}  // namespace

namespace {

// The unit of a text as a number (a byte of UTF-8 is unsigned).
inline unsigned unitValue(XMLCh c) { return c; }
inline unsigned unitValue(char c) { return static_cast<unsigned char>(c); }

template <class Unit>
char *appendUnits(char *block, const Unit *s, std::size_t n, bool oneMore) {
    // The last text of the block, and the end of the bytes in use.
    const char *last = nullptr;
    std::size_t used = 0;
    if (block) {
        last = block + HEAD;
        while (const char *after = next(block, last)) last = after;
        used = std::size_t(last - block) - HEAD + memberRoom(textSize(last));
    }
    const std::size_t room = memberRoom(n), need = used + room;
    if (n > MAX_MEMBER || need > MAX_BLOCK) return nullptr;
    char *target = block;
    std::size_t left = 0;  // the spare bytes of a new block
    if (!block || room > spareOf(block)) {
        const std::size_t size = oneMore && need + room <= MAX_BLOCK ? need + room : need;
        target = copyBlock(block, size);
        left = size - need;
    }
    // The new text goes behind those in use; they, and a result that holds one, stay. It
    // is copied and checked at once: a text that a block does not take (rare) leaves the
    // block as it was.
    char *t = target + used + HEAD;
    unsigned bits = 0;
    bool zero = false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = unitValue(s[i]);
        bits |= c;
        zero |= c == 0;
        t[i] = char(c);
    }
    if (bits >= 0x80 || zero) {
        if (target != block) pool::deallocate(target, need + left);
        return nullptr;
    }
    for (char *end = target + need, *z = t + n; z < end; ++z) *z = 0;
    new (t - HEAD) Head(MEMBER | LAST | static_cast<std::uint32_t>(n) |
                        static_cast<std::uint32_t>(used + HEAD) << MEMBER_OFFSET_SHIFT);
    Head &first = head(target + HEAD);
    // Only the thread that uses the record takes holds: without holders, no other thread
    // reaches the block, and plain stores do.
    const bool held = target == block && first.load(std::memory_order_relaxed) >> HOLDER_SHIFT;
    if (last) {
        Head &before = head(target + (last - block));
        if (held) before.fetch_and(~LAST, std::memory_order_relaxed);
        else
            before.store(before.load(std::memory_order_relaxed) & ~LAST, std::memory_order_relaxed);
    }
    const std::uint32_t spare = static_cast<std::uint32_t>(target == block ? room : 0);
    if (held) {
        first.fetch_sub(spare << SPARE_SHIFT, std::memory_order_release);
    } else {
        const std::uint32_t v = first.load(std::memory_order_relaxed);
        const std::uint32_t rest = target == block ? ((v & SPARE) >> SPARE_SHIFT) - spare
                                                   : static_cast<std::uint32_t>(left);
        first.store((v & ~SPARE) | rest << SPARE_SHIFT, std::memory_order_relaxed);
    }
    if (target != block && block) release(block);
    return target;
}

}  // namespace

char *append(char *block, const XMLCh *s, std::size_t n, bool oneMore) {
    return appendUnits(block, s, n, oneMore);
}

char *append(char *block, const char *s, std::size_t n, bool oneMore) {
    return appendUnits(block, s, n, oneMore);
}

char *trim(char *block) noexcept {
    if (!block || spareOf(block) == 0) return block;
    char *exact;
    try {
        exact = copyBlock(block, usedOf(block));
    } catch (...) {
        return block;
    }
    release(block);
    return exact;
}

const char *first(const char *block) noexcept { return block ? block + HEAD : nullptr; }

const char *next(const char *block, const char *t) noexcept {
    (void)block;
    const std::uint32_t v = head(t).load(std::memory_order_relaxed);
    return v & LAST ? nullptr : t - HEAD + memberRoom(v & MEMBER_LENGTH) + HEAD;
}

void release(char *block) noexcept {
    if (block && dropBlockHolder(head(block + HEAD))) freeBlock(block);
}

}  // namespace textblock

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
    const char *old = slot;
    if (t && old) {
        Head &h = head(t);
        std::uint32_t v = h.load(std::memory_order_relaxed);
        Head *holders = &h;
        if (v & MEMBER) {
            // Another text of the block the result holds already (the next ordinate of a
            // coordinate): the hold on the block serves for this one as well.
            const char *block = blockOf(t, v);
            const std::uint32_t w = head(old).load(std::memory_order_relaxed);
            if ((w & MEMBER) && blockOf(old, w) == block) {
                slot = t;
                return t;
            }
            holders = &head(block + HEAD);
            v = holders->load(std::memory_order_relaxed);
        }
        // Room for one more holder: the hold in one atomic step.
        if ((v >> HOLDER_SHIFT) != MOST_HOLDERS &&
            holders->compare_exchange_weak(v, v + ONE_HOLDER, std::memory_order_relaxed)) {
            slot = t;
            dropHolder(old);
            return t;
        }
    }
    const bool held = holdText(t);
    if (!held || !slot) return holdFirstOrCopy(slot, t, held);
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
