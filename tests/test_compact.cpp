// Coordinates and arcs as the reader builds them: the compact records behave through every
// accessor as records of the ordinary form with the same values, before and after changes.
#include "roundtrip_support.h"
#include "test_support.h"

#include "boundary.h"
#include "object.h"
#include "tags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

// One append of the reader: a text (or, with obj set, a structure) to an attribute.
struct Append {
    const char *attr;
    std::u16string text;
    bool obj = false;
};

class CompactTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        file = newFile("");
        basket = yox_newbasket(file);
        owner = yox_newobject(basket, "M.T.C", "o1");
    }
    void TearDown() override {
        yox_releaseobject(owner);
        yox_releasebasket(basket);
        yox_close(file);
        LibraryTest::TearDown();
    }

    // A value of `owner` with the tag given, built by the reader's appends and finished as
    // the reader finishes an object. With `ordinary`, built under another tag and not
    // finished (so that it never takes a compact form) and given the tag afterwards: the
    // record the compact one must look like.
    yox_object build(const char *tag, const std::vector<Append> &appends, bool ordinary) {
        yox_object o =
            yox_addattrobj(owner, ordinary ? "Ordinary" : "Read", ordinary ? "M.Other" : tag);
        yox::yox_object *r = yox::rec(o);
        for (const Append &a : appends) {
            const int attr = yox::yox_tags::getId(a.attr);
            if (a.obj) {
                yox::yox_ptr<yox::yox_object> s(new yox::yox_object());
                s->setTag(yox::yox_tags::getId("M.S"));
                r->addXmlEleObj(attr, s.get());
            } else {
                const auto *t = reinterpret_cast<const XMLCh *>(a.text.c_str());
                // The reader hands geometry texts over as they come from the parser, and
                // other texts as record texts already made.
                if (utf8) r->addXmlEleText(attr, yox::newText(t, a.text.size()));
                else r->addXmlElePrim(attr, t, a.text.size());
            }
        }
        if (ordinary) r->setTag(yox::yox_tags::getId(tag));
        else r->finishAppends();
        return o;
    }

    yox_file file{};
    yox_basket basket{};
    yox_object owner{};
    bool utf8 = false;  // build() appends texts as record texts
};

// Everything the interface tells about a record, as one text per accessor and argument.
std::vector<std::string> describe(yox_object o) {
    std::vector<std::string> d;
    auto add = [&](const std::string &what, const std::string &value) {
        d.push_back(what + " = " + value);
    };
    auto num = [](long long v) { return std::to_string(v); };
    add("tag", str(yox_getobjecttag(o)));
    add("oid", str(yox_getobjectoid(o)));
    const int n = yox_getattrcount(o);
    add("attrs", num(n));
    std::vector<std::string> names;
    for (int i = -1; i <= n; ++i) {
        const char *name = yox_getattrname(o, i);
        add("name " + num(i), str(name));
        add("tag id " + num(i), num(yox_getattrtagid(o, i)));
        if (name) names.push_back(name);
    }
    for (const char *extra : {"C1", "C2", "C3", "A1", "A2", "R", "X"}) names.push_back(extra);
    for (const std::string &a : names) {
        const char *attr = a.c_str();
        const int tag = yox::yox_tags::getId(attr);
        const int count = yox_getattrvaluecount(o, attr);
        add(a + " count", num(count));
        add(a + " count by id", num(yox_getattrvaluecountbyid(o, tag)));
        add(a + " value", str(yox_getattrvalue(o, attr)));
        for (int i = -1; i <= count; ++i) {
            add(a + " prim " + num(i), str(yox_getattrprim(o, attr, i)));
            add(a + " prim by id " + num(i), str(yox_getattrprimbyid(o, tag, i)));
            ObjectRef v(yox_getattrobj(o, attr, i));
            add(a + " obj " + num(i), v ? str(yox_getobjecttag(v)) : "<none>");
            ObjectRef w(yox_getattrobjbyid(o, tag, i));
            add(a + " obj by id " + num(i), w ? str(yox_getobjecttag(w)) : "<none>");
            const yox::yox_object *r = yox::rec(o);
            add(a + " peek prim " + num(i), str(r->peekAttrPrim(tag, i)));
            add(a + " peek obj " + num(i), r->peekAttrObj(tag, i) ? "obj" : "<none>");
        }
        const yox::ValueList *values = yox::rec(o)->values(tag);
        std::string listed = values ? num(static_cast<long long>(values->size())) : "<none>";
        if (values)
            for (const yox::yox_attrvalue v : *values) listed += " " + str(v.prim());
        add(a + " values", listed);
    }
    const int x = yox_getxmlelecount(o);
    add("xml elements", num(x));
    for (int i = -1; i <= x; ++i) {
        add("xml name " + num(i), str(yox_getxmleleattrname(o, i)));
        add("xml index " + num(i), num(yox_getxmlelevalueidx(o, i)));
        add("xml prim " + num(i), str(yox_getxmleleprim(o, i)));
        ObjectRef v(yox_getxmleleobj(o, i));
        add("xml obj " + num(i), v ? str(yox_getobjecttag(v)) : "<none>");
    }
    return d;
}

struct Case {
    const char *name;
    const char *tag;
    std::vector<Append> appends;
    bool compact;  // the form the reader's appends give
};

