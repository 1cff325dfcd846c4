// yox_getattrsinto: every attribute of an object with all its values in one call, written
// into the caller's buffer (the layout is documented in yox.h). The record's forms are read
// as they are, without a list made for the call and without a hold on any text: the texts
// are copied before the call returns.

#include "boundary.h"
#include "object.h"
#include "text.h"
#include "utf.h"
#include "yox.h"

#include <cstdint>
#include <cstring>
#include <limits>

using namespace yox;

namespace {

enum : unsigned char { KIND_OBJECT = 0, KIND_TEXT = 1, KIND_CALL = 2 };

// Writes the layout while it fits; from the first piece that does not, only counts, and
// the references handed out so far are given back (finish()).
class Layout {
public:
    Layout(unsigned char *buffer, std::size_t size, std::size_t longest, std::size_t most,
           bool borrowed) noexcept
        : buf_(buffer), size_(buffer ? size : 0), longest_(longest), most_(most),
          borrowed_(borrowed) {}

    void count(std::uint32_t n) noexcept { put32(n); }
    void attribute(int tag, std::size_t values) noexcept {
        put32(static_cast<std::uint32_t>(tag));
        put32(static_cast<std::uint32_t>(values));
    }

    void value(yox_attrvalue v) noexcept {
        if (const char *text = v.prim()) {
            const std::size_t n = textSize(text);
            if (n <= longest_ && copied_ + n <= most_ && wellFormed(text, n)) {
                copied_ += n;
                if (!room(5 + n)) return;
                buf_[at_] = KIND_TEXT;
                store32(at_ + 1, static_cast<std::uint32_t>(n));
                std::memcpy(buf_ + at_ + 5, text, n);
                at_ += 5 + n;
            } else if (room(1)) {
                buf_[at_++] = KIND_CALL;
            }
            return;
        }
        if (!room(9)) return;
        yox::yox_object *o = borrowed_ ? v.obj() : addRef(v.obj());
        const auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(o));
        buf_[at_] = KIND_OBJECT;
        std::memcpy(buf_ + at_ + 1, &h, sizeof h);
        at_ += 9;
    }

    // The size written, or the size needed negated when it did not fit.
    long finish() noexcept {
        if (!overflow_) return static_cast<long>(at_);
        if (!borrowed_) giveBack();
        const std::size_t needed = at_ + missing_;
        return needed > std::size_t(std::numeric_limits<long>::max()) ? std::numeric_limits<long>::min()
                                                                       : -static_cast<long>(needed);
    }

private:
    static bool wellFormed(const char *text, std::size_t n) noexcept {
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        return utf::asciiRun(p, p + n) == p + n || utf::measureUtf8(text, n).wellFormed;
    }

    // Whether n more bytes fit; if not, they are counted from now on.
    bool room(std::size_t n) noexcept {
        if (!overflow_ && size_ - at_ >= n) return true;
        overflow_ = true;
        missing_ += n;
        return false;
    }
    void put32(std::uint32_t v) noexcept {
        if (!room(4)) return;
        store32(at_, v);
        at_ += 4;
    }
    void store32(std::size_t at, std::uint32_t v) noexcept { std::memcpy(buf_ + at, &v, 4); }
    std::uint32_t load32(std::size_t at) const noexcept {
        std::uint32_t v;
        std::memcpy(&v, buf_ + at, 4);
        return v;
    }

    // Releases the handles of the part written before the overflow. Every piece written
    // is whole, so the part is read as the layout it is up to where it ends.
    void giveBack() noexcept {
        std::size_t p = 0;
        if (at_ < 4) return;
        const std::uint32_t n = load32(p);
        p += 4;
        for (std::uint32_t i = 0; i < n && p + 8 <= at_; ++i) {
            const std::uint32_t values = load32(p + 4);
            p += 8;
            for (std::uint32_t k = 0; k < values && p < at_; ++k) {
                const unsigned char kind = buf_[p];
                if (kind == KIND_OBJECT) {
                    if (p + 9 > at_) return;
                    std::uint64_t h;
                    std::memcpy(&h, buf_ + p + 1, sizeof h);
                    yox_releaseobject(reinterpret_cast<::yox_object>(static_cast<std::uintptr_t>(h)));
                    p += 9;
                } else if (kind == KIND_TEXT) {
                    if (p + 5 > at_) return;
                    p += 5 + load32(p + 1);
                } else {
                    ++p;
                }
            }
        }
    }

    unsigned char *buf_;
    std::size_t size_;
    std::size_t longest_, most_;
    std::size_t at_ = 0;
    std::size_t copied_ = 0;   // bytes of the texts copied (or that would be)
    std::size_t missing_ = 0;  // bytes that did not fit
    bool overflow_ = false;
    bool borrowed_;
};

void writeAttrs(const yox::yox_object &o, Layout &out) {
    const int n = o.getAttrCount();
    out.count(static_cast<std::uint32_t>(n));
    yox_attrvalue one;
    if (const int tag = o.singleValue(one)) {  // a record of one value
        out.attribute(tag, 1);
        out.value(one);
        return;
    }
    if (o.isCompact()) {  // a COORD or ARC: each part one text
        int tags[yox::yox_object::PARTS];
        const char *texts[yox::yox_object::PARTS];
        if (o.compactParts(tags, texts) == n) {
            for (int i = 0; i < n; ++i) {
                out.attribute(tags[i], 1);
                out.value(yox_attrvalue::text(const_cast<char *>(texts[i])));
            }
            return;
        }
    } else if (const ValueList *table = o.orderedAttrTable()) {
        for (int i = 0; i < n; ++i) {
            out.attribute(table[i].tag, table[i].size());
            for (yox_attrvalue v : table[i]) out.value(v);
        }
        return;
    }
    // any other form: by id, a list made for each attribute
    for (int i = 0; i < n; ++i) {
        const int tag = o.getAttrId(i);
        const ValueList *values = o.values(tag);
        out.attribute(tag, values ? values->size() : 0);
        if (values)
            for (yox_attrvalue v : *values) out.value(v);
    }
}

}  // namespace

extern "C" {

long yox_getattrsinto(::yox_object h, void *buffer, std::size_t size, std::size_t longest,
                      std::size_t most, int flags) {
    if (!h) return 0;
    return guarded(0L, [&] {
        Layout out(static_cast<unsigned char *>(buffer), size, longest, most,
                   (flags & YOX_ATTRS_BORROWED) != 0);
        writeAttrs(*rec(h), out);
        return out.finish();
    });
}

}  // extern "C"
