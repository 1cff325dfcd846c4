// Objects, attributes and values through the flat interface.
#include "test_support.h"

#include "boundary.h"
#include "object.h"
#include "tags.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

class ObjectTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        file = newFile("");
        basket = yox_newbasket(file);
        obj = yox_newobject(basket, "M.T.C", "o1");
    }
    void TearDown() override {
        yox_releaseobject(obj);
        yox_releasebasket(basket);
        yox_close(file);
        LibraryTest::TearDown();
    }
    yox_file file{};
    yox_basket basket{};
    yox_object obj{};
};

TEST_F(ObjectTest, NewObjectHasDefaultsAndNoAttributes) {
    ObjectRef o(yox_addattrobj(obj, "Sub", "M.S"));
    EXPECT_EQ(str(yox_getobjecttag(o)), "M.S");
    EXPECT_EQ(yox_getobjectoid(o), nullptr);
    EXPECT_EQ(yox_getobjectoperation(o), YOX_OP_INSERT);
    EXPECT_EQ(yox_getobjectconsistency(o), YOX_CONSISTENCY_COMPLETE);
    EXPECT_EQ(yox_getobjectreforderpos(o), 0u);
    EXPECT_EQ(yox_getattrcount(o), 0);
    EXPECT_EQ(yox_getxmlelecount(o), 0);
    EXPECT_EQ(yox_getobjectline(o), 0);
}

