// The speed and memory goals of the reading and writing paths, one line per goal: each
// figure is measured in paired, interleaved rounds (the order of the two sides alternating
// from round to round) and printed as the medians of both sides and the median of the
// per-pair ratios.
//
//     build/bench/bench_goals [--sizes 10,100,1000] [--rounds 5] [--lines 1,6,L]
//
// Generated files are written once to $YOX_BENCH_DIR (default /tmp/yox-bench) by gen_xtf.py
// and reused. Lines:
//   1  yox_open against a bare Xerces SAX2 progressive parse that only counts elements
//   2  open + walk of every value through the interface + close against the bare parse
//   3  peak memory after yox_open against the file size (fresh child processes)
//   4  yox_getattrvalue instructions per call (mixed attributes, and one name repeatedly)
//   5  yox_save in processor time against writing the same bytes raw
//   6  the Java walk against the C walk (bench/java/WalkBench.java in a JVM of its own)
//   7  peak memory of a streaming read of the largest file (a fresh child process that
//      takes every object of every basket and gives it back)
//   8  first and second yox_compileIli of an unchanged model
//   linearity: yox_open per MB at each size; one 100 MB text per byte against ordinary data
#include "bench_support.h"

#include "yox.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace {

// ---- options, files, statistics ------------------------------------------------------

struct Options {
    std::vector<int> sizes{10, 100};
    int rounds = 5;
    std::string lines;  // the lines to measure ("1,6,L"); empty: all

    bool wants(const char *line) const {
        if (lines.empty()) return true;
        std::stringstream s(lines);
        for (std::string item; std::getline(s, item, ',');)
            if (item == line) return true;
        return false;
    }
};

