// JNI wrappers of the yox interface for the Java classes ch.yox.swig.yox_javaJNI (one
// static native method per interface function) and ch.yox.Yox (the error bridge).
//
// Every wrapper follows one rule: a null Java String becomes a C NULL, handles travel as
// the pointer value in a long (0 is NULL), the C function of the same name is called, and
// its result is handed back (a NULL text becomes a Java null). Texts cross as real UTF-8:
// the conversion between Java's UTF-16 and UTF-8 is the library's own codec (utf.h), not
// JNI's modified UTF-8 functions. No C++ exception leaves a wrapper. A new reference that
// a function hands out while a Java exception is pending (an error handler threw inside
// the call) is given back at once, since Java sees only the exception.
//
// Nothing here is shared between calls but the error bridge, which is published
// atomically; each call uses the JNIEnv of its own thread.

#include "yox.h"

#include "jni_support.h"
#include "jni_text.h"
#include "utf.h"

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

using namespace yox_jni;

namespace {

using yox_jni::toJava;  // the handle form, beside the text form below

// ---- texts ------------------------------------------------------------------------

jstring toJava(JNIEnv *env, const char *text) {
    return javaString(env, text, "yox_java: text too long for a Java String");
}

// ---- the error bridge -------------------------------------------------------------

// The class with errcb and the method, published together. A published bridge is never
// freed: a listener on another thread may be using it. A new one is made only when
// errcb's class changes, which happens once in a program with one class loader.
struct Bridge {
    jclass cls;       // global reference
    jmethodID errcb;  // static void errcb(long)
};

std::atomic<JavaVM *> g_vm{nullptr};
std::atomic<const Bridge *> g_bridge{nullptr};
std::mutex g_setupMutex;  // one yox_setuperrcb at a time

// The listener runs on the thread that issued the error and uses that thread's JNIEnv;
// a thread the JVM does not know is attached for the call and detached again.
void bridgeListener(yox_object error) {
    JavaVM *vm = g_vm.load(std::memory_order_acquire);
    const Bridge *bridge = g_bridge.load(std::memory_order_acquire);
    if (!vm || !bridge) return;
    JNIEnv *env = nullptr;
    bool attached = false;
    jint rc = vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8);
    if (rc == JNI_EDETACHED) {
        if (vm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK || !env)
            return;
        attached = true;
    } else if (rc != JNI_OK || !env) {
        return;
    }
    // While an exception is pending no Java code may run: it reaches the caller when the
    // native method returns, and this error stays only in the error list.
    if (!env->ExceptionCheck()) {
        env->CallStaticVoidMethod(bridge->cls, bridge->errcb, toJava(error));
        if (attached && env->ExceptionCheck()) {
            // No Java caller on this thread could receive it.
            env->ExceptionDescribe();
            env->ExceptionClear();
        }
    }
    if (attached) vm->DetachCurrentThread();
}

// The bridge for cls: the published one when it is for the same class, else a new one
// (nullptr with NoSuchMethodError pending when cls has no errcb).
const Bridge *bridgeFor(JNIEnv *env, jclass cls) {
    const Bridge *current = g_bridge.load(std::memory_order_acquire);
    if (current && env->IsSameObject(current->cls, cls)) return current;
    jmethodID errcb = env->GetStaticMethodID(cls, "errcb", "(J)V");
    if (!errcb) return nullptr;
    auto global = static_cast<jclass>(env->NewGlobalRef(cls));
    if (!global) return nullptr;
    auto *made = new (std::nothrow) Bridge{global, errcb};
    if (!made) {
        env->DeleteGlobalRef(global);
        throwJava(env, "java/lang/OutOfMemoryError", "yox_java: out of memory");
        return nullptr;
    }
    g_bridge.store(made, std::memory_order_release);
    return made;
}

}  // namespace

// ---- the JNI entry points ----------------------------------------------------------

#define YOX_JNI(ret, name) extern "C" JNIEXPORT ret JNICALL Java_ch_yox_swig_yox_1javaJNI_##name
#define YOX_GUARD(...) return guarded(env, [&]() { __VA_ARGS__; })
#define YOX_GUARD_R(...) return guarded(env, [&]() { return __VA_ARGS__; })
// The same for a function that changes an object: the count of changes steps after it.
#define YOX_CHANGE(...) return guarded(env, [&]() { __VA_ARGS__; noteChange(); })
#define YOX_CHANGE_R(...)             \
    return guarded(env, [&]() {       \
        auto result = __VA_ARGS__;    \
        noteChange();                 \
        return result;                \
    })
