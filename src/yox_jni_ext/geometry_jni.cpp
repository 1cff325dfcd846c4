// JNI wrappers for the geometry functions of ch.yox.Native (yox_getcoord, yox_getwkb,
// yox_getattrwkb, yox_newgeometry, yox_setattrobj, yox_setattrwkb), by the rules of
// yox_java_ext.cpp: handles travel as the pointer value in a long (0 is NULL), the C
// function of the same name is called, no C++ exception leaves a wrapper. Numbers and
// WKB cross as Java arrays; an absent result (the library reported why) is null.

#include "yox.h"

#include "jni_support.h"
#include "jni_text.h"

#include <jni.h>

#include <climits>
#include <vector>

using namespace yox_jni;

namespace {

yox_object O(jlong h) { return fromJava<yox_object>(h); }

// The bytes of a Java array (empty for null).
std::vector<unsigned char> bytesOf(JNIEnv *env, jbyteArray a) {
    std::vector<unsigned char> b;
    if (!a) return b;
    const jsize n = env->GetArrayLength(a);
    b.resize(static_cast<std::size_t>(n));
    if (n > 0) env->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte *>(b.data()));
    return b;
}

// A Java array of the bytes; null for none, or when a Java exception is pending (an error
// handler threw during the call).
jbyteArray byteArray(JNIEnv *env, const std::vector<unsigned char> &b) {
    if (b.empty() || env->ExceptionCheck() || b.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    jbyteArray a = env->NewByteArray(jsize(b.size()));
    if (a)
        env->SetByteArrayRegion(a, 0, jsize(b.size()), reinterpret_cast<const jbyte *>(b.data()));
    return a;
}

// The WKB get(buf, capacity) gives: its size first, then the bytes.
template <class Get>
jbyteArray wkbArray(JNIEnv *env, Get &&get) {
    const size_t n = get(nullptr, 0);
    if (n == 0 || env->ExceptionCheck()) return nullptr;
    std::vector<unsigned char> b(n);
    if (get(b.data(), b.size()) != n) return nullptr;
    return byteArray(env, b);
}

}  // namespace

#define YOX_GEOMETRY(ret, name) extern "C" JNIEXPORT ret JNICALL Java_ch_yox_Native_##name

YOX_GEOMETRY(jdoubleArray, yox_1getcoord)(JNIEnv *env, jclass, jlong o) {
    return guarded(env, [&]() -> jdoubleArray {
        double xyz[3];
        const int n = yox_getcoord(O(o), xyz);
        if (n == 0 || env->ExceptionCheck()) return nullptr;
        jdoubleArray a = env->NewDoubleArray(n);
        if (a) env->SetDoubleArrayRegion(a, 0, n, xyz);
        return a;
    });
}

YOX_GEOMETRY(jbyteArray, yox_1getwkb)(JNIEnv *env, jclass, jlong o, jint flags, jdouble tol) {
    return guarded(env, [&] {
        return wkbArray(env, [&](unsigned char *buf, size_t cap) {
            return yox_getwkb(O(o), flags, tol, buf, cap);
        });
    });
}

YOX_GEOMETRY(jbyteArray, yox_1getattrwkb)
(JNIEnv *env, jclass, jlong o, jstring attr, jint flags, jdouble tol) {
    return guarded(env, [&]() -> jbyteArray {
        Utf8Arg a(env, attr);
        if (env->ExceptionCheck()) return nullptr;
        return wkbArray(env, [&](unsigned char *buf, size_t cap) {
            return yox_getattrwkb(O(o), a.get(), flags, tol, buf, cap);
        });
    });
}

YOX_GEOMETRY(jlong, yox_1newgeometry)(JNIEnv *env, jclass, jbyteArray wkb, jint decimals) {
    return guarded(env, [&]() -> jlong {
        if (!wkb) return 0;
        const std::vector<unsigned char> b = bytesOf(env, wkb);
        if (env->ExceptionCheck()) return 0;
        const unsigned char none = 0;
        return owned(env, yox_newgeometry(b.empty() ? &none : b.data(), b.size(), decimals),
                     yox_releaseobject);
    });
}

YOX_GEOMETRY(jint, yox_1setattrobj)(JNIEnv *env, jclass, jlong o, jstring attr, jlong value) {
    return guarded(env, [&]() -> jint {
        Utf8Arg a(env, attr);
        if (env->ExceptionCheck()) return YOX_ERR_VALUE;
        const jint rc = jint(yox_setattrobj(O(o), a.get(), O(value)));
        noteChange();  // what Java kept of the object is out of date
        return rc;
    });
}

YOX_GEOMETRY(jint, yox_1setattrwkb)
(JNIEnv *env, jclass, jlong o, jstring attr, jbyteArray wkb, jint decimals) {
    return guarded(env, [&]() -> jint {
        Utf8Arg a(env, attr);
        if (env->ExceptionCheck()) return YOX_ERR_VALUE;
        jint rc;
        if (!wkb) {
            rc = jint(yox_setattrwkb(O(o), a.get(), nullptr, 0, decimals));
        } else {
            const std::vector<unsigned char> b = bytesOf(env, wkb);
            if (env->ExceptionCheck()) return YOX_ERR_VALUE;
            const unsigned char none = 0;
            rc = jint(
                yox_setattrwkb(O(o), a.get(), b.empty() ? &none : b.data(), b.size(), decimals));
        }
        noteChange();  // what Java kept of the object is out of date
        return rc;
    });
}
