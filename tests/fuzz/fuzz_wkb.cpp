// libFuzzer target for the WKB reader: the input is taken as WKB. What yox_newgeometry
// accepts must give WKB again (curves kept, as multi geometry, stroked), which must read
// back to a value with the same WKB, without a report; what it refuses must be reported.
//   build-fuzz/tests/fuzz_wkb -max_total_time=300 tests/fuzz/corpus_wkb
#include "fuzz_support.h"
#include "yox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const std::string &what) {
    fuzz::fail("fuzz_wkb", what, fuzz::g_firstError);
}

Bytes wkbOf(yox_object g, int flags) {
    Bytes b(yox_getwkb(g, flags, 0.01, nullptr, 0));
    if (b.empty()) fail("no WKB of a value made from WKB");
    if (yox_getwkb(g, flags, 0.01, b.data(), b.size()) != b.size()) fail("WKB size changed");
    return b;
}

fuzz::Library &library() {
    static fuzz::Library lib("wkb");
    return lib;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Library &lib = library();
    lib.renew();
    fuzz::g_errors = 0;
    const unsigned char none = 0;
    yox_object g = yox_newgeometry(size ? data : &none, size, -1);
    if (!g) {
        if (fuzz::g_errors == 0) fail("WKB refused without a report");
        return 0;
    }
    if (fuzz::g_errors != 0) fail("WKB accepted with a report");
    for (int flags : {0, YOX_WKB_MULTI, YOX_WKB_STROKE}) {
        const Bytes first = wkbOf(g, flags);
        yox_object again = yox_newgeometry(first.data(), first.size(), -1);
        if (!again) fail("WKB written by the library refused");
        const Bytes second = wkbOf(again, flags);
        yox_releaseobject(again);
        if (second != first) fail("WKB -> value -> WKB changed the bytes");
    }
    if (fuzz::g_errors != 0) fail("a report for a value made from WKB");
    yox_releaseobject(g);
    return 0;
}