std::vector<Case> cases() {
    const std::u16string x = u"2600000.125", y = u"1200000.5", z = u"450.25";
    return {
        {"plane coordinate", "COORD", {{"C1", x}, {"C2", y}}, true},
        {"space coordinate", "COORD", {{"C1", x}, {"C2", y}, {"C3", z}}, true},
        {"only C1", "COORD", {{"C1", x}}, true},
        {"empty and spaced texts", "COORD", {{"C1", u""}, {"C2", u" 1 "}}, true},
        {"C3 without C2", "COORD", {{"C1", x}, {"C3", z}}, true},
        {"arc", "ARC", {{"C1", x}, {"C2", y}, {"A1", x}, {"A2", y}}, true},
        {"arc with C3 and R",
         "ARC",
         {{"C1", x}, {"C2", y}, {"C3", z}, {"A1", x}, {"A2", y}, {"R", z}},
         true},
        {"C2 before C1", "COORD", {{"C2", y}, {"C1", x}}, false},
        {"C1 twice", "COORD", {{"C1", x}, {"C1", y}}, false},
        {"C2 after C3", "COORD", {{"C1", x}, {"C3", z}, {"C2", y}}, false},
        {"A1 before C1 in an arc", "ARC", {{"A1", x}, {"C1", x}, {"C2", y}}, false},
        {"R in a coordinate", "COORD", {{"C1", x}, {"R", z}}, false},
        {"another attribute", "COORD", {{"C1", x}, {"X", y}}, false},
        {"an umlaut", "COORD", {{"C1", x}, {"C2", u"Z\u00fcrich"}}, false},
        {"a zero unit",
         "COORD",
         {{"C1", x},
          {"C2", std::u16string(u"12\0"
                                u"34",
                                5)}},
         false},
        {"a long text", "COORD", {{"C1", x}, {"C2", std::u16string(300, u'7')}}, false},
        {"a block too large for one",
         "ARC",
         {{"C1", std::u16string(80, u'1')},
          {"C2", std::u16string(80, u'2')},
          {"C3", std::u16string(80, u'3')}},
         false},
        {"a structure in an ordinate", "COORD", {{"C1", x}, {"C2", u"", true}}, false},
        {"a structure first", "COORD", {{"C1", u"", true}, {"C2", y}}, false},
        {"two texts in another kind of record", "M.T.Point", {{"C1", x}, {"C2", y}}, false},
        {"one text in another kind of record", "M.Tag", {{"Code", u"Z\u00fcrich"}}, true},
        {"one structure", "SURFACE", {{"boundary", u"", true}}, true},
        {"two structures", "SURFACE", {{"boundary", u"", true}, {"boundary", u"", true}}, false},
        {"a structure and a text", "M.S", {{"a", u"", true}, {"b", u"1"}}, false},
    };
}

TEST_F(CompactTest, EveryAccessorAgreesWithTheOrdinaryForm) {
    for (bool asRecordTexts : {false, true}) {
        utf8 = asRecordTexts;
        for (const Case &c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (utf8 ? ", record texts" : ", parser texts"));
            ObjectRef read(build(c.tag, c.appends, false));
            ObjectRef ordinary(build(c.tag, c.appends, true));
            // A record text ends at a zero: "12", which the compact form holds.
            const bool zeroCut = utf8 && std::string(c.name) == "a zero unit";
            EXPECT_EQ(yox::rec(read)->isCompact(), c.compact || zeroCut);
            EXPECT_FALSE(yox::rec(ordinary)->isCompact());
            EXPECT_EQ(describe(read), describe(ordinary));
        }
    }
}

