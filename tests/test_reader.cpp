// The reader: header, baskets, objects, values, references, geometry, content errors,
// parser errors and hostile input.
#include "test_support.h"

#include <algorithm>

#include "reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

using namespace yoxtest;

namespace {

// Base of the reader tests. A test writes its XML into a directory of its own, opens it through
// the C interface and then checks two things: the records behind the handle and the messages
// collected in errors. Since errors gathers the messages of the whole test, a test that opens
// several documents either clears it in between or expects the sum.
class ReaderTest : public LibraryTest {
protected:
    // The base class is set up first and the directory is made after it. The directory is named
    // after the running test. For a parameterised test that name holds a slash between the test
    // and its case, for example GivesOneClearMessageWithAPosition/Empty, so tempDir gets such
    // names too.
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Writes a document and opens it; the file is closed at the end of the test.
    yox_file open(const std::string &doc, const std::string &name = "in.xtf") {
        // The default name is the same for every call, so a second open with it in one test writes
        // over the first document on disk. Tests that need two documents pass a second name, or
        // open the same path again by hand.
        std::string path = dir + "/" + name;
        writeFile(path, doc);
        yox_file f = yox_open(path.c_str(), 0, nullptr);
        // The list takes over the handle before it is returned, so the caller only borrows it and
        // must not close it or wrap it in a FileRef of its own. A null handle is put in the list
        // as well; tests that care check the returned value.
        opened.emplace_back(new FileRef(f));
        return f;
    }
    void TearDown() override {
        // The files are closed before the base class is torn down, while everything it set up is
        // still there. In the other order the handles would outlive it, because members are
        // destroyed only after TearDown.
        opened.clear();
        LibraryTest::TearDown();
    }
    // Set in SetUp and without a slash at the end; the tests add one before the file name.
    std::string dir;
    // Held by pointer, so the FileRef objects stay where they are when the vector grows and each
    // handle is released once.
    std::vector<std::unique_ptr<FileRef>> opened;
};

// A transfer file with one basket holding `objects`.
std::string doc(const std::string &objects, const std::string &header =
                                                "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\">"
                                                "<ALIAS/></HEADERSECTION>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">" +
           header + "<DATASECTION><M.T BID=\"xB\">\n" + objects +
           "\n</M.T></DATASECTION></TRANSFER>\n";
}

// The first object of the first basket.
yox_object firstObject(yox_file f) {
    // The iterators and the basket are released when this function returns, so the object handle
    // has to stay usable without them. The caller owns the handle and puts it in an ObjectRef. The
    // result is null if there is no basket or if the first basket is empty; later baskets are not
    // searched.
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    if (!b.h) return nullptr;
    IterRef io(yox_iteratorobject(b));
    return yox_nextobject(io);
}

// Counts the objects of all baskets, not the structures inside them. Fresh iterators are made on
// each call, so a test can count at any point and as often as it likes. Each handle is released
// inside the loop, because a null from the iterator is what ends it and nothing else would let the
// handles go.
int objectCount(yox_file f) {
    int n = 0;
    IterRef it(yox_iteratorbasket(f));
    while (yox_basket b = yox_nextbasket(it)) {
        IterRef io(yox_iteratorobject(b));
        while (yox_object o = yox_nextobject(io)) {
            ++n;
            yox_releaseobject(o);
        }
        yox_releasebasket(b);
    }
    return n;
}

// One document for the plain path through the reader. It mixes an escaped character, a two-byte
// UTF-8 letter, empty elements in both spellings and OIDs with and without the leading x, and it
// must give no message at all. That includes the BID on the second object, which is accepted in
// silence.
TEST_F(ReaderTest, HeaderBasketsAndObjectsInDocumentOrder) {
    yox_file f = open(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
        "<HEADERSECTION SENDER=\"Z\xC3\xBCrich\" VERSION=\"2.2\"><ALIAS/><COMMENT>c &amp; "
        "d</COMMENT></HEADERSECTION>\n"
        "<DATASECTION>\n"
        "<M.T1 BID=\"xB1\" CONSISTENCY=\"INCOMPLETE\">\n"
        "<M.T1.C TID=\"x12\" OPERATION=\"UPDATE\" CONSISTENCY=\"ADAPTED\"><Name> a b "
        "</Name><Empty></Empty><Empty2/></M.T1.C>\n"
        "<M.T1.C TID=\"A1\" BID=\"xOther\"/>\n"
        "</M.T1>\n"
        "<M.T2 BID=\"xyz\"><M.T2.D TID=\"xyz\"/></M.T2>\n"
        "</DATASECTION></TRANSFER>\n");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(str(yox_getheadsender(f)), "Z\xC3\xBCrich");
    EXPECT_EQ(str(yox_getheadversion(f)), "2.2");
    EXPECT_EQ(str(yox_getheadcomment(f)), "c & d");
    IterRef it(yox_iteratorbasket(f));
    BasketRef b1(yox_nextbasket(it));
    BasketRef b2(yox_nextbasket(it));
    // Asking again after the last basket gives null, which is what the loops in objectCount rely
    // on.
    EXPECT_EQ(yox_nextbasket(it), nullptr);
    EXPECT_EQ(str(yox_getbaskettag(b1)), "M.T1");
    EXPECT_EQ(str(yox_getbasketoid(b1)), "B1");
    EXPECT_EQ(yox_getbasketconsistency(b1), YOX_CONSISTENCY_INCOMPLETE);
    EXPECT_EQ(yox_getbasketline(b1), 5);
    // Only one leading x is removed, whatever comes after it: xyz becomes yz, xB1 becomes B1, and
    // A1 below stays as it is.
    EXPECT_EQ(str(yox_getbasketoid(b2)), "yz");
    IterRef io(yox_iteratorobject(b1));
    ObjectRef o1(yox_nextobject(io));
    ObjectRef o2(yox_nextobject(io));
    EXPECT_EQ(str(yox_getobjecttag(o1)), "M.T1.C");
    EXPECT_EQ(str(yox_getobjectoid(o1)), "12");
    EXPECT_EQ(yox_getobjectoperation(o1), YOX_OP_UPDATE);
    EXPECT_EQ(yox_getobjectconsistency(o1), YOX_CONSISTENCY_ADAPTED);
    EXPECT_EQ(yox_getobjectline(o1), 6);
    EXPECT_GT(yox_getobjectcol(o1), 0);
    // Blanks around a text value belong to the value and are not trimmed.
    EXPECT_EQ(str(yox_getattrvalue(o1, "Name")), " a b ");
    // An element without content is an attribute with an empty text, not a missing attribute, and
    // both ways of writing it give the same result.
    EXPECT_EQ(str(yox_getattrvalue(o1, "Empty")), "");
    EXPECT_EQ(str(yox_getattrvalue(o1, "Empty2")), "");
    EXPECT_EQ(str(yox_getobjectoid(o2)), "A1");
}

// A whole document with exactly one content error, and the message and kind expected for it.
// PrintTo writes only the name, so that a failing case does not fill the test log with the XML.
struct ContentErrorCase {
    const char *name;
    std::string document;
    std::string message;
    std::string kind;
    friend void PrintTo(const ContentErrorCase &c, std::ostream *os) { *os << c.name; }
};

class ContentErrors : public ReaderTest, public ::testing::WithParamInterface<ContentErrorCase> {};

// A content error must not stop the reader: the handle is there, one error is reported, and the
// single object of the document is still counted. Since the number of errors is checked too, a new
// case may contain just one problem and must hold one object. Messages are compared in full,
// including the blank at the end of some of them.
TEST_P(ContentErrors, AreReportedWithKindAndReadingGoesOn) {
    const ContentErrorCase &c = GetParam();
    yox_file f = open(c.document);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(errors->errors().size(), 1u) << c.name;
    EXPECT_EQ(errors->errors()[0].tag, "yoxerr04.errors.XmlParseError");
    EXPECT_EQ(errors->errors()[0].message, c.message);
    EXPECT_EQ(errors->errors()[0].kind, c.kind);
    EXPECT_NE(errors->errors()[0].line, "0");
    EXPECT_EQ(objectCount(f), 1) << "the object after the problem is read";
}

// One complete object with TID 1 and the attribute A. Tests that place it in a basket count on it
// being exactly one object without any message, and the test that opens a file twice expects its
// value v.
const std::string kObj = "<M.T.C TID=\"x1\"><A>v</A></M.T.C>";

// The numbers for ORDER_POS are picked so that a parser that wraps would accept them. 4294967297
// is 2^32 + 1 and would become 1 in 32 bits, and 184467440737095516170 is ten times 2^64 plus 10
// and would become 10 in 64 bits. 0x10 is refused because only decimal digits count. Cases about
// the basket tag write out the whole document, since doc() has a fixed one. The names become part
// of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Reader, ContentErrors,
    ::testing::Values(
        ContentErrorCase{"NoSender", doc(kObj, "<HEADERSECTION VERSION=\"2.2\"/>"),
                         "Attribute SENDER missing in file ", "Missing"},
        ContentErrorCase{"NoVersion", doc(kObj, "<HEADERSECTION SENDER=\"s\"/>"),
                         "Attribute VERSION missing in file ", "Missing"},
        ContentErrorCase{"Version23", doc(kObj, "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>"),
                         "The VERSION attribute must be \"2.2\"", "Invalid"},
        ContentErrorCase{"NoBid",
                         "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION "
                         "VERSION=\"2.2\" SENDER=\"s\"/><DATASECTION>"
                         "<M.T>" +
                             kObj + "</M.T></DATASECTION></TRANSFER>",
                         "Attribute BID missing in basket ", "Missing"},
        ContentErrorCase{"BasketConsistency",
                         "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION "
                         "VERSION=\"2.2\" SENDER=\"s\"/><DATASECTION>"
                         "<M.T BID=\"x1\" CONSISTENCY=\"BAD\">" +
                             kObj + "</M.T></DATASECTION></TRANSFER>",
                         "Attribute CONSISTENCY has wrong value in basket ", "Invalid"},
        ContentErrorCase{"Operation",
                         doc("<M.T.C TID=\"x1\" OPERATION=\"MODIFY\"><A>v</A></M.T.C>"),
                         "Attribute OPERATION has wrong value in object ", "Invalid"},
        ContentErrorCase{"ObjectConsistency", doc("<M.T.C TID=\"x1\" CONSISTENCY=\"x\"/>"),
                         "Attribute CONSISTENCY has wrong value in object ", "Invalid"},
        ContentErrorCase{"OrderPosZero",
                         doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"0\"/></M.T.C>"),
                         "Attribute ORDER_POS has wrong value in object ", "Invalid"},
        ContentErrorCase{"OrderPosNegative",
                         doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"-1\"/></M.T.C>"),
                         "Attribute ORDER_POS has wrong value in object ", "Invalid"},
        ContentErrorCase{"OrderPosText",
                         doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"abc\"/></M.T.C>"),
                         "Attribute ORDER_POS has wrong value in object ", "Invalid"},
        ContentErrorCase{"OrderPosTwoTo32",
                         doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"4294967296\"/></M.T.C>"),
                         "Attribute ORDER_POS has wrong value in object ", "Invalid"},
        ContentErrorCase{"OrderPosTwoTo32PlusOne",
                         doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"4294967297\"/></M.T.C>"),
                         "Attribute ORDER_POS has wrong value in object ", "Invalid"},
        ContentErrorCase{
            "OrderPosHuge",
            doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"184467440737095516170\"/></M.T.C>"),
            "Attribute ORDER_POS has wrong value in object ", "Invalid"},
        ContentErrorCase{"OrderPosHex",
                         doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"0x10\"/></M.T.C>"),
                         "Attribute ORDER_POS has wrong value in object ", "Invalid"}),
    [](const ::testing::TestParamInfo<ContentErrorCase> &i) { return i.param.name; });

