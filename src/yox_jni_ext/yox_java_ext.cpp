// JNI wrappers for ch.yox.Native: the interface functions that came after the fixed set
// of ch.yox.swig.yox_javaJNI. The same rules as there: handles travel as the pointer value
// in a long (0 is NULL), the C function of the same name is called, texts cross as real
// UTF-8 through the library's codec (utf.h), no C++ exception leaves a wrapper. Both
// libraries use the one library libyox, so they share its state.
//
// Beside the wrappers, the natives of the idiomatic layer's reading paths: the names of
// tags as Java strings made once per tag and kept (the name cache below), and all the
// attributes of an object in one call (yox_getattrs, and yox_getattrsinto, which writes them
// into a byte array for the Java side to make the Strings).

#include "yox.h"

#include "jni_support.h"
#include "ext_string.h"
#include "jni_text.h"
#include "utf.h"

#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

using namespace yox_jni;

namespace {

// ---- texts ------------------------------------------------------------------------

// A C text as a new local String; NULL gives null.
// ---- classes ----------------------------------------------------------------------

// Global references to the classes the results are made of, found once.
struct Classes {
    jclass object = nullptr;  // java.lang.Object
    jclass string = nullptr;  // java.lang.String
};

jclass globalClass(JNIEnv *env, const char *name) {
    jclass local = env->FindClass(name);
    if (!local) return nullptr;
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// nullptr with an exception pending when a class cannot be found. Never freed: the JVM
// keeps these classes as long as it runs.
const Classes *classes(JNIEnv *env) {
    static std::atomic<const Classes *> ready{nullptr};
    if (const Classes *c = ready.load(std::memory_order_acquire)) return c;
    static std::mutex mutex;
    static Classes found;
    std::lock_guard<std::mutex> lock(mutex);
    if (!found.object) found.object = globalClass(env, "java/lang/Object");
    if (found.object && !found.string) found.string = globalClass(env, "java/lang/String");
    if (!found.object || !found.string) return nullptr;
    ready.store(&found, std::memory_order_release);
    return &found;
}

// ---- the name cache ---------------------------------------------------------------

// The Java strings of tag names, made at the first use of a tag and kept as global
// references under the tag id, for the ids 1 to MAX_TAGS (the names of further tags are
// made at each use). Finding a kept string takes no lock: the slots are atomic, in chunks
// that are made once and kept until the library is unloaded (at most 512 KiB). Adding a
// string takes the mutex. The registry's generation is kept beside: when yox_end has
// voided the ids since, every string is given back before the cache is used again.
// Giving the strings back (clear, and the renewal after yox_end) must not meet a reader
// on another thread, which yox_end's rule already ensures: no other thread is inside the
// library then.
class NameCache {
public:
    static constexpr int CHUNK = 1024;
    static constexpr int CHUNKS = 64;
    static constexpr int MAX_TAGS = CHUNK * CHUNKS - 1;

    // Stores the name of tags[i] as element i * stride of array (null for tag 0 or an id
    // the registry never gave). False with an exception pending when Java ran out of
    // memory.
    bool store(JNIEnv *env, const int *tags, int n, jobjectArray array, int stride) {
        const bool current = generation_.load(std::memory_order_acquire) == yox_gettaggeneration();
        int missing = 0;
        for (int i = 0; i < n; ++i) {
            if (jstring s = current ? find(tags[i]) : nullptr) {
                env->SetObjectArrayElement(array, i * stride, s);
            } else {
                missing += tags[i] > 0;
            }
        }
        if (missing == 0) return true;
        // Rare: every name is stored again, kept or made now.
        std::lock_guard<std::mutex> lock(mutex_);
        renew(env);
        for (int i = 0; i < n; ++i) {
            if (tags[i] <= 0) continue;
            jstring s = add(env, tags[i]);
            if (env->ExceptionCheck()) return false;
            env->SetObjectArrayElement(array, i * stride, s);
            if (s && find(tags[i]) != s) env->DeleteLocalRef(s);
        }
        return true;
    }

    // The name of a tag as a new local reference; null for tag 0 or an unknown id.
    jstring get(JNIEnv *env, int tag) {
        if (tag <= 0) return nullptr;
        if (generation_.load(std::memory_order_acquire) == yox_gettaggeneration()) {
            if (jstring s = find(tag)) return static_cast<jstring>(env->NewLocalRef(s));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        renew(env);
        jstring s = add(env, tag);
        return s && find(tag) == s ? static_cast<jstring>(env->NewLocalRef(s)) : s;
    }

    // Gives back every kept string (the chunks stay).
    void clear(JNIEnv *env) {
        std::lock_guard<std::mutex> lock(mutex_);
        clearLocked(env);
    }

    // Gives back every kept string and the chunks: the library is being unloaded.
    void destroy(JNIEnv *env) {
        std::lock_guard<std::mutex> lock(mutex_);
        clearLocked(env);
        for (auto &c : chunks_) delete[] c.exchange(nullptr);
    }

    // A number that changes whenever the strings kept so far may no longer be given out:
    // at each clearing, and at the first call after yox_end has voided the ids. Java keeps
    // the names it got from here under this number.
    unsigned version(JNIEnv *env) {
        if (generation_.load(std::memory_order_acquire) != yox_gettaggeneration()) {
            std::lock_guard<std::mutex> lock(mutex_);
            renew(env);
        }
        return version_.load(std::memory_order_acquire);
    }

    // Number of strings kept (for the tests).
    int size() {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (int tag = 1; tag <= MAX_TAGS; ++tag) n += find(tag) != nullptr;
        return n;
    }

private:
    using Slot = std::atomic<jstring>;

    jstring find(int tag) const noexcept {
        if (tag <= 0 || tag > MAX_TAGS) return nullptr;
        const Slot *chunk = chunks_[tag / CHUNK].load(std::memory_order_acquire);
        return chunk ? chunk[tag % CHUNK].load(std::memory_order_acquire) : nullptr;
    }

    // Under the mutex: drops what an earlier generation of the registry named.
    void renew(JNIEnv *env) noexcept {
        const unsigned now = yox_gettaggeneration();
        if (generation_.load(std::memory_order_relaxed) == now) return;
        clearLocked(env);
        generation_.store(now, std::memory_order_release);
    }

    // Under the mutex: the kept string of the tag, making and keeping it when it is new;
    // a local reference when it cannot be kept (an id beyond MAX_TAGS, or no room for a
    // global reference or a chunk). Null for an unknown id or when Java ran out of memory.
    jstring add(JNIEnv *env, int tag) {
        if (jstring s = find(tag)) return s;
        jstring local = extString(env, yox_gettagname(tag));
        if (!local || tag <= 0 || tag > MAX_TAGS) return local;
        Slot *chunk = chunks_[tag / CHUNK].load(std::memory_order_relaxed);
        if (!chunk) {
            chunk = new (std::nothrow) Slot[CHUNK]();
            if (!chunk) return local;
            chunks_[tag / CHUNK].store(chunk, std::memory_order_release);
        }
        auto global = static_cast<jstring>(env->NewGlobalRef(local));
        if (!global) {
            env->ExceptionClear();  // a name that is not kept is still a name
            return local;
        }
        env->DeleteLocalRef(local);
        chunk[tag % CHUNK].store(global, std::memory_order_release);
        return global;
    }

    void clearLocked(JNIEnv *env) noexcept {
        for (auto &c : chunks_) {
            Slot *chunk = c.load(std::memory_order_relaxed);
            if (!chunk) continue;
            for (int i = 0; i < CHUNK; ++i)
                if (jstring s = chunk[i].exchange(nullptr)) env->DeleteGlobalRef(s);
        }
        generation_.store(0, std::memory_order_release);
        version_.fetch_add(1, std::memory_order_acq_rel);
    }

    std::mutex mutex_;
    std::atomic<unsigned> generation_{0};  // of the registry whose names are kept; 0: none
    std::atomic<unsigned> version_{1};     // see version()
    std::atomic<Slot *> chunks_[CHUNKS] = {};
};

NameCache g_names;

// ---- all attributes in one call -----------------------------------------------------

// The object handles a call has taken so far: given back unless the result reaches Java.
class TakenHandles {
public:
    ~TakenHandles() {
        if (!committed_)
            for (yox_object o : taken_) yox_releaseobject(o);
    }
    // Takes o over; gives it back at once when there is no room to note it.
    void add(yox_object o) {
        try {
            taken_.push_back(o);
        } catch (...) {
            yox_releaseobject(o);
            throw;
        }
    }
    void commit() noexcept { committed_ = true; }

private:
    std::vector<yox_object> taken_;
    bool committed_ = false;
};

// Stores a local reference as element i of array and drops the local reference, unless
// the caller keeps few enough of them that the JVM's 16 local references per call hold
// them all.
void put(JNIEnv *env, jobjectArray array, jsize i, jobject value, bool drop = true) {
    env->SetObjectArrayElement(array, i, value);
    if (value && drop) env->DeleteLocalRef(value);
}

jlongArray longArray(JNIEnv *env, const std::vector<jlong> &values) {
    jlongArray a = env->NewLongArray(jsize(values.size()));
    if (a && !values.empty()) env->SetLongArrayRegion(a, 0, jsize(values.size()), values.data());
    return a;
}

// The values of one attribute in the layout documented at Native.yox_getattrs: a String
// (one value, a text), a long[] (only objects, or none), a String[] (several texts), or
// {String[], long[]} (texts and objects). A new local reference; null with an exception
// pending when Java ran out of memory.
jobject attrValues(JNIEnv *env, const Classes &cls, yox_object o, int tag, TakenHandles &taken) {
    const int count = std::max(0, yox_getattrvaluecountbyid(o, tag));
    if (count == 1) {
        if (const char *text = yox_getattrprimbyid(o, tag, 0)) return extString(env, text);
    }
    std::vector<jlong> handles;
    handles.reserve(std::size_t(count));
    jobjectArray texts = nullptr;
    int objects = 0;
    for (int k = 0; k < count; ++k) {
        if (const char *text = yox_getattrprimbyid(o, tag, k)) {
            if (!texts && !(texts = env->NewObjectArray(count, cls.string, nullptr)))
                return nullptr;
            jstring s = extString(env, text);
            if (!s) return nullptr;
            put(env, texts, k, s);
            handles.push_back(0);
        } else {
            yox_object v = yox_getattrobjbyid(o, tag, k);
            if (v) {
                taken.add(v);
                ++objects;
            }
            handles.push_back(toJava(v));
        }
    }
    if (!texts) return longArray(env, handles);
    if (objects == 0) return texts;
    jobjectArray both = env->NewObjectArray(2, cls.object, nullptr);
    if (!both) return nullptr;
    put(env, both, 0, texts);
    put(env, both, 1, longArray(env, handles));
    return both;
}

// Up to 32 tags on the stack, more on the heap.
class TagBuffer {
public:
    explicit TagBuffer(int n) : heap_(n > INLINE ? new int[std::size_t(n)] : nullptr) {}
    int *get() noexcept { return heap_ ? heap_.get() : inline_; }

private:
    static constexpr int INLINE = 32;
    int inline_[INLINE];
    std::unique_ptr<int[]> heap_;
};

jobjectArray getAttrs(JNIEnv *env, yox_object o) {
    const Classes *cls = classes(env);
    if (!cls) return nullptr;
    const int n = std::max(0, yox_getattrcount(o));
    if (n > std::numeric_limits<jsize>::max() / 2) {
        throwJava(env, "java/lang/OutOfMemoryError", "yox_java_ext: too many attributes");
        return nullptr;
    }
    jobjectArray result = env->NewObjectArray(2 * n, cls->object, nullptr);
    if (!result) return nullptr;
    TagBuffer tags(n);
    for (int i = 0; i < n; ++i) tags.get()[i] = yox_getattrtagid(o, i);
    if (!g_names.store(env, tags.get(), n, result, 2)) return nullptr;
    TakenHandles taken;
    // One local reference stays per attribute, three at most live while one is made.
    const bool dropLocals = n > 8;
    for (int i = 0; i < n; ++i) {
        jobject values = attrValues(env, *cls, o, tags.get()[i], taken);
        if (!values) return nullptr;  // Java ran out of memory
        put(env, result, 2 * i + 1, values, dropLocals);
    }
    if (env->ExceptionCheck()) return nullptr;
    taken.commit();
    return result;
}

jobjectArray getAttrNames(JNIEnv *env, yox_object o) {
    const Classes *cls = classes(env);
    if (!cls) return nullptr;
    const int n = std::max(0, yox_getattrcount(o));
    jobjectArray result = env->NewObjectArray(n, cls->string, nullptr);
    if (!result) return nullptr;
    TagBuffer tags(n);
    for (int i = 0; i < n; ++i) tags.get()[i] = yox_getattrtagid(o, i);
    return g_names.store(env, tags.get(), n, result, 1) ? result : nullptr;
}

// ---- all attributes in one call, into a byte array ----------------------------------

// The layout of yox_getattrsinto's result, in the platform's byte order (documented at
// Native.yox_getattrsinto): a head of two ints (the name cache's version, the attribute
// count), then per attribute its tag id and value count (ints) and per value a kind byte
// followed by its data.
enum ValueKind : unsigned char {
    KIND_OBJECT = 0,  // a long: the object handle with a reference of the caller's, or 0
    KIND_TEXT = 1,    // an int n and n bytes of well-formed UTF-8
    KIND_CALL = 2,    // a text to be fetched with yox_getattrprimbyid (long or malformed)
};

// Texts above this many bytes are not copied through the array, nor any text once the
// array holds the second many: the caller fetches them one by one, so that the array stays
// small whatever the texts.
constexpr std::size_t LONGEST_COPIED_TEXT = 16 * 1024;
constexpr std::size_t MOST_COPIED_BYTES = 4 * 1024 * 1024;

// Whether a text of n bytes reads the same through Java's UTF-8 decoder as through the
// binding's (javaString): only a well-formed one does.
bool plainUtf8(const char *text, std::size_t n) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (yox::utf::asciiRun(p, p + n) == p + n) return true;
    return yox::utf::measureUtf8(text, n).wellFormed;
}

// The three places the layout is written to, none of which allocates. An ordinary object
// fits the window on the stack (one pass, copied into the array at the end); a larger one
// is first counted (taking no reference) and then streamed into the array through the
// window, once the array is known to have room.
constexpr std::size_t WINDOW = 4096;

// The layout on the stack, as long as it fits; the handles it took, to give them back.
class Window {
public:
    static constexpr bool TAKES = true;
    std::size_t size() const noexcept { return size_; }
    const unsigned char *data() const noexcept { return buf_; }
    bool put(const void *p, std::size_t n) noexcept {
        if (WINDOW - size_ < n) return false;
        std::memcpy(buf_ + size_, p, n);
        size_ += n;
        return true;
    }
    // Every handle is noted before it is written: one takes at least 9 bytes.
    void took(yox_object o) noexcept { taken_[count_++] = o; }
    void releaseAll() noexcept {
        for (std::size_t i = 0; i < count_; ++i) yox_releaseobject(taken_[i]);
        count_ = 0;
    }

private:
    unsigned char buf_[WINDOW];
    std::size_t size_ = 0;
    yox_object taken_[WINDOW / 9 + 1];
    std::size_t count_ = 0;
};

// Only the size.
class Counter {
public:
    static constexpr bool TAKES = false;
    std::size_t size() const noexcept { return size_; }
    bool put(const void *, std::size_t n) noexcept {
        size_ += n;
        return true;
    }
    void took(yox_object) noexcept {}

private:
    std::size_t size_ = 0;
};

// Into an array that has room for all (the Counter said so), a window at a time.
class Streamer {
public:
    static constexpr bool TAKES = true;
    Streamer(JNIEnv *env, jbyteArray array, std::size_t length) noexcept
        : env_(env), array_(array), length_(length) {}
    std::size_t size() const noexcept { return flushed_ + fill_; }
    bool put(const void *p, std::size_t n) noexcept {
        const auto *bytes = static_cast<const unsigned char *>(p);
        while (n > 0) {
            if (fill_ == WINDOW) flush();
            const std::size_t part = std::min(n, WINDOW - fill_);
            std::memcpy(buf_ + fill_, bytes, part);
            fill_ += part, bytes += part, n -= part;
        }
        return true;
    }
    void took(yox_object) noexcept {}
    // Copies what the window holds; never beyond the array's length.
    void flush() noexcept {
        const std::size_t part = std::min(fill_, length_ - std::min(length_, flushed_));
        if (part > 0)
            env_->SetByteArrayRegion(array_, jsize(flushed_), jsize(part),
                                     reinterpret_cast<const jbyte *>(buf_));
        flushed_ += fill_;
        fill_ = 0;
    }

private:
    JNIEnv *env_;
    jbyteArray array_;
    std::size_t length_;
    std::size_t flushed_ = 0;
    std::size_t fill_ = 0;
    unsigned char buf_[WINDOW];
};

template <class Out, class T>
bool putValue(Out &out, T v) noexcept {
    return out.put(&v, sizeof v);
}

// One value: false when the output is full (a Window).
template <class Out>
bool writeValue(Out &out, yox_object o, int tag, int k) noexcept {
    if (const char *text = yox_getattrprimbyid(o, tag, k)) {
        const std::size_t n = std::strlen(text);
        if (n <= LONGEST_COPIED_TEXT && out.size() + n <= MOST_COPIED_BYTES && plainUtf8(text, n)) {
            return putValue(out, KIND_TEXT) && putValue(out, std::int32_t(n)) && out.put(text, n);
        }
        return putValue(out, KIND_CALL);
    }
    yox_object v = Out::TAKES ? yox_getattrobjbyid(o, tag, k) : nullptr;
    if (v) out.took(v);
    return putValue(out, KIND_OBJECT) && putValue(out, std::int64_t(toJava(v)));
}

// The whole layout: false when the output is full (a Window).
template <class Out>
bool writeAttrs(Out &out, yox_object o, unsigned version) noexcept {
    const int n = std::max(0, yox_getattrcount(o));
    if (!putValue(out, std::int32_t(version)) || !putValue(out, std::int32_t(n))) return false;
    for (int i = 0; i < n; ++i) {
        const int tag = yox_getattrtagid(o, i);
        const int count = std::max(0, yox_getattrvaluecountbyid(o, tag));
        if (!putValue(out, std::int32_t(tag)) || !putValue(out, std::int32_t(count))) return false;
        for (int k = 0; k < count; ++k)
            if (!writeValue(out, o, tag, k)) return false;
    }
    return true;
}

// Writes all attributes of o into array when it has room, and returns the size; the
// handles in it are the caller's. Without room no handle is handed out and the size
// needed is returned negated.
jint getAttrsInto(JNIEnv *env, yox_object o, jbyteArray array) {
    const unsigned version = g_names.version(env);
    const std::size_t length = array ? std::size_t(env->GetArrayLength(array)) : 0;
    Window w;
    if (writeAttrs(w, o, version)) {
        if (w.size() > length) {
            w.releaseAll();
            return -jint(w.size());
        }
        env->SetByteArrayRegion(array, 0, jsize(w.size()),
                                reinterpret_cast<const jbyte *>(w.data()));
        return jint(w.size());
    }
    w.releaseAll();
    Counter c;
    writeAttrs(c, o, version);
    if (c.size() > std::size_t(std::numeric_limits<jint>::max())) {
        throwJava(env, "java/lang/OutOfMemoryError", "yox_java_ext: too many attributes");
        return 0;
    }
    if (c.size() > length) return -jint(c.size());
    // The object stays as it was counted (one thread at a time uses it): the same size.
    Streamer s(env, array, length);
    writeAttrs(s, o, version);
    s.flush();
    return jint(c.size());
}

// The object's tag id, with the name cache's version in the upper half.
jlong objectTagKey(JNIEnv *env, yox_object o) {
    const unsigned version = g_names.version(env);
    return jlong((std::uint64_t(version) << 32) | std::uint32_t(yox_getobjecttagid(o)));
}

}  // namespace

// ---- the JNI entry points ----------------------------------------------------------

#define YOX_EXT(ret, name) extern "C" JNIEXPORT ret JNICALL Java_ch_yox_Native_##name
#define O(x) fromJava<yox_object>(x)

YOX_EXT(jint, yox_1getreadresult)(JNIEnv *env, jclass, jlong file) {
    return guarded(env, [&] { return jint(yox_getreadresult(fromJava<yox_file>(file))); });
}

YOX_EXT(void, yox_1clearerrors)(JNIEnv *env, jclass) {
    guarded(env, [&] { yox_clearerrors(); });
}

// Tag ids

YOX_EXT(jint, yox_1gettaggeneration)(JNIEnv *env, jclass) {
    return guarded(env, [&] { return jint(yox_gettaggeneration()); });
}

YOX_EXT(jstring, yox_1gettagname)(JNIEnv *env, jclass, jint tag) {
    return guarded(env, [&] { return extString(env, yox_gettagname(tag)); });
}

YOX_EXT(jint, yox_1getobjecttagid)(JNIEnv *env, jclass, jlong object) {
    return guarded(env, [&] { return jint(yox_getobjecttagid(O(object))); });
}

YOX_EXT(jint, yox_1getattrtagid)(JNIEnv *env, jclass, jlong object, jint index) {
    return guarded(env, [&] { return jint(yox_getattrtagid(O(object), index)); });
}

YOX_EXT(jint, yox_1getattrvaluecountbyid)(JNIEnv *env, jclass, jlong object, jint tag) {
    return guarded(env, [&] { return jint(yox_getattrvaluecountbyid(O(object), tag)); });
}

YOX_EXT(jstring, yox_1getattrprimbyid)(JNIEnv *env, jclass, jlong object, jint tag, jint index) {
    return guarded(env, [&] { return extString(env, yox_getattrprimbyid(O(object), tag, index)); });
}

YOX_EXT(jlong, yox_1getattrobjbyid)(JNIEnv *env, jclass, jlong object, jint tag, jint index) {
    return guarded(env, [&] {
        return owned(env, yox_getattrobjbyid(O(object), tag, index), yox_releaseobject);
    });
}

// The idiomatic layer's natives

YOX_EXT(jstring, yox_1gettagstring)(JNIEnv *env, jclass, jint tag) {
    return guarded(env, [&] { return g_names.get(env, tag); });
}

YOX_EXT(jstring, yox_1getobjecttagstring)(JNIEnv *env, jclass, jlong object) {
    return guarded(env, [&] { return g_names.get(env, yox_getobjecttagid(O(object))); });
}

YOX_EXT(jobjectArray, yox_1getattrnames)(JNIEnv *env, jclass, jlong object) {
    return guarded(env, [&] { return getAttrNames(env, O(object)); });
}

YOX_EXT(jobjectArray, yox_1getattrs)(JNIEnv *env, jclass, jlong object) {
    return guarded(env, [&] { return getAttrs(env, O(object)); });
}

YOX_EXT(jint, yox_1getattrsinto)(JNIEnv *env, jclass, jlong object, jbyteArray buffer) {
    return guarded(env, [&] { return getAttrsInto(env, O(object), buffer); });
}

YOX_EXT(jlong, yox_1getobjecttagkey)(JNIEnv *env, jclass, jlong object) {
    return guarded(env, [&] { return objectTagKey(env, O(object)); });
}

YOX_EXT(void, yox_1clearnamecache)(JNIEnv *env, jclass) {
    guarded(env, [&] { g_names.clear(env); });
}

YOX_EXT(jint, yox_1namecachesize)(JNIEnv *env, jclass) {
    return guarded(env, [&] { return jint(g_names.size()); });
}

// The kept names go back when the class loader that loaded the library is collected.
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM *vm, void *) {
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) != JNI_OK || !env) return;
    g_names.destroy(env);
}