TEST_F(CompactTest, ChangesThroughTheInterfaceGiveWhatTheyGiveOnTheOrdinaryForm) {
    using Change = std::function<void(yox_object)>;
    const std::pair<const char *, Change> changes[] = {
        {"set an ordinate", [](yox_object o) { yox_setattrvalue(o, "C2", "7.5"); }},
        {"set a new attribute", [](yox_object o) { yox_setattrvalue(o, "C3", "9"); }},
        {"set from its own text",
         [](yox_object o) { yox_setattrvalue(o, "C1", yox_getattrvalue(o, "C2")); }},
        {"remove an ordinate", [](yox_object o) { yox_setattrvalue(o, "C1", nullptr); }},
        {"undefine an ordinate", [](yox_object o) { yox_setattrundefined(o, "C2"); }},
        {"undefine an absent one", [](yox_object o) { yox_setattrundefined(o, "C3"); }},
        {"add a structure",
         [](yox_object o) { yox_releaseobject(yox_addattrobj(o, "C2", "M.S")); }},
        {"insert a structure",
         [](yox_object o) { yox_releaseobject(yox_insertattrobj(o, "C1", 0, "M.S")); }},
        {"change into a structure",
         [](yox_object o) { yox_releaseobject(yox_changeattrobj(o, "C1", 0, "M.S")); }},
        {"change at a bad index",
         [](yox_object o) { yox_releaseobject(yox_changeattrobj(o, "C1", 3, "M.S")); }},
        {"delete a value", [](yox_object o) { yox_deleteattrobj(o, "C2", 0); }},
        {"delete at a bad index", [](yox_object o) { yox_deleteattrobj(o, "C2", 1); }},
        {"retag", [](yox_object o) { yox_setobjecttag(o, "M.T.Point"); }},
        {"give an oid", [](yox_object o) { yox_setobjectoid(o, "p1"); }},
        {"a further read text",
         [](yox_object o) {
             const XMLCh r[] = {'4', 0};
             yox::rec(o)->addXmlElePrim(yox::yox_tags::getId("R"), r);
         }},
        {"a further read record text",
         [](yox_object o) {
             yox::rec(o)->addXmlEleText(yox::yox_tags::getId("R"), yox::newText("5.5", 3));
         }},
        {"a further read record text with an umlaut",
         [](yox_object o) {
             yox::rec(o)->addXmlEleText(yox::yox_tags::getId("C3"),
                                        yox::newText("Z\xC3\xBCrich", 7));
         }},
        {"a further read structure",
         [](yox_object o) {
             yox::yox_ptr<yox::yox_object> s(new yox::yox_object());
             yox::rec(o)->addXmlEleObj(yox::yox_tags::getId("C3"), s.get());
         }},
    };
    const std::pair<const char *, std::vector<Append>> shapes[] = {
        {"COORD", {{"C1", u"2600000.125"}, {"C2", u"1200000.5"}}},
        {"COORD", {{"C1", u"1"}, {"C2", u"2"}, {"C3", u"3"}}},
        {"ARC", {{"C1", u"1"}, {"C2", u"2"}, {"A1", u"3"}, {"A2", u"4"}}},
        {"M.T.Point", {{"C1", u"one text"}}},
        {"M.T.Point", {{"C1", u"", true}}},
    };
    for (const auto &shape : shapes) {
        for (const auto &change : changes) {
            SCOPED_TRACE(std::string(shape.first) + ": " + change.first);
            ObjectRef read(build(shape.first, shape.second, false));
            ObjectRef ordinary(build(shape.first, shape.second, true));
            ASSERT_TRUE(yox::rec(read)->isCompact());
            change.second(read);
            change.second(ordinary);
            EXPECT_EQ(describe(read), describe(ordinary));
        }
    }
}

// What yox_getattrsinto writes, decoded into one text ("tag id:count" per attribute, then
// per value "t:text", "c" for a text not copied, "o:class" or "o:-"); the handles it hands
// out are released. "needs N" when the buffer was too small.
std::string intoLayout(yox_object o, std::size_t size, std::size_t longest, std::size_t most,
                       int flags) {
    std::vector<unsigned char> buf(size);
    const long n = yox_getattrsinto(o, size ? buf.data() : nullptr, size, longest, most, flags);
    if (n < 0) return "needs " + std::to_string(-n);
    auto i32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, buf.data() + at, 4);
        return v;
    };
    std::string d;
    std::size_t at = 4;
    for (int a = 0, attrs = i32(0); a < attrs; ++a) {
        const int count = i32(at + 4);
        d += std::to_string(i32(at)) + ":" + std::to_string(count);
        at += 8;
        for (int k = 0; k < count; ++k) {
            const unsigned char kind = buf[at];
            if (kind == 0) {
                std::uint64_t h;
                std::memcpy(&h, buf.data() + at + 1, 8);
                auto v = reinterpret_cast<yox_object>(static_cast<std::uintptr_t>(h));
                d += " o:" + (v ? str(yox_getobjecttag(v)) : std::string("-"));
                if (v && !(flags & YOX_ATTRS_BORROWED)) yox_releaseobject(v);
                at += 9;
            } else if (kind == 1) {
                d += " t:" + std::string(reinterpret_cast<const char *>(buf.data() + at + 5),
                                         std::size_t(i32(at + 1)));
                at += 5 + std::size_t(i32(at + 1));
            } else {
                d += " c";
                ++at;
            }
        }
        d += "; ";
    }
    EXPECT_EQ(std::size_t(n), at);
    return d;
}

// The same through the calls by id.
std::string byIds(yox_object o, std::size_t longest, std::size_t most) {
    std::string d;
    std::size_t copied = 0;
    for (int a = 0, attrs = yox_getattrcount(o); a < attrs; ++a) {
        const int tag = yox_getattrtagid(o, a);
        const int count = yox_getattrvaluecountbyid(o, tag);
        d += std::to_string(tag) + ":" + std::to_string(count);
        for (int k = 0; k < count; ++k) {
            if (const char *t = yox_getattrprimbyid(o, tag, k)) {
                const std::size_t n = std::strlen(t);
                const bool copy = n <= longest && copied + n <= most;
                if (copy) copied += n;
                d += copy ? " t:" + std::string(t) : std::string(" c");
            } else {
                ObjectRef v(yox_getattrobjbyid(o, tag, k));
                d += " o:" + (v ? str(yox_getobjecttag(v)) : std::string("-"));
            }
        }
        d += "; ";
    }
    return d;
}