// Four problems in one document, to see what the records hold after a refused value. They are
// reported in document order: the version, the OPERATION, the ORDER_POS of R and last the
// ORDER_POS of N, which is why the last check looks at index 3.
TEST_F(ReaderTest, WrongValuesKeepTheirDefaults) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\" OPERATION=\"MODIFY\"><R REF=\"x2\" ORDER_POS=\"abc\"/>"
                 "<N ORDER_POS=\"7\">t</N></M.T.C>",
                 "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>"));
    ObjectRef o(firstObject(f));
    // The refused OPERATION leaves the object at INSERT, the same value as for an object without
    // that attribute.
    EXPECT_EQ(yox_getobjectoperation(o), YOX_OP_INSERT);
    ObjectRef r(yox_getattrobj(o, "R", 0));
    // 0 stands for no position. It cannot be mixed up with a value from the file, because an
    // ORDER_POS of 0 is itself refused.
    EXPECT_EQ(yox_getobjectreforderpos(r), 0u);
    EXPECT_EQ(str(yox_getheadversion(f)), "2.3") << "a wrong version is still kept";
    EXPECT_EQ(str(yox_getattrvalue(o, "N")), "t") << "ORDER_POS without REF is ignored";
    ASSERT_EQ(errors->errors().size(), 4u);
    EXPECT_EQ(errors->errors()[3].message,
              "Unknown XML attribute 'ORDER_POS' of attribute 'N' of object M.T.C (TID 1) dropped");
}

// The upper end of the range: 4294967295 is 2^32 - 1 and just fits, while two larger numbers leave
// the position at 0. White space around the digits is ignored, so " 12 " gives 12. The four
// elements named R become four values of one attribute, in the order of the file.
TEST_F(ReaderTest, OrderPosKeepsOnlyValid32BitNumbers) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\"><R REF=\"x2\" ORDER_POS=\"4294967295\"/>"
                 "<R REF=\"x3\" ORDER_POS=\" 12 \"/><R REF=\"x4\" ORDER_POS=\"4294967297\"/>"
                 "<R REF=\"x5\" ORDER_POS=\"99999999999999999999999\"/></M.T.C>"));
    ObjectRef o(firstObject(f));
    const unsigned expected[] = {4294967295u, 12u, 0u, 0u};
    ASSERT_EQ(yox_getattrvaluecount(o, "R"), 4);
    for (int i = 0; i < 4; ++i) {
        ObjectRef r(yox_getattrobj(o, "R", i));
        EXPECT_EQ(yox_getobjectreforderpos(r), expected[i]) << i;
    }
    // One message for each of the two numbers that are too large; the other two values are
    // accepted in silence.
    EXPECT_EQ(errors->messages().size(), 2u);
}

// A reference is an object value of its attribute, and its content tells the kinds apart. With REF
// or EXTREF alone it has a target but no tag. With a structure inside, it takes the tag and
// attributes of that structure and keeps the target beside them.
TEST_F(ReaderTest, ReferencesCarryTheirTargetAndLinkAttributes) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\">"
                 "<Owner REF=\"x5\"></Owner>"
                 "<Ext EXTREF=\"x5\" BID=\"xB\" ORDER_POS=\"3\"/>"
                 "<Link REF=\"x7\"><M.T.A><Since>2001</Since></M.T.A></Link>"
                 "<Two REF=\"x8\"><M.T.A><N>1</N></M.T.A><M.T.A><N>2</N></M.T.A></Two>"
                 "</M.T.C>"));
    ObjectRef o(firstObject(f));
    ObjectRef owner(yox_getattrobj(o, "Owner", 0));
    // A null tag is how a plain reference is told from a link that carries attributes of its own.
    EXPECT_EQ(yox_getobjecttag(owner), nullptr);
    EXPECT_EQ(str(yox_getobjectrefoid(owner)), "5");
    // The BID exists only if the file gives one, as the EXTREF below does; otherwise null comes
    // back, not an empty text.
    EXPECT_EQ(yox_getobjectrefbid(owner), nullptr);
    ObjectRef ext(yox_getattrobj(o, "Ext", 0));
    EXPECT_EQ(str(yox_getobjectrefoid(ext)), "5");
    EXPECT_EQ(str(yox_getobjectrefbid(ext)), "B");
    EXPECT_EQ(yox_getobjectreforderpos(ext), 3u);
    ObjectRef link(yox_getattrobj(o, "Link", 0));
    EXPECT_EQ(str(yox_getobjecttag(link)), "M.T.A");
    EXPECT_EQ(str(yox_getobjectrefoid(link)), "7");
    EXPECT_EQ(str(yox_getattrvalue(link, "Since")), "2001");
    // Two payloads in one reference do not make two values. The later one takes the place of the
    // earlier, the target 8 stays, and the earlier payload is named in a message.
    ASSERT_EQ(yox_getattrvaluecount(o, "Two"), 1);
    ObjectRef two(yox_getattrobj(o, "Two", 0));
    EXPECT_EQ(str(yox_getattrvalue(two, "N")), "2") << "the last payload wins";
    EXPECT_EQ(str(yox_getobjectrefoid(two)), "8");
    EXPECT_EQ(
        errors->messages(),
        std::vector<std::string>{"Earlier reference payload M.T.A dropped in attribute 'Two' of "
                                 "object M.T.C (TID 1)"});
}

// The same attributes are read in two ways. By name, the values of an attribute are gathered even
// if others stand between their elements. By element index, the values come one by one in document
// order, with the structures of L counted singly.
TEST_F(ReaderTest, StructuresAndRepeatedAttributesKeepDocumentOrder) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\"><L>dropped<M.S><V>a</V></M.S> text "
                 "<M.S><V>b</V></M.S><M.S><V>c</V></M.S></L>"
                 "<R>one</R><Q>q</Q><R>two</R></M.T.C>"));
    ObjectRef o(firstObject(f));
    ASSERT_EQ(yox_getattrvaluecount(o, "L"), 3);
    for (int i = 0; i < 3; ++i) {
        ObjectRef s(yox_getattrobj(o, "L", i));
        EXPECT_EQ(str(yox_getobjecttag(s)), "M.S");
        // The texts between the structures take up no index, so the values are a, b and c at 0, 1
        // and 2.
        EXPECT_EQ(str(yox_getattrvalue(s, "V")), std::string(1, char('a' + i)));
        EXPECT_GT(yox_getobjectline(s), 0);
    }
    EXPECT_EQ(yox_getattrvaluecount(o, "R"), 2);
    ASSERT_EQ(yox_getxmlelecount(o), 6);
    // Pairs of attribute name and index among the values of that attribute. The second R comes
    // after Q in the file, so it is element 5 but value 1 of R.
    const char *expected[][2] = {{"L", "0"}, {"L", "1"}, {"L", "2"},
                                 {"R", "0"}, {"Q", "0"}, {"R", "1"}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(str(yox_getxmleleattrname(o, i)), expected[i][0]);
        EXPECT_EQ(yox_getxmlelevalueidx(o, i), std::stoi(expected[i][1]));
    }
    EXPECT_EQ(str(yox_getxmleleprim(o, 5)), "two");
    ObjectRef s1(yox_getxmleleobj(o, 1));
    EXPECT_EQ(str(yox_getattrvalue(s1, "V")), "b");
}

// A read object's attribute table and value lists are sized exactly when the object ends:
// each change through the interface afterwards still grows or shrinks them in place, and
// the debug and sanitizer pools end the program if a block goes back with another size.
TEST_F(ReaderTest, ReadListsAndTablesTakeChangesAfterTheObjectEnds) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\"><L><M.S><V>a</V></M.S><M.S><V>b</V></M.S>"
                 "<M.S><V>c</V></M.S></L><Q>q</Q>"
                 "<R>1</R><R>2</R><R>3</R><R>4</R><R>5</R></M.T.C>"));
    // Before the changes the object has three attributes: L with three structures, Q with one text
    // and R with the texts 1 to 5.
    ObjectRef o(firstObject(f));
    ASSERT_EQ(yox_getattrcount(o), 3);
    // Goes to the end of L, which grows from three to four values. With V set to d the values read
    // a, b, c, d, so the loop below can work out the expected letter from the index.
    ObjectRef added(yox_addattrobj(o, "L", "M.S"));
    yox_setattrvalue(added, "V", "d");
    // Puts a structure in front of the five texts, so that R holds six values for a moment and
    // every text moves up by one. Index 5 in the next call is therefore the text 5, not the text
    // 4.
    ObjectRef inserted(yox_insertattrobj(o, "R", 0, "M.S"));
    yox_deleteattrobj(o, "R", 5);
    // The table is made to grow, shrink and grow again: Z raises the three attributes to four,
    // null for Q removes it, and A makes four once more.
    yox_setattrvalue(o, "Z", "z");
    yox_setattrvalue(o, "Q", nullptr);
    yox_setattrvalue(o, "A", "a");

    ASSERT_EQ(yox_getattrvaluecount(o, "L"), 4);
    for (int i = 0; i < 4; ++i) {
        ObjectRef s(yox_getattrobj(o, "L", i));
        EXPECT_EQ(str(yox_getattrvalue(s, "V")), std::string(1, char('a' + i)));
    }
    ASSERT_EQ(yox_getattrvaluecount(o, "R"), 5);
    ObjectRef first(yox_getattrobj(o, "R", 0));
    EXPECT_EQ(str(yox_getobjecttag(first)), "M.S");
    // Since the structure sits at index 0, the text at index i is now the number i itself.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(str(yox_getattrprim(o, "R", i)), std::to_string(i));
    std::vector<std::string> names;
    for (int i = 0; i < yox_getattrcount(o); ++i) names.push_back(str(yox_getattrname(o, i)));
    // The names are sorted first because the order of the attribute table is not part of what is
    // tested here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "L", "R", "Z"}));
    for (const char *attr : {"R", "L"}) {
        // Deleting from the end keeps the smaller indexes valid. R has values at 0 to 4. L has
        // only four, so its first call with index 4 meets no value, and the count still has to end
        // at 0.
        for (int n = 4; n >= 0; --n) yox_deleteattrobj(o, attr, n);
        EXPECT_EQ(yox_getattrvaluecount(o, attr), 0) << attr;
    }
}

