// JNI wrappers for the streaming functions of ch.yox.Native (the reading stream and the
// writer), by the rules of yox_java_ext.cpp: handles travel as the pointer value in a long
// (0 is NULL), the C function of the same name is called, texts cross as real UTF-8
// through the library's codec (utf.h), no C++ exception leaves a wrapper.

#include "yox.h"

#include "jni_support.h"
#include "ext_string.h"
#include "jni_text.h"
#include "utf.h"

#include <jni.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

using namespace yox_jni;

namespace {

// A jlong carries no type, so S and W are where a handle gets one. A writer's handle given to S
// would compile just as well, so each wrapper must pick the helper that fits its C function.
yox_stream S(jlong h) { return fromJava<yox_stream>(h); }
yox_writer W(jlong h) { return fromJava<yox_writer>(h); }

}  // namespace

// JNI spells an underscore of a Java method name as _1, so yox_1streamopen binds to the native
// method yox_streamopen. Without extern "C" the C++ compiler would alter the symbol, and the Java
// call would end in an UnsatisfiedLinkError.
#define YOX_STREAM(ret, name) extern "C" JNIEXPORT ret JNICALL Java_ch_yox_Native_##name

YOX_STREAM(jlong, yox_1streamopen)(JNIEnv *env, jclass, jstring filename) {
    return guarded(env, [&] {
        Utf8Arg f(env, filename);
        // The converted text must outlive the C call that reads f.get(); its scope ensures this,
        // as f is destroyed only after the return value is made. The release function given to
        // owned must match the kind of handle, here a stream.
        return owned(env, yox_streamopen(f.get()), yox_streamclose);
    });
}

YOX_STREAM(jlong, yox_1streamnextbasket)(JNIEnv *env, jclass, jlong s) {
    return guarded(env, [&] { return owned(env, yox_streamnextbasket(S(s)), yox_releasebasket); });
}

YOX_STREAM(jlong, yox_1streamnext)(JNIEnv *env, jclass, jlong s) {
    return guarded(env, [&] { return owned(env, yox_streamnext(S(s)), yox_releaseobject); });
}

YOX_STREAM(jlong, yox_1streambasket)(JNIEnv *env, jclass, jlong s) {
    return guarded(env, [&] { return owned(env, yox_streambasket(S(s)), yox_releasebasket); });
}

YOX_STREAM(jstring, yox_1streamheadversion)(JNIEnv *env, jclass, jlong s) {
    return guarded(env, [&] { return extString(env, yox_streamheadversion(S(s))); });
}

YOX_STREAM(jstring, yox_1streamheadsender)(JNIEnv *env, jclass, jlong s) {
    return guarded(env, [&] { return extString(env, yox_streamheadsender(S(s))); });
}

YOX_STREAM(jstring, yox_1streamheadcomment)(JNIEnv *env, jclass, jlong s) {
    return guarded(env, [&] { return extString(env, yox_streamheadcomment(S(s))); });
}

YOX_STREAM(jint, yox_1streamreadresult)(JNIEnv *env, jclass, jlong s) {
    return guarded(env, [&] { return jint(yox_streamreadresult(S(s))); });
}

// The long on the Java side keeps its value after this call, so the caller has to forget the
// handle itself.
YOX_STREAM(void, yox_1streamclose)(JNIEnv *env, jclass, jlong s) {
    guarded(env, [&] { yox_streamclose(S(s)); });
}

YOX_STREAM(jlong, yox_1writeropen)
(JNIEnv *env, jclass, jstring filename, jlong model, jstring sender, jstring comment) {
    return guarded(env, [&] {
        // All three texts are converted before the writer is opened, so a conversion that throws
        // leaves no open writer behind.
        Utf8Arg f(env, filename), s(env, sender), c(env, comment);
        // The new writer is paired with yox_writerabort, not yox_writerclose, as the function that
        // gives it up.
        return owned(env, yox_writeropen(f.get(), fromJava<yox_basket>(model), s.get(), c.get()),
                     yox_writerabort);
    });
}

YOX_STREAM(jint, yox_1writerbasket)
(JNIEnv *env, jclass, jlong w, jstring topic, jstring bid, jint consistency) {
    return guarded(env, [&] {
        Utf8Arg t(env, topic), b(env, bid);
        return jint(yox_writerbasket(W(w), t.get(), b.get(), consistency));
    });
}

YOX_STREAM(jint, yox_1writerbasketof)(JNIEnv *env, jclass, jlong w, jlong basket) {
    return guarded(env,
                   [&] { return jint(yox_writerbasketof(W(w), fromJava<yox_basket>(basket))); });
}

YOX_STREAM(jint, yox_1writerobject)(JNIEnv *env, jclass, jlong w, jlong object) {
    return guarded(env, [&] { return jint(yox_writerobject(W(w), fromJava<yox_object>(object))); });
}

// Unlike yox_writerabort, this hands the C function's result back, so Java has to look at the
// returned int.
YOX_STREAM(jint, yox_1writerclose)(JNIEnv *env, jclass, jlong w) {
    return guarded(env, [&] { return jint(yox_writerclose(W(w))); });
}

YOX_STREAM(void, yox_1writerabort)(JNIEnv *env, jclass, jlong w) {
    guarded(env, [&] { yox_writerabort(W(w)); });
}
