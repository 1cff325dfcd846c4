// A model compilation cold (the cache off: java starts and compiles) against the same
// compilation served from the cache of compiled models, in paired, interleaved rounds (the
// order inside a pair alternates); prints the median of each, the ratio of the medians and
// the median of the paired ratios.
//
//     build/bench/bench_compile [rounds] [MODEL.ili]
//
// The model is bench/gen_xtf_model.ili unless given; the jar is YOX_QARV_JAR, else the
// build directory's qarv.jar; java is the first on PATH. The cache lies in a fresh
// directory under $YOX_BENCH_DIR (default /tmp/yox-bench).
#include "yox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int objectCount(yox_basket model) {
    int n = 0;
    yox_iterator it = yox_iteratorobject(model);
    while (yox_object o = yox_nextobject(it)) {
        ++n;
        yox_releaseobject(o);
    }
    yox_releaseiterator(it);
    return n;
}

// One compilation: its wall time in seconds, and its number of objects (-1 for no model).
double compileOnce(const std::string &model, bool cached, int &objects) {
    if (cached) unsetenv("YOX_NO_CACHE");
    else setenv("YOX_NO_CACHE", "1", 1);
    const char *args[] = {model.c_str()};
    auto start = std::chrono::steady_clock::now();
    yox_basket m = yox_compileIli(1, args);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    objects = m ? objectCount(m) : -1;
    yox_releasebasket(m);
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    if (rounds < 1) rounds = 15;
    std::string model = argc > 2 ? argv[2] : YOX_BENCH_SOURCE "/gen_xtf_model.ili";
    if (!std::getenv("YOX_QARV_JAR")) setenv("YOX_QARV_JAR", YOX_BUILD_DIR "/qarv.jar", 1);
    const char *base = std::getenv("YOX_BENCH_DIR");
    std::string dir = std::string(base && *base ? base : "/tmp/yox-bench");
    ::mkdir(dir.c_str(), 0755);
    std::string pattern = dir + "/compile-cache-XXXXXX";
    if (!::mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("YOX_CACHE_DIR", pattern.c_str(), 1);

    yox_init();
    int expected = -1, objects = -1;
    compileOnce(model, true, expected);  // fills the cache
    if (expected < 0) {
        std::fprintf(stderr, "%s does not compile\n", model.c_str());
        return 1;
    }
    std::vector<double> cold, cached, ratios;
    for (int r = 0; r < rounds; ++r) {
        double c, h;
        if (r % 2 == 0) {
            c = compileOnce(model, false, objects);
            if (objects != expected) break;
            h = compileOnce(model, true, objects);
        } else {
            h = compileOnce(model, true, objects);
            if (objects != expected) break;
            c = compileOnce(model, false, objects);
        }
        if (objects != expected) break;
        cold.push_back(c);
        cached.push_back(h);
        ratios.push_back(h / c);
    }
    yox_end();
    if (objects != expected) {
        std::fprintf(stderr, "a compilation gave %d objects in place of %d\n", objects, expected);
        return 1;
    }
    std::printf("model %s (%d objects), %d paired rounds\n", model.c_str(), expected, rounds);
    std::printf("first compilation (cache off)   median %8.3f ms\n", median(cold) * 1e3);
    std::printf("second compilation (cached)     median %8.3f ms\n", median(cached) * 1e3);
    std::printf(
        "cached / cold: ratio of medians %.4f, median of paired ratios %.4f (cold %.1fx the "
        "cached)\n",
        median(cached) / median(cold), median(ratios), median(cold) / median(cached));
    return 0;
}