// ----- what is not a transfer file ---------------------------------------------------------

struct RootCase {
    const char *name;
    std::string root;  // the start tag of the root element
    std::string message;
    friend void PrintTo(const RootCase &c, std::ostream *os) { *os << c.name; }
};

// Takes its documents from RootCase. Unlike a content error, a wrong root ends the reading: the
// handle exists but stays empty, and the read result says so.
class RefusedRoots : public ReaderTest, public ::testing::WithParamInterface<RootCase> {};

// The inside of the document has a header without attributes, a basket without BID and a wrong
// OPERATION. Each of these would add a message of its own, so one single error shows that the
// reader stopped at the root.
TEST_P(RefusedRoots, AreReportedOnceAtTheRootAndNothingIsRead) {
    const RootCase &c = GetParam();
    // Content problems inside would be reported if the document were read.
    std::string document = "<?xml version=\"1.0\"?>\n" + c.root +
                           "<HEADERSECTION/><DATASECTION><M.T><M.T.C TID=\"x1\" OPERATION=\"X\"/>"
                           "</M.T></DATASECTION></x>";
    document.replace(document.size() - 3, 1,
                     "/" + c.root.substr(1, c.root.find_first_of(" >") - 1));
    yox_file f = open(document);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(errors->errors().size(), 1u) << errors->messages()[1];
    const Error &e = errors->errors()[0];
    EXPECT_EQ(e.tag, "yoxerr04.errors.XmlParseError");
    EXPECT_EQ(e.message, c.message);
    // The kind is that of a wrong value, not XmlParser: the XML up to here is well formed, it just
    // is not a transfer file.
    EXPECT_EQ(e.kind, "Invalid");
    EXPECT_EQ(e.line, "2");
    EXPECT_NE(e.col, "0");
    EXPECT_EQ(objectCount(f), 0);
    EXPECT_EQ(yox_getheadsender(f), nullptr);
    // The read result tells a refused file from one that was read and happens to hold nothing;
    // both give a usable handle and no objects.
    EXPECT_EQ(yox_getreadresult(f), YOX_ERR_READ);
}

// The name and the namespace decide together. TRANSFER is refused in no namespace and in a wrong
// one, and transfer in lower case is taken for 2.4 even in the 2.2 namespace. Messages name the
// element without its prefix, so ili:transfer appears as transfer. The umlaut literals are split
// before the letter e, because e is a hex digit and would otherwise become part of the escape
// before it.
INSTANTIATE_TEST_SUITE_P(
    Reader, RefusedRoots,
    ::testing::Values(
        RootCase{"OtherRoot", "<OTHER>",
                 "not an INTERLIS 2.2 or 2.3 transfer file (root element 'OTHER' in no namespace)"},
        RootCase{
            "TransferWithoutNamespace", "<TRANSFER>",
            "not an INTERLIS 2.2 or 2.3 transfer file (root element 'TRANSFER' in no namespace)"},
        RootCase{"TransferInTheGmlNamespace",
                 "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.3/GML32/INTERLIS\">",
                 "not an INTERLIS 2.2 or 2.3 transfer file (root element 'TRANSFER' in namespace "
                 "'http://www.interlis.ch/INTERLIS2.3/GML32/INTERLIS')"},
        RootCase{"LowerCaseTransferIn22", "<transfer xmlns=\"http://www.interlis.ch/INTERLIS2.2\">",
                 "INTERLIS 2.4 transfer files are not read (root element 'transfer' in namespace "
                 "'http://www.interlis.ch/INTERLIS2.2')"},
        RootCase{"Xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
                 "not an INTERLIS 2.2 or 2.3 transfer file (root element 'html' in namespace "
                 "'http://www.w3.org/1999/xhtml')"},
        RootCase{"Interlis24",
                 "<ili:transfer xmlns:ili=\"http://www.interlis.ch/xtf/2.4/INTERLIS\">",
                 "INTERLIS 2.4 transfer files are not read (root element 'transfer' in namespace "
                 "'http://www.interlis.ch/xtf/2.4/INTERLIS')"},
        RootCase{"Umlauts",
                 "<Gr\xC3\xBC\xC3\x9F"
                 "e xmlns=\"urn:\xC3\xA4\">",
                 "not an INTERLIS 2.2 or 2.3 transfer file (root element 'Gr\xC3\xBC\xC3\x9F"
                 "e' in namespace 'urn:\xC3\xA4')"}),
    [](const ::testing::TestParamInfo<RootCase> &i) { return i.param.name; });

// The counterpart to the refused roots: the default namespace, a prefixed one and 2.3. What counts
// is the namespace, not the prefix, and the rest of the document has to match the root, or a
// message would appear and fail the last check.
TEST_F(ReaderTest, TransferRootsIn22And23AreRead) {
    const char *roots[] = {"<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">",
                           "<ili:TRANSFER xmlns:ili=\"http://www.interlis.ch/INTERLIS2.2\">",
                           "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.3\">"};
    int i = 0;
    for (const char *root : roots) {
        std::string d = doc(kObj);
        // Swaps the complete start tag, from the opening bracket to the first closing one, for the
        // root of this round.
        d.replace(d.find("<TRANSFER"), d.find('>', d.find("<TRANSFER")) - d.find("<TRANSFER") + 1,
                  root);
        // Only the prefixed root has an i at index 1. Its document is built anew, because without
        // a default namespace every element needs the prefix, not just the root.
        if (root[1] == 'i') {  // every element in the prefixed namespace
            d = doc("<ili:M.T.C TID=\"x1\"><ili:A>v</ili:A></ili:M.T.C>",
                    "<ili:HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"/>");
            // The blank in "M.T " makes the search find the basket tag and not that of an object.
            // Header and object get their prefix in the call above, so the three outer elements
            // are what is left, and their end tags follow in the next loop.
            for (const char *n : {"TRANSFER", "DATASECTION", "M.T "})
                d.replace(d.find(std::string("<") + n), 1, "<ili:");
            for (const char *n : {"</M.T>", "</DATASECTION>", "</TRANSFER>"})
                d.replace(d.find(n), 2, "</ili:");
            // Comes after the prefixes are in place, since it looks for the prefixed name. It
            // brings in the declaration of ili, which the tag made by the loop above does not
            // have.
            d.replace(d.find("<ili:TRANSFER"),
                      d.find('>', d.find("<ili:TRANSFER")) - d.find("<ili:TRANSFER") + 1, root);
        }
        // A 2.3 root with VERSION 2.2 would be reported. The number 13 is the length of
        // VERSION="2.2" with its quotes.
        if (std::string(root).find("2.3") != std::string::npos)  // the header's VERSION matches
            d.replace(d.find("VERSION=\"2.2\""), 13, "VERSION=\"2.3\"");
        // Each round writes a file of its own, root0.xtf to root2.xtf, so an earlier document
        // stays as it is while its handle is still open.
        yox_file f = open(d, "root" + std::to_string(i++) + ".xtf");
        EXPECT_EQ(objectCount(f), 1) << root;
        EXPECT_EQ(yox_getreadresult(f), YOX_OK) << root;
    }
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

struct NotXmlCase {
    const char *name;
    std::string content;
    std::string cause;
    friend void PrintTo(const NotXmlCase &c, std::ostream *os) { *os << c.name; }
};

// Runs over input that is no XML at all, or that ends before a root element.
class NotXml : public ReaderTest, public ::testing::WithParamInterface<NotXmlCase> {};

// Whatever the bytes are, the user gets one message with the cause in plain words instead of a
// series of parser errors. It always has a position, even for an empty file, where there is no
// character to point at.
TEST_P(NotXml, GivesOneClearMessageWithAPosition) {
    const NotXmlCase &c = GetParam();
    yox_file f = open(c.content);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(errors->errors().size(), 1u)
        << errors->messages()[0] << " / " << errors->messages()[1];
    const Error &e = errors->errors()[0];
    EXPECT_EQ(e.tag, "yoxerr04.errors.XmlParseError");
    EXPECT_EQ(e.message, "not an XML document: " + c.cause);
    // The kind is XmlParser here, while a well-formed document with a wrong root gives Invalid.
    EXPECT_EQ(e.kind, "XmlParser");
    EXPECT_NE(e.line, "0");
    EXPECT_NE(e.col, "0");
    EXPECT_EQ(yox_getreadresult(f), YOX_ERR_READ);
    EXPECT_EQ(objectCount(f), 0);
}

// Bytes that look random but are the same on each run, so a case that fails can be repeated. The
// unsigned arithmetic wraps by definition. Bits 16 to 23 of each step are used, because the lowest
// bits of such a generator repeat after very few steps. Another seed or length gives other bytes,
// for which the expected cause has to be checked again.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += static_cast<char>(seed >> 16);
    }
    return s;
}

