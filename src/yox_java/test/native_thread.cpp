// Errors issued on a thread the JVM does not know reach Yox.errcb through a temporarily
// attached env: this program starts a JVM, loads the binding through the Java classes,
// and issues an error object from a plain std::thread by calling the exported entry
// point of yox_issueanyerr directly (it takes only a handle; no env is used).
//   native_thread CLASSPATH LIBDIR LIBRARY
#include <jni.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

void fail(const char *what) {
    std::fprintf(stderr, "FATAL: %s\n", what);
    std::exit(1);
}

// Fails when the last call into Java threw.
void noException(JNIEnv *env, const char *what) {
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        fail(what);
    }
}

std::string javaString(JNIEnv *env, jstring s) {
    noException(env, "a call of the probe threw");
    if (!s) return "<null>";
    const char *c = env->GetStringUTFChars(s, nullptr);  // ASCII only here
    std::string r = c ? c : "";
    env->ReleaseStringUTFChars(s, c);
    env->DeleteLocalRef(s);
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) fail("usage: native_thread CLASSPATH LIBDIR LIBRARY");
    std::string cp = std::string("-Djava.class.path=") + argv[1];
    std::string lp = std::string("-Djava.library.path=") + argv[2];
    JavaVMOption options[] = {{const_cast<char *>(cp.c_str()), nullptr},
                              {const_cast<char *>(lp.c_str()), nullptr},
                              {const_cast<char *>("-Xcheck:jni"), nullptr}};
    JavaVMInitArgs init{};
    init.version = JNI_VERSION_1_8;
    init.nOptions = 3;
    init.options = options;
    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&env), &init) != JNI_OK) fail("no JVM");

    jclass probe = env->FindClass("ch/yox/NativeThreadProbe");
    if (!probe) fail("class ch.yox.NativeThreadProbe not found");
    jmethodID prepare = env->GetStaticMethodID(probe, "prepare", "()J");
    jmethodID setThrowing = env->GetStaticMethodID(probe, "setThrowing", "(Z)V");
    jmethodID issue = env->GetStaticMethodID(probe, "issue", "(Ljava/lang/String;)V");
    jmethodID seen = env->GetStaticMethodID(probe, "seen", "()Ljava/lang/String;");
    jmethodID finish = env->GetStaticMethodID(probe, "finish", "()V");
    if (!prepare || !setThrowing || !issue || !seen || !finish) fail("probe methods missing");

    jlong error = env->CallStaticLongMethod(probe, prepare);
    noException(env, "prepare");
    if (error == 0) fail("prepare gave no error object");

    // The library the JVM loaded (privately): its exported entry point.
    void *lib = dlopen(argv[3], RTLD_NOW | RTLD_NOLOAD);
    if (!lib) fail("the JVM has not loaded the binding");
    using IssueAny = void(JNICALL *)(JNIEnv *, jclass, jlong);
    auto issueAny =
        reinterpret_cast<IssueAny>(dlsym(lib, "Java_ch_yox_swig_yox_1javaJNI_yox_1issueanyerr"));
    if (!issueAny) fail("Java_ch_yox_swig_yox_1javaJNI_yox_1issueanyerr not loaded");

    std::thread first([&] { issueAny(nullptr, nullptr, error); });
    first.join();
    check(javaString(env, static_cast<jstring>(env->CallStaticObjectMethod(probe, seen))) ==
              "probe on another thread",
          "an error of a native thread reaches the handler on that thread");

    // A handler's exception on such a thread has no Java caller: it is dropped there and
    // the thread is detached again.
    env->CallStaticVoidMethod(probe, setThrowing, JNI_TRUE);
    noException(env, "setThrowing");
    std::thread second([&] { issueAny(nullptr, nullptr, error); });
    second.join();
    check(!env->ExceptionCheck(), "no exception reaches the main thread");
    env->CallStaticVoidMethod(probe, setThrowing, JNI_FALSE);
    noException(env, "setThrowing");
    jstring text = env->NewStringUTF("after");
    noException(env, "NewStringUTF");
    env->CallStaticVoidMethod(probe, issue, text);
    noException(env, "issue");
    env->DeleteLocalRef(text);
    check(javaString(env, static_cast<jstring>(env->CallStaticObjectMethod(probe, seen))) ==
              "probe on another thread\nprobe on another thread\nafter on main",
          "errors after the dropped exception arrive as before");

    // The threads were detached: attaching this name again works.
    JNIEnv *again = nullptr;
    std::thread third([&] {
        check(vm->GetEnv(reinterpret_cast<void **>(&again), JNI_VERSION_1_8) == JNI_EDETACHED,
              "a native thread starts detached");
        issueAny(nullptr, nullptr, error);
        check(vm->GetEnv(reinterpret_cast<void **>(&again), JNI_VERSION_1_8) == JNI_EDETACHED,
              "the bridge detaches the thread it attached");
    });
    third.join();

    check(javaString(env, static_cast<jstring>(env->CallStaticObjectMethod(probe, seen))) ==
              "probe on another thread\nprobe on another thread\nafter on main\n"
              "probe on another thread",
          "a third native thread is attached again");
    env->CallStaticVoidMethod(probe, finish);
    noException(env, "finish");
    dlclose(lib);
    // DestroyJavaVM waits for every attached thread: a thread left attached would hang it.
    if (failures != 0) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    vm->DestroyJavaVM();
    if (failures == 0) std::printf("native thread errors: ok\n");
    return failures == 0 ? 0 : 1;
}
