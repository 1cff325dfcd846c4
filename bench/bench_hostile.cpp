// Hostile shapes cost linear time: each shape is generated at a size N and at 2N and read
// (or walked) in paired, interleaved rounds; the program prints the median time of each
// size and their ratio, which stays near 2 for a linear cost and near 4 for a quadratic one.
//
//     build/bench/bench_hostile [rounds]
//
// Shapes: one object with N distinct attributes (ascending, descending and mixed tag
// order), N objects with distinct element names, deep nesting inside ALIAS (a skipped
// element), N blocks of 250 levels inside ALIAS, and a walk of an object's element list
// by index (texts and structure values).
#include "yox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string benchDir() {
    const char *d = std::getenv("YOX_BENCH_DIR");
    std::string dir = std::string(d && *d ? d : "/tmp/yox-bench") + "/hostile";
    ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

const char *const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
    "<HEADERSECTION VERSION=\"2.2\" SENDER=\"bench\">";

std::string inBasket(const std::string &objects) {
    return std::string(kHead) + "</HEADERSECTION><DATASECTION><M.T BID=\"xB\">\n" + objects +
           "</M.T></DATASECTION></TRANSFER>\n";
}

std::vector<int> order(int n, int kind) {  // 0 ascending, 1 descending, 2 mixed
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = kind == 1 ? n - 1 - i : i;
    if (kind == 2) {
        unsigned seed = 17;
        for (int i = n - 1; i > 0; --i) {
            seed = seed * 1103515245u + 12345u;
            std::swap(v[i], v[(seed >> 8) % static_cast<unsigned>(i + 1)]);
        }
    }
    return v;
}

std::string attributes(const std::vector<int> &o) {
    std::string s;
    for (int i : o) {
        std::string a = "a" + std::to_string(i);
        s += "<" + a + ">v</" + a + ">";
    }
    return s;
}

// One object with n distinct attributes in the given order. For the descending and mixed
// shapes a first object lists the names ascending, so that their ids ascend.
std::string manyAttributes(int n, int kind) {
    std::string s;
    if (kind != 0) s += "<M.T.C TID=\"x0\">" + attributes(order(n, 0)) + "</M.T.C>\n";
    return inBasket(s + "<M.T.C TID=\"x1\">" + attributes(order(n, kind)) + "</M.T.C>\n");
}

std::string distinctNames(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        s += "<M.T.C" + k + " TID=\"x" + k + "\"><b" + k + ">v</b" + k + "></M.T.C" + k + ">\n";
    }
    return inBasket(s);
}

std::string aliasNesting(int depth) {
    std::string s = std::string(kHead) + "<ALIAS>";
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s + "</ALIAS></HEADERSECTION><DATASECTION/></TRANSFER>\n";
}

std::string aliasBlocks(int blocks) {
    std::string block;
    for (int i = 0; i < 250; ++i) block += "<a>";
    for (int i = 0; i < 250; ++i) block += "</a>";
    std::string s = std::string(kHead) + "<ALIAS>";
    for (int i = 0; i < blocks; ++i) s += block;
    return s + "</ALIAS></HEADERSECTION><DATASECTION/></TRANSFER>\n";
}

std::string structureValues(int n) {
    std::string s = "<M.T.C TID=\"x1\">";
    for (int i = 0; i < n; ++i) {
        std::string a = "s" + std::to_string(i);
        s += "<" + a + "><M.S><V>v</V></M.S></" + a + ">";
    }
    return inBasket(s + "</M.T.C>\n");
}

std::string write(const std::string &name, const std::string &content) {
    std::string path = benchDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

double seconds(const std::function<void()> &f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

yox_object firstObjectWithTid(yox_file f, const char *tid) {
    yox_iterator it = yox_iteratorbasket(f);
    yox_basket b = yox_nextbasket(it);
    yox_releaseiterator(it);
    yox_object o = b ? yox_getobject(b, tid) : nullptr;
    yox_releasebasket(b);
    return o;
}

// What one round measures for a file: reading it, or walking an object after reading.
using Measure = std::function<double(const std::string &path)>;

double readFile(const std::string &path) {
    yox_file f = nullptr;
    double t = seconds([&] { f = yox_open(path.c_str(), 0, nullptr); });
    yox_close(f);
    return t;
}

double walkTexts(const std::string &path) {
    yox_file f = yox_open(path.c_str(), 0, nullptr);
    yox_object o = firstObjectWithTid(f, "1");
    long long sum = 0;
    double t = seconds([&] {
        for (int i = 0; i < yox_getxmlelecount(o); ++i) {
            sum += yox_getxmlelevalueidx(o, i);
            const char *name = yox_getxmleleattrname(o, i);
            const char *v = yox_getxmleleprim(o, i);
            sum += (name ? name[0] : 0) + (v ? v[0] : 0);
        }
    });
    if (sum == 42) std::puts("");
    yox_releaseobject(o);
    yox_close(f);
    return t;
}

double walkObjects(const std::string &path) {
    yox_file f = yox_open(path.c_str(), 0, nullptr);
    yox_object o = firstObjectWithTid(f, "1");
    double t = seconds([&] {
        for (int i = 0; i < yox_getxmlelecount(o); ++i) yox_releaseobject(yox_getxmleleobj(o, i));
    });
    yox_releaseobject(o);
    yox_close(f);
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Paired, interleaved rounds of N and 2N, each with a fresh library (and tag registry).
void run(const char *shape, int n, const std::function<std::string(int)> &make,
         const Measure &measure, int rounds) {
    std::string small = write(std::string(shape) + "-1.xtf", make(n));
    std::string large = write(std::string(shape) + "-2.xtf", make(2 * n));
    std::vector<double> ts, tl;
    for (int r = 0; r < rounds; ++r) {
        for (int which = 0; which < 2; ++which) {
            const bool first = (r + which) % 2 == 0;  // alternate which size goes first
            yox_init();
            yox_seterrlistener(nullptr);
            (first ? ts : tl).push_back(measure(first ? small : large));
            yox_end();
        }
    }
    double a = median(ts), b = median(tl);
    std::printf("%-34s N=%-8d %9.4f s   2N: %9.4f s   ratio %.2f\n", shape, n, a, b, b / a);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("median of %d paired rounds; ratio = time(2N) / time(N)\n", rounds);
    run(
        "attributes-ascending", 80000, [](int n) { return manyAttributes(n, 0); }, readFile,
        rounds);
    run(
        "attributes-descending", 80000, [](int n) { return manyAttributes(n, 1); }, readFile,
        rounds);
    run(
        "attributes-mixed", 80000, [](int n) { return manyAttributes(n, 2); }, readFile, rounds);
    run("distinct-element-names", 500000, distinctNames, readFile, rounds);
    // 10^6 distinct names in one object, out of tag order.
    run(
        "attributes-mixed-1M", 500000, [](int n) { return manyAttributes(n, 2); }, readFile,
        std::min(rounds, 3));
    run("alias-nesting-deep", 80000, aliasNesting, readFile, rounds);
    run("alias-blocks-250-deep", 2000, aliasBlocks, readFile, rounds);
    run(
        "walk-texts-by-index", 80000, [](int n) { return manyAttributes(n, 0); }, walkTexts,
        rounds);
    run("walk-structures-by-index", 80000, structureValues, walkObjects, rounds);
    return 0;
}