// A byte order mark counts as no content, so a file with nothing else is empty. Several contents
// hold zero bytes and are built with an explicit length; as plain literals they would end at the
// first zero. The last two cases are readable text without a root element, and there the cause is
// the document structure and no longer the kind of bytes.
INSTANTIATE_TEST_SUITE_P(
    Reader, NotXml,
    ::testing::Values(
        NotXmlCase{"Empty", "", "the file is empty"},
        NotXmlCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", "the file is empty"},
        NotXmlCase{"Utf16ByteOrderMarkOnly", "\xFF\xFE", "the file is empty"},
        NotXmlCase{"WhiteSpace", " \n\t \r\n", "the file holds only white space"},
        NotXmlCase{"Nuls", std::string(1000, '\0'), "the file holds binary data, not text"},
        NotXmlCase{"RandomBytes", randomBytes(3000, 7), "the file holds binary data, not text"},
        NotXmlCase{"Png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
                   "the file holds binary data, not text"},
        NotXmlCase{"Utf16LittleEndianGarbage", std::string("\xFF\xFE\x41\x00\x00\xDC\x42\x00", 8),
                   "the file holds binary data, not text"},
        NotXmlCase{"Utf16BigEndianGarbage", std::string("\xFE\xFF\x00\x41\x00\x07\x00\x42", 8),
                   "the file holds binary data, not text"},
        NotXmlCase{"Utf16WithRandomUnits", "\xFF\xFE" + randomBytes(2000, 11),
                   "the file holds binary data, not text"},
        NotXmlCase{"Latin1Text",
                   "Gr\xFC\xDF"
                   "e aus Z\xFCrich\n",
                   "the file is not UTF-8 text and declares no other encoding"},
        NotXmlCase{"PlainText", "hello world\n", "invalid document structure"},
        NotXmlCase{"DeclarationOnly", "<?xml version=\"1.0\"?>\n", "invalid document structure"}),
    [](const ::testing::TestParamInfo<NotXmlCase> &i) { return i.param.name; });

// EXTRA holds something that looks like a basket. It must not become one, so the lookup for 9
// finds nothing while the real basket 1 is there. The lookup takes the BID without its leading x.
TEST_F(ReaderTest, UnknownSectionsAreSkipped) {
    yox_file f = open(
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
        "SENDER=\"s\"><MODELS><MODEL/></MODELS></HEADERSECTION>"
        "<EXTRA><M.T BID=\"x9\"/></EXTRA><DATASECTION><M.T BID=\"x1\">" +
        kObj + "</M.T></DATASECTION></TRANSFER>");
    EXPECT_EQ(objectCount(f), 1);
    BasketRef b(yox_getbasket(f, "1"));
    EXPECT_NE(b.h, nullptr);
    EXPECT_EQ(yox_getbasket(f, "9"), nullptr);
}

// Checks the four basket attributes through a full round: read, save over the same file, then
// compare the text. The order in the output is that of the writer, with TOPICS before KIND,
// although the input has it last.
TEST_F(ReaderTest, IncrementalBasketsKeepKindAndStatesThroughASave) {
    yox_file f = open(
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
        "SENDER=\"s\"/><DATASECTION>"
        "<M.T BID=\"x1\" KIND=\"UPDATE\" STARTSTATE=\"s1\" ENDSTATE=\"s2\" TOPICS=\"M.T\">" +
        kObj + "</M.T></DATASECTION></TRANSFER>");
    // Saving needs a model; without one yox_save returns YOX_ERR_NOMODEL. This one describes the
    // only class in the file and its attribute A.
    BasketRef m(buildModel({{"M.T.C", {"A"}}}));
    yox_setmodel(f, m);
    ASSERT_EQ(yox_save(f), 0);
    std::string out = readFile(dir + "/in.xtf");
    EXPECT_NE(
        out.find(
            "<M.T BID=\"x1\" TOPICS=\"M.T\" KIND=\"UPDATE\" STARTSTATE=\"s1\" ENDSTATE=\"s2\">"),
        std::string::npos)
        << out;
}

// Baskets are kept or lost as a whole. The second basket already holds one complete object when
// the wrong end tag comes, yet the count is 1, because a basket that was never finished is not
// handed out.
TEST_F(ReaderTest, ParserErrorInTheSecondBasketKeepsTheFirst) {
    yox_file f = open(
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
        "SENDER=\"s\"/><DATASECTION>\n"
        "<M.T BID=\"x1\">" +
        kObj +
        "</M.T>\n"
        "<M.T BID=\"x2\">" +
        kObj +
        "\n<M.T.C TID=\"x3\"><A>v</B></M.T.C></M.T>\n"
        "</DATASECTION></TRANSFER>");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(objectCount(f), 1);
    ASSERT_EQ(errors->errors().size(), 1u);
    EXPECT_EQ(errors->errors()[0].kind, "XmlParser");
    EXPECT_EQ(errors->errors()[0].line, "4");
    EXPECT_NE(errors->errors()[0].col, "0");
}

// The same rule when the text simply stops: the object inside the open basket x2 does not count,
// and the early end gives one error, not one for each element left open.
TEST_F(ReaderTest, FileEndingInsideABasketKeepsTheCompletedOnes) {
    yox_file f = open(
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
        "SENDER=\"s\"/><DATASECTION>"
        "<M.T BID=\"x1\">" +
        kObj + "</M.T><M.T BID=\"x2\">" + kObj);
    EXPECT_EQ(objectCount(f), 1);
    EXPECT_EQ(errors->errors().size(), 1u);
}

// Having no content is an error, but not the same as having no file. The handle is still given, so
// the caller can go on with an empty file, whereas a missing file gives null unless a flag allows
// it.
TEST_F(ReaderTest, EmptyFileIsReportedAndStillGivesAHandle) {
    yox_file f = open("");
    EXPECT_NE(f, nullptr);
    EXPECT_FALSE(errors->messages().empty());
    EXPECT_EQ(objectCount(f), 0);
}

// ----- geometry ---------------------------------------------------------------------------

TEST_F(ReaderTest, CoordinatesKeepTheirTextAndDimension) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\"><P><COORD><C1> 1.0 </C1><C2>2</C2><C3>3</C3></COORD></P>"
                 "<Q><COORD><C1>1</C1><C2>2</C2></COORD></Q></M.T.C>"));
    ObjectRef o(firstObject(f));
    ObjectRef p(yox_getattrobj(o, "P", 0));
    EXPECT_EQ(str(yox_getobjecttag(p)), "COORD");
    EXPECT_EQ(str(yox_getattrvalue(p, "C1")), " 1.0 ");
    EXPECT_EQ(str(yox_getattrvalue(p, "C3")), "3");
    ObjectRef q(yox_getattrobj(o, "Q", 0));
    // A coordinate with two dimensions has two attributes. C3 is absent rather than empty, so the
    // number of attributes gives the dimension.
    EXPECT_EQ(yox_getattrcount(q), 2);
    EXPECT_EQ(yox_getattrvaluecount(q, "C3"), 0);
}

// A line is built in levels: the POLYLINE has sequence values, each of them is a SEGMENTS object,
// and that holds the points and arcs in order as segment values. A line that is not clipped has
// one such run.
TEST_F(ReaderTest, PolylinesBuildSegmentRuns) {
    yox_file f = open(doc(
        "<M.T.C TID=\"x1\"><L><POLYLINE><ARC><C1>9</C1></ARC><COORD><C1>1</C1><C2>1</C2></COORD>"
        "<ARC><C1>2</C1><C2>2</C2><A1>5</A1><A2>6</A2></ARC><COORD><C1>3</C1><C2>3</C2></COORD></"
        "POLYLINE></L>"
        "<CL><POLYLINE><CLIPPED><COORD><C1>1</C1></COORD><COORD><C1>2</C1></COORD></CLIPPED>"
        "<CLIPPED><COORD><C1>3</C1></COORD><COORD><C1>4</C1></COORD></CLIPPED></POLYLINE></CL></"
        "M.T.C>"));
    ObjectRef o(firstObject(f));
    ObjectRef l(yox_getattrobj(o, "L", 0));
    EXPECT_EQ(str(yox_getobjecttag(l)), "POLYLINE");
    // For a line this field says whether it was clipped: 0 for a whole line, 1 for one made of
    // CLIPPED parts.
    EXPECT_EQ(yox_getobjectconsistency(l), 0);
    ASSERT_EQ(yox_getattrvaluecount(l, "sequence"), 1);
    ObjectRef seg(yox_getattrobj(l, "sequence", 0));
    EXPECT_EQ(str(yox_getobjecttag(seg)), "SEGMENTS");
    // Two COORD and the ARC between them. The first ARC has no starting point and is left out, so
    // the arc that stays is at index 1.
    ASSERT_EQ(yox_getattrvaluecount(seg, "segment"), 3) << "the leading ARC is skipped";
    ObjectRef arc(yox_getattrobj(seg, "segment", 1));
    EXPECT_EQ(str(yox_getobjecttag(arc)), "ARC");
    EXPECT_EQ(str(yox_getattrvalue(arc, "A2")), "6");
    ObjectRef cl(yox_getattrobj(o, "CL", 0));
    EXPECT_EQ(yox_getobjectconsistency(cl), 1);
    // Each CLIPPED element becomes a run of its own. The parts are not joined, since there is a
    // gap between the point 2 and the point 3.
    ASSERT_EQ(yox_getattrvaluecount(cl, "sequence"), 2);
    ObjectRef s2(yox_getattrobj(cl, "sequence", 1));
    ObjectRef c4(yox_getattrobj(s2, "segment", 1));
    EXPECT_EQ(str(yox_getattrvalue(c4, "C1")), "4");
}

// LINEATTR belongs to the line and not to one of its runs. It stands before the first CLIPPED, and
// it must still be on the POLYLINE after the runs have been started and ended.
TEST_F(ReaderTest, AClippedLineKeepsItsLineAttributes) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\"><L><POLYLINE><LINEATTR><M.LA><K>k</K></M.LA></LINEATTR>"
                 "<CLIPPED><COORD><C1>1</C1></COORD><COORD><C1>2</C1></COORD></CLIPPED>"
                 "<CLIPPED><COORD><C1>3</C1></COORD></CLIPPED></POLYLINE></L></M.T.C>"));
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(yox_getreadresult(f), YOX_OK);
    ObjectRef o(firstObject(f));
    ObjectRef l(yox_getattrobj(o, "L", 0));
    EXPECT_EQ(yox_getobjectconsistency(l), 1);
    ObjectRef la(yox_getattrobj(l, "lineattr", 0));
    EXPECT_EQ(str(yox_getattrvalue(la, "K")), "k");
    ASSERT_EQ(yox_getattrvaluecount(l, "sequence"), 2);
    ObjectRef s2(yox_getattrobj(l, "sequence", 1));
    ObjectRef c3(yox_getattrobj(s2, "segment", 0));
    EXPECT_EQ(str(yox_getattrvalue(c3, "C1")), "3");
}