// Functions that hand out a new reference return it through owned(): see jni_support.h.
#define S(x) Utf8Arg(env, x).get()
#define F(x) fromJava<yox_file>(x)
#define B(x) fromJava<yox_basket>(x)
#define O(x) fromJava<yox_object>(x)
#define I(x) fromJava<yox_iterator>(x)

// Library start and end, file-system services

YOX_JNI(void, yox_1init)(JNIEnv *env, jclass) { YOX_CHANGE(yox_init()); }

YOX_JNI(void, yox_1end)(JNIEnv *env, jclass) { YOX_CHANGE(yox_end()); }

YOX_JNI(void, yox_1settmpdir)(JNIEnv *env, jclass, jstring dir) {
    YOX_GUARD(yox_settmpdir(S(dir)));
}

YOX_JNI(jstring, yox_1gettmpnam)(JNIEnv *env, jclass) {
    return guarded(env, [&]() -> jstring {
        char *name = yox_gettmpnam();
        struct Free {
            char *p;
            ~Free() { std::free(p); }
        } hold{name};
        return toJava(env, name);
    });
}

YOX_JNI(jstring, yox_1searchenv)(JNIEnv *env, jclass, jstring name, jstring var) {
    YOX_GUARD_R(toJava(env, yox_searchenv(S(name), S(var))));
}

YOX_JNI(jint, yox_1fileexists)(JNIEnv *env, jclass, jstring path) {
    YOX_GUARD_R(jint(yox_fileexists(S(path))));
}

// Errors and listeners

YOX_JNI(void, yox_1stderrlistener)(JNIEnv *env, jclass, jlong error) {
    YOX_GUARD(yox_stderrlistener(O(error)));
}

YOX_JNI(jlong, yox_1seterrlistener)(JNIEnv *env, jclass, jlong listener) {
    YOX_GUARD_R(toJava(yox_seterrlistener(fromJava<yox_listener>(listener))));
}

YOX_JNI(void, yox_1issueparserr)
(JNIEnv *env, jclass, jstring message, jint kind, jint line, jint col) {
    YOX_GUARD(yox_issueparserr(S(message), kind, line, col));
}

YOX_JNI(void, yox_1issuesemerr)(JNIEnv *env, jclass, jstring message, jstring bid, jstring oid) {
    YOX_GUARD(yox_issuesemerr(S(message), S(bid), S(oid)));
}

YOX_JNI(void, yox_1issueerr)(JNIEnv *env, jclass, jstring message) {
    YOX_GUARD(yox_issueerr(S(message)));
}

YOX_JNI(void, yox_1issueanyerr)(JNIEnv *env, jclass, jlong error) {
    YOX_GUARD(yox_issueanyerr(O(error)));
}

// Model compilation

YOX_JNI(jlong, yox_1compileIli)(JNIEnv *env, jclass, jint argc, jlong argv) {
    YOX_GUARD_R(
        owned(env, yox_compileIli(argc, fromJava<const char *const *>(argv)), yox_releasebasket));
}

// Transfer files

YOX_JNI(jlong, yox_1open)(JNIEnv *env, jclass, jstring name, jint flags, jstring model) {
    YOX_GUARD_R(owned(env, yox_open(S(name), flags, S(model)), yox_close));
}

YOX_JNI(jint, yox_1save)(JNIEnv *env, jclass, jlong file) { YOX_GUARD_R(jint(yox_save(F(file)))); }

YOX_JNI(void, yox_1close)(JNIEnv *env, jclass, jlong file) { YOX_GUARD(yox_close(F(file))); }

YOX_JNI(jlong, yox_1getmodel)(JNIEnv *env, jclass, jlong file) {
    YOX_GUARD_R(owned(env, yox_getmodel(F(file)), yox_releasebasket));
}

YOX_JNI(void, yox_1setmodel)(JNIEnv *env, jclass, jlong file, jlong model) {
    YOX_GUARD(yox_setmodel(F(file), B(model)));
}

YOX_JNI(jlong, yox_1iteratorbasket)(JNIEnv *env, jclass, jlong file) {
    YOX_GUARD_R(owned(env, yox_iteratorbasket(F(file)), yox_releaseiterator));
}