TEST_F(ObjectTest, Utf8TextSurvivesUnderTheCLocale) {
    // The tests run with LC_ALL=C: the local code page could not hold these characters.
    const char *text =
        "Grundst\xC3\xBC"
        "ck Nr. 5 \xE2\x80\x93 Z\xC3\xBCrich \xF0\x9F\x8F\x94 & <x> \"q\"";
    yox_setattrvalue(obj, "Name", text);
    EXPECT_EQ(str(yox_getattrvalue(obj, "Name")), text);
    yox_setobjectoid(obj, text);
    EXPECT_EQ(str(yox_getobjectoid(obj)), text);
    yox_setobjecttag(obj, "M.T.Gr\xC3\xBCn");
    EXPECT_EQ(str(yox_getobjecttag(obj)), "M.T.Gr\xC3\xBCn");
    // The record holds the caller's bytes, and the interface hands them out as they are.
    const char *w = yox::rec(obj)->getAttrValue(yox::yox_tags::getId("Name"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(yox::textSize(w), std::strlen(text));
    EXPECT_EQ(yox_getattrvalue(obj, "Name"), w);
}

TEST_F(ObjectTest, ValueTextsStayValidUntilTheirValueChanges) {
    yox_setattrvalue(obj, "A", "first");
    yox_setattrvalue(obj, "B", "Z\xC3\xBCrich");
    ObjectRef s(yox_addattrobj(obj, "L", "M.S"));
    yox_setattrvalue(s, "x", "in a structure");
    const char *a = yox_getattrvalue(obj, "A");
    const char *b = yox_getattrprim(obj, "B", 0);
    const char *x = yox_getattrvalue(s, "x");
    // Other calls of the same getters, other changes of the objects: the texts stay.
    EXPECT_EQ(str(yox_getattrvalue(obj, "B")), "Z\xC3\xBCrich");
    EXPECT_EQ(str(yox_getattrprim(obj, "A", 0)), "first");
    yox_setattrvalue(obj, "C", "other");
    yox_releaseobject(yox_addattrobj(obj, "L", "M.S"));
    EXPECT_EQ(str(a), "first");
    EXPECT_EQ(str(b), "Z\xC3\xBCrich");
    EXPECT_EQ(str(x), "in a structure");
    yox_setattrvalue(obj, "A", a);  // set from its own text
    EXPECT_EQ(str(yox_getattrvalue(obj, "A")), "first");
}

TEST_F(ObjectTest, ValueTextsOutliveTheirValueUntilTheNextCallOfTheSameFunction) {
    // Each getter's last text is held for the caller, even when its value or its object
    // goes first (the sanitizer builds catch a read of freed memory).
    yox_object s = yox_addattrobj(obj, "L", "M.S");
    yox_setattrvalue(s, "A", "first");
    yox_setattrvalue(s, "B", "second");
    yox_setattrvalue(s, "D", "fourth");
    const int d = yox_getattrtagid(s, 2);
    const char *a = yox_getattrvalue(s, "A");
    const char *b = yox_getattrprim(s, "B", 0);
    const char *byId = yox_getattrprimbyid(s, d, 0);
    yox_setattrvalue(s, "A", "changed");
    yox_deleteattrobj(obj, "L", 0);
    yox_releaseobject(s);  // the last reference: the structure value is gone
    EXPECT_EQ(str(a), "first");
    EXPECT_EQ(str(b), "second");
    EXPECT_EQ(str(byId), "fourth");
    // The next call of each drops what it held, whether or not it gives a text.
    EXPECT_EQ(yox_getattrvalue(nullptr, "A"), nullptr);
    EXPECT_EQ(yox_getattrprim(nullptr, "B", 0), nullptr);
    EXPECT_EQ(yox_getattrprimbyid(nullptr, d, 0), nullptr);
}

// A caller's name is looked up by its bytes, whatever its address: a thread remembers
// the last name it asked for, and a different name in the same buffer must not be taken
// for it (longer, shorter, a prefix, a name that differs in its last byte only).
TEST_F(ObjectTest, ANameInTheBufferOfTheLastOneIsLookedUpByItsBytes) {
    // Names of every length up to 24 bytes, set out of order: objects with more than a
    // handful of attributes are searched another way than small ones.
    std::vector<std::string> names;
    for (int len = 1; len <= 24; ++len) {
        std::string n;
        for (int i = 0; i < len; ++i) n += char('a' + (len * 7 + i) % 26);
        names.push_back(n);
    }
    yox_object small = yox_addattrobj(obj, "Small", "M.S");
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::size_t i = (k * 11) % names.size();
        yox_setattrvalue(obj, names[i].c_str(), ("v" + std::to_string(i)).c_str());
        if (i % 6 == 0)
            yox_setattrvalue(small, names[i].c_str(), ("s" + std::to_string(i)).c_str());
    }
    char buffer[32];
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::strcpy(buffer, names[i].c_str());
            EXPECT_EQ(str(yox_getattrvalue(obj, buffer)), "v" + std::to_string(i)) << buffer;
            EXPECT_EQ(str(yox_getattrprim(obj, buffer, 0)), "v" + std::to_string(i)) << buffer;
            EXPECT_EQ(str(yox_getattrvalue(small, buffer)),
                      i % 6 ? "<null>" : "s" + std::to_string(i))
                << buffer;
            // The same buffer, changed in place: one byte fewer, one byte more, the last
            // byte changed.
            std::string shorter = names[i].substr(0, names[i].size() - 1);
            std::strcpy(buffer, shorter.c_str());
            EXPECT_EQ(yox_getattrvalue(obj, buffer), nullptr) << buffer;
            EXPECT_EQ(yox_getattrvaluecount(obj, buffer), 0) << buffer;
            std::strcpy(buffer, (names[i] + "z").c_str());
            EXPECT_EQ(yox_getattrvalue(obj, buffer), nullptr) << buffer;
            std::strcpy(buffer, names[i].c_str());
            buffer[names[i].size() - 1] ^= 0x20;
            EXPECT_EQ(yox_getattrvalue(obj, buffer), nullptr) << buffer;
        }
    }
    yox_releaseobject(small);
}

// In objects of a few attributes a name is compared with the texts of their tags byte by
// byte: a name that differs from one in any single byte, or ends early at any byte, is
// not that attribute (names of 1 to 24 bytes, beside others of the same first byte).
TEST_F(ObjectTest, EveryByteOfANameCountsInSmallObjects) {
    std::vector<std::string> names;
    for (int len = 1; len <= 24; ++len) {
        std::string n = "N";  // the same first byte
        for (int i = 1; i < len; ++i) n += char('a' + (len * 5 + i * 3) % 26);
        names.push_back(n);
    }
    // Three objects of eight attributes each; the values tell them apart.
    std::vector<yox_object> small;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 8 == 0) small.push_back(yox_addattrobj(obj, "Small", "M.S"));
        yox_setattrvalue(small.back(), names[i].c_str(), ("v" + std::to_string(i)).c_str());
    }
    auto known = [&](const std::string &n) {
        for (const std::string &m : names)
            if (m == n) return true;
        return false;
    };
    char buffer[32];
    for (std::size_t i = 0; i < names.size(); ++i) {
        yox_object o = small[i / 8];
        const std::string &n = names[i];
        std::strcpy(buffer, n.c_str());
        EXPECT_EQ(str(yox_getattrvalue(o, buffer)), "v" + std::to_string(i)) << n;
        for (std::size_t at = 0; at < n.size(); ++at) {
            std::strcpy(buffer, n.c_str());
            buffer[at] ^= 0x01;
            if (!known(buffer)) EXPECT_EQ(yox_getattrvalue(o, buffer), nullptr) << buffer;
            std::strcpy(buffer, n.c_str());
            buffer[at] = 0;
            if (!known(buffer)) EXPECT_EQ(yox_getattrprim(o, buffer, 0), nullptr) << buffer;
        }
    }
    for (yox_object o : small) yox_releaseobject(o);
}