std::string benchDir() {
    const char *d = std::getenv("YOX_BENCH_DIR");
    std::string dir = d && *d ? d : "/tmp/yox-bench";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One side of a paired measurement.
struct Side {
    std::vector<double> values;
    double median() const { return ::median(values); }
};

// Medians of both sides and of the per-pair ratios b / a.
struct Pairs {
    Side a, b;
    std::vector<double> ratios;
    void add(double x, double y) {
        a.values.push_back(x);
        b.values.push_back(y);
        ratios.push_back(y / x);
    }
    double ratio() const { return median(ratios); }
};

double wallSeconds(const std::function<void()> &f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double cpuSeconds(const std::function<void()> &f) {
    double c0 = processCpuSeconds();
    f();
    return processCpuSeconds() - c0;
}

// Runs the measures of one round in an order that rotates from round to round, so that no
// side always runs first (after a cold cache, or before the machine gets busy).
void interleaved(int round, const std::vector<std::function<void()>> &measures) {
    const std::size_t n = measures.size();
    for (std::size_t k = 0; k < n; ++k) measures[(k + static_cast<std::size_t>(round)) % n]();
}

// Of the sizes to measure, the one nearest to 100 MB (the size of the goals that name one).
int nearestTo100(const std::vector<int> &sizes) {
    int best = sizes.front();
    for (int s : sizes)
        if (std::abs(s - 100) < std::abs(best - 100)) best = s;
    return best;
}

double megabytes(const std::string &path) { return yoxbench::fileSize(path) / 1e6; }

// ---- the bare parse --------------------------------------------------------------------

class CountingHandler : public xercesc::DefaultHandler {
public:
    void startElement(const XMLCh *, const XMLCh *, const XMLCh *,
                      const xercesc::Attributes &) override {
        ++elements;
    }
    long long elements = 0;
};

// The library's parser settings: the well-formedness scanner, no validation, no DTD,
// a progressive parse.
long long bareParse(const std::string &path) {
    using namespace xercesc;
    CountingHandler handler;
    std::unique_ptr<SAX2XMLReader> parser(XMLReaderFactory::createXMLReader());
    parser->setFeature(XMLUni::fgSAX2CoreValidation, false);
    parser->setProperty(XMLUni::fgXercesScannerName, const_cast<XMLCh *>(XMLUni::fgWFXMLScanner));
    parser->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    parser->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    parser->setContentHandler(&handler);
    parser->setErrorHandler(&handler);
    XMLCh *name = XMLString::transcode(path.c_str());
    LocalFileInputSource source(name);
    XMLString::release(&name);
    XMLPScanToken token;
    if (parser->parseFirst(source, token))
        while (parser->parseNext(token)) {
        }
    parser->parseReset(token);
    return handler.elements;
}

// ---- reading and walking through the interface ----------------------------------------

yox_file openChecked(const std::string &path) {
    yox_file f = yox_open(path.c_str(), 0, nullptr);
    if (!f || yox_getreadresult(f) != YOX_OK) {
        std::fprintf(stderr, "bench_goals: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return f;
}

struct WalkCount {
    long long objects = 0, values = 0, bytes = 0;
};

std::size_t length(const char *s) { return s ? std::strlen(s) : 0; }

// Every attribute and every value of an object, structure values recursively; every handle
// is released. The name is copied because yox_getattrname's buffer is reused by the
// recursion.
void walkObject(yox_object o, WalkCount &c) {
    ++c.objects;
    c.bytes +=
        length(yox_getobjecttag(o)) + length(yox_getobjectoid(o)) + length(yox_getobjectrefoid(o));
    const int attrs = yox_getattrcount(o);
    for (int i = 0; i < attrs; ++i) {
        const char *n = yox_getattrname(o, i);
        if (!n) continue;
        const std::string name(n);
        const int count = yox_getattrvaluecount(o, name.c_str());
        for (int k = 0; k < count; ++k) {
            const char *text =
                k == 0 ? yox_getattrvalue(o, name.c_str()) : yox_getattrprim(o, name.c_str(), k);
            ++c.values;
            if (text) {
                c.bytes += static_cast<long long>(std::strlen(text));
            } else if (yox_object v = yox_getattrobj(o, name.c_str(), k)) {
                walkObject(v, c);
                yox_releaseobject(v);
            }
        }
    }
}

WalkCount walkFile(yox_file f) {
    WalkCount c;
    yox_iterator baskets = yox_iteratorbasket(f);
    while (yox_basket b = yox_nextbasket(baskets)) {
        c.bytes += length(yox_getbasketoid(b)) + length(yox_getbaskettag(b));
        yox_iterator objects = yox_iteratorobject(b);
        while (yox_object o = yox_nextobject(objects)) {
            walkObject(o, c);
            yox_releaseobject(o);
        }
        yox_releaseiterator(objects);
        yox_releasebasket(b);
    }
    yox_releaseiterator(baskets);
    return c;
}

// ---- lines 1 and 2 and the linearity per size -------------------------------------------

struct ReadFigures {
    int size = 0;
    double mb = 0;
    Pairs open, walk;  // a: the bare parse of the same round
};

ReadFigures measureReading(int size, const Options &opt) {
    ReadFigures r;
    r.size = size;
    const std::string path = yoxbench::generatedFile(size);
    r.mb = megabytes(path);
    long long elements = bareParse(path);  // warms the page cache
    yox_close(openChecked(path));
    WalkCount walked;
    for (int round = 0; round < opt.rounds; ++round) {
        double bare = 0, open = 0, walk = 0;
        interleaved(round, {
                               [&] { bare = wallSeconds([&] { elements = bareParse(path); }); },
                               [&] {
                                   yox_file f = nullptr;
                                   open = wallSeconds([&] { f = openChecked(path); });
                                   yox_close(f);
                               },
                               [&] {
                                   walk = wallSeconds([&] {
                                       yox_file f = openChecked(path);
                                       walked = walkFile(f);
                                       yox_close(f);
                                   });
                               },
                           });
        r.open.add(bare, open);
        r.walk.add(bare, walk);
    }
    std::printf(
        "    (%d MB: %.1f MB, %lld elements; the walk met %lld objects, %lld values, "
        "%lld bytes of text)\n",
        size, r.mb, elements, walked.objects, walked.values, walked.bytes);
    return r;
}

// ---- line 3: memory in fresh child processes ---------------------------------------------

std::string selfPath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "bench_goals";
    buf[n] = 0;
    return buf;
}

struct Memory {
    long long peak = -1, held = -1;  // bytes: VmHWM and VmRSS of the child
};

// Runs this program as a child ("--child ACTION [PATH]") and reads the two figures it
// writes. The child is spawned (not forked), so it starts with none of this process's
// memory.
Memory childMemory(const std::string &action, const std::string &path) {
    Memory m;
    int fds[2];
    // Close-on-exec: a child gets only the end that is made its standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return m;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string self = selfPath();
    std::vector<char *> argv{const_cast<char *>(self.c_str()), const_cast<char *>("--child"),
                             const_cast<char *>(action.c_str()), const_cast<char *>(path.c_str()),
                             nullptr};
    pid_t pid = -1;
    int err = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (err != 0) return m;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return m;
    std::istringstream(out) >> m.peak >> m.held;
    return m;
}

// Streams the file, taking every object of every basket (and its first value) and giving
// it back. Returns the read result.
int streamFile(const std::string &path) {
    yox_stream s = yox_streamopen(path.c_str());
    long long objects = 0;
    volatile std::size_t seen = 0;
    while (yox_basket b = yox_streamnextbasket(s)) {
        while (yox_object o = yox_streamnext(s)) {
            if (yox_getattrcount(o) > 0) seen = seen + std::strlen(yox_getattrname(o, 0));
            ++objects;
            yox_releaseobject(o);
        }
        yox_releasebasket(b);
    }
    const int result = objects > 0 ? yox_streamreadresult(s) : YOX_ERR_READ;
    yox_streamclose(s);
    return result;
}

// The child: initialises the library and, for "open", reads the file, for "stream"
// streams it, for "parse" only parses it as the bare parse does (for counting its
// instructions from outside, e.g. with perf stat); then prints its peak and current
// resident size.
int childMain(const std::string &action, const std::string &path) {
    yox_init();
    yox_seterrlistener(nullptr);
    yox_file f = nullptr;
    if (action == "open") {
        f = yox_open(path.c_str(), 0, nullptr);
        if (!f || yox_getreadresult(f) != YOX_OK) return 1;
    } else if (action == "stream") {
        if (streamFile(path) != YOX_OK) return 1;
    } else if (action == "parse") {
        if (bareParse(path) <= 0) return 1;
    } else if (action != "init") {
        return 2;
    }
    std::printf("%lld %lld\n", yoxbench::peakResidentBytes(), yoxbench::residentBytes());
    std::fflush(stdout);
    yox_close(f);
    yox_end();
    return 0;
}

void lineMemory(int size, const Options &opt) {
    const std::string path = yoxbench::generatedFile(size);
    const double bytes = static_cast<double>(yoxbench::fileSize(path));
    std::vector<double> peaks, helds;
    for (int round = 0; round < opt.rounds; ++round) {
        Memory base, open;
        interleaved(round, {[&] { base = childMemory("init", "-"); },
                            [&] { open = childMemory("open", path); }});
        if (base.peak < 0 || open.peak < 0) {
            std::printf("3  peak memory / file size, %d MB: the child process failed\n", size);
            return;
        }
        peaks.push_back((open.peak - base.peak) / bytes);
        helds.push_back((open.held - base.held) / bytes);
    }
    std::printf(
        "3  peak memory / file size after yox_open, %4d MB: median %.2fx "
        "(%.0f MB over a child that only initialised the library); "
        "held while open %.2fx   [goal <= 1.6x]\n",
        size, median(peaks), median(peaks) * bytes / 1e6, median(helds));
}

// ---- line 7: memory of a streaming read ---------------------------------------------------

void lineStreaming(int size, const Options &opt) {
    const std::string path = yoxbench::generatedFile(size);
    std::vector<double> peaks, over;
    for (int round = 0; round < opt.rounds; ++round) {
        Memory base, stream;
        interleaved(round, {[&] { base = childMemory("init", "-"); },
                            [&] { stream = childMemory("stream", path); }});
        if (base.peak < 0 || stream.peak < 0) {
            std::printf("7  streaming read, peak memory, %d MB: the child process failed\n", size);
            return;
        }
        peaks.push_back(stream.peak / 1e6);
        over.push_back((stream.peak - base.peak) / 1e6);
    }
    std::printf(
        "7  streaming read, peak memory, %4d MB file: median %.1f MB (%.1f MB over a "
        "child that only initialised the library; %.4fx the file)   [goal <= 64 MB for 1 GB]\n",
        size, median(peaks), median(over),
        median(peaks) * 1e6 / static_cast<double>(yoxbench::fileSize(path)));
}

// ---- line 4: instructions per yox_getattrvalue -----------------------------------------

// Counts the instructions this thread executes in user space; unavailable where the
// kernel refuses performance events (perf_event_paranoid, a container, a machine without
// counters).
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ < 0) why_ = std::strerror(errno);
    }
    ~InstructionCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    InstructionCounter(const InstructionCounter &) = delete;
    InstructionCounter &operator=(const InstructionCounter &) = delete;

    bool available() const { return fd_ >= 0; }
    const std::string &why() const { return why_; }
    // Instructions spent in f, or -1.
    long long count(const std::function<void()> &f) {
        if (fd_ < 0) return -1;
        ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
        f();
        ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        long long n = -1;
        if (::read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
        return n;
    }

private:
    int fd_ = -1;
    std::string why_;
};

std::string paranoidLevel() {
    std::ifstream in("/proc/sys/kernel/perf_event_paranoid");
    std::string level;
    return in >> level ? level : "unknown";
}

// One call to look at: an object and the name of one of its text attributes.
struct Call {
    yox_object object;
    std::string attr;
};

// Every text attribute of the file's objects, in document order (so that successive calls
// go to different attributes and objects), up to `limit` calls. `held` gets the one
// reference to each object the calls name.
std::vector<Call> textAttributes(yox_file f, std::size_t limit, std::vector<yox_object> &held) {
    std::vector<Call> calls;
    yox_iterator baskets = yox_iteratorbasket(f);
    while (calls.size() < limit) {
        yox_basket b = yox_nextbasket(baskets);
        if (!b) break;
        yox_iterator objects = yox_iteratorobject(b);
        while (calls.size() < limit) {
            yox_object o = yox_nextobject(objects);
            if (!o) break;
            const std::size_t before = calls.size();
            for (int i = 0; i < yox_getattrcount(o) && calls.size() < limit; ++i) {
                const char *name = yox_getattrname(o, i);
                if (name && yox_getattrvalue(o, name)) calls.push_back({o, name});
            }
            if (calls.size() > before) held.push_back(o);
            else yox_releaseobject(o);
        }
        yox_releaseiterator(objects);
        yox_releasebasket(b);
    }
    yox_releaseiterator(baskets);
    return calls;
}

using Getter = const char *(*)(yox_object, const char *);

// Calls `get` `total` times over the calls in turn; returns a checksum.
long long callLoop(Getter get, const std::vector<Call> &calls, long long total) {
    long long sum = 0;
    std::size_t i = 0;
    for (long long k = 0; k < total; ++k) {
        const char *v = get(calls[i].object, calls[i].attr.c_str());
        sum += v ? static_cast<unsigned char>(v[0]) : 0;
        if (++i == calls.size()) i = 0;
    }
    return sum;
}

// The loop's own cost, measured with a getter that does nothing.
__attribute__((noinline)) const char *noGetter(yox_object, const char *attr) { return attr; }

// Per call: the instructions of the loop with the getter, of the same loop with the trivial
// getter, and of the getter alone (the median of the paired differences); -1 when the
// counter is unavailable.
struct CallFigures {
    double instructions = -1, ns = 0, loopInstructions = -1, ownInstructions = -1;
};

CallFigures measureCalls(const std::vector<Call> &calls, long long total, const Options &opt,
                         InstructionCounter &counter) {
    std::vector<double> instr, ns, loop, own;
    Getter volatile get = yox_getattrvalue;  // through a pointer, as the loop's baseline
    Getter volatile none = noGetter;
    long long sink = 0;
    for (int round = 0; round < opt.rounds; ++round) {
        interleaved(round, {
                               [&] {
                                   long long n =
                                       counter.count([&] { sink += callLoop(get, calls, total); });
                                   if (n >= 0) instr.push_back(static_cast<double>(n) / total);
                                   double s =
                                       wallSeconds([&] { sink += callLoop(get, calls, total); });
                                   ns.push_back(s * 1e9 / total);
                               },
                               [&] {
                                   long long n =
                                       counter.count([&] { sink += callLoop(none, calls, total); });
                                   if (n >= 0) loop.push_back(static_cast<double>(n) / total);
                               },
                           });
    }
    if (sink == 42) std::puts("");
    for (std::size_t i = 0; i < instr.size() && i < loop.size(); ++i)
        own.push_back(instr[i] - loop[i]);
    CallFigures c;
    if (!instr.empty() && !loop.empty())
        c.instructions = median(instr), c.loopInstructions = median(loop),
        c.ownInstructions = median(own);
    c.ns = median(ns);
    return c;
}

void lineGetAttrValue(int size, const Options &opt) {
    const std::string path = yoxbench::generatedFile(size);
    yox_file f = openChecked(path);
    std::vector<yox_object> held;
    std::vector<Call> mixed = textAttributes(f, 200000, held);
    if (mixed.empty()) {
        std::printf("4  yox_getattrvalue: the file has no text attributes\n");
        yox_close(f);
        return;
    }
    for (const Call &c : mixed) yox_getattrvalue(c.object, c.attr.c_str());  // warm-up
    std::vector<Call> same(1, mixed.front());
    InstructionCounter counter;
    const long long total = 2000000;
    CallFigures m = measureCalls(mixed, total, opt, counter);
    CallFigures s = measureCalls(same, total, opt, counter);
    auto print = [&](const char *what, const CallFigures &c) {
        if (c.instructions >= 0)
            std::printf(
                "4  yox_getattrvalue %s: median %.0f instructions per call with the calling "
                "loop, %.0f without it (user space; the same loop around a trivial getter that "
                "is not inlined: %.0f), %.1f ns per call with the loop   [goal <= 150]\n",
                what, c.instructions, c.ownInstructions, c.loopInstructions, c.ns);
        else
            std::printf(
                "4  yox_getattrvalue %s: instructions unavailable (%s; "
                "perf_event_paranoid %s), median %.1f ns per call   [goal <= 150 "
                "instructions]\n",
                what, counter.why().c_str(), paranoidLevel().c_str(), c.ns);
    };
    std::printf("    (%zu text attributes of the %d MB file's objects, %lld calls a round)\n",
                mixed.size(), size, total);
    print("on mixed attributes", m);
    print(("on one name repeatedly (\"" + same.front().attr + "\")").c_str(), s);
    for (yox_object o : held) yox_releaseobject(o);
    yox_close(f);
}

// ---- line 5: saving --------------------------------------------------------------------

std::string buildDir() { return YOX_BUILD_DIR; }

// The model of the generated files, compiled with the build's qarv.jar.
yox_basket compileModel(const std::string &file) {
    const char *args[] = {file.c_str()};
    return yox_compileIli(1, args);
}

bool copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the save does with the bytes, without making them: a new file beside the target,
// written in blocks of 64 KiB, synced, closed and renamed over the target.
bool writeRaw(const std::string &bytes, const std::string &target) {
    const std::string temp = target + ".raw-tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::size_t block = 64 * 1024;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = std::min(block, bytes.size() - at);
        ssize_t w = ::write(fd, bytes.data() + at, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ::close(fd);
            return false;
        }
        at += static_cast<std::size_t>(w);
    }
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(temp.c_str(), target.c_str()) == 0;
}