YOX_JNI(jlong, yox_1nextbasket)(JNIEnv *env, jclass, jlong it) {
    YOX_GUARD_R(owned(env, yox_nextbasket(I(it)), yox_releasebasket));
}

YOX_JNI(jstring, yox_1getheadversion)(JNIEnv *env, jclass, jlong file) {
    YOX_GUARD_R(toJava(env, yox_getheadversion(F(file))));
}

YOX_JNI(jstring, yox_1getheadsender)(JNIEnv *env, jclass, jlong file) {
    YOX_GUARD_R(toJava(env, yox_getheadsender(F(file))));
}

YOX_JNI(void, yox_1setheadsender)(JNIEnv *env, jclass, jlong file, jstring sender) {
    YOX_GUARD(yox_setheadsender(F(file), S(sender)));
}

YOX_JNI(jstring, yox_1getheadcomment)(JNIEnv *env, jclass, jlong file) {
    YOX_GUARD_R(toJava(env, yox_getheadcomment(F(file))));
}

YOX_JNI(void, yox_1setheadcomment)(JNIEnv *env, jclass, jlong file, jstring comment) {
    YOX_GUARD(yox_setheadcomment(F(file), S(comment)));
}

YOX_JNI(jlong, yox_1getbasket)(JNIEnv *env, jclass, jlong file, jstring oid) {
    YOX_GUARD_R(owned(env, yox_getbasket(F(file), S(oid)), yox_releasebasket));
}

YOX_JNI(jlong, yox_1newbasket)(JNIEnv *env, jclass, jlong file) {
    YOX_GUARD_R(owned(env, yox_newbasket(F(file)), yox_releasebasket));
}

// Baskets

YOX_JNI(jint, yox_1releasebasket)(JNIEnv *env, jclass, jlong basket) {
    YOX_GUARD_R(jint(yox_releasebasket(B(basket))));
}

YOX_JNI(jstring, yox_1getbasketoid)(JNIEnv *env, jclass, jlong basket) {
    YOX_GUARD_R(toJava(env, yox_getbasketoid(B(basket))));
}

YOX_JNI(void, yox_1setbasketoid)(JNIEnv *env, jclass, jlong basket, jstring oid) {
    YOX_GUARD(yox_setbasketoid(B(basket), S(oid)));
}

YOX_JNI(jint, yox_1getbasketconsistency)(JNIEnv *env, jclass, jlong basket) {
    YOX_GUARD_R(jint(yox_getbasketconsistency(B(basket))));
}

YOX_JNI(void, yox_1setbasketconsistency)(JNIEnv *env, jclass, jlong basket, jint value) {
    YOX_GUARD(yox_setbasketconsistency(B(basket), value));
}

YOX_JNI(jstring, yox_1getbaskettag)(JNIEnv *env, jclass, jlong basket) {
    YOX_GUARD_R(toJava(env, yox_getbaskettag(B(basket))));
}

YOX_JNI(void, yox_1setbaskettag)(JNIEnv *env, jclass, jlong basket, jstring topic) {
    YOX_GUARD(yox_setbaskettag(B(basket), S(topic)));
}

YOX_JNI(jint, yox_1getbasketline)(JNIEnv *env, jclass, jlong basket) {
    YOX_GUARD_R(jint(yox_getbasketline(B(basket))));
}

YOX_JNI(jint, yox_1getbasketcol)(JNIEnv *env, jclass, jlong basket) {
    YOX_GUARD_R(jint(yox_getbasketcol(B(basket))));
}

YOX_JNI(jlong, yox_1iteratorobject)(JNIEnv *env, jclass, jlong basket) {
    YOX_GUARD_R(owned(env, yox_iteratorobject(B(basket)), yox_releaseiterator));
}

YOX_JNI(jlong, yox_1nextobject)(JNIEnv *env, jclass, jlong it) {
    YOX_GUARD_R(owned(env, yox_nextobject(I(it)), yox_releaseobject));
}

YOX_JNI(jlong, yox_1newobject)(JNIEnv *env, jclass, jlong basket, jstring type, jstring oid) {
    YOX_GUARD_R(owned(env, yox_newobject(B(basket), S(type), S(oid)), yox_releaseobject));
}