// A caller's name is read up to its zero and no further: names that end with the last
// byte of a readable page, before one that cannot be read, are found or not found without
// a fault, on small objects (tag texts compared), a large one (the name hashed) and
// compact records (the names of a coordinate's parts and of a one-value record's
// attribute). Each is a prefix of an attribute's name, or empty.
TEST_F(ObjectTest, ANameIsNotReadBeyondItsZero) {
    const long page = sysconf(_SC_PAGESIZE);
    void *area =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    char *end = static_cast<char *>(area) + page;  // the first byte that cannot be read
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    auto atPageEnd = [&](const std::string &name) {
        char *at = end - name.size() - 1;
        std::memcpy(at, name.c_str(), name.size() + 1);
        return at;
    };
    const std::vector<std::string> attrs = {"Number", "Name", "N", "", "NameOfTheFirstOwnerOfIt"};
    ObjectRef small(yox_addattrobj(obj, "Small", "M.S"));
    ObjectRef large(yox_addattrobj(obj, "Large", "M.S"));
    for (int i = 0; i < 12; ++i)
        yox_setattrvalue(large, ("Pad" + std::to_string(i)).c_str(), "pad");
    for (const std::string &a : attrs) {
        yox_setattrvalue(small, a.c_str(), ("v" + a).c_str());
        yox_setattrvalue(large, a.c_str(), ("v" + a).c_str());
    }
    ObjectRef coord(yox_addattrobj(obj, "Read", "COORD"));
    ObjectRef single(yox_addattrobj(obj, "Read", "M.Tag"));
    const XMLCh c1[] = {'1', 0}, c2[] = {'2', 0}, code[] = {'x', 0};
    yox::rec(coord)->addXmlElePrim(yox::yox_tags::getId("C1"), c1);
    yox::rec(coord)->addXmlElePrim(yox::yox_tags::getId("C2"), c2);
    yox::rec(coord)->finishAppends();
    yox::rec(single)->addXmlElePrim(yox::yox_tags::getId("Numbers"), code);
    yox::rec(single)->finishAppends();
    ASSERT_TRUE(yox::rec(coord)->isCompact() && yox::rec(single)->isCompact());
    for (const std::string &a : attrs)
        for (std::size_t len = 0; len <= a.size(); ++len) {
            const std::string name = a.substr(0, len);
            const bool isAttr = std::find(attrs.begin(), attrs.end(), name) != attrs.end();
            const std::string expected = isAttr ? "v" + name : "<null>";
            EXPECT_EQ(str(yox_getattrvalue(small, atPageEnd(name))), expected) << name;
            EXPECT_EQ(str(yox_getattrprim(large, atPageEnd(name), 0)), expected) << name;
            EXPECT_EQ(yox_getattrvaluecount(small, atPageEnd(name)), isAttr ? 1 : 0) << name;
            EXPECT_EQ(yox_getattrvalue(single, atPageEnd(name)), nullptr) << name;
        }
    const std::vector<std::vector<std::string>> compact = {
        // name, in the coordinate, in the one-value record
        {"", "<null>", "<null>"}, {"C", "<null>", "<null>"},  {"C1", "1", "<null>"},
        {"C2", "2", "<null>"},    {"C3", "<null>", "<null>"}, {"Numbers", "<null>", "x"},
    };
    for (const auto &c : compact) {
        EXPECT_EQ(str(yox_getattrvalue(coord, atPageEnd(c[0]))), c[1]) << c[0];
        EXPECT_EQ(str(yox_getattrvalue(single, atPageEnd(c[0]))), c[2]) << c[0];
    }
    yox_setattrundefined(obj, "Read");
    munmap(area, 2 * page);
}