void lineSave(int size, const Options &opt) {
    const std::string source = yoxbench::generatedFile(size);
    const std::string saved = benchDir() + "/goals-save.xtf";
    const std::string raw = benchDir() + "/goals-raw.xtf";
    if (!copyFile(source, saved)) {
        std::printf("5  yox_save: cannot copy %s\n", source.c_str());
        return;
    }
    yox_basket model = compileModel(YOX_BENCH_SOURCE "/gen_xtf_model.ili");
    if (!model) {
        std::printf("5  yox_save: the model could not be compiled (is qarv.jar built?)\n");
        return;
    }
    yox_file f = openChecked(saved);
    yox_setmodel(f, model);
    yox_releasebasket(model);
    if (yox_save(f) != 0) {  // warm-up; its output is what the raw side writes
        std::printf("5  yox_save failed\n");
        yox_close(f);
        return;
    }
    const std::string bytes = readAll(saved);
    Pairs cpu, wall;
    bool ok = true;
    for (int round = 0; round < opt.rounds; ++round) {
        double saveCpu = 0, saveWall = 0, rawCpu = 0, rawWall = 0;
        interleaved(round, {
                               [&] {
                                   saveWall = wallSeconds([&] {
                                       saveCpu = cpuSeconds([&] { ok = yox_save(f) == 0 && ok; });
                                   });
                               },
                               [&] {
                                   rawWall = wallSeconds([&] {
                                       rawCpu =
                                           cpuSeconds([&] { ok = writeRaw(bytes, raw) && ok; });
                                   });
                               },
                           });
        cpu.add(rawCpu, saveCpu);
        wall.add(rawWall, saveWall);
    }
    yox_close(f);
    ::unlink(raw.c_str());
    std::printf(
        "5  yox_save / raw write in processor time, %4d MB (%.1f MB written): "
        "raw %.3f s, save %.3f s, median ratio %.2fx; wall: raw %.3f s, save %.3f s, "
        "%.2fx%s   [goal <= 3x]\n",
        size, bytes.size() / 1e6, cpu.a.median(), cpu.b.median(), cpu.ratio(), wall.a.median(),
        wall.b.median(), wall.ratio(), ok ? "" : " (a write failed)");
}

