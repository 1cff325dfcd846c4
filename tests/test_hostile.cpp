// Large hostile shapes read correctly: objects with tens of thousands of attributes in
// any order, walks of their element lists by index, many distinct element names. The
// time they take is measured in bench/bench_hostile.cpp.
#include "test_support.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

class HostileTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    yox_file open(const std::string &objects) {
        std::string path = dir + "/in.xtf";
        writeFile(path,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
                  "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"/><DATASECTION><M.T BID=\"xB\">\n" +
                      objects + "\n</M.T></DATASECTION></TRANSFER>\n");
        file.reset(new FileRef(yox_open(path.c_str(), 0, nullptr)));
        return file->h;
    }
    void TearDown() override {
        file.reset();
        LibraryTest::TearDown();
    }
    std::string dir;
    std::unique_ptr<FileRef> file;
};

std::string name(int i) { return "a" + std::to_string(i); }
std::string value(int i) { return "v" + std::to_string(i); }

// An object whose attribute elements come in `order`; each holds its value text.
std::string object(const char *tid, const std::vector<int> &order, const std::string &tail = "") {
    std::string s = "<M.T.C TID=\"" + std::string(tid) + "\">";
    for (int i : order) s += "<" + name(i) + ">" + value(i) + "</" + name(i) + ">";
    return s + tail + "</M.T.C>\n";
}

// A permutation of 0..n-1 of a fixed seed.
std::vector<int> shuffled(int n, unsigned seed) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    for (int i = n - 1; i > 0; --i) {
        seed = seed * 1103515245u + 12345u;
        std::swap(v[i], v[(seed >> 8) % static_cast<unsigned>(i + 1)]);
    }
    return v;
}

yox_object objectByTid(yox_file f, const char *tid) {
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    return yox_getobject(b, tid);
}

// Walks the element list by index and compares it with the attribute names of `order`.
void expectElementList(yox_object o, const std::vector<int> &order) {
    ASSERT_EQ(yox_getxmlelecount(o), static_cast<int>(order.size()));
    for (std::size_t j = 0; j < order.size(); ++j) {
        const int i = order[j];
        ASSERT_EQ(str(yox_getxmleleattrname(o, static_cast<int>(j))), name(i)) << j;
        ASSERT_EQ(yox_getxmlelevalueidx(o, static_cast<int>(j)), 0) << j;
        ASSERT_EQ(str(yox_getxmleleprim(o, static_cast<int>(j))), value(i)) << j;
    }
}

TEST_F(HostileTest, EightyThousandAttributesInAnyOrderAreAllRead) {
    const int n = 80000;
    std::vector<int> ascending = shuffled(n, 0);
    std::sort(ascending.begin(), ascending.end());
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> mixed = shuffled(n, 3);
    // The first object gives the names their ids in ascending order; the others come in
    // descending and in mixed order, one with a second value of a0 after all the others.
    yox_file f = open(object("x1", ascending) + object("x2", descending, "<a0>again</a0>") +
                      object("x3", mixed));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(yox_getreadresult(f), YOX_OK);
    for (const char *tid : {"1", "2", "3"}) {
        ObjectRef o(objectByTid(f, tid));
        ASSERT_EQ(yox_getattrcount(o), n) << tid;
        for (int i = 0; i < n; i += 997) {
            EXPECT_EQ(str(yox_getattrname(o, i)), name(i))
                << tid << " attributes in ascending tag order";
            EXPECT_EQ(str(yox_getattrvalue(o, name(i).c_str())), value(i)) << tid;
        }
    }
    ObjectRef first(objectByTid(f, "1"));
    expectElementList(first, ascending);
    ObjectRef third(objectByTid(f, "3"));
    expectElementList(third, mixed);
    ObjectRef second(objectByTid(f, "2"));
    ASSERT_EQ(yox_getattrvaluecount(second, "a0"), 2);
    EXPECT_EQ(str(yox_getattrprim(second, "a0", 1)), "again");
    ASSERT_EQ(yox_getxmlelecount(second), n + 1);
    EXPECT_EQ(str(yox_getxmleleattrname(second, 0)), name(n - 1));
    EXPECT_EQ(str(yox_getxmleleattrname(second, n)), "a0");
    EXPECT_EQ(yox_getxmlelevalueidx(second, n), 1);
    EXPECT_EQ(str(yox_getxmleleprim(second, n)), "again");
    // Changes through the interface find the attributes in their place.
    yox_setattrvalue(third, "a5", "changed");
    yox_setattrundefined(third, "a6");
    EXPECT_EQ(yox_getattrcount(third), n - 1);
    EXPECT_EQ(str(yox_getattrvalue(third, "a5")), "changed");
    EXPECT_EQ(yox_getattrvaluecount(third, "a6"), 0);
    EXPECT_EQ(str(yox_getattrname(third, 6)), "a7");
}

