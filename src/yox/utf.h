// The one conversion between UTF-8 and UTF-16, for the library and its Java binding. It
// needs nothing but the standard library and allocates nothing: a conversion is a pass
// that measures the result and a pass that writes it into the caller's buffer of that
// size, both made of the same one-character steps.
//
// UTF-8 is read strictly: overlong forms, encoded surrogates, code points above U+10FFFF,
// the lead bytes of 5- and 6-byte forms, lone continuation bytes and cut-short sequences
// are malformed. What a malformed sequence becomes is the caller's choice: the library
// reads a text with any of them wholly as ISO-8859-1 (widenLatin1), the Java binding puts
// one U+FFFD for each (decodeUtf8). On the UTF-16 side an unpaired surrogate becomes
// U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yox {
namespace utf {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// One character: its code point (REPLACEMENT when malformed) and the code units it takes.
struct Step {
    char32_t cp;
    std::size_t len;
    bool ok;
};

// The UTF-8 sequence at p (p < end). A malformed one takes its lead byte and the
// continuation bytes that follow it, up to the length the lead byte announces; a byte that
// cannot lead takes itself.
inline Step stepUtf8(const unsigned char *p, const unsigned char *end) noexcept {
    const unsigned c = *p;
    if (c < 0x80) return {c, 1, true};
    const std::size_t more = c >= 0xC2 && c <= 0xDF   ? 1
                             : c >= 0xE0 && c <= 0xEF ? 2
                             : c >= 0xF0 && c <= 0xF4 ? 3
                                                      : 0;
    if (more == 0) return {REPLACEMENT, 1, false};
    char32_t cp = c & (0x3Fu >> more);
    for (std::size_t i = 1; i <= more; ++i) {
        if (p + i == end || (p[i] & 0xC0) != 0x80) return {REPLACEMENT, i, false};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    const bool ok = cp >= (more == 1   ? 0x80u
                           : more == 2 ? 0x800u
                                       : 0x10000u) &&
                    cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    return {ok ? cp : REPLACEMENT, more + 1, ok};
}

// The UTF-16 character at s[i] (i < n): a surrogate pair is one code point, an unpaired
// surrogate is REPLACEMENT.
template <class Unit>
Step stepUtf16(const Unit *s, std::size_t i, std::size_t n) noexcept {
    const char32_t c = s[i];
    if (c < 0xD800 || c > 0xDFFF) return {c, 1, true};
    if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        return {0x10000 + ((c - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00), 2, true};
    return {REPLACEMENT, 1, false};
}

constexpr std::size_t utf16Units(char32_t cp) noexcept { return cp < 0x10000 ? 1 : 2; }

constexpr std::size_t utf8Bytes(char32_t cp) noexcept {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// The end of the run of ASCII that starts at p, looked at eight bytes or four units at a
// time: most texts are mostly ASCII.
inline const unsigned char *asciiRun(const unsigned char *p, const unsigned char *end) noexcept {
    for (std::uint64_t w; end - p >= 8; p += 8) {
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080u) break;
    }
    while (p < end && *p < 0x80) ++p;
    return p;
}

template <class Unit>
std::size_t asciiRun(const Unit *s, std::size_t i, std::size_t n) noexcept {
    static_assert(sizeof(Unit) == 2, "UTF-16 code units");
    for (std::uint64_t w; n - i >= 4; i += 4) {
        std::memcpy(&w, s + i, 8);
        if (w & 0xFF80FF80FF80FF80u) break;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

// ---- UTF-8 -> UTF-16 -----------------------------------------------------------------

struct Utf8Measure {
    std::size_t units;  // of decodeUtf8's result
    bool wellFormed;
};

inline Utf8Measure measureUtf8(const char *s, std::size_t n) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
    Utf8Measure m{0, true};
    while (p < end) {
        const unsigned char *run = asciiRun(p, end);
        m.units += std::size_t(run - p);
        if ((p = run) == end) break;
        const Step c = stepUtf8(p, end);
        m.units += utf16Units(c.cp);
        m.wellFormed = m.wellFormed && c.ok;
        p += c.len;
    }
    return m;
}

// Writes the UTF-16 form of s[0, n) to out, which has room for measureUtf8's units, and
// returns the units written.
template <class Unit>
std::size_t decodeUtf8(const char *s, std::size_t n, Unit *out) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
    Unit *o = out;
    while (p < end) {
        const std::size_t run = std::size_t(asciiRun(p, end) - p);
        for (std::size_t k = 0; k < run; ++k) o[k] = Unit(p[k]);
        o += run;
        if ((p += run) == end) break;
        const Step c = stepUtf8(p, end);
        p += c.len;
        if (c.cp < 0x10000) {
            *o++ = Unit(c.cp);
        } else {
            *o++ = Unit(0xD800 + ((c.cp - 0x10000) >> 10));
            *o++ = Unit(0xDC00 + ((c.cp - 0x10000) & 0x3FF));
        }
    }
    return std::size_t(o - out);
}

// ISO-8859-1: each of the n bytes is one code unit.
template <class Unit>
void widenLatin1(const char *s, std::size_t n, Unit *out) noexcept {
    for (std::size_t i = 0; i < n; ++i) out[i] = Unit(static_cast<unsigned char>(s[i]));
}

// ---- UTF-16 -> UTF-8 -----------------------------------------------------------------

template <class Unit>
std::size_t measureUtf16(const Unit *s, std::size_t n) noexcept {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t run = asciiRun(s, i, n);
        bytes += run - i;
        if ((i = run) == n) break;
        const Step c = stepUtf16(s, i, n);
        bytes += utf8Bytes(c.cp);
        i += c.len;
    }
    return bytes;
}

// Writes the UTF-8 form of s[0, n) to out, which has room for measureUtf16's bytes, and
// returns the bytes written.
template <class Unit>
std::size_t encodeUtf8(const Unit *s, std::size_t n, char *out) noexcept {
    char *o = out;
    for (std::size_t i = 0; i < n;) {
        const std::size_t run = asciiRun(s, i, n);
        for (std::size_t k = i; k < run; ++k) o[k - i] = char(s[k]);
        o += run - i;
        if ((i = run) == n) break;
        const Step c = stepUtf16(s, i, n);
        i += c.len;
        const char32_t cp = c.cp;
        switch (utf8Bytes(cp)) {
        case 1: *o++ = char(cp); break;
        case 2:
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
            break;
        case 3:
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
            break;
        default:
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    }
    return std::size_t(o - out);
}

}  // namespace utf
}  // namespace yox
