// Running out of memory while a file is read or saved: the call fails with a report, or
// succeeds with everything; it never claims success with something missing.
//
// This executable replaces the global operator new and delete with versions that forward
// to malloc and free and can be made to fail: the n-th allocation once, or every
// allocation beyond a number of live bytes. The XML library allocates through
// ::operator new as well, so its allocations fail the same way. The library's own pool
// takes its slabs from malloc; in debug and sanitizer builds it asks the same hook before
// each of its blocks (pool::setFailureHook), in other builds its blocks do not fail here.
// (The tag table allocates with malloc and is not reached at all.) Under AddressSanitizer the
// replacement still forwards to the sanitizer's malloc and free, so its checks and leak
// detection stay.
#include "test_support.h"

#include "memory.h"
#include "pool.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace yoxtest;

namespace hook {

long long g_countdown = 0;  // when > 0: the allocation that brings it to 0 fails
bool g_limited = false;     // allocations beyond g_limit live bytes fail
long long g_limit = 0;
long long g_live = 0;  // bytes allocated through operator new and not freed
long long g_peak = 0;
unsigned long long g_count = 0;  // allocations so far
int g_paused = 0;                // while > 0 nothing fails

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

bool failPoolBlock(std::size_t n) { return shouldFail(n); }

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
    "<M.T BID=\"b2\"><M.T.C TID=\"o3\"><Name>three</Name></M.T.C>\n"
    // Attributes out of order: the element list is kept apart; from 32 attributes on,
    // the table stays unsorted until the object ends.
    "<M.T.C TID=\"o4\"><Ref REF=\"o1\"/><Name>four</Name></M.T.C>\n"
    "<M.T.C TID=\"o5\"><X1>1</X1><X2>2</X2><X3>3</X3><X4>4</X4><X5>5</X5><X6>6</X6><X7>7</X7>"
    "<X8>8</X8><X9>9</X9><X10>10</X10><X11>11</X11><X12>12</X12><X13>13</X13><X14>14</X14>"
    "<X15>15</X15><X16>16</X16><X17>17</X17><X18>18</X18><X19>19</X19><X20>20</X20>"
    "<X21>21</X21><X22>22</X22><X23>23</X23><X24>24</X24><X25>25</X25><X26>26</X26>"
    "<X27>27</X27><X28>28</X28><X29>29</X29><X30>30</X30><X31>31</X31><X32>32</X32>"
    "<Name>five</Name></M.T.C></M.T>\n"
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
           std::to_string(yox_getobjectconsistency(o)) + " " + str(yox_getobjectrefoid(o)) + " " +
           str(yox_getobjectrefbid(o)) + " " + std::to_string(yox_getobjectreforderpos(o)) + " " +
           std::to_string(yox_getobjectoperation(o)) + "\n";
    out += indent + " xml";
    for (int i = 0; i < yox_getxmlelecount(o); ++i)
        out += " " + str(yox_getxmleleattrname(o, i)) + "[" +
               std::to_string(yox_getxmlelevalueidx(o, i)) + "]";
    out += "\n";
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
        out += str(yox_getbaskettag(b)) + " " + str(yox_getbasketoid(b)) + " " +
               std::to_string(yox_getbasketconsistency(b)) + "\n";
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

// The pool blocks the library keeps between calls: the error reports, and the last result
// of each text getter (a call without an object empties it). Dropped, so that the pool's
// live blocks can be compared.
void dropKeptBlocks() {
    hook::Pause pause;
    yox_clearerrors();
    yox_getattrname(nullptr, 0);
    yox_getattrvalue(nullptr, nullptr);
    yox_getattrprim(nullptr, nullptr, 0);
    yox_getxmleleattrname(nullptr, 0);
    yox_getxmleleprim(nullptr, 0);
    yox_getattrprimbyid(nullptr, 0, 0);
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        yox_init();
        poolFails = yox::pool::setFailureHook(hook::failPoolBlock);
        previous_ = yox_seterrlistener(listen);
        g_messages.clear();
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/in.xtf";
        writeFile(path, kDocument);
    }
    void TearDown() override {
        hook::disarm();
        yox::pool::setFailureHook(nullptr);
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
        dropKeptBlocks();
        const long long blocks = yox::pool::liveBlocks();
        arm();
        yox_file f = yox_open(path.c_str(), 0, nullptr);
        hook::disarm();
        EXPECT_EQ(openDescriptors(), fds) << context;
        if (f) EXPECT_EQ(dump(f), expected) << context;
        expectReports(f != nullptr, baseline, "out of memory while reading '" + path + "'",
                      context);
        yox_close(f);
        dropKeptBlocks();  // the reports are in g_messages
        EXPECT_EQ(yox::pool::liveBlocks(), blocks) << context << ": pool blocks left";
        ++(f ? succeeded : failed);
    }

