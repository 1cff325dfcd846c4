// What both JNI libraries of the binding share: handles in a jlong, and the boundary that
// turns a C++ exception into a Java exception.
#pragma once

#include <jni.h>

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

}  // namespace yox_jni
