// Text inside records is UTF-8, as at the interface, whatever the process locale (under
// the C locale the local code page cannot hold an umlaut); the XML library hands over
// UTF-16, which is converted once, when a record takes it. The conversion itself is the
// codec in utf.h, which the Java binding shares.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>

namespace yox {

// ---- the texts of records ---------------------------------------------------------------
// A record's text is UTF-8 in the small-block pool: its length in bytes and the count of
// its holders in the four bytes before it and a zero after it, so that the interface
// hands out the stored bytes as they are and nothing scans for the end. A text holds no zero byte
// before its end.

// A copy of n bytes that are well-formed UTF-8 (a zero byte among them ends the copy).
char *newText(const char *s, std::size_t n);
// The UTF-8 form of n UTF-16 units (a zero unit ends the text; an unpaired surrogate
// becomes U+FFFD).
char *newText(const XMLCh *s, std::size_t n);
// Room for a text of n bytes, which the caller writes (well-formed UTF-8 without a zero
// byte) before anything reads it; the zero behind it is in place.
char *newTextSpace(std::size_t n);
inline char *newText(const XMLCh *s) {
    std::size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return s ? newText(s, n) : nullptr;
}
// A caller's zero-terminated text (nullptr for nullptr): well-formed UTF-8 is copied as it
// is; any other text is taken byte by byte as ISO-8859-1, so no input is lost.
char *importText(const char *s);
// The head of a text as the inline reads below see it (text.cpp writes it): one word
// before the text, its length in the low bits (LONG_TEXT: a longer text), MEMBER on a
// text of a block with its length in the low eight bits and LAST on a block's last one.
namespace texthead {
inline constexpr std::size_t HEAD = 4;
inline constexpr std::uint32_t LONG_TEXT = 0x07FFFFFFu;
inline constexpr std::uint32_t MEMBER = 0x08000000u;
inline constexpr std::uint32_t MEMBER_LENGTH = 0xFFu;
inline constexpr std::uint32_t LAST = 1u << 24;
// The length bits never change; the holder bits may, in another thread.
inline std::uint32_t of(const char *t) noexcept {
    return __atomic_load_n(reinterpret_cast<const std::uint32_t *>(t - HEAD), __ATOMIC_RELAXED);
}
// The top four bits count the holders beside the record that made the text (a block's
// first head counts them for the whole block), up to MOST_HOLDERS.
inline constexpr unsigned HOLDER_SHIFT = 28;
inline constexpr std::uint32_t ONE_HOLDER = 1u << HOLDER_SHIFT;
inline constexpr std::uint32_t MOST_HOLDERS = 15;
// For the interface's results (boundary.h), inline, on a text of no block (v its head as
// read, without MEMBER): one holder more in one atomic step; false, and nothing changed,
// when the head counts as many as it can or changed meanwhile.
inline bool addHolder(const char *t, std::uint32_t v) noexcept {
    return v < (MOST_HOLDERS << HOLDER_SHIFT) &&
           __atomic_compare_exchange_n(
               reinterpret_cast<std::uint32_t *>(const_cast<char *>(t) - HEAD), &v, v + ONE_HOLDER,
               true, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}
// One holder fewer in one atomic step; false when it was the last one (no record holds
// the text either), and the text is to be freed with freeUnheldText.
inline bool dropHolder(const char *t) noexcept {
    return (__atomic_fetch_sub(reinterpret_cast<std::uint32_t *>(const_cast<char *>(t) - HEAD),
                               ONE_HOLDER, __ATOMIC_ACQ_REL) >>
            HOLDER_SHIFT) != 0;
}
}  // namespace texthead
// Frees a text of no block whose last holder left (texthead::dropHolder gave false);
// gives `give`, so that the caller's return is a jump.
const char *freeUnheldText(const char *t, const char *give) noexcept;
std::size_t longTextSize(const char *t) noexcept;  // of a text of LONG_TEXT bytes or more
// In bytes, without the zero; inline, as the writer asks it of every text it writes.
inline std::size_t textSize(const char *t) noexcept {
    if (!t) return 0;
    const std::uint32_t v = texthead::of(t);
    if (v & texthead::MEMBER) return v & texthead::MEMBER_LENGTH;
    const std::uint32_t length = v & texthead::LONG_TEXT;
    return length < texthead::LONG_TEXT ? length : longTextSize(t);
}
void freeText(char *t) noexcept;               // the record's release: see releaseText
// A text has holders: the record that made it, and each interface result that hands it
// out (holdResult in boundary.h). holdText adds one, or gives false when the text has as
// many as it can count (fifteen besides the record); releaseText drops one and frees the
// text with the last. So a result stays valid after its record dropped the text. Records
// are used by one thread at a time; a hold may be dropped in any thread.
bool holdText(const char *t) noexcept;
void releaseText(const char *t) noexcept;
// Byte comparison in which nullptr equals the empty text.
bool textEquals(const char *a, const char *b) noexcept;

// ---- blocks of short texts --------------------------------------------------------------
// The short ASCII texts of a compact record (the ordinates of a coordinate) share one
// block of the pool: the texts one after the other, each with a head that gives its
// length and its place in the block; the first one's head also counts the holders of
// every text in the block.
// To the functions above such a text is a text like any other: its size is its length, a
// hold keeps the whole block, and the block goes with the release of its last holder.
namespace textblock {

// The longest text a block takes, and the most bytes a block has.
inline constexpr std::size_t MAX_MEMBER = 255;
inline constexpr std::size_t MAX_BLOCK = 256;

// A block with the texts of `block` (nullptr: none) and then the text of n UTF-16 units;
// nullptr, and `block` as it was, when the text is not one a block takes (ASCII without a
// zero, at most MAX_MEMBER units) or the block would grow beyond MAX_BLOCK. With
// `oneMore`, a new block has room for one more text as long as this one, which a later
// append fills in place. A block that moves is released (it stays while a result holds
// one of its texts). Throws only when memory runs out, and then `block` is as it was.
char *append(char *block, const XMLCh *s, std::size_t n, bool oneMore);
char *append(char *block, const char *s, std::size_t n, bool oneMore);  // n bytes of UTF-8
// The block without spare room (the same one when it has none, or memory is short).
char *trim(char *block) noexcept;
// The first text of a block, and the text after t (nullptr after the last).
const char *first(const char *block) noexcept;
const char *next(const char *block, const char *t) noexcept;
// The same, inline: the text after t of its block, nullptr after the last.
inline const char *following(const char *t) noexcept {
    const std::uint32_t v = texthead::of(t);
    if (v & texthead::LAST) return nullptr;
    return t + (((v & texthead::MEMBER_LENGTH) + 1 + 3) & ~std::uint32_t(3)) + texthead::HEAD;
}
// The record's release of its block (the texts stay while a result holds one).
void release(char *block) noexcept;

}  // namespace textblock

// A text field of a record (nullptr: absent).
class Text {
public:
    Text() = default;
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { freeText(text_); }
    const char *get() const noexcept { return text_; }
    void adopt(char *t) noexcept {  // takes a newText/importText result
        freeText(text_);
        text_ = t;
    }
    void set(const XMLCh *s) { adopt(newText(s)); }
    void import(const char *s) { adopt(importText(s)); }

private:
    char *text_ = nullptr;
};

// A caller's text as a record would hold it, for the call (a lookup key).
class Imported {
public:
    explicit Imported(const char *s) : t_(importText(s)) {}
    ~Imported() { freeText(t_); }
    Imported(const Imported &) = delete;
    Imported &operator=(const Imported &) = delete;
    const char *get() const noexcept { return t_; }

private:
    char *t_;
};

// ---- UTF-16 texts -----------------------------------------------------------------------

// A new UTF-16 copy of a zero-terminated text (nullptr for nullptr); free with freeText.
XMLCh *copyText(const XMLCh *s);
XMLCh *copyText(const XMLCh *s, std::size_t len);
void freeText(XMLCh *s) noexcept;
std::size_t textLength(const XMLCh *s) noexcept;
// Code-unit comparison in which nullptr equals the empty text.
bool textEquals(const XMLCh *a, const XMLCh *b) noexcept;

// UTF-8 -> new UTF-16 text (nullptr for nullptr). Invalid UTF-8 is taken byte by byte as
// ISO-8859-1, so no input is lost. Free with freeText.
XMLCh *utf8ToText(const char *s);
// UTF-16 -> new UTF-8 text (nullptr for nullptr). An unpaired surrogate becomes U+FFFD.
// Free with freeUtf8.
char *textToUtf8(const XMLCh *s);
void freeUtf8(char *s) noexcept;

// A UTF-16 text held as a cached UTF-8 rendering beside it.
class CachedText {
public:
    CachedText() = default;
    CachedText(const CachedText &) = delete;
    CachedText &operator=(const CachedText &) = delete;
    ~CachedText() { clear(); }
    const XMLCh *get() const noexcept { return text_; }
    const char *utf8();  // made on first request, kept until the text changes
    void set(const XMLCh *s);
    void adopt(XMLCh *s);  // takes ownership of a copyText/utf8ToText result
    void clear() noexcept;

private:
    XMLCh *text_ = nullptr;
    char *utf8_ = nullptr;
};

// Scoped converters between the interface's UTF-8 and UTF-16.
class yox_wide_text {
public:
    explicit yox_wide_text(const char *s) : s_(utf8ToText(s)) {}
    ~yox_wide_text() { freeText(s_); }
    yox_wide_text(const yox_wide_text &) = delete;
    yox_wide_text &operator=(const yox_wide_text &) = delete;
    const XMLCh *get() const noexcept { return s_; }

private:
    XMLCh *s_;
};

class yox_narrow_text {
public:
    explicit yox_narrow_text(const XMLCh *s) : s_(textToUtf8(s)) {}
    ~yox_narrow_text() { freeUtf8(s_); }
    yox_narrow_text(const yox_narrow_text &) = delete;
    yox_narrow_text &operator=(const yox_narrow_text &) = delete;
    const char *get() const noexcept { return s_; }

private:
    char *s_;
};

}  // namespace yox