// A surface is always wrapped in a MULTISURFACE, also when it is a single one, so code that walks
// it needs just one path: surface, boundary, polyline, and below that the runs and segments of a
// line. Line attributes sit on the one polyline they were given for.
TEST_F(ReaderTest, SurfacesBuildAreaPartsBoundariesAndLineAttributes) {
    yox_file f = open(doc(
        "<M.T.C TID=\"x1\"><S><SURFACE><BOUNDARY>"
        "<POLYLINE><LINEATTR><M.LA><K>k</K></M.LA></LINEATTR><COORD><C1>1</C1></COORD></POLYLINE>"
        "<POLYLINE><COORD><C1>2</C1></COORD></POLYLINE></BOUNDARY>"
        "<BOUNDARY><POLYLINE><COORD><C1>3</C1></COORD></POLYLINE></BOUNDARY></SURFACE></S>"
        "<CS><SURFACE><CLIPPED><BOUNDARY><POLYLINE><COORD><C1>1</C1></COORD></POLYLINE></"
        "BOUNDARY></CLIPPED>"
        "<CLIPPED><BOUNDARY><POLYLINE><COORD><C1>2</C1></COORD></POLYLINE></BOUNDARY></CLIPPED></"
        "SURFACE></CS>"
        "</M.T.C>"));
    ObjectRef o(firstObject(f));
    ObjectRef m(yox_getattrobj(o, "S", 0));
    EXPECT_EQ(str(yox_getobjecttag(m)), "MULTISURFACE");
    EXPECT_EQ(yox_getobjectconsistency(m), 0);
    // An unclipped SURFACE gives one part with all its boundaries, here an outer and an inner one.
    // In the second value each CLIPPED makes a part of its own, so there the count is 2.
    ASSERT_EQ(yox_getattrvaluecount(m, "surface"), 1);
    ObjectRef part(yox_getattrobj(m, "surface", 0));
    EXPECT_EQ(str(yox_getobjecttag(part)), "SURFACE");
    ASSERT_EQ(yox_getattrvaluecount(part, "boundary"), 2);
    ObjectRef b0(yox_getattrobj(part, "boundary", 0));
    EXPECT_EQ(str(yox_getobjecttag(b0)), "BOUNDARY");
    ASSERT_EQ(yox_getattrvaluecount(b0, "polyline"), 2);
    ObjectRef p0(yox_getattrobj(b0, "polyline", 0));
    ObjectRef la(yox_getattrobj(p0, "lineattr", 0));
    EXPECT_EQ(str(yox_getattrvalue(la, "K")), "k");
    ObjectRef cs(yox_getattrobj(o, "CS", 0));
    EXPECT_EQ(yox_getobjectconsistency(cs), 1);
    EXPECT_EQ(yox_getattrvaluecount(cs, "surface"), 2);
    EXPECT_TRUE(errors->messages().empty());
}

// A geometry without a part it cannot do without, written as the whole content of the attribute G.
struct BrokenGeometry {
    const char *name;
    const char *value;
    friend void PrintTo(const BrokenGeometry &c, std::ostream *os) { *os << c.name; }
};

class MalformedGeometry : public ReaderTest,
                          public ::testing::WithParamInterface<BrokenGeometry> {};

// The broken value stands between two good attributes, and another object with a geometry follows.
// If the reader left half-built geometry behind, After or the point of the second object would end
// up in the wrong place or be lost.
TEST_P(MalformedGeometry, IsDroppedAndTheRestIsReadInStep) {
    yox_file f =
        open(doc(std::string("<M.T.C TID=\"x1\"><Before>b</Before><G>") + GetParam().value +
                 "</G><After>a</After></M.T.C>\n<M.T.C "
                 "TID=\"x2\"><P><COORD><C1>1</C1></COORD></P></M.T.C>"));
    ASSERT_EQ(objectCount(f), 2);
    ObjectRef o(firstObject(f));
    EXPECT_EQ(str(yox_getattrvalue(o, "Before")), "b");
    EXPECT_EQ(str(yox_getattrvalue(o, "After")), "a");
    // Nothing of the broken value stays: G has no values, not an empty one.
    EXPECT_EQ(yox_getattrvaluecount(o, "G"), 0);
    ASSERT_EQ(errors->errors().size(), 1u);
    EXPECT_EQ(errors->errors()[0].message, "Incomplete geometry dropped in object ");
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    ObjectRef second(yox_getobject(b, "2"));
    ObjectRef p(yox_getattrobj(second, "P", 0));
    EXPECT_EQ(str(yox_getattrvalue(p, "C1")), "1");
}

// A geometry counts as incomplete if a COORD has no C1, a line no point, a boundary no line or a
// surface no boundary. CLIPPED is read directly in a line or a surface, but not in a line that
// belongs to a boundary, so there the points inside it do not count and the whole surface is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Reader, MalformedGeometry,
    ::testing::Values(
        BrokenGeometry{"PolylineWithoutCoord", "<POLYLINE></POLYLINE>"},
        BrokenGeometry{"CoordWithoutC1", "<COORD><C2>1</C2></COORD>"},
        BrokenGeometry{"BoundaryWithoutPolyline", "<SURFACE><BOUNDARY></BOUNDARY></SURFACE>"},
        BrokenGeometry{"SurfaceWithoutBoundary", "<SURFACE></SURFACE>"},
        BrokenGeometry{"ClippedInsideBoundaryPolyline",
                       "<SURFACE><BOUNDARY><POLYLINE><CLIPPED><COORD><C1>1</C1></COORD></CLIPPED>"
                       "</POLYLINE></BOUNDARY></SURFACE>"}),
    [](const ::testing::TestParamInfo<BrokenGeometry> &i) { return i.param.name; });

// ----- what is left out while reading ------------------------------------------------------

struct DropCase {
    const char *name;
    std::string value;  // elements between <Before> and <After> of the first object
    std::string message;
    std::string kind;
    const char *attr;  // the attribute that keeps what was not left out
    int values;        // its number of values
    friend void PrintTo(const DropCase &c, std::ostream *os) { *os << c.name; }
};

class LeftOut : public ReaderTest, public ::testing::WithParamInterface<DropCase> {};

// What is left out must never disappear in silence, and must not fill the log either: one message
// for each attribute, with the place and the name of what was dropped. The attributes around it
// and the object after it have to be read as usual.
TEST_P(LeftOut, IsReportedOnceAndTheRestIsRead) {
    const DropCase &c = GetParam();
    yox_file f = open(doc(
        "<M.T.C TID=\"x1\"><Before>b</Before>" + c.value +
        "<After>a</After></M.T.C>\n<M.T.C TID=\"x2\"><P><COORD><C1>1</C1></COORD></P></M.T.C>"));
    ASSERT_EQ(errors->errors().size(), 1u)
        << str(errors->messages().size() > 1 ? errors->messages()[1].c_str() : nullptr);
    const Error &e = errors->errors()[0];
    EXPECT_EQ(e.tag, "yoxerr04.errors.XmlParseError");
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_NE(e.line, "0");
    EXPECT_NE(e.col, "0");
    // Leaving something out does not count as a failed read. YOX_ERR_READ is for documents that
    // could not be read to the end.
    EXPECT_EQ(yox_getreadresult(f), YOX_OK) << "the whole document was read";
    ASSERT_EQ(objectCount(f), 2);
    ObjectRef o(firstObject(f));
    EXPECT_EQ(str(yox_getattrvalue(o, "Before")), "b");
    EXPECT_EQ(str(yox_getattrvalue(o, "After")), "a");
    EXPECT_EQ(yox_getattrvaluecount(o, c.attr), c.values);
}

// A complete point in two dimensions. Repeated, it also serves as the points of a line.
const std::string kCoord = "<COORD><C1>1</C1><C2>2</C2></COORD>";

// Later problems in the same attribute are only counted. In ThreeMoreValues the first COORD is
// kept, the second is named in the message, and the third and the POLYLINE make up the 2 more
// elements. In C2BeforeC1 just the C2 is lost and the point stays. A TID on a structure is
// reported but kept, and its kind is Invalid where the dropped content has Other. In
// InsideAStructure the message names the inner attribute Q, while the count is for the outer L.
INSTANTIATE_TEST_SUITE_P(
    Reader, LeftOut,
    ::testing::Values(
        DropCase{"SecondReferencePayload",
                 "<R REF=\"x2\"><M.T.A><N>1</N></M.T.A><M.T.A><N>2</N></M.T.A></R>",
                 "Earlier reference payload M.T.A dropped in attribute 'R' of object M.T.C (TID 1)",
                 "Other", "R", 1},
        DropCase{"TextBeforeStructures", "<L>junk<M.S><V>a</V></M.S></L>",
                 "Text beside structure values dropped in attribute 'L' of object M.T.C (TID 1)",
                 "Other", "L", 1},
        DropCase{"TextBetweenStructures", "<L>\n  <M.S/>\n  junk <M.S/>more\n</L>",
                 "Text beside structure values dropped in attribute 'L' of object M.T.C (TID 1)",
                 "Other", "L", 2},
        DropCase{"TextBesideACoord", "<P>" + kCoord + "x</P>",
                 "Text beside the COORD value dropped in attribute 'P' of object M.T.C (TID 1)",
                 "Other", "P", 1},
        DropCase{"TextInAReference", "<R REF=\"x2\">junk</R>",
                 "Text in a reference dropped in attribute 'R' of object M.T.C (TID 1)", "Other",
                 "R", 1},
        DropCase{"TextBetweenAttributes", "junk",
                 "Text dropped between the attributes of object M.T.C (TID 1)", "Other", "Before",
                 1},
        DropCase{"SecondCoord", "<P>" + kCoord + "<COORD><C1>3</C1><C2>4</C2></COORD></P>",
                 "Second COORD dropped in attribute 'P' of object M.T.C (TID 1)", "Other", "P", 1},
        DropCase{
            "ThreeMoreValues", "<P>" + kCoord + kCoord + kCoord + "<POLYLINE/></P>",
            "Second COORD dropped in attribute 'P' of object M.T.C (TID 1); 2 more elements of the "
            "attribute dropped",
            "Other", "P", 1},
        DropCase{
            "StructureAfterAPolyline", "<P><POLYLINE>" + kCoord + kCoord + "</POLYLINE><M.S/></P>",
            "Element M.S after the POLYLINE value dropped in attribute 'P' of object M.T.C (TID 1)",
            "Other", "P", 1},
        DropCase{"C2BeforeC1", "<P><COORD><C2>2</C2><C1>1</C1></COORD></P>",
                 "C2 before C1 dropped in attribute 'P' of object M.T.C (TID 1)", "Other", "P", 1},
        DropCase{"C3WithoutC2", "<P><COORD><C1>1</C1><C3>3</C3></COORD></P>",
                 "C3 without C2 dropped in attribute 'P' of object M.T.C (TID 1)", "Other", "P", 1},
        DropCase{"ArcBeforeTheFirstCoord",
                 "<P><POLYLINE><ARC><C1>0</C1><C2>0</C2><A1>1</A1><A2>1</A2></ARC>" + kCoord +
                     kCoord + "</POLYLINE></P>",
                 "ARC before the first COORD dropped in attribute 'P' of object M.T.C (TID 1)",
                 "Other", "P", 1},
        DropCase{"SecondLineAttributes",
                 "<P><POLYLINE><LINEATTR><M.LA/><M.LA/></LINEATTR>" + kCoord + "</POLYLINE></P>",
                 "Second LINEATTR structure M.LA dropped in attribute 'P' of object M.T.C (TID 1)",
                 "Other", "P", 1},
        DropCase{"InsideAStructure", "<L><M.S><Q>" + kCoord + kCoord + "</Q></M.S></L>",
                 "Second COORD dropped in attribute 'Q' of structure M.S in object M.T.C (TID 1)",
                 "Other", "L", 1},
        DropCase{"TidOnAStructureValueIsKept", "<L><M.S TID=\"x5\"><V>a</V></M.S></L>",
                 "TID on structure value M.S in attribute 'L' of object M.T.C (TID 1)", "Invalid",
                 "L", 1}),
    [](const ::testing::TestParamInfo<DropCase> &i) { return i.param.name; });

