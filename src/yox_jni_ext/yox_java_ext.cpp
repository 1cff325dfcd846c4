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

// The layout of yox_getattrsinto's result (documented at Native.yox_getattrsinto): the name
// cache's version as an int, then what the C function of that name writes. Texts above
// LONGEST_COPIED_TEXT bytes are not copied through the array, nor any text once the array
// holds MOST_COPIED_BYTES of them: the caller fetches them one by one, so that the array
// stays small whatever the texts.
constexpr std::size_t LONGEST_COPIED_TEXT = 16 * 1024;
constexpr std::size_t MOST_COPIED_BYTES = 4 * 1024 * 1024;
constexpr std::size_t HEAD = 4;

// Writes all attributes of o into array when it has room, and returns the size; the
// handles in it are the caller's. Without room no handle is handed out and the size
// needed is returned negated. The C function writes straight into the array: it calls
// nothing of Java's and takes no lock, so the array is held as a critical region.
jint getAttrsInto(JNIEnv *env, yox_object o, jbyteArray array) {
    const unsigned version = g_names.version(env);
    const std::size_t length = array ? std::size_t(env->GetArrayLength(array)) : 0;
    long written = -1;
    if (length >= HEAD + 4) {
        void *p = env->GetPrimitiveArrayCritical(array, nullptr);
        if (!p) return 0;  // OutOfMemoryError pending
        auto *bytes = static_cast<unsigned char *>(p);
        std::memcpy(bytes, &version, HEAD);
        if (o) {
            written = yox_getattrsinto(o, bytes + HEAD, length - HEAD, LONGEST_COPIED_TEXT,
                                       MOST_COPIED_BYTES, 0);
        } else {
            const std::int32_t none = 0;
            std::memcpy(bytes + HEAD, &none, 4);
            written = 4;
        }
        env->ReleasePrimitiveArrayCritical(array, p, 0);
    } else {
        written = o ? yox_getattrsinto(o, nullptr, 0, LONGEST_COPIED_TEXT, MOST_COPIED_BYTES, 0) : -4;
    }
    const long needed = written < 0 ? -written : written;
    if (written == std::numeric_limits<long>::min() ||
        needed > long(std::numeric_limits<jint>::max()) - long(HEAD)) {
        throwJava(env, "java/lang/OutOfMemoryError", "yox_java_ext: too many attributes");
        return 0;
    }
    return written < 0 ? -jint(needed + long(HEAD)) : jint(needed + long(HEAD));
}

// The object's tag id, with the name cache's version in the upper half.
jlong objectTagKey(JNIEnv *env, yox_object o) {
    const unsigned version = g_names.version(env);
    return jlong((std::uint64_t(version) << 32) | std::uint32_t(yox_getobjecttagid(o)));
}

}  // namespace

unsigned yoxNameVersion(JNIEnv *env) { return g_names.version(env); }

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
    guarded(env, [&] {
        g_names.clear(env);
        noteChange();
    });
}

YOX_EXT(jint, yox_1namecachesize)(JNIEnv *env, jclass) {
    return guarded(env, [&] { return jint(g_names.size()); });
}

// The count of changes (jni_support.h), also given to ch.yox.Native (its field changes).
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *) {
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) != JNI_OK || !env)
        return JNI_VERSION_1_8;
    if (jobject buffer = findChangeCount(env)) {
        jclass cls = env->FindClass("ch/yox/Native");
        jfieldID field = cls ? env->GetStaticFieldID(cls, "changes", "Ljava/nio/ByteBuffer;") : nullptr;
        if (field) env->SetStaticObjectField(cls, field, buffer);
        if (env->ExceptionCheck()) env->ExceptionClear();
        if (cls) env->DeleteLocalRef(cls);
        env->DeleteLocalRef(buffer);
    }
    return JNI_VERSION_1_8;
}

// The kept names go back when the class loader that loaded the library is collected.
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM *vm, void *) {
    changeCount().store(nullptr, std::memory_order_release);
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) != JNI_OK || !env) return;
    g_names.destroy(env);
}