// A name given in another form than its tag's own UTF-8 finds what it found before, in
// small objects (whose tag texts are compared with the name) and in larger ones (where
// the name becomes an id): ISO-8859-1 bytes find the attribute of their UTF-8 form, and
// the U+FFFD that stands for an unpaired surrogate in a tag's text is not that tag.
TEST_F(ObjectTest, NamesInAnotherFormThanTheirTagsFindWhatTheyFoundBefore) {
    // Enough names that the registry's tables and its texts by id grow first.
    for (int i = 0; i < 600; ++i) yox::yox_tags::getId(("Earlier" + std::to_string(i)).c_str());
    const XMLCh lone[] = {'L', 'o', 'n', 'e', 0xD800, 0};
    const int loneId = yox::yox_tags::getId(lone);
    ASSERT_EQ(str(yox_gettagname(loneId)), "Lone\xEF\xBF\xBD");
    for (int padding : {0, 2, 12}) {
        yox_object o = yox_addattrobj(obj, "Sub", "M.S");
        for (int i = 0; i < padding; ++i)
            yox_setattrvalue(o, ("Pad" + std::to_string(i)).c_str(), "pad");
        yox_setattrvalue(o, "Stra\xDF\x65", "latin");  // ISO-8859-1: the tag is Stra\u00DFe
        yox::rec(o)->setAttrValue(loneId, "lone");
        yox_setattrvalue(o, "Lone", "plain");
        EXPECT_EQ(str(yox_getattrvalue(o, "Stra\xDF\x65")), "latin") << padding;
        EXPECT_EQ(str(yox_getattrprim(o, "Stra\xC3\x9F\x65", 0)), "latin") << padding;
        EXPECT_EQ(yox_getattrvalue(o, "Lone\xEF\xBF\xBD"), nullptr) << padding;
        EXPECT_EQ(str(yox_getattrprimbyid(o, loneId, 0)), "lone") << padding;
        EXPECT_EQ(str(yox_getattrvalue(o, "Lone")), "plain") << padding;
        EXPECT_EQ(yox_getattrvalue(o, ""), nullptr) << padding;
        EXPECT_EQ(yox_getattrvalue(o, "Stra"), nullptr) << padding;
        yox_releaseobject(o);
    }
}

TEST_F(ObjectTest, InvalidUtf8IsKeptByteForByteAsLatin1) {
    yox_setattrvalue(obj, "Name", "Z\xFCrich");  // ISO-8859-1 bytes, not UTF-8
    EXPECT_EQ(str(yox_getattrvalue(obj, "Name")), "Z\xC3\xBCrich");
}

TEST_F(ObjectTest, SetAttrValueReplacesAllValuesAndNullRemoves) {
    for (int i = 0; i < 3; ++i) yox_releaseobject(yox_addattrobj(obj, "A", "M.S"));
    ASSERT_EQ(yox_getattrvaluecount(obj, "A"), 3);
    yox_setattrvalue(obj, "A", "text");
    EXPECT_EQ(yox_getattrvaluecount(obj, "A"), 1);
    EXPECT_EQ(str(yox_getattrprim(obj, "A", 0)), "text");
    int before = yox_getattrcount(obj);
    yox_setattrvalue(obj, "Absent", nullptr);
    EXPECT_EQ(yox_getattrcount(obj), before);
    yox_setattrvalue(obj, "A", nullptr);
    EXPECT_EQ(yox_getattrcount(obj), before - 1);
    EXPECT_EQ(yox_getattrvalue(obj, "A"), nullptr);
}

TEST_F(ObjectTest, AttributesEnumerateInOrderOfFirstRegistration) {
    yox::yox_tags::getId("zz_first");
    yox_setattrvalue(obj, "aa_second", "2");
    yox_setattrvalue(obj, "zz_first", "1");
    ASSERT_EQ(yox_getattrcount(obj), 2);
    EXPECT_EQ(str(yox_getattrname(obj, 0)), "zz_first");
    EXPECT_EQ(str(yox_getattrname(obj, 1)), "aa_second");
    EXPECT_EQ(yox_getattrname(obj, 2), nullptr);
    EXPECT_EQ(yox_getattrname(obj, -1), nullptr);
}

