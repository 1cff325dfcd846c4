// libFuzzer target: any bytes as a transfer file must read, save and read again without a
// crash, a leak or a sanitizer report.
//   CXX=clang++ cmake -S . -B build-fuzz -DYOX_FUZZ=ON -DYOX_SANITIZE=ON -DYOX_JAVA=OFF
//   cmake --build build-fuzz
//   build-fuzz/tests/fuzz_reader -max_total_time=300 -dict=tests/fuzz/xtf.dict tests/fuzz/corpus
#include "yox.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Library {
    Library() {
        yox_init();
        yox_seterrlistener(nullptr);
    }
    ~Library() { yox_end(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Library library;
    static const std::string path = "/tmp/yox-fuzz-" + std::to_string(::getpid()) + ".xtf";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    yox_file file = yox_open(path.c_str(), 0, nullptr);
    if (!file) return 0;
    // A model that lists nothing: every object is written in its own order.
    yox_basket model = yox_newbasket(file);
    yox_setmodel(file, model);
    yox_releasebasket(model);
    // Walk everything the reader built, then write it and read the result back.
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
    yox_save(file);
    yox_close(file);
    if (yox_file again = yox_open(path.c_str(), 0, nullptr)) yox_close(again);
    return 0;
}
