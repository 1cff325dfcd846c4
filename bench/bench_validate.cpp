// yox_validate of a generated file against yox_open of the same file: paired, interleaved
// rounds (the file is read, then checked, in each round), the median of each side and the
// median of the per-round ratios check / open. A stand-alone program:
//     build/bench/bench_validate [MB] [rounds]      (defaults: 100 MB, 5 rounds)
//     build/bench/bench_validate --hostile [N] [rounds]  (hostile shapes at N and 2N)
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

// A document of one basket of gen_xtf_model.ili's topic: `objects` is its content.
void writeDocument(const std::string &path, const std::string &objects) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fputs(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TRANSFER "
        "xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
        "SENDER=\"b\"><ALIAS/></HEADERSECTION><DATASECTION><M.T BID=\"xb1\">\n",
        f);
    std::fwrite(objects.data(), 1, objects.size(), f);
    std::fputs("</M.T></DATASECTION></TRANSFER>\n", f);
    std::fclose(f);
}

// The shapes: one object with n elements the model does not know; n objects with one TID;
// one object whose n elements stand in reverse order of the model (Tags ... Number).
std::string hostile(int shape, int n) {
    std::string s;
    if (shape == 0) {
        s = "<M.T.Person TID=\"x1\"><Name>a</Name>";
        for (int i = 0; i < n; ++i)
            s += "<u" + std::to_string(i) + ">v</u" + std::to_string(i) + ">";
        s += "</M.T.Person>\n";
    } else if (shape == 1) {
        for (int i = 0; i < n; ++i) s += "<M.T.Person TID=\"x1\"><Name>a</Name></M.T.Person>\n";
    } else {
        for (int i = 0; i < n; ++i)
            s += "<M.T.Parcel TID=\"x" + std::to_string(i) +
                 "\"><Tags><M.Tag><Code>c</Code></M.Tag></Tags><Name>n</Name><Number>1</Number></"
                 "M.T.Parcel>\n";
    }
    return s;
}

int hostileRounds(yox_basket model, int n, int rounds) {
    const char *names[] = {"one object, N unknown elements", "N objects with one TID",
                           "N objects, elements in reverse order"};
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<double> ratio;
        const std::string small = "/tmp/yox-bench-validate-n.xtf",
                          large = "/tmp/yox-bench-validate-2n.xtf";
        writeDocument(small, hostile(shape, n));
        writeDocument(large, hostile(shape, 2 * n));
        for (int r = 0; r < rounds; ++r) {
            double t[2];
            for (int k = 0; k < 2; ++k) {
                const int side = (r + k) % 2;  // the order rotates
                yox_file f = yox_open(side ? large.c_str() : small.c_str(), 0, nullptr);
                yox_setmodel(f, model);
                const double t0 = seconds();
                yox_validate(f);
                t[side] = seconds() - t0;
                yox_close(f);
                yox_clearerrors();
            }
            ratio.push_back(t[1] / t[0]);
        }
        std::remove(small.c_str());
        std::remove(large.c_str());
        std::printf("%s: yox_validate at 2N / at N (N = %d), median ratio %.2f [linear: about 2]\n",
                    names[shape], n, median(ratio));
    }
    return 0;
}

int main(int argc, char **argv) {
    const bool hostileMode = argc > 1 && std::string(argv[1]) == "--hostile";
    if (hostileMode) {
        ++argv;
        --argc;
    }
    const int mb = argc > 1 && !hostileMode ? std::atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const char *dirEnv = std::getenv("YOX_BENCH_DIR");
    const std::string dir = dirEnv && *dirEnv ? dirEnv : "/tmp/yox-bench";
    const std::string path = dir + "/gen-" + std::to_string(mb) + "M.xtf";
    struct stat st;
    if (!hostileMode && ::stat(path.c_str(), &st) != 0) {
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
    if (hostileMode) {
        const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
        hostileRounds(model, n, rounds);
        yox_releasebasket(model);
        yox_end();
        return 0;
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