TEST_F(ObjectTest, StructuredValuesChangeInsertAddDelete) {
    {
        ObjectRef created(yox_changeattrobj(obj, "L", 5, "M.S"));  // absent: index ignored
        ASSERT_NE(created.h, nullptr);
        EXPECT_EQ(yox_getattrvaluecount(obj, "L"), 1);
        ObjectRef same(yox_getattrobj(obj, "L", 0));
        EXPECT_EQ(same.h, created.h);
    }
    ObjectRef last(yox_insertattrobj(obj, "L", 1, "M.Last"));    // == count: appends
    ObjectRef first(yox_insertattrobj(obj, "L", 0, "M.First"));  // prepends
    ASSERT_EQ(yox_getattrvaluecount(obj, "L"), 3);
    {
        ObjectRef v0(yox_getattrobj(obj, "L", 0));
        ObjectRef v2(yox_getattrobj(obj, "L", 2));
        EXPECT_EQ(str(yox_getobjecttag(v0)), "M.First");
        EXPECT_EQ(str(yox_getobjecttag(v2)), "M.Last");
    }
    ObjectRef repl(yox_changeattrobj(obj, "L", 1, "M.Repl"));
    {
        ObjectRef v1(yox_getattrobj(obj, "L", 1));
        EXPECT_EQ(str(yox_getobjecttag(v1)), "M.Repl");
    }
    yox_deleteattrobj(obj, "L", 0);
    yox_deleteattrobj(obj, "L", 0);
    yox_deleteattrobj(obj, "L", 0);
    EXPECT_EQ(yox_getattrvaluecount(obj, "L"), 0);
    bool present = false;
    for (int i = 0; i < yox_getattrcount(obj); ++i) present |= str(yox_getattrname(obj, i)) == "L";
    EXPECT_TRUE(present) << "an emptied attribute stays present";
    EXPECT_EQ(yox_getattrvalue(obj, "L"), nullptr);
    // The caller's handles outlive the values' removal.
    EXPECT_EQ(str(yox_getobjecttag(first)), "M.First");
}

TEST_F(ObjectTest, BadIndexesAndNullsGiveAbsentResultsAndChangeNothing) {
    yox_setattrvalue(obj, "T", "keep");
    ObjectRef s(yox_addattrobj(obj, "S", "M.S"));
    EXPECT_EQ(yox_getattrprim(obj, "T", 1), nullptr);
    EXPECT_EQ(yox_getattrprim(obj, "T", -1), nullptr);
    EXPECT_EQ(yox_getattrobj(obj, "S", 7), nullptr);
    EXPECT_EQ(yox_changeattrobj(obj, "S", 3, "M.X"), nullptr);
    EXPECT_EQ(yox_insertattrobj(obj, "S", 2, "M.X"), nullptr);
    EXPECT_EQ(yox_insertattrobj(obj, "S", -1, "M.X"), nullptr);
    yox_deleteattrobj(obj, "S", 4);
    EXPECT_EQ(yox_getxmleleattrname(obj, 0), nullptr);
    EXPECT_EQ(yox_getxmleleprim(obj, 0), nullptr);
    EXPECT_EQ(yox_getxmleleobj(obj, 0), nullptr);
    EXPECT_EQ(yox_getxmlelevalueidx(obj, 3), 0);
    EXPECT_EQ(yox_getattrvaluecount(obj, "S"), 1);
    EXPECT_EQ(str(yox_getattrvalue(obj, "T")), "keep");
    // null handles and names
    EXPECT_EQ(yox_getobjecttag(nullptr), nullptr);
    EXPECT_EQ(yox_getattrcount(nullptr), 0);
    EXPECT_EQ(yox_getattrvalue(obj, nullptr), nullptr);
    EXPECT_EQ(yox_addattrobj(obj, "S", nullptr), nullptr);
    EXPECT_EQ(yox_addattrobj(nullptr, "S", "M.S"), nullptr);
    yox_setattrvalue(nullptr, "T", "x");
    yox_setobjecttag(obj, nullptr);
    EXPECT_EQ(str(yox_getobjecttag(obj)), "M.T.C");
    EXPECT_EQ(yox_releaseobject(nullptr), 0);
}

