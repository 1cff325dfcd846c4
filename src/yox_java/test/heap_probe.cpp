// For the binding's tests: the bytes the C heap holds in use (all arenas), which shows
// whether native records were given back.
#include <jni.h>

#include <malloc.h>

extern "C" JNIEXPORT jlong JNICALL Java_ch_yox_HeapProbe_inUse(JNIEnv *, jclass) {
    struct mallinfo2 m = mallinfo2();
    return static_cast<jlong>(m.uordblks + m.hblkhd);
}