    std::string dir, path;
    int succeeded = 0, failed = 0;  // calls under failing allocations
    bool poolFails = false;         // the pool's blocks fail as well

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
    ASSERT_EQ(baseline,
              std::vector<std::string>{"Attribute CONSISTENCY has wrong value in object "});

    for (unsigned long long n = 1; n <= allocations + 1; ++n)
        checkOpen(
            [n] { hook::failAllocation(n); }, expected, baseline,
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
    std::vector<std::string> attributes = {"Name", "Pos", "Line", "Ref", "Kind"};
    for (int i = 1; i <= 32; ++i) attributes.push_back("X" + std::to_string(i));
    BasketRef model(buildModel({{"M.T.C", attributes}, {"M.S", {"A"}}}));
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
    ASSERT_EQ(baseline,
              std::vector<std::string>{"character not allowed in XML left out of a value"});

    auto check = [&](auto arm, const std::string &context) {
        writeFile(target, "old content");
        yox::takeReserve();
        g_messages.clear();
        const int fds = openDescriptors();
        dropKeptBlocks();
        const long long blocks = yox::pool::liveBlocks();
        arm();
        int rc = yox_save(file);
        hook::disarm();
        dropKeptBlocks();  // the reports are in g_messages
        EXPECT_EQ(yox::pool::liveBlocks(), blocks) << context << ": pool blocks left";
        EXPECT_EQ(openDescriptors(), fds) << context;
        if (rc == YOX_OK) {
            EXPECT_EQ(readFile(target), expected) << context;
        } else {
            EXPECT_EQ(rc, YOX_ERR_WRITE) << context;
            EXPECT_EQ(readFile(target), "old content") << context;
        }
        EXPECT_EQ(entries(dir), std::vector<std::string>{"in.xtf"}) << context;
        expectReports(rc == YOX_OK, baseline, "out of memory while saving '" + target + "'",
                      context);
        ++(rc == YOX_OK ? succeeded : failed);
    };
    for (unsigned long long n = 1; n <= allocations + 1; ++n)
        check([n] { hook::failAllocation(n); },
              "allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
    for (long long bytes = 0; bytes <= peak + 4096; bytes += std::max(1LL, peak / 400))
        check([bytes] { hook::limitLiveBytes(bytes); },
              "at most " + std::to_string(bytes) + " bytes");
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

// One change through the interface, on the object `oid` of the basket `bid` of the file
// read (either may be null), or on the first value of its attribute `attr`; `prepare`
// runs first on the object, with nothing failing.
struct Change {
    const char *name;
    const char *bid;
    const char *oid;
    std::function<void(yox_file, yox_basket, yox_object)> apply;
    std::function<void(yox_object)> prepare = nullptr;
    const char *attr = nullptr;
};

// The object a change works on, after its preparation (which gets the object `oid`).
struct Target {
    ObjectRef object, value;
    Target(yox_basket b, const Change &c)
        : object(c.oid ? yox_getobject(b, c.oid) : nullptr), value(nullptr) {
        if (c.prepare) c.prepare(object);
        if (c.attr) value.h = yox_getattrobj(object, c.attr, 0);
    }
    yox_object get() const { return value.h ? value.h : object.h; }
};

void releasing(yox_object o) { yox_releaseobject(o); }

// Adds n structure values to an attribute, so that the next change moves its array.
std::function<void(yox_object)> addValues(const char *attr, int n) {
    return [attr, n](yox_object o) {
        for (int i = 0; i < n; ++i) releasing(yox_addattrobj(o, attr, "M.S"));
    };
}

const std::vector<Change> &changes() {
    static const std::vector<Change> list = {
        {"set a new attribute", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { yox_setattrvalue(o, "Zeta", "z ü 😀 <&>"); }},
        {"set a new attribute into a full table", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setattrvalue(o, "Zeta", "z"); },
         [](yox_object o) { yox_setattrvalue(o, "Alpha", "a"); }},
        {"replace a value", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { yox_setattrvalue(o, "Name", "other"); }},
        {"remove an attribute by setting no value", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { yox_setattrvalue(o, "Name", nullptr); }},
        {"set an attribute undefined", "b1", "o2",
         [](yox_file, yox_basket, yox_object o) { yox_setattrundefined(o, "Kind"); }},
        {"add a second value", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { releasing(yox_addattrobj(o, "Pos", "M.S")); }},
        {"add a value into a full list", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { releasing(yox_addattrobj(o, "Pos", "M.S")); },
         addValues("Pos", 1)},
        {"add a value to a new attribute", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { releasing(yox_addattrobj(o, "Kind", "M.S")); }},
        {"insert a value in front", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) {
             releasing(yox_insertattrobj(o, "Pos", 0, "M.S"));
         }},
        {"insert a value into a full list", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) {
             releasing(yox_insertattrobj(o, "Pos", 1, "M.S"));
         },
         addValues("Pos", 1)},
        {"insert into a new attribute", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) {
             releasing(yox_insertattrobj(o, "Kind", 0, "M.S"));
         }},
        {"change a value", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) {
             releasing(yox_changeattrobj(o, "Pos", 0, "M.S"));
         }},
        {"change a value of a new attribute", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) {
             releasing(yox_changeattrobj(o, "Kind", 0, "M.S"));
         }},
        {"delete the only value", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { yox_deleteattrobj(o, "Pos", 0); }},
        {"delete one of two values", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { yox_deleteattrobj(o, "Pos", 1); },
         addValues("Pos", 1)},
        {"delete a value so that the list shrinks", "b1", "o1",
         [](yox_file, yox_basket, yox_object o) { yox_deleteattrobj(o, "Pos", 0); },
         addValues("Pos", 2)},
        {"set the identifier", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectoid(o, "neu-ü"); }},
        {"set the class", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjecttag(o, "M.T.D"); }},
        // A structure value has no room for an identifier, a reference or a kept element
        // list until one is set.
        {"set the identifier of a structure value", "b1", "o2",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectoid(o, "s1"); }, nullptr, "Kind"},
        {"set the reference of a structure value", "b1", "o2",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectrefoid(o, "o1"); }, nullptr, "Kind"},
        {"set a value of a structure value", "b1", "o2",
         [](yox_file, yox_basket, yox_object o) { yox_setattrvalue(o, "B", "b"); }, nullptr,
         "Kind"},
        {"set the identifier of a new structure value", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectoid(o, "s1"); },
         addValues("Kind", 1), "Kind"},
        {"set the reference of a new structure value", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectrefoid(o, "o1"); },
         addValues("Kind", 1), "Kind"},
        {"set the referenced identifier", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectrefoid(o, "o1"); }},
        {"set the referenced basket", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectrefbid(o, "b1"); }},
        {"set the order position", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectreforderpos(o, 7); }},
        {"set the operation", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectoperation(o, 2); }},
        {"set the consistency", "b2", "o3",
         [](yox_file, yox_basket, yox_object o) { yox_setobjectconsistency(o, 1); }},
        {"make an object", "b2", nullptr,
         [](yox_file, yox_basket b, yox_object) { releasing(yox_newobject(b, "M.T.C", "o9")); }},
        {"make an object without identifier", "b2", nullptr,
         [](yox_file, yox_basket b, yox_object) { releasing(yox_newobject(b, "M.T.C", nullptr)); }},
        {"make a basket", nullptr, nullptr,
         [](yox_file f, yox_basket, yox_object) { yox_releasebasket(yox_newbasket(f)); }},
        {"set a basket's identifier", "b2", nullptr,
         [](yox_file, yox_basket b, yox_object) { yox_setbasketoid(b, "b9-ü"); }},
        {"set a basket's topic", "b2", nullptr,
         [](yox_file, yox_basket b, yox_object) { yox_setbaskettag(b, "M.U"); }},
        {"set a basket's consistency", "b2", nullptr,
         [](yox_file, yox_basket b, yox_object) { yox_setbasketconsistency(b, 1); }},
        {"set the sender", nullptr, nullptr,
         [](yox_file f, yox_basket, yox_object) { yox_setheadsender(f, "Zürich 😀"); }},
        {"set the comment", nullptr, nullptr,
         [](yox_file f, yox_basket, yox_object) { yox_setheadcomment(f, "a & b"); }},
    };
    return list;
}