// ---- line 6: the Java walk ---------------------------------------------------------------

#ifdef YOX_BENCH_JAVA
// The Java walk (bench/java/WalkBench.java) in a JVM of its own that holds the file open
// and walks it each time it is asked to, so that its walks interleave with this process's.
class JavaWalker {
public:
    explicit JavaWalker(const std::string &path) {
        int in[2], out[2];
        // Close-on-exec: the JVM gets only the ends made its standard input and output.
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]), ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> args{YOX_BENCH_JAVA, "-Djava.library.path=" YOX_BENCH_JAVA_LIBDIR,
                                      "-cp",          YOX_BENCH_JAVA_CP,
                                      "WalkBench",    path};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int err = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
        if (err != 0) pid_ = -1;
        std::string ready;
        if (pid_ < 0 || !readLine(ready) || ready.rfind("ready ", 0) != 0) {
            stop();
            return;
        }
        std::istringstream(ready.substr(6)) >> objects >> values;
    }
    ~JavaWalker() { stop(); }
    JavaWalker(const JavaWalker &) = delete;
    JavaWalker &operator=(const JavaWalker &) = delete;

    bool running() const { return pid_ > 0; }
    // Seconds of one walk as the JVM timed it, or -1.
    double walk() {
        if (!running() || std::fputs("walk\n", to_) < 0 || std::fflush(to_) != 0) return -1;
        std::string line;
        if (!readLine(line)) return -1;
        double seconds = -1;
        std::istringstream(line) >> seconds;
        return seconds;
    }
    long long objects = -1, values = -1;