TEST_F(ObjectTest, ResultBuffersArePerFunction) {
    yox_setattrvalue(obj, "A", "alpha");
    yox_setattrvalue(obj, "B", "beta");
    const char *v = yox_getattrvalue(obj, "A");
    const char *p1 = yox_getattrprim(obj, "A", 0);
    std::string p1copy = p1;
    const char *p2 = yox_getattrprim(obj, "B", 0);
    EXPECT_EQ(str(v), "alpha");  // still valid: another function's buffer
    EXPECT_EQ(p1copy, "alpha");
    EXPECT_EQ(str(p2), "beta");
}

// An attribute's name is the caller's until the next call of the same function in the
// same thread: also after its object goes and yox_end destroys the names' registry, and
// whatever its length.
TEST(AttributeNames, StayValidUntilTheNextCallOfTheSameFunction) {
    const std::string longName = "M." + std::string(300, 'n') + "\xC3\xA4";
    yox_init();
    yox_file f = newFile("");
    yox_basket b = yox_newbasket(f);
    yox_object o = yox_newobject(b, "M.T.C", "o1");
    const std::string umlaut = "Stra\u00dfe";
    for (const std::string &a : {umlaut, std::string("B"), longName})
        yox_setattrvalue(o, a.c_str(), "x");
    const char *shortName = yox_getattrname(o, 0);
    const char *xml = yox_getxmleleattrname(o, 0);  // none: set, not read
    EXPECT_EQ(xml, nullptr);
    yox_setattrundefined(o, umlaut.c_str());
    EXPECT_EQ(str(shortName), "Stra\xC3\x9F" + std::string("e"));
    const char *grown = yox_getattrname(o, 1);  // beyond the buffer's first room
    EXPECT_EQ(str(grown), longName);
    EXPECT_EQ(str(yox_getattrname(o, 0)), "B");  // the grown buffer is reused
    const char *last = yox_getattrname(o, 1);
    yox_releaseobject(o);
    yox_releasebasket(b);
    yox_close(f);
    yox_end();
    EXPECT_EQ(str(last), longName);
    EXPECT_EQ(yox_getattrname(nullptr, 0), nullptr);
}

TEST_F(ObjectTest, RefOrderPosPassesTheFullUnsignedRange) {
    yox_setobjectreforderpos(obj, 4294967295u);
    EXPECT_EQ(yox_getobjectreforderpos(obj), 4294967295u);
    yox_setobjectrefoid(obj, "r1");
    yox_setobjectrefbid(obj, "b1");
    EXPECT_EQ(str(yox_getobjectrefoid(obj)), "r1");
    EXPECT_EQ(str(yox_getobjectrefbid(obj)), "b1");
    yox_setobjectrefbid(obj, nullptr);
    EXPECT_EQ(yox_getobjectrefbid(obj), nullptr);
}

TEST_F(ObjectTest, AValueLivesWhileItsParentOrAHandleHoldsIt) {
    yox_object child = yox_addattrobj(obj, "S", "M.S");
    yox_setattrvalue(child, "x", "1");
    yox_releaseobject(child);  // the parent still holds it
    ObjectRef again(yox_getattrobj(obj, "S", 0));
    EXPECT_EQ(str(yox_getattrvalue(again, "x")), "1");
    yox_setattrundefined(obj, "S");  // the parent lets go; our handle keeps it
    EXPECT_EQ(str(yox_getattrvalue(again, "x")), "1");
}

TEST_F(ObjectTest, XmlElementListRecordsReadOrderAndSurvivesChanges) {
    auto *o = yox::rec(obj);
    int name = yox::yox_tags::getId("Name"), list = yox::yox_tags::getId("List");
    const XMLCh a[] = {'a', 0}, b[] = {'b', 0};
    o->addXmlElePrim(list, a);
    o->addXmlElePrim(name, b);
    o->addXmlElePrim(list, b);
    ASSERT_EQ(yox_getxmlelecount(obj), 3);
    EXPECT_EQ(str(yox_getxmleleattrname(obj, 2)), "List");
    EXPECT_EQ(yox_getxmlelevalueidx(obj, 2), 1);
    EXPECT_EQ(str(yox_getxmleleprim(obj, 1)), "b");
    yox_setattrundefined(obj, "List");
    EXPECT_EQ(yox_getxmlelecount(obj), 3);
    EXPECT_EQ(yox_getxmleleprim(obj, 0), nullptr);
    ObjectRef s(yox_addattrobj(obj, "Name", "M.S"));
    yox_setattrvalue(obj, "Name", nullptr);
    EXPECT_EQ(yox_getxmleleobj(obj, 1), nullptr);
}

