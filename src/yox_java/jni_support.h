// What both JNI libraries of the binding share: handles in a jlong, and the boundary that
// turns a C++ exception into a Java exception.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

namespace yox_jni {

template <class T>
T fromJava(jlong h) noexcept {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(h)));
}

template <class T>
jlong toJava(T p) noexcept {
    return static_cast<jlong>(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
}

inline void throwJava(JNIEnv *env, const char *cls, const char *message) noexcept {
    if (!env || env->ExceptionCheck()) return;
    jclass c = env->FindClass(cls);
    if (c) env->ThrowNew(c, message);
}

// Runs body; a C++ exception becomes a Java exception and the absent result.
template <class F>
auto guarded(JNIEnv *env, F &&body) noexcept -> decltype(body()) {
    using R = decltype(body());
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc &) {
        throwJava(env, "java/lang/OutOfMemoryError", "yox_java: out of memory");
    } catch (const std::exception &e) {
        throwJava(env, "java/lang/RuntimeException", e.what());
    } catch (...) {
        throwJava(env, "java/lang/RuntimeException", "yox_java: unexpected native exception");
    }
    if constexpr (!std::is_void_v<R>) return R{};
}

// A new reference that the library handed out while a Java exception is pending (an error
// handler threw inside the call) never reaches Java, which sees only the exception: it is
// given back here and 0 is returned.
template <class T, class Release>
jlong owned(JNIEnv *env, T record, Release release) noexcept {
    if (record && env->ExceptionCheck()) {
        release(record);
        return 0;
    }
    return toJava(record);
}

// ---- the count of changes ----------------------------------------------------------
// The Java side keeps what it read of an object (its class, identifiers and values, with
// those of the values below it: ch.yox.Tree) as long as a count of changes stays as it was
// when read. Every native method that changes an object's class, identifiers or values,
// or voids tag ids or kept names, steps the count after the change: noteChange(). Both
// libraries step one count, an 8-byte direct buffer that ch.yox.swig.yox_javaJNI makes
// (its field CHANGES), which each library finds when it is loaded (findChangeCount in
// JNI_OnLoad). Without it nothing is kept: the Java side then reads every time.

inline std::atomic<std::uint64_t *> &changeCount() noexcept {
    static std::atomic<std::uint64_t *> count{nullptr};
    return count;
}

inline void noteChange() noexcept {
    if (std::uint64_t *p = changeCount().load(std::memory_order_acquire))
        __atomic_fetch_add(p, 1, __ATOMIC_SEQ_CST);
}

// The buffer of the count as a new local reference, or nullptr (no exception left pending).
inline jobject findChangeCount(JNIEnv *env) noexcept {
    jclass cls = env->FindClass("ch/yox/swig/yox_javaJNI");
    jfieldID field = cls ? env->GetStaticFieldID(cls, "CHANGES", "Ljava/nio/ByteBuffer;") : nullptr;
    jobject buffer = field ? env->GetStaticObjectField(cls, field) : nullptr;
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (cls) env->DeleteLocalRef(cls);
    void *p = buffer ? env->GetDirectBufferAddress(buffer) : nullptr;
    if (!p || env->GetDirectBufferCapacity(buffer) < jlong(sizeof(std::uint64_t)) ||
        reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint64_t) != 0) {
        if (buffer) env->DeleteLocalRef(buffer);
        return nullptr;
    }
    changeCount().store(static_cast<std::uint64_t *>(p), std::memory_order_release);
    return buffer;
}

}  // namespace yox_jni
