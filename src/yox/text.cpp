#include "text.h"

#include "pool.h"
#include "utf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace yox {

// Texts live in the small-block pool; a text is freed with the size that its length gives,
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

XMLCh *intToText(long long v, XMLCh *buf) {
    char tmp[24];
    int n = std::snprintf(tmp, sizeof tmp, "%lld", v);
    for (int i = 0; i <= n; ++i) buf[i] = XMLCh(tmp[i]);
    return buf;
}

}  // namespace yox
