// Running out of memory while a file is read or saved: the call fails with a report, or
// succeeds with everything; it never claims success with something missing.
//
// This executable replaces the global operator new and delete with versions that forward
// to malloc and free and can be made to fail: the n-th allocation once, or every
// allocation beyond a number of live bytes. The XML library allocates through
// ::operator new as well, so its allocations fail the same way. (The library's own pool
// takes its slabs from malloc: those are not failed here.) Under AddressSanitizer the
// replacement still forwards to the sanitizer's malloc and free, so its checks and leak
// detection stay.
#include "test_support.h"

#include "memory.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace yoxtest;

namespace hook {

long long g_countdown = 0;  // when > 0: the allocation that brings it to 0 fails
bool g_limited = false;     // allocations beyond g_limit live bytes fail
long long g_limit = 0;
long long g_live = 0;       // bytes allocated through operator new and not freed
long long g_peak = 0;
unsigned long long g_count = 0;  // allocations so far
int g_paused = 0;           // while > 0 nothing fails

bool shouldFail(std::size_t n) {
    ++g_count;
    if (g_paused > 0) return false;
    if (g_countdown > 0 && --g_countdown == 0) return true;
    return g_limited && g_live + static_cast<long long>(n) > g_limit;
}

void *allocate(std::size_t n, bool nothrow) {
    void *p = shouldFail(n) ? nullptr : std::malloc(n ? n : 1);
    if (!p) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    g_live += static_cast<long long>(malloc_usable_size(p));
    g_peak = std::max(g_peak, g_live);
    return p;
}

void release(void *p) noexcept {
    if (!p) return;
    g_live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

void disarm() {
    g_countdown = 0;
    g_limited = false;
}
void failAllocation(unsigned long long n) {
    disarm();
    g_countdown = static_cast<long long>(n);
}
void limitLiveBytes(long long extra) {
    disarm();
    g_limited = true;
    g_limit = g_live + extra;
}

struct Pause {
    Pause() { ++g_paused; }
    ~Pause() { --g_paused; }
};

}  // namespace hook

void *operator new(std::size_t n) { return hook::allocate(n, false); }
void *operator new[](std::size_t n) { return hook::allocate(n, false); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    return hook::allocate(n, true);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    return hook::allocate(n, true);
}
void operator delete(void *p) noexcept { hook::release(p); }
void operator delete[](void *p) noexcept { hook::release(p); }
void operator delete(void *p, std::size_t) noexcept { hook::release(p); }
void operator delete[](void *p, std::size_t) noexcept { hook::release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { hook::release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { hook::release(p); }

#if defined(__SANITIZE_ADDRESS__)
// The XML library does not give back everything it holds when memory runs out in the
// middle of setting up its scanner (readers it made but did not yet adopt): leak
// detection here leaves out what its memory manager allocated. What this library
// allocates itself is still checked.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:xercesc_3_2::MemoryManagerImpl::allocate\n";
}
#endif

namespace {

const char *const kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
    "<HEADERSECTION VERSION=\"2.2\" SENDER=\"me\"><ALIAS></ALIAS><COMMENT>c</COMMENT>"
    "</HEADERSECTION>\n"
    "<DATASECTION>\n"
    "<M.T BID=\"b1\">\n"
    "<M.T.C TID=\"o1\" CONSISTENCY=\"bogus\"><Name>Zürich 😀</Name>"
    "<Pos><COORD><C1>1.0</C1><C2>2.0</C2></COORD></Pos><Ref REF=\"o2\"/></M.T.C>\n"
    "<M.T.C TID=\"o2\"><Name>two &amp; more</Name><Line><POLYLINE>"
    "<COORD><C1>0</C1><C2>0</C2></COORD><COORD><C1>1</C1><C2>1</C2></COORD>"
    "</POLYLINE></Line><Kind><M.S><A>x</A></M.S></Kind></M.T.C>\n"
    "</M.T>\n"
    "<M.T BID=\"b2\"><M.T.C TID=\"o3\"><Name>three</Name></M.T.C></M.T>\n"
    "</DATASECTION>\n"
    "</TRANSFER>\n";

std::vector<std::string> g_messages;
int g_failReports = 0;  // while > 0: the listener runs out of memory, once per report

// Keeps the messages; it allocates without failing, since it stands for the caller.
void listen(yox_object e) {
    hook::Pause pause;
    if (g_failReports > 0) {
        --g_failReports;
        throw std::bad_alloc();
    }
    const char *m = yox_getattrvalue(e, "message");
    g_messages.push_back(m ? m : "");
}

// Everything a file holds, one line per value.
void dumpObject(yox_object o, const std::string &indent, std::string &out) {
    out += indent + str(yox_getobjecttag(o)) + " " + str(yox_getobjectoid(o)) + " " +
           std::to_string(yox_getobjectconsistency(o)) + " " + str(yox_getobjectrefoid(o)) + "\n";
    for (int i = 0; i < yox_getattrcount(o); ++i) {
        const std::string name = str(yox_getattrname(o, i));  // valid until the next call
        for (int k = 0; k < yox_getattrvaluecount(o, name.c_str()); ++k) {
            out += indent + " " + name + "[" + std::to_string(k) + "]";
            if (const char *v = yox_getattrprim(o, name.c_str(), k)) {
                out += " = " + std::string(v) + "\n";
            } else {
                out += "\n";
                ObjectRef value(yox_getattrobj(o, name.c_str(), k));
                dumpObject(value, indent + "  ", out);
            }
        }
    }
}

std::string dump(yox_file f) {
    hook::Pause pause;
    std::string out = str(yox_getheadsender(f)) + " " + str(yox_getheadcomment(f)) + "\n";
    IterRef baskets(yox_iteratorbasket(f));
    while (yox_basket b = yox_nextbasket(baskets)) {
        BasketRef hold(b);
        out += str(yox_getbaskettag(b)) + " " + str(yox_getbasketoid(b)) + "\n";
        IterRef objects(yox_iteratorobject(b));
        while (yox_object o = yox_nextobject(objects)) {
            ObjectRef held(o);
            dumpObject(o, "  ", out);
        }
    }
    return out;
}

int openDescriptors() {
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        yox_init();
        previous_ = yox_seterrlistener(listen);
        g_messages.clear();
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/in.xtf";
        writeFile(path, kDocument);
    }
    void TearDown() override {
        hook::disarm();
        g_failReports = 0;
        yox_seterrlistener(previous_);
        yox_end();
    }

    // Checks what one call under failing allocations reported: nothing but the baseline
    // when it succeeded, else some of the baseline and then the out-of-memory report.
    void expectReports(bool succeeded, const std::vector<std::string> &baseline,
                       const std::string &outOfMemory, const std::string &context) {
        if (succeeded) {
            EXPECT_EQ(g_messages, baseline) << context;
            return;
        }
        ASSERT_FALSE(g_messages.empty()) << context << ": failed without a report";
        EXPECT_EQ(g_messages.back(), outOfMemory) << context;
        for (std::size_t i = 0; i + 1 < g_messages.size(); ++i)
            EXPECT_NE(std::find(baseline.begin(), baseline.end(), g_messages[i]), baseline.end())
                << context << ": " << g_messages[i];
    }

    // Opens the file under `arm` and checks the outcome against the complete read.
    template <class Arm>
    void checkOpen(Arm arm, const std::string &expected, const std::vector<std::string> &baseline,
                   const std::string &context) {
        yox::takeReserve();
        g_messages.clear();
        const int fds = openDescriptors();
        arm();
        yox_file f = yox_open(path.c_str(), 0, nullptr);
        hook::disarm();
        EXPECT_EQ(openDescriptors(), fds) << context;
        if (f) EXPECT_EQ(dump(f), expected) << context;
        expectReports(f != nullptr, baseline, "out of memory while reading '" + path + "'", context);
        yox_close(f);
        ++(f ? succeeded : failed);
    }

    std::string dir, path;
    int succeeded = 0, failed = 0;  // calls under failing allocations

private:
    yox_listener previous_ = nullptr;
};

TEST_F(MemoryTest, OpenFailsWithAReportOrReadsEverything) {
    yox::takeReserve();
    const unsigned long long before = hook::g_count;
    const long long liveBefore = hook::g_live;
    hook::g_peak = liveBefore;
    yox_file whole = yox_open(path.c_str(), 0, nullptr);
    const unsigned long long allocations = hook::g_count - before;
    const long long peak = hook::g_peak - liveBefore;
    ASSERT_NE(whole, nullptr);
    const std::string expected = dump(whole);
    yox_close(whole);
    const std::vector<std::string> baseline = g_messages;
    ASSERT_EQ(baseline, std::vector<std::string>{"Attribute CONSISTENCY has wrong value in object "});

    for (unsigned long long n = 1; n <= allocations + 1; ++n)
        checkOpen([n] { hook::failAllocation(n); }, expected, baseline,
                  "allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
    for (long long bytes = 0; bytes <= peak + 4096; bytes += std::max(1LL, peak / 400))
        checkOpen([bytes] { hook::limitLiveBytes(bytes); }, expected, baseline,
                  "at most " + std::to_string(bytes) + " bytes");
    EXPECT_GT(failed, 0);  // the failures reach the reader
    EXPECT_GT(succeeded, 0);
    std::printf("%d opens failed, %d succeeded\n", failed, succeeded);
}

TEST_F(MemoryTest, SaveFailsWithAReportAndKeepsTheOldFileOrWritesEverything) {
    // The file to save: what was read, a value with a character XML cannot carry (the
    // save reports it) and a model.
    FileRef file(yox_open(path.c_str(), 0, nullptr));
    ASSERT_NE(file.h, nullptr);
    {
        BasketRef b(yox_getbasket(file, "b2"));
        ObjectRef o(yox_getobject(b, "o3"));
        yox_setattrvalue(o, "Name", "bell\x07 rings");
    }
    BasketRef model(buildModel({{"M.T.C", {"Name", "Pos", "Line", "Ref", "Kind"}}, {"M.S", {"A"}}}));
    yox_setmodel(file, model);
    const std::string target = path;

    yox::takeReserve();
    g_messages.clear();
    const unsigned long long before = hook::g_count;
    const long long liveBefore = hook::g_live;
    hook::g_peak = liveBefore;
    ASSERT_EQ(yox_save(file), YOX_OK);
    const unsigned long long allocations = hook::g_count - before;
    const long long peak = hook::g_peak - liveBefore;
    const std::string expected = readFile(target);
    const std::vector<std::string> baseline = g_messages;
    ASSERT_EQ(baseline, std::vector<std::string>{"character not allowed in XML left out of a value"});

    auto check = [&](auto arm, const std::string &context) {
        writeFile(target, "old content");
        yox::takeReserve();
        g_messages.clear();
        const int fds = openDescriptors();
        arm();
        int rc = yox_save(file);
        hook::disarm();
        EXPECT_EQ(openDescriptors(), fds) << context;
        if (rc == YOX_OK) {
            EXPECT_EQ(readFile(target), expected) << context;
        } else {
            EXPECT_EQ(rc, YOX_ERR_WRITE) << context;
            EXPECT_EQ(readFile(target), "old content") << context;
        }
        EXPECT_EQ(entries(dir), std::vector<std::string>{"in.xtf"}) << context;
        expectReports(rc == YOX_OK, baseline, "out of memory while saving '" + target + "'", context);
        ++(rc == YOX_OK ? succeeded : failed);
    };
    for (unsigned long long n = 1; n <= allocations + 1; ++n)
        check([n] { hook::failAllocation(n); },
              "allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
    for (long long bytes = 0; bytes <= peak + 4096; bytes += std::max(1LL, peak / 400))
        check([bytes] { hook::limitLiveBytes(bytes); }, "at most " + std::to_string(bytes) + " bytes");
    EXPECT_GT(failed, 0);  // the failures reach the writer
    EXPECT_GT(succeeded, 0);
    std::printf("%d saves failed, %d succeeded\n", failed, succeeded);
}

// The allocations of an error report come from the library's pool, which the hook does
// not reach: here the report fails in the listener instead.
TEST_F(MemoryTest, ReportThatCannotBeMadeFailsTheCall) {
    g_failReports = 1;  // "Attribute CONSISTENCY has wrong value in object "
    EXPECT_EQ(yox_open(path.c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(g_messages, std::vector<std::string>{"out of memory while reading '" + path + "'"});

    FileRef file(yox_open(path.c_str(), 0, nullptr));
    ASSERT_NE(file.h, nullptr);
    {
        BasketRef b(yox_getbasket(file, "b2"));
        ObjectRef o(yox_getobject(b, "o3"));
        yox_setattrvalue(o, "Name", "bell\x07 rings");
    }
    BasketRef model(buildModel({{"M.T.C", {"Name"}}}));
    yox_setmodel(file, model);
    writeFile(path, "old content");
    g_messages.clear();
    g_failReports = 1;  // "character not allowed in XML left out of a value"
    EXPECT_EQ(yox_save(file), YOX_ERR_WRITE);
    EXPECT_EQ(g_messages, std::vector<std::string>{"out of memory while saving '" + path + "'"});
    EXPECT_EQ(readFile(path), "old content");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"in.xtf"});
}

// VmSize of this process, in bytes (0 when unknown).
long long addressSpace() {
    std::string status = readFile("/proc/self/status");
    std::size_t at = status.find("VmSize:");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + 7) * 1024;
}

// The real thing: a process whose address space is too small for the file it opens.
TEST_F(MemoryTest, OpenUnderAnAddressSpaceLimitFailsWithTheReport) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
                      "<HEADERSECTION VERSION=\"2.2\" SENDER=\"me\"><ALIAS></ALIAS></HEADERSECTION>\n"
                      "<DATASECTION><M.T BID=\"b\">\n";
    for (int i = 0; i < 600000; ++i)
        doc += "<M.T.C TID=\"" + std::to_string(i) + "\"><Name>name " + std::to_string(i) +
               "</Name></M.T.C>\n";
    doc += "</M.T></DATASECTION></TRANSFER>\n";
    writeFile(path, doc);
    doc = std::string();
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(addressSpace() + (48LL << 20));
        std::string out;
        if (addressSpace() == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            out = "cannot limit the address space";
        } else {
            yox_file f = yox_open(path.c_str(), 0, nullptr);
            out = f ? "opened" : "NULL";
            for (const std::string &m : g_messages) out += "\n" + m;
            yox_close(f);
        }
        ssize_t unused = ::write(pipeFd[1], out.data(), out.size());
        (void)unused;
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string got = readToEnd(pipeFd[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, "NULL\nout of memory while reading '" + path + "'");
#endif
}

}  // namespace
