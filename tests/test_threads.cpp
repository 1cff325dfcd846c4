// The library used from several threads at once, each file, basket and object in one
// thread at a time. Built with -DYOX_TSAN=ON these run under ThreadSanitizer
// (ctest -R Threads).
#include "test_support.h"

#include "basket.h"
#include "boundary.h"
#include "errors.h"
#include "object.h"
#include "pool.h"
#include "roundtrip_support.h"
#include "tags.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace yoxtest;

namespace {

constexpr int kThreads = 8;

template <class F>
void runThreads(int n, F &&body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) threads.emplace_back([&body, t] { body(t); });
    for (auto &th : threads) th.join();
}

// A transfer file with class, structure and attribute names of its own (`tag` in each),
// structures, coordinates, polylines, references and non-ASCII text.
std::string generatedXtf(const std::string &tag, int objects) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
        "<HEADERSECTION SENDER=\"t" +
        tag +
        "\" VERSION=\"2.2\"><ALIAS/></HEADERSECTION>\n"
        "<DATASECTION>\n<M" +
        tag + ".T BID=\"xb" + tag + "\">\n";
    for (int i = 0; i < objects; ++i) {
        std::string n = std::to_string(i);
        s += "<M" + tag + ".T.C" + std::to_string(i % 7) + " TID=\"x" + n + "\">";
        s += "<Name" + tag + ">Z\xC3\xBCrich " + n + " &amp; \xF0\x9F\x98\x80</Name" + tag + ">";
        s += "<Pos><COORD><C1>" + n + ".5</C1><C2>" + std::to_string(2 * i) + "</C2></COORD></Pos>";
        s += "<Line><POLYLINE><COORD><C1>1</C1><C2>2</C2></COORD><COORD><C1>3</C1><C2>" + n +
             "</C2></COORD></POLYLINE></Line>";
        s += "<S" + tag + "><M" + tag + ".S><v>" + n + "</v><w>a" + tag + "</w></M" + tag +
             ".S><M" + tag + ".S><v>x</v></M" + tag + ".S></S" + tag + ">";
        if (i > 0) s += "<Ref REF=\"x" + std::to_string(i - 1) + "\"/>";
        s += "</M" + tag + ".T.C" + std::to_string(i % 7) + ">\n";
    }
    s += "</M" + tag + ".T>\n</DATASECTION>\n</TRANSFER>\n";
    return s;
}

std::string readAndDescribe(const std::string &path) {
    FileRef f(yox_open(path.c_str(), 0, nullptr));
    if (!f.h) return "<not opened>";
    // In document order: the order of attributes follows the registry, which threads fill
    // in an order of their own.
    return describeInDocumentOrder(f);
}

using ThreadsRead = LibraryTest;

// Every thread reads its own files again and again; each read equals the single-threaded
// read of the same file.
TEST_F(ThreadsRead, SeparateFilesReadConcurrentlyEqualASingleThreadedRead) {
    std::string dir = tempDir("ThreadsRead.Separate");
    std::vector<std::string> paths;
    const char *corpus[] = {"NP_Example.xtf", "grundstuecksbeschrieb.xtf", "RoadsExdm2ien.xml",
                            "Obuc_Mutation_948_2014_07_17.xml"};
    for (int t = 0; t < kThreads; ++t) {
        std::string path = dir + "/f" + std::to_string(t) + ".xtf";
        writeFile(path, generatedXtf(std::to_string(t), 300));
        paths.push_back(path);
    }
    for (const char *c : corpus) paths.push_back(std::string(YOX_TEST_DATA) + "/corpus/" + c);
    std::vector<std::string> expected;
    for (const auto &p : paths) expected.push_back(readAndDescribe(p));
    errors->clear();  // the corpus files report a few problems: only the descriptions count

    // The generated files meet new names in every thread at the same time: use a new
    // registry, so that none of their names is known yet.
    yox_end();
    yox_init();
    std::vector<std::string> got(paths.size() * 3);
    yox_listener previous = yox_seterrlistener(nullptr);  // the capture is for one thread
    runThreads(kThreads, [&](int t) {
        for (int round = 0; round < 3; ++round)
            for (std::size_t k = static_cast<std::size_t>(t); k < paths.size(); k += kThreads)
                got[round * paths.size() + k] = readAndDescribe(paths[k]);
    });
    yox_seterrlistener(previous);
    for (int round = 0; round < 3; ++round)
        for (std::size_t k = 0; k < paths.size(); ++k)
            EXPECT_EQ(got[round * paths.size() + k], expected[k]) << paths[k] << " round " << round;
}

