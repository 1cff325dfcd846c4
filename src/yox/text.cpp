#include "text.h"

#include "frame.h"
#include "pool.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace xercesc;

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

// Own encoder, used only when the UTF-16 text has an unpaired surrogate (which the
// transcoder refuses): it writes U+FFFD for it.
char *encodeUtf8Lenient(const XMLCh *s) {
    std::string out;
    for (std::size_t i = 0; s[i]; ++i) {
        unsigned cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    char *r = static_cast<char *>(std::malloc(out.size() + 1));
    if (!r) throw std::bad_alloc();
    std::memcpy(r, out.c_str(), out.size() + 1);
    return r;
}

char *mallocCopy(const XMLByte *p, std::size_t n) {
    char *r = static_cast<char *>(std::malloc(n + 1));
    if (!r) throw std::bad_alloc();
    std::memcpy(r, p, n);
    r[n] = 0;
    return r;
}

}  // namespace

XMLCh *utf8ToText(const char *s) {
    if (!s) return nullptr;
    std::size_t n = std::strlen(s);
    const auto *bytes = reinterpret_cast<const XMLByte *>(s);
    bool ascii = true;
    for (std::size_t i = 0; i < n && ascii; ++i) ascii = bytes[i] < 0x80;
    if (ascii || !utf8Transcoder()) {
        XMLCh *r = latin1ToText(s);  // identical for ASCII
        return r;
    }
    if (!isValidUtf8(bytes, n)) return latin1ToText(s);
    TranscodeFromStr t(bytes, n, utf8Transcoder());
    return copyText(t.str(), t.length());
}

char *textToUtf8(const XMLCh *s) {
    if (!s) return nullptr;
    bool ascii = true;
    bool surrogates = false;  // an unpaired one
    std::size_t n = 0;
    for (; s[n]; ++n) {
        if (s[n] >= 0x80) ascii = false;
        if (s[n] >= 0xD800 && s[n] <= 0xDBFF) {
            if (s[n + 1] >= 0xDC00 && s[n + 1] <= 0xDFFF) ++n;
            else surrogates = true;
        } else if (s[n] >= 0xDC00 && s[n] <= 0xDFFF) {
            surrogates = true;
        }
    }
    if (ascii) {
        char *r = static_cast<char *>(std::malloc(n + 1));
        if (!r) throw std::bad_alloc();
        for (std::size_t i = 0; i <= n; ++i) r[i] = char(s[i]);
        return r;
    }
    if (surrogates || !utf8Transcoder()) return encodeUtf8Lenient(s);
    try {
        TranscodeToStr t(s, n, utf8Transcoder());
        return mallocCopy(t.str(), t.length());
    } catch (...) {
        return encodeUtf8Lenient(s);
    }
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
