// libFuzzer target for the reader: any bytes as a transfer file must read, save and read
// again without a crash, a leak or a sanitizer report, and what is saved is stable: for an
// input that reads, saving what the saved file reads gives the same bytes again
// (save(read(save(x))) equals save(x)), and the saved file reads back without any error.
// A streaming read of the input reports as many errors as yox_open and ends with the same
// read result.
//   CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DYOX_FUZZ=ON -DYOX_SANITIZE=ON
//   -DYOX_JAVA=OFF cmake --build build-fuzz build-fuzz/tests/fuzz_reader -max_total_time=300
//   -dict=tests/fuzz/xtf.dict tests/fuzz/corpus
#include "fuzz_support.h"
#include "yox.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using fuzz::contents;
using fuzz::g_errors;
using fuzz::g_firstError;

[[noreturn]] void fail(const std::string &what, const std::string &detail) {
    fuzz::fail("fuzz_reader", what, detail);
}

// Opens the file at path, walks everything the reader built and saves it with a model
// that lists nothing (every object is written in its own order). Returns the read result;
// `readErrors` is the number of errors issued while reading.
int readAndSave(const std::string &path, int &readErrors) {
    g_errors = 0;
    yox_file file = yox_open(path.c_str(), 0, nullptr);
    readErrors = g_errors;
    if (!file) return YOX_ERR_READ;
    const int result = yox_getreadresult(file);
    yox_basket model = yox_newbasket(file);
    yox_setmodel(file, model);
    yox_releasebasket(model);
    yox_iterator baskets = yox_iteratorbasket(file);
    while (yox_basket b = yox_nextbasket(baskets)) {
        yox_iterator objects = yox_iteratorobject(b);
        while (yox_object o = yox_nextobject(objects)) {
            for (int i = 0; i < yox_getxmlelecount(o); ++i) {
                yox_getxmleleprim(o, i);
                if (yox_object v = yox_getxmleleobj(o, i)) yox_releaseobject(v);
            }
            yox_releaseobject(o);
        }
        yox_releaseiterator(objects);
        yox_releasebasket(b);
    }
    yox_releaseiterator(baskets);
    if (yox_save(file) != 0) fail("save failed", "");
    yox_close(file);
    return result;
}

// Streams the file at path, taking every object. Returns the read result; `errors` is the
// number of errors issued.
int stream(const std::string &path, int &errors) {
    g_errors = 0;
    yox_stream s = yox_streamopen(path.c_str());
    while (yox_basket b = yox_streamnextbasket(s)) {
        while (yox_object o = yox_streamnext(s)) yox_releaseobject(o);
        yox_releasebasket(b);
    }
    const int result = yox_streamreadresult(s);
    yox_streamclose(s);
    errors = g_errors;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static fuzz::Library library("fuzz-reader");
    library.renew();
    std::FILE *f = std::fopen(library.path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    int streamed = 0;
    const int streamResult = stream(library.path, streamed);
    int errors = 0;
    const int result = readAndSave(library.path, errors);
    if (result != streamResult || errors != streamed)
        fail("a stream reports otherwise than yox_open",
             std::to_string(streamed) + " errors streamed, " + std::to_string(errors) +
                 " opened; results " + std::to_string(streamResult) + ", " +
                 std::to_string(result));
    if (result != YOX_OK) return 0;
    const std::string first = contents(library.path);
    if (readAndSave(library.path, errors) != YOX_OK || errors != 0)
        fail("the saved file does not read back: " + g_firstError, first);
    const std::string second = contents(library.path);
    if (second != first)
        fail("saving the saved file changes it", first + "\n----- saved again:\n" + second);
    return 0;
}