using ThreadsTags = LibraryTest;

// Threads make objects with many names that are new to the registry, the same names in
// different orders: each name gets one id, and every id gives its name back.
TEST_F(ThreadsTags, ConcurrentNewNamesGetOneIdEach) {
    constexpr int kNames = 3000;
    std::vector<std::vector<int>> ids(kThreads, std::vector<int>(kNames));
    std::atomic<int> wrong{0};
    runThreads(kThreads, [&](int t) {
        FileRef f(newFile(""));
        BasketRef b(yox_newbasket(f));
        for (int k = 0; k < kNames; ++k) {
            int i = (t % 2 == 0) ? k : kNames - 1 - k;
            std::string name = "Mod.Top.Cl\xC3\xA4ss" + std::to_string(i);
            std::string attr = "attr" + std::to_string(i * 7 % kNames);
            ObjectRef o(yox_newobject(b, name.c_str(), nullptr));
            yox_setattrvalue(o, attr.c_str(), name.c_str());
            if (str(yox_getobjecttag(o)) != name || str(yox_getattrname(o, 0)) != attr ||
                str(yox_getattrvalue(o, attr.c_str())) != name)
                ++wrong;
            ids[t][i] = yox::yox_tags::getId(name.c_str());
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    std::set<int> distinct;
    for (int i = 0; i < kNames; ++i) {
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(ids[t][i], ids[0][i]) << "name " << i;
        distinct.insert(ids[0][i]);
        EXPECT_EQ(str(yox::yox_tags::getNameUtf8(ids[0][i])),
                  "Mod.Top.Cl\xC3\xA4ss" + std::to_string(i));
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNames));
}

// While some threads register new names and so make the registry's tables grow, others
// look up known names as UTF-8 and as UTF-16: every lookup gives the name's one id.
TEST_F(ThreadsTags, KnownNamesAreFoundWhileTheTablesGrow) {
    constexpr int kKnown = 200;
    constexpr int kNew = 4000;
    std::vector<std::string> known;
    std::vector<int> knownIds;
    for (int i = 0; i < kKnown; ++i) {
        known.push_back("Known.N\xC3\xA4me" + std::to_string(i));
        knownIds.push_back(yox::yox_tags::getId(known.back().c_str()));
    }
    std::vector<std::vector<int>> newIds(kThreads, std::vector<int>(kNew));
    std::atomic<int> wrong{0};
    runThreads(kThreads, [&](int t) {
        for (int k = 0; k < kNew; ++k) {
            if (t % 2 == 0) {
                const std::string name = "Grown" + std::to_string(t % 4 == 0 ? k : kNew - 1 - k);
                newIds[t][k] = yox::yox_tags::getId(name.c_str());
            }
            const int i = (k * 13 + t) % kKnown;
            const int id = yox::yox_tags::getId(known[i].c_str());
            if (id != knownIds[i] || yox::yox_tags::getId(yox::yox_tags::getName(id)) != id)
                ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    std::set<int> distinct;
    for (int k = 0; k < kNew; ++k) {
        const int id = newIds[0][k];
        for (int t = 2; t < kThreads; t += 2) {
            const int other = newIds[t][t % 4 == 0 ? k : kNew - 1 - k];
            ASSERT_EQ(other, id) << "name " << k;
        }
        EXPECT_EQ(str(yox::yox_tags::getNameUtf8(id)), "Grown" + std::to_string(k));
        distinct.insert(id);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNew));
}

// While some threads register new names and so make the registry's texts by id grow,
// others look up the attributes of their own small objects by name (compared with the
// attributes' tag texts): every lookup finds its value.
TEST_F(ThreadsTags, SmallObjectsFindTheirAttributesByNameWhileTheTablesGrow) {
    constexpr int kNew = 4000;
    std::atomic<int> wrong{0};
    runThreads(kThreads, [&](int t) {
        FileRef f(newFile(""));
        BasketRef b(yox_newbasket(f));
        ObjectRef o(yox_newobject(b, "M.T.Small", nullptr));
        const std::string names[] = {"Name", "Email", "Number" + std::to_string(t)};
        for (const std::string &n : names) yox_setattrvalue(o, n.c_str(), (n + "!").c_str());
        for (int k = 0; k < kNew; ++k) {
            if (t % 2 == 0) yox::yox_tags::getId(("Late" + std::to_string(t * kNew + k)).c_str());
            const std::string &n = names[k % 3];
            if (str(yox_getattrvalue(o, n.c_str())) != n + "!") ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

using ThreadsErrors = LibraryTest;

std::mutex g_seenMutex;
std::multiset<std::string> *g_seenMessages = nullptr;
std::set<std::string> *g_seenOids = nullptr;

void collectingListener(yox_object e) {
    std::string message = str(yox_getattrvalue(e, "message"));
    std::string oid = str(yox_getobjectoid(e));
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seenMessages->insert(message);
    g_seenOids->insert(oid);
}

// Errors issued from every thread at once (while another thread clears the list) reach
// the listener once each, each with a number of its own.
TEST_F(ThreadsErrors, ConcurrentReportsReachTheListenerOnceEachWithTheirOwnNumber) {
    constexpr int kEach = 400;
    std::multiset<std::string> messages;
    std::set<std::string> oids;
    g_seenMessages = &messages;
    g_seenOids = &oids;
    yox_listener previous = yox_seterrlistener(collectingListener);
    std::atomic<bool> done{false};
    std::thread clearer([&] {
        while (!done) yox_clearerrors();
    });
    runThreads(kThreads, [&](int t) {
        for (int i = 0; i < kEach; ++i) {
            std::string m = "t" + std::to_string(t) + "-" + std::to_string(i);
            if (i % 3 == 0) yox_issueerr(m.c_str());
            else if (i % 3 == 1) yox_issuesemerr(m.c_str(), "b1", "o1");
            else yox_issueparserr(m.c_str(), YOX_PARSEERR_INVALID, i, t);
        }
    });
    done = true;
    clearer.join();
    yox_seterrlistener(previous);
    g_seenMessages = nullptr;
    g_seenOids = nullptr;
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(oids.size(), static_cast<std::size_t>(kThreads * kEach)) << "numbers given twice";
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; i += 37)
            EXPECT_EQ(messages.count("t" + std::to_string(t) + "-" + std::to_string(i)), 1u);
}

using ThreadsErrorList = LibraryTest;

// yox_clearerrors gives back what the list holds, keeps held error objects valid and goes
// on counting.
TEST_F(ThreadsErrorList, ClearErrorsDropsTheListKeepsHeldObjectsAndTheCounter) {
    yox_listener previous = yox_seterrlistener(nullptr);
    long long blocksBefore = yox::pool::liveBlocks();
    for (int i = 0; i < 1000; ++i) yox_issueerr("a problem worth a few hundred bytes");
    FileRef f(newFile(""));
    BasketRef b(yox_newbasket(f));
    ObjectRef held(yox_newobject(b, "My.Errors.Error", "mine"));
    yox_setattrvalue(held, "message", "held by the caller");
    yox_issueanyerr(held);
    EXPECT_EQ(yox::errorListSize(), 1001);
    EXPECT_EQ(yox::rec(held.h)->refcount, 3);  // basket, caller, error list

    yox_clearerrors();
    EXPECT_EQ(yox::errorListSize(), 0);
    EXPECT_EQ(yox::rec(held.h)->refcount, 2);
    EXPECT_EQ(str(yox_getattrvalue(held, "message")), "held by the caller");
    if (blocksBefore >= 0)  // counted in debug and sanitizer builds
        EXPECT_LE(yox::pool::liveBlocks(), blocksBefore + 10) << "the error objects stayed";

    yox_issueerr("after the clear");
    yox_seterrlistener(previous);
    EXPECT_EQ(yox::errorListSize(), 1) << "errors issued after a clear are kept again";
    yox_clearerrors();
    yox_clearerrors();  // an empty list, twice
    EXPECT_EQ(yox::errorListSize(), 0);
}

TEST_F(ThreadsErrorList, NumbersGoOnAfterAClear) {
    std::vector<std::string> oids;
    static std::vector<std::string> *sink;
    sink = &oids;
    yox_listener previous =
        yox_seterrlistener([](yox_object e) { sink->push_back(str(yox_getobjectoid(e))); });
    yox_issueerr("one");
    yox_clearerrors();
    yox_issueerr("two");
    yox_seterrlistener(previous);
    ASSERT_EQ(oids.size(), 2u);
    EXPECT_EQ(std::stoll(oids[1]), std::stoll(oids[0]) + 1);
}

using ThreadsResults = LibraryTest;

// Text results of the same function in different threads do not replace each other: a
// result stays valid in its thread until that thread calls the function again.
TEST_F(ThreadsResults, ResultBuffersBelongToTheirThread) {
    FileRef f(newFile(""));
    BasketRef b(yox_newbasket(f));
    std::vector<yox_object> objects;
    for (int t = 0; t < kThreads; ++t) {
        yox_object o = yox_newobject(b, "M.T.C", nullptr);
        std::string v = "value of thread " + std::to_string(t) + " \xC3\xA4";
        yox_setattrvalue(o, "a", v.c_str());
        yox_object s = yox_addattrobj(o, "s", "M.S");
        yox_setattrvalue(s, "x", v.c_str());
        yox_releaseobject(s);
        objects.push_back(o);
    }
    std::atomic<int> wrong{0};
    runThreads(kThreads, [&](int t) {
        yox_object o = objects[static_cast<std::size_t>(t)];
        std::string expected = "value of thread " + std::to_string(t) + " \xC3\xA4";
        for (int i = 0; i < 2000; ++i) {
            const char *value = yox_getattrvalue(o, "a");
            const char *prim = yox_getattrprim(o, "a", 0);
            const char *name = yox_getattrname(o, 0);
            std::this_thread::yield();  // the other threads call the same functions meanwhile
            if (!value || expected != value || !prim || expected != prim || !name ||
                std::strcmp(name, "a") != 0)
                ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    for (yox_object o : objects) yox_releaseobject(o);
}

// Each of `holders` threads takes its results with `hold` (one thread at a time: a record is
// used by one thread at a time), all wait until every one holds, then `release` lets the
// record go, and each thread compares what it holds with `expected`. Gives the number of
// results that were not what they should be.
int wrongAfterRelease(int holders, const std::function<std::vector<const char *>()> &hold,
                      const std::function<void()> &release,
                      const std::vector<std::string> &expected) {
    std::mutex recordUse;
    std::mutex m;
    std::condition_variable cv;
    int holding = 0;
    bool released = false;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < holders; ++t)
        threads.emplace_back([&] {
            std::vector<const char *> held;
            {
                std::lock_guard<std::mutex> use(recordUse);
                held = hold();
            }
            std::unique_lock<std::mutex> lock(m);
            ++holding;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
            if (held.size() != expected.size()) ++wrong;
            for (std::size_t i = 0; i < held.size() && i < expected.size(); ++i)
                if (!held[i] || expected[i] != held[i]) ++wrong;
        });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return holding == holders; });
        {
            std::lock_guard<std::mutex> use(recordUse);
            release();
        }
        released = true;
        cv.notify_all();
    }
    for (auto &th : threads) th.join();
    return wrong.load();
}

// Many threads hold the same value text (each getter holds its last result): more holders
// than a text's head counts take copies of their own, and every one stays valid after the
// object is gone, until the holding threads end.
TEST_F(ThreadsResults, OneTextHeldByManyThreadsOutlivesItsObject) {
    constexpr int kHolders = 6;  // three getters each: more holds than a head counts
    FileRef f(newFile(""));
    BasketRef b(yox_newbasket(f));
    yox_object parent = yox_newobject(b, "M.T.C", nullptr);
    yox_object o = yox_addattrobj(parent, "s", "M.S");  // a structure value: it can go
    const std::string expected = "held \xF0\x9F\x98\x80 by many";
    yox_setattrvalue(o, "a", expected.c_str());
    const int a = yox_getattrtagid(o, 0);
    auto hold = [&] {
        std::vector<const char *> held = {yox_getattrvalue(o, "a"), yox_getattrprim(o, "a", 0),
                                          yox_getattrprimbyid(o, a, 0)};
        // The same getter again: its earlier result is given up, the new one held.
        held[0] = yox_getattrvalue(o, "a");
        return held;
    };
    auto release = [&] {
        yox_deleteattrobj(parent, "s", 0);
        yox_releaseobject(o);  // the last reference
    };
    EXPECT_EQ(wrongAfterRelease(kHolders, hold, release, {expected, expected, expected}), 0);
    yox_releaseobject(parent);
}

// The ordinates of a coordinate as read share one block, whose holders are counted
// together: threads hold all of them, more holds than one head counts, and read them
// after the record is gone.
TEST_F(ThreadsResults, TextsOfOneBlockHeldByManyThreadsOutliveTheirRecord) {
    constexpr int kHolders = 8;  // four holds each
    FileRef f(newFile(""));
    BasketRef b(yox_newbasket(f));
    yox_object parent = yox_newobject(b, "M.T.C", nullptr);
    yox_object c = yox_addattrobj(parent, "p", "COORD");
    const char16_t c1[] = u"2600000.125", c2[] = u"1200000.5", c3[] = u"417.25";
    const int t1 = yox::yox_tags::getId("C1");
    yox::rec(c)->addXmlElePrim(t1, reinterpret_cast<const XMLCh *>(c1));
    yox::rec(c)->addXmlElePrim(yox::yox_tags::getId("C2"), reinterpret_cast<const XMLCh *>(c2));
    yox::rec(c)->addXmlElePrim(yox::yox_tags::getId("C3"), reinterpret_cast<const XMLCh *>(c3));
    yox::rec(c)->finishAppends();
    ASSERT_TRUE(yox::rec(c)->isCompact());
    auto hold = [&] {
        return std::vector<const char *>{yox_getattrvalue(c, "C1"), yox_getattrprim(c, "C2", 0),
                                         yox_getxmleleprim(c, 2), yox_getattrprimbyid(c, t1, 0)};
    };
    auto release = [&] {
        yox_setattrundefined(parent, "p");
        yox_releaseobject(c);  // the last reference
    };
    EXPECT_EQ(wrongAfterRelease(kHolders, hold, release,
                                {"2600000.125", "1200000.5", "417.25", "2600000.125"}),
              0);
    yox_releaseobject(parent);
}

// The same for a point as a file is read: the block of its ordinates stays while a thread
// holds one of them, after the file is closed.
TEST_F(ThreadsResults, TextsOfAReadPointHeldByManyThreadsOutliveTheFile) {
    constexpr int kHolders = 8;  // four holds each
    const std::string path = tempDir("ThreadsResults.ReadPoint") + "/in.xtf";
    writeFile(path,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
              "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"><MODELS><MODEL NAME=\"M\"/></MODELS>"
              "</HEADERSECTION>\n"
              "<DATASECTION>\n<M.T BID=\"b1\">\n<M.T.C TID=\"x1\"><p><COORD><C1>2600000.125</C1>"
              "<C2>1200000.5</C2><C3>417.25</C3></COORD></p></M.T.C>\n</M.T>\n</DATASECTION>\n"
              "</TRANSFER>\n");
    yox_file f = yox_open(path.c_str(), 0, nullptr);
    ASSERT_NE(f, nullptr);
    yox_basket b = yox_getbasket(f, "b1");
    ASSERT_NE(b, nullptr);
    yox_iterator objects = yox_iteratorobject(b);
    yox_object parent = yox_nextobject(objects);
    yox_releaseiterator(objects);
    ASSERT_NE(parent, nullptr);
    yox_object c = yox_getattrobj(parent, "p", 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(yox::rec(c)->isCompact());
    const int t1 = yox::yox_tags::getId("C1");
    auto hold = [&] {
        return std::vector<const char *>{yox_getattrvalue(c, "C1"), yox_getattrprim(c, "C2", 0),
                                         yox_getxmleleprim(c, 2), yox_getattrprimbyid(c, t1, 0)};
    };
    auto release = [&] {
        yox_releaseobject(c);
        yox_releaseobject(parent);
        yox_releasebasket(b);
        yox_close(f);  // the last reference of the point
    };
    EXPECT_EQ(wrongAfterRelease(kHolders, hold, release,
                                {"2600000.125", "1200000.5", "417.25", "2600000.125"}),
              0);
}

using ThreadsModel = LibraryTest;

// One model basket serves files that threads build, save and read back at the same time.
TEST_F(ThreadsModel, OneModelBasketSharedByFilesInSeveralThreads) {
    BasketRef model(buildModel({{"M.T.C", {"b", "a", "s"}}, {"M.S", {"y", "x"}}}));
    std::string dir = tempDir("ThreadsModel.Shared");
    std::atomic<int> wrong{0};
    runThreads(kThreads, [&](int t) {
        for (int round = 0; round < 5; ++round) {
            std::string path =
                dir + "/t" + std::to_string(t) + "-" + std::to_string(round) + ".xtf";
            {
                FileRef f(newFile(path));
                yox_setmodel(f, model);
                BasketRef b(yox_newbasket(f));
                yox_setbaskettag(b, "M.T");
                yox_setbasketoid(b, ("b" + std::to_string(t)).c_str());
                for (int i = 0; i < 50; ++i) {
                    ObjectRef o(yox_newobject(b, "M.T.C", std::to_string(i).c_str()));
                    yox_setattrvalue(o, "a", ("a" + std::to_string(t * 1000 + i)).c_str());
                    yox_setattrvalue(o, "b", "\xC3\xA9t\xC3\xA9 <&>");
                    ObjectRef s(yox_addattrobj(o, "s", "M.S"));
                    yox_setattrvalue(s, "x", "1");
                    yox_setattrvalue(s, "y", "2");
                }
                if (yox_save(f) != YOX_OK) ++wrong;
            }
            FileRef back(yox_open(path.c_str(), 0, nullptr));
            BasketRef b(yox_getbasket(back, ("b" + std::to_string(t)).c_str()));
            ObjectRef o(yox_getobject(b, "49"));
            if (str(yox_getattrvalue(o, "a")) != "a" + std::to_string(t * 1000 + 49) ||
                str(yox_getattrvalue(o, "b")) != "\xC3\xA9t\xC3\xA9 <&>")
                ++wrong;
            std::string text = readFile(path);
            if (text.find("<b>") == std::string::npos || text.find("<b>") > text.find("<a>"))
                ++wrong;  // written in the model's order
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(yox::rec(model.h)->refcount, 1) << "a reference of the model was lost or kept";
}

using ThreadsPool = LibraryTest;

// Records made in one thread and destroyed in another give their blocks back.
TEST_F(ThreadsPool, RecordsMadeInOneThreadAndDroppedInAnother) {
    long long before = yox::pool::liveBlocks();
    std::vector<yox_file> files(kThreads);
    runThreads(kThreads, [&](int t) {
        yox_file f = newFile("");
        yox_basket b = yox_newbasket(f);
        for (int i = 0; i < 20000; ++i) {
            yox_object o = yox_newobject(b, "M.T.C", std::to_string(i).c_str());
            yox_setattrvalue(o, "a", "some text of a few bytes");
            yox_releaseobject(o);
        }
        yox_releasebasket(b);
        files[static_cast<std::size_t>(t)] = f;
    });
    // Each thread drops the file another thread made, while making new records itself.
    runThreads(kThreads, [&](int t) {
        yox_close(files[static_cast<std::size_t>((t + 1) % kThreads)]);
        FileRef f(newFile(""));
        BasketRef b(yox_newbasket(f));
        for (int i = 0; i < 5000; ++i) ObjectRef o(yox_newobject(b, "M.T.D", "x"));
    });
    if (before >= 0) EXPECT_EQ(yox::pool::liveBlocks(), before);
}

}  // namespace