TEST_F(ObjectTest, XmlElementListFollowsAnyAppendOrder) {
    auto *o = yox::rec(obj);
    int a = yox::yox_tags::getId("xa"), b = yox::yox_tags::getId("xb"),
        c = yox::yox_tags::getId("xc");
    const XMLCh v[] = {'v', 0};
    // ascending first, then back to an earlier attribute, then a new one in between
    for (int attr : {a, b, b, c, a, b, c}) o->addXmlElePrim(attr, v);
    const std::pair<const char *, int> expected[] = {{"xa", 0}, {"xb", 0}, {"xb", 1}, {"xc", 0},
                                                     {"xa", 1}, {"xb", 2}, {"xc", 1}};
    ASSERT_EQ(yox_getxmlelecount(obj), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(str(yox_getxmleleattrname(obj, i)), expected[i].first) << i;
        EXPECT_EQ(yox_getxmlelevalueidx(obj, i), expected[i].second) << i;
    }
    // A change through the interface leaves the recorded order as it was.
    yox_object other = yox_newobject(basket, "M.T.C", "o2");
    auto *p = yox::rec(other);
    p->addXmlElePrim(a, v);
    p->addXmlElePrim(b, v);
    yox_setattrvalue(other, "xa", nullptr);
    p->addXmlElePrim(c, v);
    ASSERT_EQ(yox_getxmlelecount(other), 3);
    EXPECT_EQ(str(yox_getxmleleattrname(other, 0)), "xa");
    EXPECT_EQ(yox_getxmleleprim(other, 0), nullptr);
    EXPECT_EQ(str(yox_getxmleleattrname(other, 2)), "xc");
    EXPECT_EQ(yox_getxmlelecount(obj), 7);
    yox_releaseobject(other);
}

