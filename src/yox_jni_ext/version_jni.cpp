// JNI wrapper of yox_version for ch.yox.Native, by the rules of yox_java_ext.cpp.

#include "yox.h"

#include "ext_string.h"
#include "jni_support.h"

#include <jni.h>

using namespace yox_jni;

extern "C" JNIEXPORT jstring JNICALL Java_ch_yox_Native_yox_1version(JNIEnv *env, jclass) {
    return guarded(env, [&] { return extString(env, yox_version()); });
}