TEST_F(CompactTest, AllAttributesInOneCallGiveWhatTheCallsByIdGive) {
    // every text, texts of at most 3 bytes, texts until 12 bytes are copied
    const std::pair<std::size_t, std::size_t> limits[] = {{1000, 100000}, {3, 100000}, {1000, 12}};
    int compact = 0;
    for (bool asRecordTexts : {false, true}) {
        utf8 = asRecordTexts;
        for (const Case &c : cases()) {
            for (bool ordinary : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (ordinary ? ", ordinary" : ", as read") +
                             (utf8 ? ", record texts" : ", parser texts"));
                ObjectRef o(build(c.tag, c.appends, ordinary));
                compact += yox::rec(o)->isCompact();
                for (const auto &l : limits)
                    for (int flags : {0, YOX_ATTRS_BORROWED})
                        EXPECT_EQ(byIds(o, l.first, l.second),
                                  intoLayout(o, 4096, l.first, l.second, flags));
            }
        }
    }
    EXPECT_GE(compact, 19);  // the compact forms were read as they are
    // built through the interface: texts not ASCII, out of tag order, many values
    ObjectRef built(yox_addattrobj(owner, "Built", "M.S"));
    yox_setattrvalue(built, "z", "Z\xC3\xBCrich \xF0\x9F\x98\x80");
    yox_setattrvalue(built, "a", "first");
    for (int i = 0; i < 300; ++i) yox_releaseobject(yox_addattrobj(built, "m", "M.T"));
    for (const auto &l : limits)
        EXPECT_EQ(byIds(built, l.first, l.second), intoLayout(built, 8192, l.first, l.second, 0));
}