TEST_F(ObjectTest, LongValueListsAndManyAttributesGrowAndShrinkIntact) {
    const int n = 100;
    for (int i = 0; i < n; ++i) {
        ObjectRef v(yox_addattrobj(obj, "L", "M.S"));
        yox_setobjectoid(v, std::to_string(i).c_str());
        yox_setattrvalue(obj, ("a" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    }
    ObjectRef mid(yox_insertattrobj(obj, "L", 50, "M.Mid"));
    ASSERT_EQ(yox_getattrvaluecount(obj, "L"), n + 1);
    // remove from the front, checking what is left each time
    for (int removed = 0; removed <= n; ++removed) {
        int count = yox_getattrvaluecount(obj, "L");
        ASSERT_EQ(count, n + 1 - removed);
        ObjectRef last(yox_getattrobj(obj, "L", count - 1));
        ASSERT_EQ(str(yox_getobjectoid(last)), "99") << removed;
        yox_deleteattrobj(obj, "L", 0);
    }
    EXPECT_EQ(yox_getattrvaluecount(obj, "L"), 0);
    EXPECT_EQ(str(yox_getobjecttag(mid)), "M.Mid");
    for (int i = n - 1; i >= 0; i -= 2)
        yox_setattrundefined(obj, ("a" + std::to_string(i)).c_str());
    for (int i = 0; i < n; ++i) {
        const char *v = yox_getattrvalue(obj, ("a" + std::to_string(i)).c_str());
        if (i % 2 == 0) EXPECT_EQ(str(v), std::to_string(i));
        else EXPECT_EQ(v, nullptr);
    }
}

TEST_F(ObjectTest, ReadingAnAbsentAttributeRegistersItsName) {
    EXPECT_EQ(yox_getattrvaluecount(obj, "neverSeenBefore"), 0);
    int id = yox::yox_tags::getId("neverSeenBefore");
    EXPECT_GT(id, 0);
    EXPECT_EQ(yox::yox_tags::getId("neverSeenBefore"), id);
}

// The attribute functions by tag id give what those by name give; ids that name nothing
// and NULL give the absent results.
TEST_F(ObjectTest, TagIdsReadWhatNamesRead) {
    yox_setattrvalue(obj, "Name", "Z\xC3\xBCrich \xF0\x9F\x8F\x94");
    ObjectRef(yox_addattrobj(obj, "Parts", "M.S"));
    ObjectRef(yox_addattrobj(obj, "Parts", "M.S"));
    const int tag = yox_getobjecttagid(obj);
    ASSERT_GT(tag, 0);
    EXPECT_EQ(str(yox_gettagname(tag)), "M.T.C");
    for (int i = 0; i < yox_getattrcount(obj); ++i) {
        const int a = yox_getattrtagid(obj, i);
        const std::string name = str(yox_getattrname(obj, i));
        EXPECT_EQ(str(yox_gettagname(a)), name);
        ASSERT_EQ(yox_getattrvaluecountbyid(obj, a), yox_getattrvaluecount(obj, name.c_str()))
            << name;
        for (int k = 0; k < yox_getattrvaluecount(obj, name.c_str()); ++k) {
            EXPECT_EQ(str(yox_getattrprimbyid(obj, a, k)),
                      str(yox_getattrprim(obj, name.c_str(), k)));
            ObjectRef byId(yox_getattrobjbyid(obj, a, k));
            ObjectRef byName(yox_getattrobj(obj, name.c_str(), k));
            EXPECT_EQ(byId.h, byName.h) << name << " " << k;
        }
    }
    const int name = yox_getattrtagid(obj, 0);
    EXPECT_EQ(yox_getattrtagid(obj, 2), 0);
    EXPECT_EQ(yox_getattrtagid(obj, -1), 0);
    EXPECT_EQ(yox_getattrtagid(nullptr, 0), 0);
    EXPECT_EQ(yox_getobjecttagid(nullptr), 0);
    EXPECT_EQ(yox_getattrprimbyid(obj, name, 1), nullptr);
    EXPECT_EQ(yox_getattrprimbyid(obj, name, -1), nullptr);
    EXPECT_EQ(yox_getattrobjbyid(obj, name, 0), nullptr);
    for (int id : {0, -1, 1 << 30}) {
        EXPECT_EQ(yox_gettagname(id), nullptr) << id;
        EXPECT_EQ(yox_getattrvaluecountbyid(obj, id), 0) << id;
        EXPECT_EQ(yox_getattrprimbyid(obj, id, 0), nullptr) << id;
        EXPECT_EQ(yox_getattrobjbyid(obj, id, 0), nullptr) << id;
    }
    EXPECT_EQ(yox_getattrvaluecountbyid(nullptr, name), 0);
    EXPECT_EQ(yox_getattrprimbyid(nullptr, name, 0), nullptr);
    EXPECT_EQ(yox_getattrobjbyid(nullptr, name, 0), nullptr);
}

// A name a thread asked for before yox_end is looked up afresh after yox_init, where the
// registry counts from 1 again and the name's old id names another tag or none.
TEST(TagIds, ANameAskedForBeforeEndIsLookedUpAfreshAfterInit) {
    char name[] = "M.T.Kept";
    yox_init();
    {
        yox_file f = newFile("");
        yox_basket b = yox_newbasket(f);
        yox_object o = yox_newobject(b, "M.T.C", "o1");
        for (const char *a : {"A", "B", "C"}) yox_setattrvalue(o, a, "x");
        yox_setattrvalue(o, name, "before");
        EXPECT_EQ(str(yox_getattrvalue(o, name)), "before");
        yox_releaseobject(o);
        yox_releasebasket(b);
        yox_close(f);
    }
    yox_end();
    EXPECT_EQ(yox_getattrvaluecount(nullptr, name), 0);
    yox_init();
    {
        yox_file f = newFile("");
        yox_basket b = yox_newbasket(f);
        yox_object o = yox_newobject(b, name, "o1");  // the first name asked for
        EXPECT_EQ(str(yox_getobjecttag(o)), "M.T.Kept");
        yox_setattrvalue(o, "Other", "wrong");
        yox_setattrvalue(o, name, "after");
        EXPECT_EQ(str(yox_getattrvalue(o, name)), "after");
        EXPECT_EQ(str(yox_getattrprim(o, name, 0)), "after");
        EXPECT_EQ(str(yox_getattrvalue(o, "Other")), "wrong");
        yox_releaseobject(o);
        yox_releasebasket(b);
        yox_close(f);
    }
    yox_end();
}

// yox_end voids the ids: the generation changes with it.
TEST(TagIds, GenerationChangesAtEveryEnd) {
    yox_init();
    const unsigned first = yox_gettaggeneration();
    yox_end();
    yox_init();
    const unsigned second = yox_gettaggeneration();
    yox_end();
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_NE(yox_gettaggeneration(), second);
}

}  // namespace