private:
    bool readLine(std::string &line) {
        char buf[512];
        if (!from_ || !std::fgets(buf, sizeof buf, from_)) return false;
        line = buf;
        return true;
    }
    void stop() {
        if (to_) std::fclose(std::exchange(to_, nullptr));  // end of input ends the JVM
        if (from_) std::fclose(std::exchange(from_, nullptr));
        if (pid_ > 0) ::waitpid(std::exchange(pid_, -1), nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::FILE *to_ = nullptr;
    std::FILE *from_ = nullptr;
};

void lineJava(int size, const Options &opt) {
    const std::string path = yoxbench::generatedFile(size);
    JavaWalker java(path);
    if (!java.running()) {
        std::printf("6  Java walk / C walk: the Java walk did not start   [goal <= 2x]\n");
        return;
    }
    yox_file f = openChecked(path);
    WalkCount walked = walkFile(f);  // warm-up
    Pairs times;
    for (int round = 0; round < opt.rounds; ++round) {
        double c = 0, j = 0;
        interleaved(round, {[&] { c = wallSeconds([&] { walked = walkFile(f); }); },
                            [&] { j = java.walk(); }});
        if (j < 0) {
            std::printf("6  Java walk / C walk: the Java walk failed   [goal <= 2x]\n");
            yox_close(f);
            return;
        }
        times.add(c, j);
    }
    yox_close(f);
    const bool same = java.objects == walked.objects && java.values == walked.values;
    std::printf(
        "6  Java walk / C walk (open file, walk only), %4d MB: C %.3f s, Java %.3f s, "
        "median ratio %.2fx%s   [goal <= 2x]\n",
        size, times.a.median(), times.b.median(), times.ratio(),
        same ? "" : " (the walks met different numbers of objects or values)");
}
#else
void lineJava(int, const Options &) {
    std::printf(
        "6  Java walk / C walk: not measured (built without the Java binding)   "
        "[goal <= 2x]\n");
}
#endif

// ---- line 8: compiling a model twice -----------------------------------------------------

void lineCompile(const Options &opt) {
    const std::string original = readAll(YOX_BENCH_SOURCE "/gen_xtf_model.ili");
    Pairs times;
    bool ok = true;
    for (int round = 0; round < opt.rounds; ++round) {
        // A model file whose content no earlier compilation has seen: the first compile
        // cannot reuse anything, the second one compiles the unchanged file again.
        const std::string file = benchDir() + "/goals-model-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(round) + ".ili";
        std::ofstream(file, std::ios::binary)
            << original << "\n!! round " << round << ", process " << ::getpid() << ", "
            << std::chrono::system_clock::now().time_since_epoch().count() << "\n";
        double first = 0, second = 0;
        yox_basket a = nullptr, b = nullptr;
        first = wallSeconds([&] { a = compileModel(file); });
        second = wallSeconds([&] { b = compileModel(file); });
        ok = a && b && ok;
        yox_releasebasket(a);
        yox_releasebasket(b);
        ::unlink(file.c_str());
        times.add(first, second);
    }
    std::printf(
        "8  yox_compileIli of an unchanged model: first %.3f s, second %.3f s "
        "(median second/first %.2f)%s   [goal: second <= 0.010 s]\n",
        times.a.median(), times.b.median(), times.ratio(), ok ? "" : " (a compilation failed)");
}

// ---- linearity -------------------------------------------------------------------------

// One object whose one attribute holds a text of about `megabytes` MB, made of `piece`
// repeated.
std::string longTextFile(const std::string &name, const std::string &piece, int megabytes) {
    const std::string path =
        benchDir() + "/goals-" + name + "-" + std::to_string(megabytes) + "M.xtf";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return path;
    std::ofstream out(path + ".tmp", std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
           "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
           "  <HEADERSECTION VERSION=\"2.2\" SENDER=\"bench_goals\">\n"
           "    <MODELS>\n      <MODEL NAME=\"M\" VERSION=\"\" URI=\"\"/>\n    </MODELS>\n"
           "  </HEADERSECTION>\n  <DATASECTION>\n    <M.T BID=\"b1\">\n"
           "      <M.T.Person TID=\"p1\"><Name>";
    const long long want = static_cast<long long>(megabytes) * 1000 * 1000;
    for (long long n = 0; n < want; n += static_cast<long long>(piece.size())) out << piece;
    out << "</Name></M.T.Person>\n    </M.T>\n  </DATASECTION>\n</TRANSFER>\n";
    out.close();
    ::rename((path + ".tmp").c_str(), path.c_str());
    return path;
}

// yox_open of a file with one long text against the bare parse of it, and its time per
// byte against that of ordinary data.
void lineLongText(const char *what, const std::string &path, const ReadFigures &data,
                  const Options &opt) {
    const double mb = megabytes(path);
    bareParse(path);
    yox_close(openChecked(path));
    Pairs text;
    for (int round = 0; round < opt.rounds; ++round) {
        double bare = 0, open = 0;
        interleaved(round, {
                               [&] { bare = wallSeconds([&] { bareParse(path); }); },
                               [&] {
                                   yox_file f = nullptr;
                                   open = wallSeconds([&] { f = openChecked(path); });
                                   yox_close(f);
                               },
                           });
        text.add(bare, open);
    }
    const double textPerMb = text.b.median() / mb, dataPerMb = data.open.b.median() / data.mb;
    std::printf(
        "L  one %.0f MB text (%s): yox_open %.2f ms per MB, bare parse %.2f ms per MB, "
        "median ratio %.2fx the bare parse; per byte %.2fx ordinary data "
        "(%d MB file, %.2f ms per MB)   [goal: <= 1x ordinary data]\n",
        mb, what, textPerMb * 1e3, text.a.median() / mb * 1e3, text.ratio(), textPerMb / dataPerMb,
        data.size, dataPerMb * 1e3);
    std::fflush(stdout);
}

void lineLinearity(const std::vector<ReadFigures> &reads, const Options &opt) {
    for (const ReadFigures &r : reads)
        std::printf(
            "L  linearity: yox_open %4d MB: %.2f ms per MB (bare parse %.2f ms per MB), "
            "%.2fx the per-MB time at %d MB\n",
            r.size, r.open.b.median() / r.mb * 1e3, r.open.a.median() / r.mb * 1e3,
            (r.open.b.median() / r.mb) / (reads.front().open.b.median() / reads.front().mb),
            reads.front().size);
    std::fflush(stdout);
    // Ordinary data: the read figures of the size nearest to 100 MB.
    const int nearest = nearestTo100(opt.sizes);
    const ReadFigures *data = &reads.front();
    for (const ReadFigures &r : reads)
        if (r.size == nearest) data = &r;
    // Plain characters reach the handler in the parser's large blocks; escaped characters
    // cut the text into many small pieces.
    const std::string plain = std::string(100, 'x') + " Z\xC3\xBCrich\n";
    lineLongText("plain", longTextFile("text", plain, 100), *data, opt);
    lineLongText("three escaped characters in every 104 bytes",
                 longTextFile("text-escaped",
                              "Bahnhofstrasse 12, 8001 Z\xC3\xBCrich; M\xC3\xBCller &amp; "
                              "S\xC3\xB6hne AG &lt;Seeblick&gt; - lorem ipsum dolor sit amet. ",
                              100),
                 *data, opt);
}

// ---- the program -------------------------------------------------------------------------

bool parseOptions(int argc, char **argv, Options &opt) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc) {
            opt.sizes.clear();
            std::stringstream s(argv[++i]);
            for (std::string item; std::getline(s, item, ',');) {
                int mb = std::atoi(item.c_str());
                if (mb <= 0) return false;
                opt.sizes.push_back(mb);
            }
            if (opt.sizes.empty()) return false;
        } else if (a == "--lines" && i + 1 < argc) {
            opt.lines = argv[++i];
            if (opt.lines.empty()) return false;
        } else if (a == "--rounds" && i + 1 < argc) {
            opt.rounds = std::atoi(argv[++i]);
            if (opt.rounds <= 0) return false;
        } else {
            return false;
        }
    }
    std::sort(opt.sizes.begin(), opt.sizes.end());
    opt.sizes.erase(std::unique(opt.sizes.begin(), opt.sizes.end()), opt.sizes.end());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child")
        return childMain(argv[2], argc > 3 ? argv[3] : "-");
    Options opt;
    if (!parseOptions(argc, argv, opt)) {
        std::fprintf(
            stderr,
            "usage: bench_goals [--sizes 10,100,1000] [--rounds N] [--lines 1,2,...,8,L]\n");
        return 2;
    }
    // The model compiler of this build, unless the caller names one.
    if (!std::getenv("YOX_QARV_JAR")) setenv("YOX_QARV_JAR", (buildDir() + "/qarv.jar").c_str(), 1);
    for (int size : opt.sizes) yoxbench::generatedFile(size);
    yox_init();
    yox_seterrlistener(yox_stderrlistener);
    std::printf("bench_goals: %d rounds, sizes", opt.rounds);
    for (int size : opt.sizes) std::printf(" %d", size);
    std::printf(" MB, files in %s; medians of paired, interleaved rounds\n", benchDir().c_str());
    std::fflush(stdout);

    std::vector<ReadFigures> reads;
    const bool reading = opt.wants("1") || opt.wants("2") || opt.wants("L");
    for (int size : opt.sizes) {
        if (!reading) break;
        reads.push_back(measureReading(size, opt));
        const ReadFigures &r = reads.back();
        if (opt.wants("1"))
            std::printf(
                "1  yox_open / bare parse, %4d MB: bare %.3f s, open %.3f s, median "
                "ratio %.2fx   [goal <= 1.2x]\n",
                size, r.open.a.median(), r.open.b.median(), r.open.ratio());
        if (opt.wants("2"))
            std::printf(
                "2  open + walk + close / bare parse, %4d MB: bare %.3f s, walk %.3f s, "
                "median ratio %.2fx   [goal <= 1.5x]\n",
                size, r.walk.a.median(), r.walk.b.median(), r.walk.ratio());
        std::fflush(stdout);
    }
    if (opt.wants("3"))
        for (int size : opt.sizes) lineMemory(size, opt);
    std::fflush(stdout);
    if (opt.wants("4")) lineGetAttrValue(opt.sizes.front(), opt);
    std::fflush(stdout);
    if (opt.wants("5")) lineSave(100, opt);
    if (opt.wants("6")) lineJava(nearestTo100(opt.sizes), opt);
    if (opt.wants("7")) lineStreaming(opt.sizes.back(), opt);
    std::fflush(stdout);
    if (opt.wants("8")) lineCompile(opt);
    std::fflush(stdout);
    if (opt.wants("L")) lineLinearity(reads, opt);
    yox_end();
    return 0;
}