YOX_JNI(jint, yox_1releaseobject)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(jint(yox_releaseobject(O(object))));
}

YOX_JNI(jlong, yox_1getobject)(JNIEnv *env, jclass, jlong basket, jstring oid) {
    YOX_GUARD_R(owned(env, yox_getobject(B(basket), S(oid)), yox_releaseobject));
}

YOX_JNI(jint, yox_1releaseiterator)(JNIEnv *env, jclass, jlong it) {
    YOX_GUARD_R(jint(yox_releaseiterator(I(it))));
}

// Objects

YOX_JNI(jint, yox_1getobjectline)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(jint(yox_getobjectline(O(object))));
}

YOX_JNI(jint, yox_1getobjectcol)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(jint(yox_getobjectcol(O(object))));
}

YOX_JNI(jstring, yox_1getobjecttag)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(toJava(env, yox_getobjecttag(O(object))));
}

YOX_JNI(void, yox_1setobjecttag)(JNIEnv *env, jclass, jlong object, jstring type) {
    YOX_CHANGE(yox_setobjecttag(O(object), S(type)));
}

YOX_JNI(jstring, yox_1getobjectoid)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(toJava(env, yox_getobjectoid(O(object))));
}

YOX_JNI(void, yox_1setobjectoid)(JNIEnv *env, jclass, jlong object, jstring oid) {
    YOX_CHANGE(yox_setobjectoid(O(object), S(oid)));
}

YOX_JNI(jstring, yox_1getobjectrefoid)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(toJava(env, yox_getobjectrefoid(O(object))));
}

YOX_JNI(jstring, yox_1getobjectrefbid)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(toJava(env, yox_getobjectrefbid(O(object))));
}

YOX_JNI(void, yox_1setobjectrefoid)(JNIEnv *env, jclass, jlong object, jstring oid) {
    YOX_CHANGE(yox_setobjectrefoid(O(object), S(oid)));
}

YOX_JNI(void, yox_1setobjectrefbid)(JNIEnv *env, jclass, jlong object, jstring bid) {
    YOX_CHANGE(yox_setobjectrefbid(O(object), S(bid)));
}

YOX_JNI(jlong, yox_1getobjectreforderpos)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(
        static_cast<jlong>(static_cast<std::uint32_t>(yox_getobjectreforderpos(O(object)))));
}

YOX_JNI(void, yox_1setobjectreforderpos)(JNIEnv *env, jclass, jlong object, jlong pos) {
    YOX_CHANGE(yox_setobjectreforderpos(
        O(object), static_cast<unsigned int>(static_cast<std::uint64_t>(pos) & 0xFFFFFFFFu)));
}

YOX_JNI(jint, yox_1getobjectoperation)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(jint(yox_getobjectoperation(O(object))));
}

YOX_JNI(void, yox_1setobjectoperation)(JNIEnv *env, jclass, jlong object, jint op) {
    YOX_CHANGE(yox_setobjectoperation(O(object), op));
}

YOX_JNI(jint, yox_1getobjectconsistency)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(jint(yox_getobjectconsistency(O(object))));
}

YOX_JNI(void, yox_1setobjectconsistency)(JNIEnv *env, jclass, jlong object, jint value) {
    YOX_CHANGE(yox_setobjectconsistency(O(object), value));
}

YOX_JNI(jint, yox_1getxmlelecount)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(jint(yox_getxmlelecount(O(object))));
}

YOX_JNI(jstring, yox_1getxmleleattrname)(JNIEnv *env, jclass, jlong object, jint index) {
    YOX_GUARD_R(toJava(env, yox_getxmleleattrname(O(object), index)));
}

YOX_JNI(jint, yox_1getxmlelevalueidx)(JNIEnv *env, jclass, jlong object, jint index) {
    YOX_GUARD_R(jint(yox_getxmlelevalueidx(O(object), index)));
}

YOX_JNI(jstring, yox_1getxmleleprim)(JNIEnv *env, jclass, jlong object, jint index) {
    YOX_GUARD_R(toJava(env, yox_getxmleleprim(O(object), index)));
}

YOX_JNI(jlong, yox_1getxmleleobj)(JNIEnv *env, jclass, jlong object, jint index) {
    YOX_GUARD_R(owned(env, yox_getxmleleobj(O(object), index), yox_releaseobject));
}

