#include "text.h"

#include "pool.h"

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

namespace {

// Byte-wise ISO-8859-1 reading: the fallback for text that is not valid UTF-8.
XMLCh *latin1ToText(const char *s) {
    std::size_t n = std::strlen(s);
    XMLCh *r = allocText(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<unsigned char>(s[i]);
    r[n] = 0;
    return r;
}

bool isValidUtf8(const unsigned char *p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Decodes UTF-8 that isValidUtf8 accepted.
XMLCh *decodeUtf8(const unsigned char *p, std::size_t n) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) ++units;
        if ((p[i] & 0xF8) == 0xF0) ++units;  // a surrogate pair
    }
    XMLCh *r = allocText(units);
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        unsigned c = p[i];
        unsigned cp;
        std::size_t len;
        if (c < 0x80) cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
        else cp = c & 0x07, len = 4;
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r[o++] = XMLCh(0xD800 + (cp >> 10));
            r[o++] = XMLCh(0xDC00 + (cp & 0x3FF));
        } else {
            r[o++] = XMLCh(cp);
        }
    }
    r[o] = 0;
    return r;
}

// The code point at s[i] and the number of units it takes; an unpaired surrogate gives
// U+FFFD.
unsigned codePointAt(const XMLCh *s, std::size_t i, std::size_t &units) {
    unsigned cp = s[i];
    units = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        units = 2;
        return 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    return cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp;
}

std::size_t utf8Length(unsigned cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Encodes UTF-16 as UTF-8, with U+FFFD for an unpaired surrogate.
char *encodeUtf8(const XMLCh *s) {
    std::size_t bytes = 0, units;
    for (std::size_t i = 0; s[i]; i += units) bytes += utf8Length(codePointAt(s, i, units));
    char *r = static_cast<char *>(std::malloc(bytes + 1));
    if (!r) throw std::bad_alloc();
    char *o = r;
    for (std::size_t i = 0; s[i]; i += units) {
        unsigned cp = codePointAt(s, i, units);
        switch (utf8Length(cp)) {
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
    *o = 0;
    return r;
}

}  // namespace

// The conversions are the library's own, not the XML library's transcoder: that one keeps
// conversion state and cannot be shared between threads.
XMLCh *utf8ToText(const char *s) {
    if (!s) return nullptr;
    std::size_t n = std::strlen(s);
    const auto *bytes = reinterpret_cast<const unsigned char *>(s);
    bool ascii = true;
    for (std::size_t i = 0; i < n && ascii; ++i) ascii = bytes[i] < 0x80;
    if (ascii || !isValidUtf8(bytes, n)) return latin1ToText(s);  // identical for ASCII
    return decodeUtf8(bytes, n);
}

char *textToUtf8(const XMLCh *s) {
    if (!s) return nullptr;
    std::size_t n = 0;
    bool ascii = true;
    for (; s[n]; ++n)
        if (s[n] >= 0x80) ascii = false;
    if (!ascii) return encodeUtf8(s);
    char *r = static_cast<char *>(std::malloc(n + 1));
    if (!r) throw std::bad_alloc();
    for (std::size_t i = 0; i <= n; ++i) r[i] = char(s[i]);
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
