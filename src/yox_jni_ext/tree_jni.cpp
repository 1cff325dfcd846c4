// The natives of ch.yox's reading of whole objects: an object with everything below it in
// one call (yox_getobjecttree), and the references to an object's values in one call
// (yox_getattrobjects). The Java side keeps what the first gives while nothing changed
// (the count of changes of jni_support.h) and takes the references of the values it hands
// out with the second.

#include "yox.h"

#include "jni_support.h"
#include "utf.h"

#include <jni.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

using namespace yox_jni;

namespace {

// As for yox_getattrsinto (yox_java_ext.cpp): what is copied through the array.
constexpr std::size_t LONGEST_COPIED_TEXT = 16 * 1024;
constexpr std::size_t MOST_COPIED_BYTES = 4 * 1024 * 1024;
// Records deeper than this are not written: their objects are read when asked.
constexpr int TREE_DEPTH = 64;
constexpr std::int32_t NO_TEXT = -1, TEXT_BY_CALL = -2;

std::uint32_t load32(const unsigned char *buf, std::size_t at) noexcept {
    std::uint32_t v;
    std::memcpy(&v, buf + at, 4);
    return v;
}

void store32(unsigned char *buf, std::size_t at, std::int32_t v) noexcept {
    std::memcpy(buf + at, &v, 4);
}

// The object values (not none) of what yox_getattrsinto wrote at `at`, one after another.
class ObjectValues {
public:
    ObjectValues() = default;
    ObjectValues(const unsigned char *buf, std::size_t at) noexcept
        : buf_(buf), at_(at + 4), attrs_(load32(buf, at)) {}

    // The next one; nullptr after the last.
    yox_object next() noexcept {
        for (;;) {
            while (values_ == 0) {
                if (attrs_ == 0) return nullptr;
                --attrs_;
                values_ = load32(buf_, at_ + 4);
                at_ += 8;
            }
            --values_;
            const unsigned char kind = buf_[at_];
            if (kind == 0) {
                std::uint64_t h;
                std::memcpy(&h, buf_ + at_ + 1, 8);
                at_ += 9;
                if (h) return reinterpret_cast<yox_object>(static_cast<std::uintptr_t>(h));
            } else if (kind == 1) {
                at_ += 5 + std::size_t(load32(buf_, at_ + 1));
            } else {
                ++at_;
            }
        }
    }

private:
    const unsigned char *buf_ = nullptr;
    std::size_t at_ = 0;
    std::uint32_t attrs_ = 0, values_ = 0;
};

bool plainUtf8(const char *text, std::size_t n) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    return yox::utf::asciiRun(p, p + n) == p + n || yox::utf::measureUtf8(text, n).wellFormed;
}

// A text of a record's head: its length (NO_TEXT, TEXT_BY_CALL or the bytes copied).
std::int32_t headText(const char *t) noexcept {
    if (!t) return NO_TEXT;
    const std::size_t n = std::strlen(t);
    return n <= LONGEST_COPIED_TEXT && plainUtf8(t, n) ? std::int32_t(n) : TEXT_BY_CALL;
}

// Records appended to a buffer of `size` bytes (buf may be nullptr when size is 0).
class TreeWriter {
public:
    TreeWriter(unsigned char *buf, std::size_t size) noexcept : buf_(buf), size_(size) {}
    std::size_t size() const noexcept { return at_; }
    std::size_t attrs() const noexcept { return attrs_; }

    // Appends o's own record; false, and nothing written, when it does not fit (`needed`
    // then is the size it takes). Its values' handles are borrowed: valid while the
    // records above hold them, which the caller's reference to the first one ensures.
    bool record(yox_object o, std::size_t &needed) noexcept {
        const char *oid = yox_getobjectoid(o);
        const char *ref = yox_getobjectrefoid(o);
        const std::int32_t n1 = headText(oid), n2 = headText(ref);
        const std::size_t head = 20 + std::size_t(n1 > 0 ? n1 : 0) + std::size_t(n2 > 0 ? n2 : 0);
        const bool headFits = size_ - at_ >= head;
        const long n = yox_getattrsinto(o, headFits ? buf_ + at_ + head : nullptr,
                                        headFits ? size_ - at_ - head : 0, LONGEST_COPIED_TEXT,
                                        MOST_COPIED_BYTES, YOX_ATTRS_BORROWED);
        if (!headFits || n < 0) {
            needed = head + std::size_t(n < 0 ? -n : n);
            return false;
        }
        const std::size_t start = at_;
        store32(buf_, start + 4, yox_getobjecttagid(o));
        at_ += 12;
        putText(oid, n1);
        putText(ref, n2);
        attrs_ = at_;
        at_ += std::size_t(n);
        store32(buf_, start, std::int32_t(at_ - start));
        store32(buf_, start + 8, std::int32_t(at_ - start));  // where the records below begin
        return true;
    }