TEST_F(CompactTest, AllAttributesInOneCallIntoTooSmallABufferTakeNoReference) {
    yox_object o = build("M.S", {{"a", u"one"}, {"b", u"", true}, {"b", u"", true}}, false);
    ObjectRef held(o);
    yox_deleteattrobj(o, "a", 0);  // an empty attribute
    yox_object v = yox_getattrobjbyid(o, yox::yox_tags::getId("b"), 1);
    const auto before = yox::rec(v)->refcount.load();
    const std::string whole = intoLayout(o, 4096, 100, 100, 0);
    EXPECT_EQ(before, yox::rec(v)->refcount.load());
    std::vector<unsigned char> buf(4096);
    const long n = yox_getattrsinto(o, buf.data(), buf.size(), 100, 100, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(before + 1, yox::rec(v)->refcount.load());  // one new reference for the caller
    // the two values of "b" end the layout, after the empty "a"
    ASSERT_EQ(4 + 8 + 8 + 9 + 9, n);
    for (std::size_t at : {std::size_t(n) - 17, std::size_t(n) - 8}) {
        std::uint64_t h;
        std::memcpy(&h, buf.data() + at, 8);
        yox_object got = reinterpret_cast<yox_object>(static_cast<std::uintptr_t>(h));
        if (at == std::size_t(n) - 8) EXPECT_EQ(v, got);
        yox_releaseobject(got);
    }
    for (std::size_t size = 0; size < std::size_t(n); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ("needs " + std::to_string(n), intoLayout(o, size, 100, 100, 0));
        EXPECT_EQ(before, yox::rec(v)->refcount.load());
    }
    EXPECT_EQ(0, yox_getattrsinto(nullptr, buf.data(), buf.size(), 100, 100, 0));
    yox_releaseobject(v);
}

TEST_F(CompactTest, HeldResultsOutliveChangesAndTheRecord) {
    yox_object c = build("COORD", {{"C1", u"11.5"}, {"C2", u"22.5"}, {"C3", u"33.5"}}, false);
    ASSERT_TRUE(yox::rec(c)->isCompact());
    const char *a = yox_getattrvalue(c, "C1");
    const char *b = yox_getattrprim(c, "C2", 0);
    const char *x = yox_getxmleleprim(c, 2);
    const char *byId = yox_getattrprimbyid(c, yox::yox_tags::getId("C2"), 0);
    EXPECT_EQ(yox::textSize(a), 4u);
    yox_setattrvalue(c, "C1", "changed");  // the record takes the ordinary form
    EXPECT_FALSE(yox::rec(c)->isCompact());
    EXPECT_EQ(str(a), "11.5");
    yox_setattrundefined(owner, "Read");
    yox_releaseobject(c);  // the last reference: the record is gone
    EXPECT_EQ(str(a), "11.5");
    EXPECT_EQ(str(b), "22.5");
    EXPECT_EQ(str(x), "33.5");
    EXPECT_EQ(str(byId), "22.5");
    // The next calls drop what they held.
    EXPECT_EQ(yox_getattrvalue(nullptr, "C1"), nullptr);
    EXPECT_EQ(yox_getattrprim(nullptr, "C2", 0), nullptr);
    EXPECT_EQ(yox_getxmleleprim(nullptr, 0), nullptr);
    EXPECT_EQ(yox_getattrprimbyid(nullptr, 1, 0), nullptr);

    // A text held while the reader appends the next parts: C2 goes into the room left
    // for it, C3 moves the texts to a larger block.
    yox_object d = yox_addattrobj(owner, "Read", "COORD");
    yox::yox_object *r = yox::rec(d);
    const XMLCh one[] = {'1', '.', '2', '5', 0}, two[] = {'2', 0}, three[] = {'3', '3', 0};
    r->addXmlElePrim(yox::yox_tags::getId("C1"), one);
    const char *first = yox_getattrvalue(d, "C1");
    r->addXmlElePrim(yox::yox_tags::getId("C2"), two);
    EXPECT_EQ(yox_getattrprim(d, "C1", 0), first);  // in place
    r->addXmlElePrim(yox::yox_tags::getId("C3"), three);
    r->finishAppends();
    EXPECT_TRUE(r->isCompact());
    EXPECT_NE(yox_getattrprim(d, "C1", 0), first);  // moved
    EXPECT_EQ(str(first), "1.25");
    EXPECT_EQ(str(yox_getattrvalue(d, "C3")), "33");
    EXPECT_EQ(str(yox_getxmleleprim(d, 1)), "2");
    yox_releaseobject(d);

    // The text of a record of one value, held while the record changes and goes.
    yox_object tagged = build("M.Tag", {{"Code", u"forest"}}, false);
    ASSERT_TRUE(yox::rec(tagged)->isCompact());
    const char *code = yox_getattrvalue(tagged, "Code");
    yox_setattrvalue(tagged, "Code", "changed");
    EXPECT_FALSE(yox::rec(tagged)->isCompact());
    yox_setattrundefined(owner, "Read");
    yox_releaseobject(tagged);
    EXPECT_EQ(str(code), "forest");
}

// A result moves between the texts of one block without a hold of its own on each: the
// block stays while a result holds any of its texts and goes with the last (ASan tells a
// block freed too early or never).
TEST_F(CompactTest, AResultMovingWithinABlockKeepsItUntilItLeavesIt) {
    yox_object c =
        build("ARC", {{"C1", u"1.5"}, {"C2", u"2.5"}, {"A1", u"3.5"}, {"A2", u"4.5"}}, false);
    yox_object d = build("COORD", {{"C1", u"7.5"}, {"C2", u"8.5"}}, false);
    ASSERT_TRUE(yox::rec(c)->isCompact() && yox::rec(d)->isCompact());
    EXPECT_EQ(str(yox_getattrvalue(c, "C1")), "1.5");
    EXPECT_EQ(str(yox_getattrvalue(c, "A2")), "4.5");
    const char *inC = yox_getattrvalue(c, "C2");
    const char *other = yox_getattrprim(d, "C2", 0);  // another function: d's block
    yox_setattrundefined(owner, "Read");
    yox_releaseobject(c);
    yox_releaseobject(d);  // both records are gone
    EXPECT_EQ(str(inC), "2.5");
    EXPECT_EQ(str(other), "8.5");
    // From a block to an ordinary text and back to another block.
    yox_setattrvalue(owner, "Plain", "plain");
    EXPECT_EQ(str(yox_getattrvalue(owner, "Plain")), "plain");
    yox_object e = build("COORD", {{"C1", u"5.5"}, {"C2", u"6.5"}}, false);
    EXPECT_EQ(str(yox_getattrvalue(e, "C2")), "6.5");
    EXPECT_EQ(str(yox_getattrprim(e, "C1", 0)), "5.5");
    const char *held = yox_getattrvalue(e, "C1");
    yox_setattrundefined(owner, "Read");
    yox_releaseobject(e);
    EXPECT_EQ(str(held), "5.5");
    EXPECT_EQ(yox_getattrvalue(nullptr, "C1"), nullptr);  // drops e's block
    EXPECT_EQ(yox_getattrprim(nullptr, "C1", 0), nullptr);
}

// The reader's records of a file: the coordinates and arcs take the compact form, and a
// save writes the file as read.
class CompactReadTest : public LibraryTest {};

TEST_F(CompactReadTest, CoordinatesAndArcsReadCompactAndSaveAsRead) {
    const std::string dir = tempDir("compact");
    const std::string in = dir + "/in.xtf";
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
        "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"><MODELS><MODEL NAME=\"M\"/></MODELS>"
        "</HEADERSECTION>\n<DATASECTION>\n<M.T BID=\"b1\">\n"
        "<M.T.C TID=\"x1\"><P><COORD><C1>1.5</C1><C2>2.5</C2><C3>3.5</C3></COORD></P>"
        "<L><POLYLINE><COORD><C1>1</C1><C2>2</C2></COORD><ARC><C1>3</C1><C2>4</C2><A1>5</A1>"
        "<A2>6</A2></ARC><COORD><C1>Z\xC3\xBCrich</C1><C2>8</C2></COORD></POLYLINE></L>"
        "</M.T.C>\n</M.T>\n</DATASECTION>\n</TRANSFER>\n";
    writeFile(in, text);
    FileRef f(yox_open(in.c_str(), 0, nullptr));
    ASSERT_NE(f.h, nullptr);
    IterRef baskets(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(baskets));
    ASSERT_TRUE(errors->messages().empty()) << errors->messages()[0];
    ASSERT_NE(b.h, nullptr);
    EXPECT_EQ(str(yox_getbaskettag(b)), "M.T");
    IterRef objects(yox_iteratorobject(b));
    ObjectRef o(yox_nextobject(objects));
    ASSERT_NE(o.h, nullptr);
    ObjectRef p(yox_getattrobj(o, "P", 0));
    EXPECT_TRUE(yox::rec(p)->isCompact());
    EXPECT_EQ(str(yox_getattrvalue(p, "C3")), "3.5");
    ObjectRef line(yox_getattrobj(o, "L", 0));
    ObjectRef run(yox_getattrobj(line, "sequence", 0));
    ASSERT_EQ(yox_getattrvaluecount(run, "segment"), 3);
    ObjectRef first(yox_getattrobj(run, "segment", 0));
    ObjectRef arc(yox_getattrobj(run, "segment", 1));
    ObjectRef last(yox_getattrobj(run, "segment", 2));
    EXPECT_TRUE(yox::rec(first)->isCompact());
    EXPECT_TRUE(yox::rec(arc)->isCompact());
    EXPECT_EQ(str(yox_getxmleleattrname(arc, 2)), "A1");
    EXPECT_FALSE(yox::rec(last)->isCompact());  // an umlaut
    EXPECT_EQ(str(yox_getattrvalue(last, "C1")), "Z\xC3\xBCrich");
    BasketRef model(buildModel(observedOrder(f)));
    yox_setmodel(f, model);
    ASSERT_EQ(yox_save(f), 0);
    const std::string saved = readFile(in);
    EXPECT_NE(saved.find("<COORD><C1>1.5</C1><C2>2.5</C2><C3>3.5</C3></COORD>"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<ARC><C1>3</C1><C2>4</C2><A1>5</A1><A2>6</A2></ARC>"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<COORD><C1>Z\xC3\xBCrich</C1><C2>8</C2></COORD>"), std::string::npos)
        << saved;
}

// Points as the reader builds them, up to the largest block and one byte beyond it: results
// taken from them stay valid through a change of the record, a save, and the release of the
// record and its file.
TEST_F(CompactReadTest, ReadPointsKeepHeldResultsThroughChangesAndReleases) {
    // Texts of 79, 80 and 83 bytes take 84, 88 and 88 bytes in a block with their heads:
    // 79 + 79 + 83 fill the 256 bytes of the largest block, 79 + 80 + 83 do not fit it.
    const std::string n79(79, '1'), n80(80, '2'), n83(83, '7');
    struct Shape {
        const char *name;
        std::vector<std::pair<std::string, std::string>> parts;
        bool compact;
    };
    const Shape shapes[] = {
        {"plane", {{"C1", "2600000.125"}, {"C2", "1200000.5"}}, true},
        {"space", {{"C1", "1"}, {"C2", "2"}, {"C3", "3"}}, true},
        {"only C1", {{"C1", "7"}}, true},
        {"ordinates filling the largest block", {{"C1", n79}, {"C2", n79}, {"C3", n83}}, true},
        {"ordinates one byte too long for it", {{"C1", n79}, {"C2", n80}, {"C3", n83}}, false},
    };
    const std::string dir = tempDir("read-points");
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string coord = "<COORD>";
        for (const auto &p : shape.parts)
            coord += "<" + p.first + ">" + p.second + "</" + p.first + ">";
        coord += "</COORD>";
        const std::string in = dir + "/in.xtf";
        writeFile(in,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
                  "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"><MODELS><MODEL NAME=\"M\"/>"
                  "</MODELS></HEADERSECTION>\n<DATASECTION>\n<M.T BID=\"b1\">\n"
                  "<M.T.C TID=\"x1\"><P>" +
                      coord + "</P></M.T.C>\n</M.T>\n</DATASECTION>\n</TRANSFER>\n");
        yox_file f = yox_open(in.c_str(), 0, nullptr);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(errors->messages().empty()) << errors->messages()[0];
        yox_iterator baskets = yox_iteratorbasket(f);
        yox_basket b = yox_nextbasket(baskets);
        yox_iterator objects = yox_iteratorobject(b);
        yox_object o = yox_nextobject(objects);
        yox_object p = yox_getattrobj(o, "P", 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(yox::rec(p)->isCompact(), shape.compact);
        // Each part by name, by id and by its place in the xml element list.
        std::vector<const char *> held;
        const int count = static_cast<int>(shape.parts.size());
        ASSERT_EQ(yox_getattrcount(p), count);
        ASSERT_EQ(yox_getxmlelecount(p), count);
        for (int i = 0; i < count; ++i) {
            const auto &part = shape.parts[i];
            EXPECT_EQ(str(yox_getattrname(p, i)), part.first);
            EXPECT_EQ(str(yox_getxmleleattrname(p, i)), part.first);
            EXPECT_EQ(str(yox_getattrvalue(p, part.first.c_str())), part.second);
            EXPECT_EQ(str(yox_getattrprimbyid(p, yox::yox_tags::getId(part.first.c_str()), 0)),
                      part.second);
        }
        held.push_back(yox_getattrvalue(p, shape.parts[0].first.c_str()));
        held.push_back(yox_getattrprim(p, shape.parts.back().first.c_str(), 0));
        held.push_back(yox_getxmleleprim(p, count - 1));
        const std::vector<std::string> expected{shape.parts[0].second, shape.parts.back().second,
                                                shape.parts.back().second};
        // A change gives the record the ordinary form; the save writes the change.
        yox_setattrvalue(p, "C1", "9.5");
        EXPECT_FALSE(yox::rec(p)->isCompact());
        for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(str(held[i]), expected[i]);
        BasketRef model(buildModel(observedOrder(f)));
        yox_setmodel(f, model);
        const std::string out = dir + "/out.xtf";
        ASSERT_EQ(yox_saveas(f, out.c_str()), 0);
        std::string changed = coord;
        const std::string c1 = "<C1>" + shape.parts[0].second + "</C1>";
        changed.replace(changed.find(c1), c1.size(), "<C1>9.5</C1>");
        EXPECT_NE(readFile(out).find(changed), std::string::npos) << readFile(out);
        // The record and its file go; the results stay until the next calls drop them.
        yox_releaseobject(p);
        yox_releaseobject(o);
        yox_releaseiterator(objects);
        yox_releasebasket(b);
        yox_releaseiterator(baskets);
        yox_close(f);
        for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(str(held[i]), expected[i]);
        EXPECT_EQ(yox_getattrvalue(nullptr, "C1"), nullptr);
        EXPECT_EQ(yox_getattrprim(nullptr, "C1", 0), nullptr);
        EXPECT_EQ(yox_getxmleleprim(nullptr, 0), nullptr);
        EXPECT_EQ(yox_getattrprimbyid(nullptr, 1, 0), nullptr);
    }
}

// The records of one value as the reader leaves them (structures, the parts of lines and
// areas) and compact coordinates are written as read, and as they are after changes
// through the interface between saves; a record of one attribute of several values stays
// an ordinary record; the one attribute of a one-value record that the model does not list
// is reported, not written.
TEST_F(CompactReadTest, OneValueRecordsSaveAsReadAndAsChanged) {
    const std::string dir = tempDir("compact-one");
    const std::string in = dir + "/in.xtf";
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
        "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"><MODELS><MODEL NAME=\"M\"/></MODELS>"
        "</HEADERSECTION>\n<DATASECTION>\n<M.T BID=\"b1\">\n"
        "<M.T.C TID=\"x1\">"
        "<A><SURFACE><BOUNDARY><POLYLINE><COORD><C1>0</C1><C2>0</C2></COORD>"
        "<COORD><C1>1</C1><C2>0</C2></COORD><COORD><C1>0</C1><C2>1</C2></COORD>"
        "<COORD><C1>0</C1><C2>0</C2></COORD></POLYLINE></BOUNDARY></SURFACE></A>"
        "<B><M.S1><Name>1</Name></M.S1><M.S1><Name>2</Name></M.S1></B>"
        "<L><POLYLINE><COORD><C1>2600000.125</C1><C2>1200000.250</C2></COORD>"
        "<COORD><C1>1</C1><C2>2</C2><C3>3</C3></COORD><COORD><C1>7</C1></COORD></POLYLINE></L>"
        "<N><M.S2><Inner><M.S1><Name>inner</Name></M.S1></Inner></M.S2></N>"
        "<S><M.S1><Name>a&amp;b</Name></M.S1></S>"
        "<Tags><M.Tag><Code>c1</Code><Code>c2</Code></M.Tag></Tags>"
        "<U><M.S1><Extra>e</Extra></M.S1></U>"
        "</M.T.C>\n</M.T>\n</DATASECTION>\n</TRANSFER>\n";
    writeFile(in, text);
    FileRef f(yox_open(in.c_str(), 0, nullptr));
    ASSERT_NE(f.h, nullptr);
    ASSERT_TRUE(errors->messages().empty()) << errors->messages()[0];
    // The model lists what the file holds but M.S1's Extra.
    auto order = observedOrder(f);
    for (auto &cls : order)
        if (cls.first == "M.S1")
            cls.second.erase(std::remove(cls.second.begin(), cls.second.end(), "Extra"),
                             cls.second.end());
    BasketRef model(buildModel(order));
    yox_setmodel(f, model);

    IterRef baskets(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(baskets));
    IterRef objects(yox_iteratorobject(b));
    ObjectRef o(yox_nextobject(objects));
    ASSERT_NE(o.h, nullptr);
    ObjectRef s(yox_getattrobj(o, "S", 0));
    ObjectRef n(yox_getattrobj(o, "N", 0));
    ObjectRef inner(yox_getattrobj(n, "Inner", 0));
    ObjectRef tags(yox_getattrobj(o, "Tags", 0));
    ObjectRef line(yox_getattrobj(o, "L", 0));
    ObjectRef run(yox_getattrobj(line, "sequence", 0));
    ObjectRef point(yox_getattrobj(run, "segment", 0));
    EXPECT_TRUE(yox::rec(s)->isCompact());
    EXPECT_TRUE(yox::rec(n)->isCompact());      // its value an object
    EXPECT_TRUE(yox::rec(line)->isCompact());   // a POLYLINE's one sequence
    EXPECT_TRUE(yox::rec(point)->isCompact());  // a compact COORD
    EXPECT_FALSE(yox::rec(tags)->isCompact());  // one attribute, two values

    const std::string first = dir + "/first.xtf";
    ASSERT_EQ(yox_saveas(f, first.c_str()), 0);
    const std::string saved = readFile(first);
    for (const char *piece :
         {"<S><M.S1><Name>a&amp;b</Name></M.S1></S>",
          "<N><M.S2><Inner><M.S1><Name>inner</Name></M.S1></Inner></M.S2></N>",
          "<B><M.S1><Name>1</Name></M.S1><M.S1><Name>2</Name></M.S1></B>",
          "<Tags><M.Tag><Code>c1</Code></M.Tag></Tags>",
          "<L><POLYLINE><COORD><C1>2600000.125</C1><C2>1200000.250</C2></COORD>"
          "<COORD><C1>1</C1><C2>2</C2><C3>3</C3></COORD><COORD><C1>7</C1></COORD></POLYLINE></L>",
          "<COORD><C1>1</C1><C2>0</C2></COORD><COORD><C1>0</C1><C2>1</C2></COORD>",
          "<U><M.S1></M.S1></U>"})
        EXPECT_NE(saved.find(piece), std::string::npos) << piece << "\n" << saved;
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{
                  "max one primitive-type value allowed",
                  "attribute 'Extra' of M.S1 is not in the model: not written (1 object)"}));
    errors->clear();

    // Changed through the interface between saves.
    yox_setattrvalue(s, "Name", "Z\xC3\xBCrich <&> \"\xF0\x9F\x98\x80\"");
    yox_setattrvalue(inner, "Name", "changed");
    yox_setattrvalue(point, "C2", "9");
    ObjectRef other(yox_changeattrobj(n, "Inner", 0, "M.S1"));
    yox_setattrvalue(other, "Name", "new");
    const std::string second = dir + "/second.xtf";
    ASSERT_EQ(yox_saveas(f, second.c_str()), 0);
    const std::string changed = readFile(second);
    for (const char *piece :
         {"<S><M.S1><Name>Z\xC3\xBCrich &lt;&amp;> \"\xF0\x9F\x98\x80\"</Name></M.S1></S>",
          "<N><M.S2><Inner><M.S1><Name>new</Name></M.S1></Inner></M.S2></N>",
          "<L><POLYLINE><COORD><C1>2600000.125</C1><C2>9</C2></COORD>"})
        EXPECT_NE(changed.find(piece), std::string::npos) << piece << "\n" << changed;
    EXPECT_EQ(str(yox_getattrvalue(inner, "Name")), "changed");  // no longer the value

    // What was written reads back as it was.
    FileRef back(yox_open(first.c_str(), 0, nullptr));
    ASSERT_NE(back.h, nullptr);
    yox_setmodel(back, model);
    const std::string firstAgain = dir + "/first-again.xtf";
    ASSERT_EQ(yox_saveas(back, firstAgain.c_str()), 0);
    EXPECT_EQ(readFile(firstAgain), saved);
}

}  // namespace

