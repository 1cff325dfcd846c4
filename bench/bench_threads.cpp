// Reading in threads: eight generated files (about 15 MB each, each with its own seed)
// read one after another in one thread, against the same files read at the same time,
// one per thread. Paired, interleaved rounds; medians.
//
//   bench_threads [MB per file] [rounds] [threads]
#include "bench_support.h"

#include "yox.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Size and seed are both part of the name, so the eight inputs stay separate files and a later run
// with the same size finds them again. A failed generation is only printed; the path is returned
// regardless.
std::string generated(int megabytes, int seed) {
    const char *d = std::getenv("YOX_BENCH_DIR");
    std::string dir = d ? d : "/tmp/yox-bench";
    ::mkdir(dir.c_str(), 0755);
    std::string path =
        dir + "/threads-" + std::to_string(megabytes) + "M-" + std::to_string(seed) + ".xtf";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::string cmd = "python3 '" YOX_BENCH_SOURCE "/gen_xtf.py' '" + path + "' --size " +
                          std::to_string(megabytes) + "M --seed " + std::to_string(seed) +
                          " >/dev/null";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "cannot generate %s\n", path.c_str());
    }
    return path;
}

// A non-null handle isn't enough: yox_open also returns a file whose reading stopped at an XML
// error, so the read result decides. yox_close accepts the null handle of a failed open.
bool readOne(const std::string &path) {
    yox_file f = yox_open(path.c_str(), 0, nullptr);
    bool ok = f && yox_getreadresult(f) == YOX_OK;
    yox_close(f);
    return ok;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// readOne stands left of && so that a file is still read after an earlier failure; otherwise
// short-circuiting would shorten the timed work.
double oneAfterAnother(const std::vector<std::string> &paths, bool &ok) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto &p : paths) ok = readOne(p) && ok;
    return seconds(t0);
}

// Deals the files out by stride, without a shared queue: with 8 files and 3 threads, thread 0
// reads 0, 3, 6, thread 1 reads 1, 4, 7 and thread 2 reads 2, 5. Threads beyond the number of
// files read nothing. The time includes starting and joining the threads.
double inThreads(const std::vector<std::string> &paths, int threads, bool &ok) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    // One char per file gives each thread its own memory location to write; the packed bits of
    // vector<bool> would be a data race.
    std::vector<char> results(paths.size(), 0);
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (std::size_t k = static_cast<std::size_t>(t); k < paths.size();
                 k += static_cast<std::size_t>(threads))
                results[k] = readOne(paths[k]) ? 1 : 0;
        });
    // Joining first makes the plain reads of results below well defined.
    for (auto &th : pool) th.join();
    for (char r : results) ok = r && ok;
    return seconds(t0);
}

// Sorts its own copy, so the caller's round order survives. The vector must not be empty; an even
// count gives the upper middle value, e.g. the third smallest of four.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int megabytes = argc > 1 ? std::atoi(argv[1]) : 15;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    int threads = argc > 3 ? std::atoi(argv[3]) : 8;
    // atoi gives 0 for text that isn't a number, so such arguments end here too. A positive round
    // count also keeps the vectors given to median from being empty.
    if (megabytes <= 0 || rounds <= 0 || threads <= 0) {
        std::fprintf(stderr, "usage: bench_threads [MB per file] [rounds] [threads]\n");
        return 2;
    }
    std::vector<std::string> paths;
    long long bytes = 0;
    for (int k = 0; k < 8; ++k) {
        paths.push_back(generated(megabytes, k + 1));
        bytes += yoxbench::fileSize(paths.back());
    }
    yox_init();
    // Without a listener, errors are only kept in the library's list, so no printing from several
    // threads disturbs the timings.
    yox_seterrlistener(nullptr);
    bool ok = true;
    oneAfterAnother(paths, ok);  // warm the page cache and the registry
    std::vector<double> serial, parallel, ratios;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, the order alternating from round to round.
        double s, p;
        if (r % 2 == 0) {
            s = oneAfterAnother(paths, ok);
            p = inThreads(paths, threads, ok);
        } else {
            p = inThreads(paths, threads, ok);
            s = oneAfterAnother(paths, ok);
        }
        serial.push_back(s);
        parallel.push_back(p);
        // Above 1 means the threads were faster: 2.0 s against 0.5 s gives 4.
        ratios.push_back(s / p);
    }
    yox_end();
    std::printf("8 files, %.1f MB together, %d rounds, %d threads, %u cores\n", bytes / 1e6, rounds,
                threads, std::thread::hardware_concurrency());
    std::printf("one after another: median %.3f s (%.1f MB/s)\n", median(serial),
                bytes / 1e6 / median(serial));
    std::printf("in %d threads:      median %.3f s (%.1f MB/s)\n", threads, median(parallel),
                bytes / 1e6 / median(parallel));
    std::printf("speed-up: median of paired ratios %.2fx\n", median(ratios));
    if (!ok) std::printf("some reads failed\n");
    return ok ? 0 : 1;
}