// The cases above count values; this test looks into them. It also shows that two problems in P,
// the early C2 and the second COORD, share one message, so that together with the TID on the
// structure there are two.
TEST_F(ReaderTest, WhatIsKeptBesideWhatIsLeftOut) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\"><L><M.S TID=\"x5\"><V>a</V></M.S></L>"
                 "<P><COORD><C2>2</C2><C1>1</C1></COORD><COORD><C1>9</C1></COORD></P></M.T.C>\n"
                 "<M.T.A><R REF=\"x1\"/></M.T.A>"));
    ObjectRef o(firstObject(f));
    ObjectRef s(yox_getattrobj(o, "L", 0));
    EXPECT_EQ(str(yox_getobjectoid(s)), "5");
    ObjectRef p(yox_getattrobj(o, "P", 0));
    // The point kept is the first one, with C1 from the file and without its early C2. The second
    // COORD with C1 9 has not replaced it.
    EXPECT_EQ(str(yox_getattrvalue(p, "C1")), "1");
    EXPECT_EQ(yox_getattrvaluecount(p, "C2"), 0);
    // A link object without TID is named so.
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    EXPECT_EQ(errors->messages().size(), 2u);
    // Clears the messages of the first document, so that the comparison below sees only those of
    // the second.
    errors->clear();
    yox_file g = open(doc("<M.T.A><R REF=\"x1\">t</R></M.T.A>"), "link.xtf");
    EXPECT_EQ(objectCount(g), 1);
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{
                  "Text in a reference dropped in attribute 'R' of object M.T.A (no TID)"});
}

// ----- what is left out outside attributes --------------------------------------------------

// A transfer file whose places are marked {NAME}; fill() puts a case's content there.
const char *const kPlaces =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"{TA}>\n"
    " <HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"{HA}>\n  <ALIAS/>{H}\n  <COMMENT>{C}</COMMENT>\n "
    "</HEADERSECTION>\n"
    " {S}<DATASECTION{DA}>\n  {D}<M.T BID=\"xB1\"{BA}>\n"
    "   {B1}<M.T.C{OA} TID=\"x1\"><A{AA}>v</A><L><M.S{SA}><V>a</V></M.S></L></M.T.C>{B2}\n"
    "   <M.T.C TID=\"x2\"><P><POLYLINE>{LA}<COORD{GA}><C1>1</C1><C2>1</C2></COORD>"
    "<COORD><C1>2</C1><C2>2</C2></COORD></POLYLINE></P></M.T.C>\n"
    "  </M.T>\n </DATASECTION>\n</TRANSFER>\n";

// Builds a document from the template. A case names just the places it fills; the others get a
// default or are emptied, and the result is then a document that reads without a message.
std::string fill(const std::vector<std::pair<std::string, std::string>> &content) {
    std::string d = kPlaces;
    auto put = [&](const std::string &place, const std::string &text) {
        // Replaces the first occurrence, and each mark stands once in the template. A name that is
        // not found is passed over without an error, so a misspelt mark in a case leaves the
        // document unchanged. The defaults below depend on this too.
        std::size_t at = d.find(place);
        if (at != std::string::npos) d.replace(at, place.size(), text);
    };
    // The content of the case goes in before the defaults. A mark that has been filled is gone, so
    // the default for it then finds nothing to replace.
    for (const auto &c : content) put(c.first, c.second);
    put("{C}", "c");
    // The test reads this structure back and expects V to be a. A case that fills the place itself
    // must therefore bring a structure with the same value.
    put("{LA}", "<LINEATTR><M.LA><V>a</V></M.LA></LINEATTR>");
    for (const char *p : {"{TA}", "{HA}", "{H}", "{S}", "{DA}", "{D}", "{BA}", "{B1}", "{OA}",
                          "{AA}", "{SA}", "{B2}", "{GA}"})
        put(p, "");
    return d;
}

// One problem at a place outside the attribute values. The content is a list of pairs, so a case
// can fill several marks and still expect a single message.
struct OutsideCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> content;
    std::string message;
    std::string kind;
    std::string comment = "c";  // the comment that is read
    friend void PrintTo(const OutsideCase &c, std::ostream *os) { *os << c.name; }
};

class LeftOutOutsideAttributes : public ReaderTest,
                                 public ::testing::WithParamInterface<OutsideCase> {};

// After the one error, the checks visit the header, the basket, a structure, the line attributes
// and the points. Wherever the problem was put, something read before it and something read after
// it must have come through unharmed.
TEST_P(LeftOutOutsideAttributes, IsReportedOnceAndTheRestIsRead) {
    const OutsideCase &c = GetParam();
    yox_file f = open(fill(c.content));
    ASSERT_EQ(errors->errors().size(), 1u)
        << (errors->messages().empty() ? "" : errors->messages().back());
    const Error &e = errors->errors()[0];
    EXPECT_EQ(e.tag, "yoxerr04.errors.XmlParseError");
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_NE(e.line, "0");
    EXPECT_NE(e.col, "0");
    EXPECT_EQ(yox_getreadresult(f), YOX_OK) << "the whole document was read";
    EXPECT_EQ(str(yox_getheadsender(f)), "s");
    EXPECT_EQ(str(yox_getheadcomment(f)), c.comment);
    ASSERT_EQ(objectCount(f), 2);
    ObjectRef o(firstObject(f));
    EXPECT_EQ(str(yox_getattrvalue(o, "A")), "v");
    ObjectRef s(yox_getattrobj(o, "L", 0));
    EXPECT_EQ(str(yox_getattrvalue(s, "V")), "a");
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    EXPECT_EQ(str(yox_getbasketoid(b)), "B1");
    ObjectRef second(yox_getobject(b, "2"));
    ObjectRef p(yox_getattrobj(second, "P", 0));
    ObjectRef la(yox_getattrobj(p, "lineattr", 0));
    EXPECT_EQ(str(yox_getattrvalue(la, "V")), "a");
    ObjectRef run(yox_getattrobj(p, "sequence", 0));
    // The line still has both its points, also in the case where the first of them carries an
    // unknown XML attribute.
    EXPECT_EQ(yox_getattrvaluecount(run, "segment"), 2);
}

