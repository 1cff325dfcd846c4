// JNI wrappers for ch.yox.Native: the interface functions that came after the fixed set
// of ch.yox.swig.yox_javaJNI. The same rules as there: handles travel as the pointer value
// in a long (0 is NULL), the C function of the same name is called, no C++ exception
// leaves a wrapper. Both libraries use the one library libyox, so they share its state.

#include "yox.h"

#include "jni_support.h"

#include <jni.h>

using namespace yox_jni;

#define YOX_EXT(ret, name) extern "C" JNIEXPORT ret JNICALL Java_ch_yox_Native_##name

YOX_EXT(jint, yox_1getreadresult)(JNIEnv *env, jclass, jlong file) {
    return guarded(env, [&] { return jint(yox_getreadresult(fromJava<yox_file>(file))); });
}

YOX_EXT(void, yox_1clearerrors)(JNIEnv *env, jclass) {
    guarded(env, [&] { yox_clearerrors(); });
}