    // The record at `start` is complete: its size covers the records below it.
    void finish(std::size_t start) noexcept { store32(buf_, start, std::int32_t(at_ - start)); }
    const unsigned char *data() const noexcept { return buf_; }

private:
    void putText(const char *t, std::int32_t n) noexcept {
        store32(buf_, at_, n);
        at_ += 4;
        if (n > 0) {
            std::memcpy(buf_ + at_, t, std::size_t(n));
            at_ += std::size_t(n);
        }
    }

    unsigned char *buf_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t attrs_ = 0;
};

// Writes o's record and, in pre-order, those of the objects below it as far as they fit
// (the ones left out are always the last ones of a record's values). Returns the bytes
// written; the size needed, negated, when not even o's own record fits.
long writeTree(unsigned char *buf, std::size_t size, yox_object o) noexcept {
    TreeWriter w(buf, size);
    std::size_t needed = 0;
    if (!w.record(o, needed)) {
        return needed > std::size_t(std::numeric_limits<long>::max()) ? std::numeric_limits<long>::min()
                                                                      : -long(needed);
    }
    struct Frame {
        std::size_t start;
        ObjectValues values;
    };
    Frame frames[TREE_DEPTH];
    frames[0] = {0, ObjectValues(w.data(), w.attrs())};
    int depth = 1;
    bool full = false;
    while (depth > 0) {
        Frame &f = frames[depth - 1];
        yox_object child = full || depth == TREE_DEPTH ? nullptr : f.values.next();
        if (!child) {
            w.finish(f.start);
            --depth;
            continue;
        }
        const std::size_t start = w.size();
        if (!w.record(child, needed)) {
            full = true;
            continue;
        }
        frames[depth++] = {start, ObjectValues(w.data(), w.attrs())};
    }
    return long(w.size());
}

jint getObjectTree(JNIEnv *env, yox_object o, jbyteArray array, unsigned version) {
    if (!o) return 0;
    const std::size_t length = array ? std::size_t(env->GetArrayLength(array)) : 0;
    long written;
    if (length > 4) {
        void *p = env->GetPrimitiveArrayCritical(array, nullptr);
        if (!p) return 0;  // OutOfMemoryError pending
        auto *bytes = static_cast<unsigned char *>(p);
        std::memcpy(bytes, &version, 4);
        written = writeTree(bytes + 4, length - 4, o);
        env->ReleasePrimitiveArrayCritical(array, p, 0);
    } else {
        written = writeTree(nullptr, 0, o);
    }
    const long n = written < 0 ? -written : written;
    if (written == std::numeric_limits<long>::min() || n > long(std::numeric_limits<jint>::max()) - 4) {
        throwJava(env, "java/lang/OutOfMemoryError", "yox_java_ext: object too large");
        return 0;
    }
    return written < 0 ? -jint(n + 4) : jint(n + 4);
}

// The object values of o (not none), each with a new reference, into `out`; their count.
// Without room, none is handed out and the count is returned negated.
jint getAttrObjects(JNIEnv *env, yox_object o, jlongArray out) {
    if (!o) return 0;
    unsigned char window[4096];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char *buf = window;
    // texts are not copied: only the objects count
    long n = yox_getattrsinto(o, buf, sizeof window, 0, 0, 0);
    if (n < 0) {
        heap.reset(new unsigned char[std::size_t(-n)]);
        buf = heap.get();
        n = yox_getattrsinto(o, buf, std::size_t(-n), 0, 0, 0);
        if (n < 0) return 0;
    }
    jint count = 0;
    for (ObjectValues v(buf, 0); v.next();) ++count;
    const jint length = out ? env->GetArrayLength(out) : 0;
    if (count > length) {
        for (ObjectValues v(buf, 0); yox_object h = v.next();) yox_releaseobject(h);
        return -count;
    }
    jlong chunk[256];
    jint at = 0, filled = 0;
    for (ObjectValues v(buf, 0); yox_object h = v.next();) {
        chunk[filled++] = toJava(h);
        if (filled == 256) {
            env->SetLongArrayRegion(out, at, filled, chunk);
            at += filled, filled = 0;
        }
    }
    if (filled > 0) env->SetLongArrayRegion(out, at, filled, chunk);
    return count;
}

}  // namespace

// The name cache's version (yox_java_ext.cpp).
unsigned yoxNameVersion(JNIEnv *env);

#define YOX_EXT(ret, name) extern "C" JNIEXPORT ret JNICALL Java_ch_yox_Native_##name

YOX_EXT(jint, yox_1getobjecttree)(JNIEnv *env, jclass, jlong object, jbyteArray buffer) {
    return guarded(env, [&] {
        return getObjectTree(env, fromJava<yox_object>(object), buffer, yoxNameVersion(env));
    });
}

YOX_EXT(jint, yox_1getattrobjects)(JNIEnv *env, jclass, jlong object, jlongArray handles) {
    return guarded(env, [&] { return getAttrObjects(env, fromJava<yox_object>(object), handles); });
}