// Every change of the interface, with each of its allocations failing in turn: it is
// made wholly or not at all, and leaves nothing behind.
TEST_F(MemoryTest, ChangeUnderFailingAllocationsIsMadeWhollyOrNotAtAll) {
    if (!poolFails) std::printf("the pool's blocks do not fail in this build\n");
    // Without the error report of the document: the kept reports would hold pool blocks.
    std::string doc = kDocument;
    const std::string bogus = " CONSISTENCY=\"bogus\"";
    doc.erase(doc.find(bogus), bogus.size());
    writeFile(path, doc);
    for (const Change &c : changes()) {
        // Runs the change on a fresh read with the n-th allocation failing (0: none) and
        // gives the file's dump; counts the allocations of the change.
        unsigned long long allocations = 0;
        auto run = [&](unsigned long long n) {
            dropKeptBlocks();
            const long long blocks = yox::pool::liveBlocks();
            std::string out;
            {
                hook::Pause pause;
                FileRef file(yox_open(path.c_str(), 0, nullptr));
                EXPECT_NE(file.h, nullptr);
                if (!file.h) return out;
                BasketRef b(c.bid ? yox_getbasket(file, c.bid) : nullptr);
                Target t(b, c);
                yox_object o = t.get();
                EXPECT_EQ(b.h == nullptr, c.bid == nullptr) << c.name;
                EXPECT_EQ(o == nullptr, c.oid == nullptr) << c.name;
                const unsigned long long before = hook::g_count;
                {
                    --hook::g_paused;
                    if (n > 0) hook::failAllocation(n);
                    c.apply(file, b, o);
                    hook::disarm();
                    ++hook::g_paused;
                }
                allocations = hook::g_count - before;
                out = dump(file);
            }
            dropKeptBlocks();
            EXPECT_EQ(yox::pool::liveBlocks(), blocks)
                << c.name << ", allocation " << n << " fails";
            return out;
        };
        std::string unchanged;
        {
            hook::Pause pause;
            FileRef file(yox_open(path.c_str(), 0, nullptr));
            ASSERT_NE(file.h, nullptr);
            if (c.prepare) {
                BasketRef b(c.bid ? yox_getbasket(file, c.bid) : nullptr);
                Target t(b, c);
            }
            unchanged = dump(file);
        }
        const std::string changed = run(0);
        const unsigned long long total = allocations;
        ASSERT_NE(changed, unchanged) << c.name << ": the change does not show";
        int made = 0, notMade = 0;
        for (unsigned long long n = 1; n <= total + 1; ++n) {
            const std::string got = run(n);
            if (got == changed) ++made;
            else if (got == unchanged) ++notMade;
            else
                ADD_FAILURE() << c.name << ", allocation " << n << " of " << total
                              << " fails: half made\n"
                              << got << "\nexpected\n"
                              << changed;
        }
        EXPECT_GT(made, 0) << c.name;
        std::printf("%-45s %3llu allocations: %d made, %d not made\n", c.name, total, made,
                    notMade);
        succeeded += made;
        failed += notMade;
    }
    if (poolFails) EXPECT_GT(failed, 0);  // the failures reach the changes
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
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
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
