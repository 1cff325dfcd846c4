// JNI wrappers for the header, basket and save-as functions of ch.yox.Native (the version
// and model list of a file, a basket's kind, topics and states, yox_saveas, the header of
// a stream and a writer opened with a file's header), by the rules of yox_java_ext.cpp:
// handles travel as the pointer value in a long (0 is NULL), the C function of the same
// name is called, texts cross as real UTF-8 through the library's codec (utf.h), no C++
// exception leaves a wrapper.

#include "yox.h"

#include "jni_support.h"
#include "ext_string.h"
#include "jni_text.h"

#include <jni.h>

#include <vector>

using namespace yox_jni;

namespace {

// Files and baskets both arrive as jlong, so the compiler cannot tell them apart: the wrappers
// with a parameter f use F, those with b use B, and a mix-up would only show at run time.
yox_file F(jlong h) { return fromJava<yox_file>(h); }
yox_basket B(jlong h) { return fromJava<yox_basket>(h); }

}  // namespace

// The name has to be given in JNI spelling, with _1 for an underscore of the Java method:
// yox_1saveas becomes Java_ch_yox_Native_yox_1saveas, the symbol the JVM looks up for yox_saveas.
#define YOX_TRANSFER(ret, name) extern "C" JNIEXPORT ret JNICALL Java_ch_yox_Native_##name

YOX_TRANSFER(jint, yox_1saveas)(JNIEnv *env, jclass, jlong f, jstring path) {
    return guarded(env, [&] {
        Utf8Arg p(env, path);
        // The C function's result goes back as a plain int, so a failure it reports this way
        // reaches Java as a return value and not as an exception.
        return jint(yox_saveas(F(f), p.get()));
    });
}

YOX_TRANSFER(jint, yox_1setheadversion)(JNIEnv *env, jclass, jlong f, jstring version) {
    return guarded(env, [&] {
        Utf8Arg v(env, version);
        return jint(yox_setheadversion(F(f), v.get()));
    });
}

YOX_TRANSFER(jint, yox_1validate)(JNIEnv *env, jclass, jlong f) {
    return guarded(env, [&] { return jint(yox_validate(F(f))); });
}

// The files of the array, the first `count` of them (fewer when the array is shorter).
YOX_TRANSFER(jint, yox_1validatefiles)(JNIEnv *env, jclass, jlongArray files, jint count) {
    return guarded(env, [&]() -> jint {
        // A null array is passed on as a NULL list with count unchanged, which leaves the answer
        // to the C function. The test has to come first, because GetArrayLength must not be called
        // with null.
        if (!files) return jint(yox_validatefiles(nullptr, count));
        const jsize n = env->GetArrayLength(files);
        std::vector<jlong> values(static_cast<std::size_t>(n));
        // This copies the handles out in one step, so there are no array elements to release
        // afterwards, even if building the list below throws.
        if (n > 0) env->GetLongArrayRegion(files, 0, n, values.data());
        std::vector<yox_file> list;
        // A 0 in the array is not skipped: it becomes a NULL entry and keeps its place, so
        // positions in list match those in the Java array.
        for (jlong v : values) list.push_back(F(v));
        // The smaller number wins, which keeps the C function from being told of more entries than
        // list holds: with 3 handles a count of 5 gives 3, and a count of 2 gives 2. A negative
        // count is below n and is passed on as it is.
        const int used = count < n ? count : n;
        return jint(yox_validatefiles(list.data(), used));
    });
}

YOX_TRANSFER(jstring, yox_1getheadformat)(JNIEnv *env, jclass, jlong f) {
    return guarded(env, [&] { return extString(env, yox_getheadformat(F(f))); });
}

YOX_TRANSFER(jstring, yox_1getheadalias)(JNIEnv *env, jclass, jlong f) {
    return guarded(env, [&] { return extString(env, yox_getheadalias(F(f))); });
}

YOX_TRANSFER(void, yox_1setheadalias)(JNIEnv *env, jclass, jlong f, jstring content) {
    guarded(env, [&] {
        Utf8Arg c(env, content);
        yox_setheadalias(F(f), c.get());
    });
}

YOX_TRANSFER(jstring, yox_1getheadoidspaces)(JNIEnv *env, jclass, jlong f) {
    return guarded(env, [&] { return extString(env, yox_getheadoidspaces(F(f))); });
}

YOX_TRANSFER(void, yox_1setheadoidspaces)(JNIEnv *env, jclass, jlong f, jstring content) {
    guarded(env, [&] {
        Utf8Arg c(env, content);
        yox_setheadoidspaces(F(f), c.get());
    });
}

