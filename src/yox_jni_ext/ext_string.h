// The text results of this library's natives as Java Strings.
#pragma once

#include "jni_text.h"

#include <jni.h>

namespace yox_jni {

// A C text result as a Java String; NULL gives null.
inline jstring extString(JNIEnv *env, const char *text) {
    return javaString(env, text, "yox_java_ext: text too long for a Java String");
}

}  // namespace yox_jni