YOX_JNI(jint, yox_1getattrcount)(JNIEnv *env, jclass, jlong object) {
    YOX_GUARD_R(jint(yox_getattrcount(O(object))));
}

YOX_JNI(jstring, yox_1getattrname)(JNIEnv *env, jclass, jlong object, jint index) {
    YOX_GUARD_R(toJava(env, yox_getattrname(O(object), index)));
}

YOX_JNI(jint, yox_1getattrvaluecount)(JNIEnv *env, jclass, jlong object, jstring attr) {
    YOX_GUARD_R(jint(yox_getattrvaluecount(O(object), S(attr))));
}

YOX_JNI(jstring, yox_1getattrvalue)(JNIEnv *env, jclass, jlong object, jstring attr) {
    YOX_GUARD_R(toJava(env, yox_getattrvalue(O(object), S(attr))));
}

YOX_JNI(void, yox_1setattrvalue)(JNIEnv *env, jclass, jlong object, jstring attr, jstring value) {
    YOX_CHANGE(yox_setattrvalue(O(object), S(attr), S(value)));
}

YOX_JNI(void, yox_1setattrundefined)(JNIEnv *env, jclass, jlong object, jstring attr) {
    YOX_CHANGE(yox_setattrundefined(O(object), S(attr)));
}

YOX_JNI(jstring, yox_1getattrprim)(JNIEnv *env, jclass, jlong object, jstring attr, jint index) {
    YOX_GUARD_R(toJava(env, yox_getattrprim(O(object), S(attr), index)));
}

YOX_JNI(jlong, yox_1getattrobj)(JNIEnv *env, jclass, jlong object, jstring attr, jint index) {
    YOX_GUARD_R(owned(env, yox_getattrobj(O(object), S(attr), index), yox_releaseobject));
}

YOX_JNI(jlong, yox_1changeattrobj)
(JNIEnv *env, jclass, jlong object, jstring attr, jint index, jstring type) {
    YOX_CHANGE_R(
        owned(env, yox_changeattrobj(O(object), S(attr), index, S(type)), yox_releaseobject));
}

YOX_JNI(jlong, yox_1insertattrobj)
(JNIEnv *env, jclass, jlong object, jstring attr, jint index, jstring type) {
    YOX_CHANGE_R(
        owned(env, yox_insertattrobj(O(object), S(attr), index, S(type)), yox_releaseobject));
}

YOX_JNI(jlong, yox_1addattrobj)(JNIEnv *env, jclass, jlong object, jstring attr, jstring type) {
    YOX_CHANGE_R(owned(env, yox_addattrobj(O(object), S(attr), S(type)), yox_releaseobject));
}

YOX_JNI(void, yox_1deleteattrobj)(JNIEnv *env, jclass, jlong object, jstring attr, jint index) {
    YOX_CHANGE(yox_deleteattrobj(O(object), S(attr), index));
}

// ---- ch.yox.Yox: the error bridge ---------------------------------------------------

// Routes the library's errors to the static method errcb(long) of the calling class. A
// missing method leaves NoSuchMethodError pending and the listener as it was.
extern "C" JNIEXPORT void JNICALL Java_ch_yox_Yox_yox_1setuperrcb(JNIEnv *env, jclass cls) {
    guarded(env, [&] {
        if (!cls) return;
        JavaVM *vm = nullptr;
        if (env->GetJavaVM(&vm) != JNI_OK || !vm) return;
        std::lock_guard<std::mutex> lock(g_setupMutex);
        g_vm.store(vm, std::memory_order_release);
        if (!bridgeFor(env, cls)) return;
        yox_seterrlistener(bridgeListener);
    });
}

// Goes back to the library's default listener; the stored bridge values stay.
extern "C" JNIEXPORT void JNICALL Java_ch_yox_Yox_yox_1reseterrcb(JNIEnv *env, jclass) {
    guarded(env, [&] { yox_seterrlistener(yox_stderrlistener); });
}

// The count of changes of both libraries (jni_support.h), kept while the library is.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *) {
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) != JNI_OK || !env)
        return JNI_VERSION_1_8;
    if (jobject buffer = findChangeCount(env)) env->DeleteLocalRef(buffer);
    return JNI_VERSION_1_8;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM *, void *) {
    changeCount().store(nullptr, std::memory_order_release);
}