YOX_TRANSFER(jint, yox_1getheadmodelcount)(JNIEnv *env, jclass, jlong f) {
    return guarded(env, [&] { return jint(yox_getheadmodelcount(F(f))); });
}

// The index goes to the C function as given, with no range check here; the same holds for the
// version and uri wrappers below.
YOX_TRANSFER(jstring, yox_1getheadmodelname)(JNIEnv *env, jclass, jlong f, jint i) {
    return guarded(env, [&] { return extString(env, yox_getheadmodelname(F(f), i)); });
}

YOX_TRANSFER(jstring, yox_1getheadmodelversion)(JNIEnv *env, jclass, jlong f, jint i) {
    return guarded(env, [&] { return extString(env, yox_getheadmodelversion(F(f), i)); });
}

YOX_TRANSFER(jstring, yox_1getheadmodeluri)(JNIEnv *env, jclass, jlong f, jint i) {
    return guarded(env, [&] { return extString(env, yox_getheadmodeluri(F(f), i)); });
}

YOX_TRANSFER(void, yox_1addheadmodel)
(JNIEnv *env, jclass, jlong f, jstring name, jstring version, jstring uri) {
    guarded(env, [&] {
        // The three texts have the same type, so two of them swapped would still compile. Their
        // order has to agree in the Java declaration, in this parameter list and in the C call.
        Utf8Arg n(env, name), v(env, version), u(env, uri);
        yox_addheadmodel(F(f), n.get(), v.get(), u.get());
    });
}

YOX_TRANSFER(void, yox_1clearheadmodels)(JNIEnv *env, jclass, jlong f) {
    guarded(env, [&] { yox_clearheadmodels(F(f)); });
}

YOX_TRANSFER(jint, yox_1getbasketkind)(JNIEnv *env, jclass, jlong b) {
    return guarded(env, [&] { return jint(yox_getbasketkind(B(b))); });
}

YOX_TRANSFER(jint, yox_1setbasketkind)(JNIEnv *env, jclass, jlong b, jint kind) {
    return guarded(env, [&] { return jint(yox_setbasketkind(B(b), kind)); });
}

YOX_TRANSFER(jstring, yox_1getbaskettopics)(JNIEnv *env, jclass, jlong b) {
    return guarded(env, [&] { return extString(env, yox_getbaskettopics(B(b))); });
}

YOX_TRANSFER(void, yox_1setbaskettopics)(JNIEnv *env, jclass, jlong b, jstring topics) {
    guarded(env, [&] {
        Utf8Arg t(env, topics);
        yox_setbaskettopics(B(b), t.get());
    });
}

YOX_TRANSFER(jstring, yox_1getbasketstartstate)(JNIEnv *env, jclass, jlong b) {
    return guarded(env, [&] { return extString(env, yox_getbasketstartstate(B(b))); });
}

YOX_TRANSFER(void, yox_1setbasketstartstate)(JNIEnv *env, jclass, jlong b, jstring state) {
    guarded(env, [&] {
        Utf8Arg s(env, state);
        yox_setbasketstartstate(B(b), s.get());
    });
}

YOX_TRANSFER(jstring, yox_1getbasketendstate)(JNIEnv *env, jclass, jlong b) {
    return guarded(env, [&] { return extString(env, yox_getbasketendstate(B(b))); });
}

YOX_TRANSFER(void, yox_1setbasketendstate)(JNIEnv *env, jclass, jlong b, jstring state) {
    guarded(env, [&] {
        Utf8Arg s(env, state);
        yox_setbasketendstate(B(b), s.get());
    });
}

// The header is a handle of its own beside the stream's, and its release function is yox_close, as
// for a file, not yox_streamclose.
YOX_TRANSFER(jlong, yox_1streamhead)(JNIEnv *env, jclass, jlong s) {
    return guarded(env,
                   [&] { return owned(env, yox_streamhead(fromJava<yox_stream>(s)), yox_close); });
}

YOX_TRANSFER(jlong, yox_1writeropenhead)
(JNIEnv *env, jclass, jstring filename, jlong model, jlong header) {
    return guarded(env, [&] {
        Utf8Arg f(env, filename);
        // The model is a basket and the header a file, though Java passes both as long, so
        // swapping them in a Java call would go unnoticed by either compiler. As in
        // yox_writeropen, the new writer is paired with yox_writerabort.
        return owned(env, yox_writeropenhead(f.get(), B(model), F(header)), yox_writerabort);
    });
}