// Text at several places of one parent gives one message, and further XML attributes of an element
// are only counted. An attribute before the TID is reported with the TID all the same, so the
// message has to wait until the whole start tag is known. BID is unknown on an attribute without
// REF although references use it. A second header changes neither sender nor comment. Elements in
// the comment are dropped but their text stays, so a<b>X</b>c<i>Y</i> gives aXcY.
INSTANTIATE_TEST_SUITE_P(
    Reader, LeftOutOutsideAttributes,
    ::testing::Values(
        OutsideCase{"TextBetweenObjects",
                    {{"{B1}", "junk"}, {"{B2}", "more"}},
                    "Text dropped between the objects of basket M.T (BID B1)",
                    "Other"},
        OutsideCase{"TextBetweenBaskets",
                    {{"{D}", "junk"}},
                    "Text dropped between the baskets of DATASECTION",
                    "Other"},
        OutsideCase{"TextInTheHeader",
                    {{"{H}", "\n  junk &amp; more\n"}},
                    "Text dropped between the elements of HEADERSECTION",
                    "Other"},
        OutsideCase{"TextBetweenTheSections",
                    {{"{S}", "junk"}},
                    "Text dropped between the sections of TRANSFER",
                    "Other"},
        OutsideCase{"UnknownElementInTransfer",
                    {{"{S}", "<EXTRA><M.T BID=\"x9\"><M.T.C TID=\"x9\"/></M.T></EXTRA>"}},
                    "Unknown element 'EXTRA' in TRANSFER skipped",
                    "Other"},
        OutsideCase{"UnknownElementInHeader",
                    {{"{H}", "<X><Y>y</Y></X>"}},
                    "Unknown element 'X' in HEADERSECTION skipped",
                    "Other"},
        OutsideCase{
            "SecondHeader",
            {{"{S}",
              "<HEADERSECTION VERSION=\"2.2\" SENDER=\"t\"><COMMENT>d</COMMENT></HEADERSECTION>"}},
            "Second HEADERSECTION skipped",
            "Other"},
        OutsideCase{"ElementsInTheComment",
                    {{"{C}", "a<b>X</b>c<i>Y</i>"}},
                    "Element 'b' in COMMENT dropped; its text is kept in the comment",
                    "Other",
                    "aXcY"},
        OutsideCase{"XmlAttributeOfTransfer",
                    {{"{TA}", " FOO=\"1\""}},
                    "Unknown XML attribute 'FOO' of TRANSFER dropped",
                    "Invalid"},
        OutsideCase{"XmlAttributeOfTheHeader",
                    {{"{HA}", " MODELS=\"M\""}},
                    "Unknown XML attribute 'MODELS' of HEADERSECTION dropped",
                    "Invalid"},
        OutsideCase{"XmlAttributeOfDatasection",
                    {{"{DA}", " BID=\"x1\""}},
                    "Unknown XML attribute 'BID' of DATASECTION dropped",
                    "Invalid"},
        OutsideCase{"XmlAttributesOfABasket",
                    {{"{BA}", " TID=\"x1\" NAME=\"n\""}},
                    "Unknown XML attribute 'TID' of basket M.T (BID B1) dropped; 1 more unknown "
                    "XML attribute "
                    "dropped",
                    "Invalid"},
        OutsideCase{"XmlAttributeOfAnObjectBeforeItsTid",
                    {{"{OA}", " NAME=\"n\""}},
                    "Unknown XML attribute 'NAME' of object M.T.C (TID 1) dropped",
                    "Invalid"},
        OutsideCase{"XmlAttributeInAnotherNamespace",
                    {{"{OA}", " xmlns:f=\"urn:f\" f:TAG=\"n\""}},
                    "Unknown XML attribute 'f:TAG' of object M.T.C (TID 1) dropped",
                    "Invalid"},
        OutsideCase{"XmlAttributeOfAnAttributeElement",
                    {{"{AA}", " OID=\"o1\""}},
                    "Unknown XML attribute 'OID' of attribute 'A' of object M.T.C (TID 1) dropped",
                    "Invalid"},
        OutsideCase{"BidWithoutRef",
                    {{"{AA}", " BID=\"x3\""}},
                    "Unknown XML attribute 'BID' of attribute 'A' of object M.T.C (TID 1) dropped",
                    "Invalid"},
        OutsideCase{"XmlAttributesOfAStructureValue",
                    {{"{SA}", " a=\"1\" b=\"2\" c=\"3\""}},
                    "Unknown XML attribute 'a' of M.S in attribute 'L' of object M.T.C (TID 1) "
                    "dropped; 2 more "
                    "unknown XML attributes dropped",
                    "Invalid"},
        OutsideCase{
            "XmlAttributeOfACoord",
            {{"{GA}", " n=\"1\""}},
            "Unknown XML attribute 'n' of COORD in attribute 'P' of object M.T.C (TID 2) dropped",
            "Invalid"},
        OutsideCase{"TidOfALineAttributeStructureIsKept",
                    {{"{LA}", "<LINEATTR><M.LA TID=\"x7\"><V>a</V></M.LA></LINEATTR>"}},
                    "TID on structure value M.LA in attribute 'P' of object M.T.C (TID 2)",
                    "Invalid"},
        OutsideCase{
            "XmlAttributeOfALineAttributeStructure",
            {{"{LA}", "<LINEATTR><M.LA K=\"k\"><V>a</V></M.LA></LINEATTR>"}},
            "Unknown XML attribute 'K' of M.LA in attribute 'P' of object M.T.C (TID 2) dropped",
            "Invalid"},
        OutsideCase{"XmlAttributeOfLineattr",
                    {{"{LA}", "<LINEATTR K=\"k\"><M.LA><V>a</V></M.LA></LINEATTR>"}},
                    "Unknown XML attribute 'K' of LINEATTR in attribute 'P' of object M.T.C (TID "
                    "2) dropped",
                    "Invalid"}),
    [](const ::testing::TestParamInfo<OutsideCase> &i) { return i.param.name; });

// The other side of the cases above: reporting must not go so far that ordinary files give
// messages. The template already has an ALIAS, so the one filled in here is the second, and it is
// skipped in silence as well.
TEST_F(ReaderTest, WhatIsSkippedByDesignIsNotReported) {
    // White space everywhere, the alias table, the model list and OID spaces of 2.3
    // headers, schema hints and namespace declarations are no content of the transfer.
    yox_file f = open(
        fill({{"{TA}",
               " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
               " xsi:schemaLocation=\"http://www.interlis.ch/INTERLIS2.2 M.xsd\""},
              {"{H}",
               "\n  <MODELS><MODEL NAME=\"M\" VERSION=\"1\" URI=\"u\"/></MODELS>\n"
               "  <ALIAS><ENTRIES FOR=\"M\"><TAGENTRY FROM=\"M.T\" TO=\"M.T\"/></ENTRIES></ALIAS>\n"
               "  <OIDSPACES><OIDSPACE NAME=\"o\" OIDDOMAIN=\"M.O\"/></OIDSPACES>\n"},
              {"{S}", "\n \t\r\n "},
              {"{D}", "\n  "},
              {"{B1}", "\n   "},
              {"{OA}", " xmlns:g=\"urn:g\""}}));
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    EXPECT_EQ(yox_getreadresult(f), YOX_OK);
    EXPECT_EQ(objectCount(f), 2);
}

// A namespace declaration is not an attribute of its element, whatever its prefix names:
// xmlns:TID neither sets the TID nor is reported, xmlns:REF does not make a reference, also
// among more XML attributes than an element usually has.
TEST_F(ReaderTest, NamespaceDeclarationsAreNeitherValuesNorUnknownAttributes) {
    yox_file f =
        open(doc("<M.T.C xmlns:TID=\"urn:t\" TID=\"x1\" xmlns:OPERATION=\"urn:o\" xmlns=\"\">"
                 "<Name xmlns:REF=\"urn:r\">text</Name></M.T.C>\n"
                 "<M.T.C a1=\"1\" a2=\"2\" xmlns:a=\"urn:a\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" "
                 "a7=\"7\" a8=\"8\" xmlns:TID=\"urn:t\" TID=\"x2\" a9=\"9\" xmlns:b=\"urn:b\"/>"));
    // The first object also sets xmlns to nothing, which takes it and its attribute out of the
    // transfer namespace. It is read like any other, so below the basket the namespace of an
    // element does not decide whether it is taken.
    ObjectRef o(firstObject(f));
    EXPECT_EQ(str(yox_getobjectoid(o)), "1");
    EXPECT_EQ(yox_getobjectoperation(o), YOX_OP_INSERT);
    EXPECT_EQ(str(yox_getattrvalue(o, "Name")), "text");
    EXPECT_EQ(objectCount(f), 2);
    // The second object has nine unknown attributes, a1 to a9. The first is named and 8 are
    // counted, so neither of its two namespace declarations is among them, and its TID 2 is found
    // although it comes late in the tag.
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"Unknown XML attribute 'a1' of object M.T.C (TID 2) "
                                       "dropped; 8 more unknown XML attributes dropped"});
}

// The structure in LINEATTR goes by the same rules as a structure in an attribute. The TID gives a
// message but is kept without its x, and OPERATION is taken over without one, which leaves a
// single message.
TEST_F(ReaderTest, ALineAttributeStructureKeepsItsTidLikeAStructureValue) {
    yox_file f =
        open(doc("<M.T.C TID=\"x1\"><P><POLYLINE><LINEATTR><M.LA TID=\"x7\" OPERATION=\"DELETE\"/>"
                 "</LINEATTR>" +
                 kCoord + "</POLYLINE></P></M.T.C>"));
    ObjectRef o(firstObject(f));
    ObjectRef p(yox_getattrobj(o, "P", 0));
    ObjectRef la(yox_getattrobj(p, "lineattr", 0));
    EXPECT_EQ(str(yox_getobjectoid(la)), "7");
    EXPECT_EQ(yox_getobjectoperation(la), YOX_OP_DELETE);
    EXPECT_EQ(errors->messages().size(), 1u);
}

TEST_F(ReaderTest, TextBetweenObjectsIsReportedOncePerBasket) {
    yox_file f = open(
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
        "SENDER=\"s\"/>"
        "<DATASECTION>a<M.T BID=\"x1\">b" +
        kObj + "c</M.T>d<M.T>e" + kObj + "f</M.T>g</DATASECTION></TRANSFER>");
    EXPECT_EQ(objectCount(f), 2);
    // The text a gives the message for DATASECTION, and d and g add nothing. Each basket starts
    // afresh, so b and e are reported, and c and f are not. The basket without BID is still read,
    // and its missing BID is reported at the start tag, before the text inside it.
    EXPECT_EQ(errors->messages(), (std::vector<std::string>{
                                      "Text dropped between the baskets of DATASECTION",
                                      "Text dropped between the objects of basket M.T (BID 1)",
                                      "Attribute BID missing in basket ",
                                      "Text dropped between the objects of basket M.T (no BID)",
                                  }));
}

// ----- hostile input ----------------------------------------------------------------------

TEST_F(ReaderTest, ExternalEntitiesAndDtdsAreNeverOpened) {
    std::string secret = dir + "/secret.txt";
    writeFile(secret, "SECRET");
    std::string dtd = dir + "/evil.dtd";
    writeFile(dtd, "<!ENTITY leak SYSTEM \"file://" + secret + "\">");
    yox_file f = open("<?xml version=\"1.0\"?>\n<!DOCTYPE TRANSFER [<!ENTITY e SYSTEM \"" + secret +
                      "\">]>\n" + doc("<M.T.C TID=\"x1\"><A>&e;</A></M.T.C>").substr(22));
    yox_file g = open("<?xml version=\"1.0\"?>\n<!DOCTYPE TRANSFER SYSTEM \"" + dtd + "\">\n" +
                          doc("<M.T.C TID=\"x1\"><A>&leak;</A></M.T.C>").substr(22),
                      "dtd.xtf");
    for (yox_file file : {f, g}) {
        ObjectRef o(firstObject(file));
        if (o.h)
            EXPECT_EQ(std::string(str(yox_getattrvalue(o, "A"))).find("SECRET"), std::string::npos);
    }
    EXPECT_FALSE(errors->messages().empty()) << "an undeclared or external entity is an error";
}