namespace {

// The position of an object (line and column) takes a part of its own until another extra
// field is set: whatever is set, in any order, every field reads back what was set last.
class PositionTest : public LibraryTest {};

TEST_F(PositionTest, ExtraFieldsKeepThePositionInAnyOrder) {
    using Set = std::function<void(yox_object)>;
    const std::pair<const char *, Set> fields[] = {
        {"oid", [](yox_object o) { yox_setobjectoid(o, "o7"); }},
        {"operation", [](yox_object o) { yox_setobjectoperation(o, YOX_OP_DELETE); }},
        {"consistency",
         [](yox_object o) { yox_setobjectconsistency(o, YOX_CONSISTENCY_INCOMPLETE); }},
        {"reference", [](yox_object o) { yox_setobjectrefoid(o, "r1"); }},
        {"order position", [](yox_object o) { yox_setobjectreforderpos(o, 5u); }},
        {"an explicit xml list",
         [](yox_object o) {
             const XMLCh v[] = {'v', 0};
             yox::rec(o)->addXmlElePrim(yox::yox_tags::getId("xb"), v);
             yox::rec(o)->addXmlElePrim(yox::yox_tags::getId("xa"), v);
         }},
        {"no line", [](yox_object o) { yox::rec(o)->setLine(0); }},
        {"another column", [](yox_object o) { yox::rec(o)->setCol(9); }},
    };
    auto read = [](yox_object o) {
        std::string d =
            std::to_string(yox_getobjectline(o)) + ":" + std::to_string(yox_getobjectcol(o)) + " " +
            str(yox_getobjectoid(o)) + " " + std::to_string(yox_getobjectoperation(o)) + " " +
            std::to_string(yox_getobjectconsistency(o)) + " " + str(yox_getobjectrefoid(o)) + " " +
            std::to_string(yox_getobjectreforderpos(o)) + " xml";
        for (int i = 0; i < yox_getxmlelecount(o); ++i) d += " " + str(yox_getxmleleattrname(o, i));
        return d;
    };
    FileRef f(newFile(""));
    BasketRef b(yox_newbasket(f));
    for (const auto &first : fields) {
        for (const auto &second : fields) {
            SCOPED_TRACE(std::string(first.first) + ", then " + second.first);
            // The same changes on an object that had its position first and one that gets
            // it last.
            ObjectRef early(yox_newobject(b, "M.T.C", nullptr));
            ObjectRef late(yox_newobject(b, "M.T.C", nullptr));
            yox::rec(early)->setLine(3);
            yox::rec(early)->setCol(14);
            for (yox_object o : {early.h, late.h}) {
                first.second(o);
                second.second(o);
            }
            const bool lineSet =
                std::string(first.first) == "no line" || std::string(second.first) == "no line";
            const bool colSet = std::string(first.first) == "another column" ||
                                std::string(second.first) == "another column";
            if (!lineSet) yox::rec(late)->setLine(3);
            if (!colSet) yox::rec(late)->setCol(14);
            EXPECT_EQ(read(early), read(late));
            EXPECT_EQ(yox_getobjectline(early), lineSet ? 0 : 3);
            EXPECT_EQ(yox_getobjectcol(early), colSet ? 9 : 14);
        }
    }
}

}  // namespace
