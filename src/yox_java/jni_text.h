// Texts between Java and C for both JNI libraries of the binding, through the library's
// codec (utf.h): a Java String is UTF-16, the C interface speaks UTF-8. A C text that is not
// UTF-8 (a file name or an environment value can be anything) gets one U+FFFD for each
// malformed sequence.
#pragma once

#include "jni_support.h"
#include "utf.h"

#include <jni.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace yox_jni {

// Room for n UTF-16 code units: on the stack for the short texts that most are.
class UnitBuffer {
public:
    explicit UnitBuffer(std::size_t n) : heap_(n > INLINE ? new jchar[n] : nullptr) {}
    jchar *get() noexcept { return heap_ ? heap_.get() : inline_; }

private:
    static constexpr std::size_t INLINE = 128;
    jchar inline_[INLINE];
    std::unique_ptr<jchar[]> heap_;
};

// A Java String argument as UTF-8; get() is NULL for a null String or while an exception
// is pending. A U+0000 in the String ends the C text there.
class Utf8Arg {
public:
    Utf8Arg(JNIEnv *env, jstring s) {
        if (!s || env->ExceptionCheck()) return;
        const auto n = static_cast<std::size_t>(env->GetStringLength(s));
        UnitBuffer units(n);
        if (n > 0) env->GetStringRegion(s, 0, jsize(n), units.get());
        if (env->ExceptionCheck()) return;
        text_.resize(yox::utf::measureUtf16(units.get(), n));
        yox::utf::encodeUtf8(units.get(), n, &text_[0]);
        null_ = false;
    }
    const char *get() const noexcept { return null_ ? nullptr : text_.c_str(); }

private:
    std::string text_;
    bool null_ = true;
};

// A C text result as a new local String (NULL gives null). No String is made while an
// exception is pending: the caller returns at once and Java sees the exception. A text
// too long for a String throws OutOfMemoryError with `tooLong`. A text of ASCII
// characters only reads the same in JNI's modified UTF-8 and goes the short way.
inline jstring javaString(JNIEnv *env, const char *text, const char *tooLong) {
    if (!text || env->ExceptionCheck()) return nullptr;
    constexpr auto kMost = static_cast<std::size_t>(std::numeric_limits<jsize>::max());
    std::size_t ascii = 0;
    while (text[ascii] && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    if (!text[ascii] && ascii <= kMost) return env->NewStringUTF(text);
    const std::size_t n = ascii + std::strlen(text + ascii);
    const std::size_t units = yox::utf::measureUtf8(text, n).units;
    if (units > kMost) {
        throwJava(env, "java/lang/OutOfMemoryError", tooLong);
        return nullptr;
    }
    UnitBuffer buf(units);
    yox::utf::decodeUtf8(text, n, buf.get());
    return env->NewString(buf.get(), jsize(units));
}

}  // namespace yox_jni
