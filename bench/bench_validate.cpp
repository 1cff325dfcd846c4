// yox_validate of a generated file against yox_open of the same file: paired, interleaved
// rounds (the file is read, then checked, in each round), the median of each side and the
// median of the per-round ratios check / open. A stand-alone program:
//     build/bench/bench_validate [MB] [rounds]      (defaults: 100 MB, 5 rounds)
// The file is $YOX_BENCH_DIR/gen-<MB>M.xtf (default /tmp/yox-bench), written by gen_xtf.py
// when missing; its model gen_xtf_model.ili is compiled with the build's qarv.jar.
#include "yox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long g_problems = 0;
void count(yox_object) { ++g_problems; }

}  // namespace

int main(int argc, char **argv) {
    const int mb = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const char *dirEnv = std::getenv("YOX_BENCH_DIR");
    const std::string dir = dirEnv && *dirEnv ? dirEnv : "/tmp/yox-bench";
    const std::string path = dir + "/gen-" + std::to_string(mb) + "M.xtf";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        ::mkdir(dir.c_str(), 0755);
        const std::string cmd =
            "python3 " YOX_BENCH_SOURCE "/gen_xtf.py --size " + std::to_string(mb) + "M " + path;
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const std::string path_env = std::string(YOX_BUILD_DIR) + ":" + std::getenv("PATH");
    ::setenv("PATH", path_env.c_str(), 1);
    yox_init();
    yox_seterrlistener(count);
    const char *args[] = {YOX_BENCH_SOURCE "/gen_xtf_model.ili"};
    yox_basket model = yox_compileIli(1, args);
    if (!model) {
        std::fprintf(stderr, "the model did not compile\n");
        return 1;
    }
    std::vector<double> open, check, ratio;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = seconds();
        yox_file f = yox_open(path.c_str(), 0, nullptr);
        const double t1 = seconds();
        yox_setmodel(f, model);
        g_problems = 0;
        const int n = yox_validate(f);
        const double t2 = seconds();
        yox_close(f);
        yox_clearerrors();
        open.push_back(t1 - t0);
        check.push_back(t2 - t1);
        ratio.push_back((t2 - t1) / (t1 - t0));
        std::printf("round %d: open %.3f s, validate %.3f s (%d problems)\n", r + 1, t1 - t0,
                    t2 - t1, n);
    }
    std::printf("yox_validate / yox_open of %s: %.3f s / %.3f s, median ratio %.3f [goal <= 1]\n",
                path.c_str(), median(check), median(open), median(ratio));
    yox_releasebasket(model);
    yox_end();
    return 0;
}