TEST_F(ReaderTest, EntityExpansionCannotBlowUp) {
    std::string decl = "<!DOCTYPE TRANSFER [<!ENTITY a \"aaaaaaaaaa\">";
    char prev = 'a';
    // Each entity is ten times the one before it: a has 10 characters, b has 100, and k, the
    // eleventh letter, would have 10^11. The declarations themselves take only a few hundred
    // bytes.
    for (char c = 'b'; c <= 'k'; ++c) {
        decl += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) decl += std::string("&") + prev + ";";
        decl += "\">";
        prev = c;
    }
    decl += "]>\n";
    yox_file f = open("<?xml version=\"1.0\"?>\n" + decl +
                      doc("<M.T.C TID=\"x1\"><A>&k;</A></M.T.C>").substr(22));
    EXPECT_NE(f, nullptr);
    EXPECT_FALSE(errors->messages().empty());
    ObjectRef o(firstObject(f));
    if (o.h) EXPECT_LT(std::string(str(yox_getattrvalue(o, "A"))).size(), 1000u);
}

// A document nested exactly `depth` levels deep (the root is level 1), inside ALIAS (a
// skipped element) or inside an object's structure values; an object follows.
std::string nestedDocument(int depth, bool inAlias) {
    std::string open, close;
    if (inAlias) {  // TRANSFER, HEADERSECTION, ALIAS, then <a>
        // The three outer elements are levels 1 to 3, so depth - 3 elements are added: a depth of
        // 6 gives three. All the end tags are the same, so their order does not matter here.
        for (int i = 3; i < depth; ++i) open += "<a>", close += "</a>";
        return "<?xml version=\"1.0\"?>\n<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
               "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"><ALIAS>" +
               open + close + "</ALIAS></HEADERSECTION><DATASECTION><M.T BID=\"x1\">" + kObj +
               "</M.T></DATASECTION></TRANSFER>";
    }
    // TRANSFER, DATASECTION, basket, object, then attribute and structure in turn
    for (int i = 5; i <= depth; ++i) {
        const bool attr = i % 2 == 1;
        open += attr ? "<a>" : "<M.S>";
        // Put in front of the earlier end tags, because the element opened last has to be closed
        // first.
        close = (attr ? "</a>" : "</M.S>") + close;
    }
    // If the innermost element is an attribute, at an odd depth, it gets a text; a structure stays
    // empty, since text in it would be reported. The document has no HEADERSECTION, and that gives
    // no message.
    return "<?xml version=\"1.0\"?>\n<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
           "<DATASECTION><M.T BID=\"x1\"><M.T.C TID=\"x0\">" +
           open + (depth % 2 ? "v" : "") + close + "</M.T.C>" + kObj +
           "</M.T></DATASECTION></TRANSFER>";
}

// The message of the nesting limit (256 levels today).
const std::string kTooDeep =
    "Elements nested too deeply (more than " + std::to_string(yox::MAX_DEPTH) + " levels)";

// Tests the limit from both sides, once in a skipped element and once in data. The depth is
// counted in both, so skipped content cannot nest any deeper than content that is read.
TEST_F(ReaderTest, NestingUpToTheLimitIsReadAndOneLevelMoreRefused) {
    static_assert(yox::MAX_DEPTH >= 6, "the fixture needs an object with a structure value");
    for (bool inAlias : {true, false}) {
        errors->clear();
        yox_file ok = open(nestedDocument(yox::MAX_DEPTH, inAlias),
                           inAlias ? "alias_limit.xtf" : "data_limit.xtf");
        EXPECT_TRUE(errors->messages().empty()) << inAlias << ": " << errors->messages()[0];
        // The nested data are themselves an object and the one after them is the second; with
        // ALIAS there is only the object that follows.
        EXPECT_EQ(objectCount(ok), inAlias ? 1 : 2);
        EXPECT_EQ(yox_getreadresult(ok), YOX_OK);
        yox_file deep = open(nestedDocument(yox::MAX_DEPTH + 1, inAlias),
                             inAlias ? "alias_over.xtf" : "data_over.xtf");
        ASSERT_EQ(errors->errors().size(), 1u) << inAlias;
        EXPECT_EQ(errors->errors()[0].message, kTooDeep);
        EXPECT_EQ(errors->errors()[0].kind, "XmlParser");
        EXPECT_EQ(yox_getreadresult(deep), YOX_ERR_READ);
        // Nothing is left, because the parse stops before the only basket of the document is
        // complete: in the header in one case, inside the basket in the other.
        EXPECT_EQ(objectCount(deep), 0);
    }
}

// The document ends with all its elements open. A reader that went on to the end would report that
// early end; the single message about the depth shows that it stopped on the way.
TEST_F(ReaderTest, DeepNestingInsideASkippedElementStopsAtTheLimit) {
    std::string body;
    for (int i = 0; i < 80000; ++i) body += "<a>";
    yox_file f = open(
        "<?xml version=\"1.0\"?>\n<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
        "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"><ALIAS>" +
        body);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{kTooDeep});
    EXPECT_EQ(errors->errors()[0].line, "2");
}

TEST_F(ReaderTest, DeepNestingStopsTheParseWithAnError) {
    std::string start = doc("<M.T.C TID=\"x1\"><A>v</A></M.T.C>\n<M.T.C TID=\"x2\"><S>");
    // Cuts off the end of the document at the end tag of the basket, so the text stops inside the
    // attribute S and the nesting can go on from there.
    start = start.substr(0, start.find("\n</M.T>"));
    std::string body;
    // Each round opens two levels, a structure and an attribute, and none is ever closed.
    for (int i = 0; i < 100000; ++i) body += "<M.S><a>";
    yox_file f = open(start + body);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(errors->errors().size(), 1u);
    EXPECT_EQ(errors->errors()[0].message, kTooDeep);
    EXPECT_EQ(errors->errors()[0].kind, "XmlParser");
}

// A file name is taken as a path and nothing more. A URL gives the same message as any file that
// is not there.
TEST_F(ReaderTest, AUrlAsFileNameIsNeverFetched) {
    // Nothing listens there; a fetch would fail with a network error instead.
    yox_file f = yox_open("http://127.0.0.1:9/transfer.xtf", 0, nullptr);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"File 'http://127.0.0.1:9/transfer.xtf' doesn't exist"});
    // A local file whose name looks like a URL is read as the local file it is.
    std::string sub = dir + "/file:";
    ::mkdir(sub.c_str(), 0755);
    writeFile(sub + "/x.xtf", doc(kObj));
    std::string cwd(4096, '\0');
    // The string keeps its 4096 characters, with zeros after the path. That does no harm, because
    // it is used only through c_str(), which is read up to the first zero.
    ASSERT_NE(::getcwd(&cwd[0], cwd.size()), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    FileRef local(yox_open("file:/x.xtf", 0, nullptr));
    // The working directory belongs to the whole process. It is put back before the handle is
    // checked, because a failed ASSERT leaves the test at once and the tests after it would run in
    // the wrong directory.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_NE(local.h, nullptr);
    EXPECT_EQ(objectCount(local), 1);
}

// ----- opening ----------------------------------------------------------------------------

TEST_F(ReaderTest, OpenFlagsDecideReadingAndMissingFiles) {
    std::string missing = dir + "/missing.xtf";
    EXPECT_EQ(yox_open(missing.c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"File '" + missing + "' doesn't exist"});
    errors->clear();
    // With a missing file both combinations give an empty handle and no message: there is nothing
    // to read, so skipping the read makes no difference.
    for (int flags : {YOX_OPEN_ALLOW_MISSING, YOX_OPEN_ALLOW_MISSING | YOX_OPEN_SKIP_READ}) {
        FileRef f(yox_open(missing.c_str(), flags, nullptr));
        ASSERT_NE(f.h, nullptr);
        EXPECT_EQ(yox_getheadsender(f), nullptr);
        EXPECT_EQ(objectCount(f), 0);
    }
    std::string existing = dir + "/existing.xtf";
    writeFile(existing, doc(kObj));
    // The file is there and holds an object, but neither its header nor its object is loaded. From
    // the outside the handle looks like that of a missing file.
    for (int flags : {YOX_OPEN_SKIP_READ, YOX_OPEN_ALLOW_MISSING | YOX_OPEN_SKIP_READ}) {
        FileRef f(yox_open(existing.c_str(), flags, nullptr));
        ASSERT_NE(f.h, nullptr);
        EXPECT_EQ(yox_getheadsender(f), nullptr);
        EXPECT_EQ(objectCount(f), 0);
    }
    FileRef withModelName(yox_open(existing.c_str(), 0, "SomeModel"));
    EXPECT_EQ(objectCount(withModelName), 1);
    // The name given on opening does not attach a model. That is left to yox_setmodel, and until
    // then saving is refused with a message.
    EXPECT_EQ(yox_getmodel(withModelName), nullptr);
    EXPECT_EQ(yox_save(withModelName), YOX_ERR_NOMODEL);
    // The one message comes from the refused save. None of the opens since the clear has added
    // any.
    EXPECT_TRUE(errors->messages().size() == 1u);
    EXPECT_EQ(yox_open(nullptr, 0, nullptr), nullptr);
}

// Saving writes what is in memory, not a change to what is on disk. After a skipped read there are
// no objects in memory, so the old object is gone from the file. That makes this flag the way to
// start a file afresh, and a loss of data if it is used by mistake.
TEST_F(ReaderTest, SkipReadThenSaveReplacesTheFile) {
    std::string existing = dir + "/existing.xtf";
    writeFile(existing, doc(kObj));
    FileRef f(yox_open(existing.c_str(), YOX_OPEN_SKIP_READ, nullptr));
    BasketRef m(buildModel({}));
    yox_setmodel(f, m);
    ASSERT_EQ(yox_save(f), 0);
    EXPECT_EQ(readFile(existing).find("M.T.C"), std::string::npos);
}

// Each open reads the file again and builds records of its own. The handles of the first object
// differ, and a change through one file is not seen through the other. Nothing is saved, so the
// file on disk still holds the old value as well.
TEST_F(ReaderTest, TheSameFileOpenedTwiceGivesIndependentRecords) {
    yox_file a = open(doc(kObj));
    FileRef b(yox_open((dir + "/in.xtf").c_str(), 0, nullptr));
    ObjectRef oa(firstObject(a));
    ObjectRef ob(firstObject(b));
    EXPECT_NE(oa.h, ob.h);
    yox_setattrvalue(oa, "A", "changed");
    EXPECT_EQ(str(yox_getattrvalue(ob, "A")), "v");
}

}  // namespace