TEST_F(HostileTest, ElementListWalksInEveryDirection) {
    // Repeated and empty-looking values, attributes in ascending order: the list is the
    // attribute table itself.
    std::string body;
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < 300; ++i) {
        for (int k = 0; k <= i % 3; ++k) {
            body += "<" + name(i) + ">" + value(i) + "." + std::to_string(k) + "</" + name(i) + ">";
            expected.emplace_back(name(i), value(i) + "." + std::to_string(k));
        }
    }
    // The same inside a structure value, which has no identifier.
    yox_file f = open("<M.T.C TID=\"x1\">" + body + "<S><M.S>" + body + "</M.S></S></M.T.C>");
    ObjectRef o(objectByTid(f, "1"));
    ObjectRef s(yox_getattrobj(o, "S", 0));
    for (yox_object walked : {s.h, o.h}) {
        const int n = static_cast<int>(expected.size()) + (walked == o.h ? 1 : 0);
        ASSERT_EQ(yox_getxmlelecount(walked), n);
        auto check = [&](int j) {
            if (j == static_cast<int>(expected.size())) {
                ASSERT_EQ(str(yox_getxmleleattrname(walked, j)), "S");
                return;
            }
            ASSERT_EQ(str(yox_getxmleleattrname(walked, j)), expected[j].first) << j;
            ASSERT_EQ(str(yox_getxmleleprim(walked, j)), expected[j].second) << j;
            ASSERT_EQ(yox_getxmlelevalueidx(walked, j),
                      std::stoi(expected[j].second.substr(expected[j].second.find('.') + 1)))
                << j;
        };
        for (int j = 0; j < n; ++j) check(j);
        for (int j = n - 1; j >= 0; --j) check(j);
        for (int j : shuffled(n, 5)) check(j);
        EXPECT_EQ(yox_getxmleleattrname(walked, n), nullptr);
        EXPECT_EQ(yox_getxmleleattrname(walked, -1), nullptr);
        check(0);
        EXPECT_EQ(yox_getxmlelecount(walked), n);
    }
    // A change makes the list explicit; it still lists what was read, and walks the same.
    yox_setattrvalue(o, "a1", "new");
    ASSERT_EQ(yox_getxmlelecount(o), static_cast<int>(expected.size()) + 1);
    EXPECT_EQ(str(yox_getxmleleattrname(o, 1)), "a1");
    EXPECT_EQ(str(yox_getxmleleprim(o, 1)), "new");
    EXPECT_EQ(yox_getxmleleprim(o, 2), nullptr) << "the second a1 value is gone";
    EXPECT_EQ(str(yox_getxmleleattrname(o, 3)), "a2");
    EXPECT_EQ(str(yox_getxmleleprim(o, 3)), "v2.0");
}

TEST_F(HostileTest, ManyDistinctElementNamesAreAllRead) {
    const int n = 200000;
    std::string objects;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        objects += "<M.T.C" + k + " TID=\"x" + k + "\"><b" + k + ">" + k + "</b" + k + "></M.T.C" +
                   k + ">\n";
    }
    yox_file f = open(objects);
    EXPECT_TRUE(errors->messages().empty());
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    IterRef io(yox_iteratorobject(b));
    int count = 0;
    while (yox_object o = yox_nextobject(io)) {
        if (count % 1009 == 0) {
            const std::string k = std::to_string(count);
            EXPECT_EQ(str(yox_getobjecttag(o)), "M.T.C" + k);
            EXPECT_EQ(str(yox_getattrvalue(o, ("b" + k).c_str())), k);
        }
        yox_releaseobject(o);
        ++count;
    }
    EXPECT_EQ(count, n);
}

}  // namespace
