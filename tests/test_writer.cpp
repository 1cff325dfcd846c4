// The writer: document layout, values, geometry and references, byte for byte.
#include "test_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

using namespace yoxtest;

namespace {

// Builds small transfer files through the library's own calls, saves them and compares the bytes
// written and the reports raised, often reading the result back as well. Each test fills the
// fixture's `file` handle, or one of its own, with baskets and objects, hands over a model that
// names the attributes of each class in order, and saves. The path, the directory and the handle
// are made afresh for each test, and helpers cut the object lines out of the document. Reports are
// checked through the base fixture's `errors` or through a listener that also keeps the ids.
class WriterTest : public LibraryTest {
protected:
    // The steps depend on each other: the base fixture is set up first, the directory takes its
    // name from the running test, the path lies in that directory, and the handle is made for that
    // path. Only the handle exists at this point, so a test that needs an old file at the path
    // writes it itself.
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/out.xtf";
        file = newFile(path);
    }
    // Undoes SetUp in reverse, so the handle is closed while the base fixture is still set up.
    // Only the shared handle is closed here: a test that makes another one closes it itself or
    // holds it in a FileRef.
    void TearDown() override {
        yox_close(file);
        LibraryTest::TearDown();
    }
    // Saves with a model and returns what was written.
    std::string save(const std::vector<std::pair<std::string, std::vector<std::string>>> &model) {
        // The model basket is held only for the length of this call, yet tests call yox_save(file)
        // again later without setting a model, so the file must go on working with the model after
        // this handle is gone.
        BasketRef m(buildModel(model));
        yox_setmodel(file, m);
        // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a string. After a failed save the test goes on and
        // compares whatever the path holds.
        EXPECT_EQ(yox_save(file), 0);
        return readFile(path);
    }
    // The object lines of a saved document (between the basket's lines).
    static std::string objectLines(const std::string &doc) {
        std::string out;
        std::size_t pos = 0;
        // The search text is a line feed, exactly six spaces and "<", the indent of objects;
        // baskets are indented by four and do not match. A value with a raw line feed ends its
        // object's line early, so tests with such values search the whole document instead.
        while ((pos = doc.find("\n      <", pos)) != std::string::npos) {
            std::size_t end = doc.find('\n', pos + 1);
            // Skips the line feed and the six spaces, 7 characters in all. For "\n      <A></A>\n"
            // pos is 0 and end is 14, so 14 - 0 - 7 = 7 characters are taken from position 7:
            // "<A></A>".
            out += doc.substr(pos + 7, end - pos - 7) + "\n";
            // Continues at the line feed that ends this line, not after it, because the same line
            // feed is the start of the match for the next object.
            pos = end;
        }
        return out;
    }
    std::string dir, path;
    yox_file file{};
};

// The two lines that open a document, shared by the tests that compare it as a whole. The header
// section is not part of it, since the sender and the comment differ between tests.
const char *const kFrameStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n";

// An empty model is still a model, so the save succeeds. Sections without content are written with
// a start and an end tag, and a sender or comment that was not set comes out empty instead of
// being left out.
TEST_F(WriterTest, EmptyFileWritesTheFrame) {
    EXPECT_EQ(save({}), std::string(kFrameStart) +
                            "  <HEADERSECTION VERSION=\"2.2\" SENDER=\"\">\n"
                            "    <ALIAS>\n"
                            "    </ALIAS>\n"
                            "    <COMMENT></COMMENT>\n"
                            "  </HEADERSECTION>\n"
                            "  <DATASECTION>\n"
                            "  </DATASECTION>\n"
                            "</TRANSFER>\n");
}

TEST_F(WriterTest, BasketsAndObjectsFollowTheLayoutAndModelOrder) {
    yox_setheadsender(file, "me & \"you\" <x>");
    yox_setheadcomment(file, "a < b > c");
    // A basket without objects and without an id is still written. Ids get an "x" in front
    // whatever they are: no id gives "x", "B1" gives "xB1", and the object id "x2" below gives
    // "xx2", so the prefix is added even where one seems to be there.
    BasketRef empty(yox_newbasket(file));
    yox_setbaskettag(empty, "M.T");
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "B1");
    yox_setbasketconsistency(b, YOX_CONSISTENCY_INCOMPLETE);
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    yox_setobjectoperation(o, YOX_OP_UPDATE);
    yox_setattrvalue(o, "Pos", "unused");  // set first, written second
    // Puts a COORD in place of value 0, the text set just before, so "unused" must not appear in
    // the document. The model lists Name before Pos, which is why Pos comes second although it was
    // set first.
    ObjectRef pos(yox_changeattrobj(o, "Pos", 0, "COORD"));
    yox_setattrvalue(pos, "C1", "1.0");
    yox_setattrvalue(pos, "C2", "2.0");
    yox_setattrvalue(o, "Name", "abc");
    yox_setattrvalue(o, "NotInModel", "dropped");
    ObjectRef o2(yox_newobject(b, "M.T.C", "x2"));
    yox_setobjectconsistency(o2, YOX_CONSISTENCY_ADAPTED);
    yox_setobjectoperation(o2, 7);  // unknown codes write nothing
    std::string doc = save({{"M.T.C", {"Name", "Pos"}}});
    // Shows which characters are escaped where: "&", "<" and the double quote in the SENDER
    // attribute, "<" in the text of COMMENT, while a lone ">" stays as it is in both.
    EXPECT_EQ(doc,
              std::string(kFrameStart) +
                  "  <HEADERSECTION VERSION=\"2.2\" SENDER=\"me &amp; &quot;you&quot; &lt;x>\">\n"
                  "    <ALIAS>\n"
                  "    </ALIAS>\n"
                  "    <COMMENT>a &lt; b > c</COMMENT>\n"
                  "  </HEADERSECTION>\n"
                  "  <DATASECTION>\n"
                  "    <M.T BID=\"x\">\n"
                  "    </M.T>\n"
                  "    <M.T BID=\"xB1\" CONSISTENCY=\"INCOMPLETE\">\n"
                  "      <M.T.C TID=\"x1\" OPERATION=\"UPDATE\"><Name>abc</Name><Pos><COORD>"
                  "<C1>1.0</C1><C2>2.0</C2></COORD></Pos></M.T.C>\n"
                  "      <M.T.C TID=\"xx2\" CONSISTENCY=\"ADAPTED\"></M.T.C>\n"
                  "    </M.T>\n"
                  "  </DATASECTION>\n"
                  "</TRANSFER>\n");
    // The list is compared as a whole, so it also shows that the unknown operation code 7 and the
    // basket without an id raise no report.
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{
                  "attribute 'NotInModel' of M.T.C is not in the model: not written (1 object)"});
    // A second save gives the same bytes.
    EXPECT_EQ(yox_save(file), 0);
    EXPECT_EQ(readFile(path), doc);
}

// Semantic errors as the listener saw them: "bid|oid|message" (oid "-" when not given).
class SemanticErrors {
public:
    // The list of lines is static and outlives each instance, so it is emptied here, or a test
    // would see the lines of the one before. The listener that was in place is kept for the
    // destructor.
    SemanticErrors() : previous_(yox_seterrlistener(&SemanticErrors::listen)) { seen().clear(); }
    // Puts the earlier listener back, so later reports reach it again. Instances must therefore
    // end in the reverse order of their making, which scoping gives for free.
    ~SemanticErrors() { yox_seterrlistener(previous_); }
    const std::vector<std::string> &lines() const { return seen(); }

private:
    // The listener is a plain static function without a pointer to an instance, so what it
    // collects has to be static as well. For this reason two instances alive together would share
    // one list, and making the second would clear the lines of the first.
    static std::vector<std::string> &seen() {
        static std::vector<std::string> s;
        return s;
    }
    static void listen(yox_object e) {
        // Each text is taken before the next call reuses the result buffer.
        std::string line = str(yox_getobjecttag(e)) + "|";
        line += str(yox_getattrvalue(e, "bid")) + "|";
        // The number of values is asked first, so that a report without an oid shows "-". A
        // missing bid is not treated this way: its text shows as "<null>" in the expected lines of
        // a later test.
        line += (yox_getattrvaluecount(e, "oid") > 0 ? str(yox_getattrvalue(e, "oid")) : "-") + "|";
        line += str(yox_getattrvalue(e, "message"));
        seen().push_back(line);
    }
    yox_listener previous_;
};

// Two kinds of unknown class: one of whole objects, one of a structure inside an object whose
// class is known. Both are written in full, and the structure's report carries the id of the
// object that holds it, here 4.
TEST_F(WriterTest, UnknownClassIsWrittenInItsOwnOrderAndReportedOncePerClass) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "B1");
    for (const char *oid : {"1", "2", "3"}) {
        ObjectRef o(yox_newobject(b, "M.T.Unlisted", oid));
        // zz_b is set before zz_a and expected first in the document, so the order for an unknown
        // class is not alphabetical. Three objects of the class give one report with the count 3
        // and the id of the first.
        yox_setattrvalue(o, "zz_b", "2");
        yox_setattrvalue(o, "zz_a", "1");
    }
    ObjectRef c(yox_newobject(b, "M.T.C", "4"));
    ObjectRef s(yox_addattrobj(c, "S", "M.Unknown"));
    yox_setattrvalue(s, "V", "v");
    // Made right before the save, because the reports are raised while the file is written and a
    // listener installed later would miss them.
    SemanticErrors seen;
    std::string doc = save({{"M.T.C", {"S"}}});
    EXPECT_EQ(objectLines(doc),
              "<M.T.Unlisted TID=\"x1\"><zz_b>2</zz_b><zz_a>1</zz_a></M.T.Unlisted>\n"
              "<M.T.Unlisted TID=\"x2\"><zz_b>2</zz_b><zz_a>1</zz_a></M.T.Unlisted>\n"
              "<M.T.Unlisted TID=\"x3\"><zz_b>2</zz_b><zz_a>1</zz_a></M.T.Unlisted>\n"
              "<M.T.C TID=\"x4\"><S><M.Unknown><V>v</V></M.Unknown></S></M.T.C>\n");
    EXPECT_EQ(seen.lines(),
              (std::vector<std::string>{
                  "yoxerr04.errors.SemanticError|B1|1|class 'M.T.Unlisted' is not in the model: "
                  "written in its own attribute order (3 objects)",
                  "yoxerr04.errors.SemanticError|B1|4|class 'M.Unknown' is not in the model: "
                  "written in its own attribute order (1 object)"}));
}

// An attribute the model does not list for its class: reported once per class and
// attribute with the objects it concerns and the ids of the first; the rest is written.
TEST_F(WriterTest, AttributeNotInTheModelIsReportedOncePerClassAndAttribute) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "B1");
    ObjectRef first(yox_newobject(b, "M.T.C", "7"));
    yox_setattrvalue(first, "Name", "a");
    yox_setattrvalue(first, "Extra", "lost");
    {
        // The structure has an unlisted attribute of its own, W. Its report is expected before the
        // one for Extra, although Extra was set earlier: what is found inside a structure comes
        // before the leftovers of the object around it.
        ObjectRef st(yox_addattrobj(first, "S", "M.S"));
        yox_setattrvalue(st, "V", "v");
        yox_setattrvalue(st, "W", "lost");
    }
    ObjectRef second(yox_newobject(b, "M.T.C", "8"));
    yox_setattrvalue(second, "Extra", "lost");
    ObjectRef third(yox_newobject(b, "M.T.C", "9"));
    yox_setattrvalue(third, "Name", "c");
    yox_setattrvalue(third, "Extra", "lost");
    yox_setattrvalue(third, "More", "lost");
    {  // an attribute without values is nothing to report
        ObjectRef p(yox_addattrobj(third, "Empty", "M.S"));
        // Adding the one value and taking it out again leaves the object with an attribute name
        // but no value. "Empty" is not in the model either, and yet no line for it is expected.
        yox_deleteattrobj(third, "Empty", 0);
    }
    BasketRef other(yox_newbasket(file));
    yox_setbaskettag(other, "M.T");
    yox_setbasketoid(other, "B2");
    // An object without an id: it is written with TID "x", and its report shows "-" in place of an
    // oid. The class differs from M.T.C, so Extra gets a second report here instead of adding to
    // the count of 3.
    ObjectRef d(yox_newobject(other, "M.T.D", nullptr));
    yox_setattrvalue(d, "Extra", "lost");
    yox_setattrvalue(d, "Name", "d");
    SemanticErrors seen;
    std::string doc = save({{"M.T.C", {"Name", "S"}}, {"M.S", {"V"}}, {"M.T.D", {"Name"}}});
    EXPECT_EQ(objectLines(doc),
              "<M.T.C TID=\"x7\"><Name>a</Name><S><M.S><V>v</V></M.S></S></M.T.C>\n"
              "<M.T.C TID=\"x8\"></M.T.C>\n"
              "<M.T.C TID=\"x9\"><Name>c</Name></M.T.C>\n"
              "<M.T.D TID=\"x\"><Name>d</Name></M.T.D>\n");
    // Each dropped value has the text "lost", so one search over the whole document shows that
    // none of them slipped in anywhere, not only on the object lines.
    EXPECT_EQ(doc.find("lost"), std::string::npos);
    const std::string sem = "yoxerr04.errors.SemanticError|";
    EXPECT_EQ(
        seen.lines(),
        (std::vector<std::string>{
            sem + "B1|7|attribute 'W' of M.S is not in the model: not written (1 object)",
            sem + "B1|7|attribute 'Extra' of M.T.C is not in the model: not written (3 objects)",
            sem + "B1|9|attribute 'More' of M.T.C is not in the model: not written (1 object)",
            sem + "B2|-|attribute 'Extra' of M.T.D is not in the model: not written (1 object)"}));
}

// A model that lists an attribute twice for a class has it written once.
TEST_F(WriterTest, AttributeListedTwiceInTheModelIsWrittenOnce) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    yox_setattrvalue(o, "Name", "a");
    yox_setattrvalue(o, "Other", "b");
    // Name stands first and third in the list. It has to come out at its first place, before
    // Other, and the second mention must add neither a second element nor a report.
    std::string doc = save({{"M.T.C", {"Name", "Other", "Name"}}});
    EXPECT_EQ(objectLines(doc), "<M.T.C TID=\"x1\"><Name>a</Name><Other>b</Other></M.T.C>\n");
    EXPECT_TRUE(errors->messages().empty());
}

// Calls yox_save directly, since the helper would set a model. The missing model has to be noticed
// before the output is touched: the old content is still there afterwards.
TEST_F(WriterTest, NoModelWritesNothing) {
    writeFile(path, "old");
    EXPECT_EQ(yox_save(file), YOX_ERR_NOMODEL);
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"model required to save data"});
}

TEST_F(WriterTest, StructuresReferencesAndLinkAttributes) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    // Three values of one attribute share a single List element, in the order they were added.
    // This holds for structures; attributes that hold a reference or geometry have room for one
    // value.
    for (const char *v : {"a", "b", "c"}) {
        ObjectRef s(yox_addattrobj(o, "List", "M.S"));
        yox_setattrvalue(s, "V", v);
    }
    {
        // A reference without a basket id or a payload becomes an empty element whose REF
        // attribute holds the id with its "x" prefix: "5" gives "x5".
        ObjectRef r(yox_addattrobj(o, "Owner", "REF"));
        yox_setobjectrefoid(r, "5");
    }
    {
        ObjectRef r(yox_addattrobj(o, "Ext", "REF"));
        yox_setobjectrefoid(r, "5");
        // Setting the basket id turns the attribute REF into EXTREF and adds BID. The order
        // position is a number and is written as it is, without the "x" that ids get.
        yox_setobjectrefbid(r, "B1");
        yox_setobjectreforderpos(r, 2);
    }
    {
        // This value has both a referenced id and an attribute of its own. The id goes on the Link
        // element, and the attribute goes inside it, in an element named after the class
        // M.T.Assoc, which the model has to list as well.
        ObjectRef r(yox_addattrobj(o, "Link", "M.T.Assoc"));
        yox_setobjectrefoid(r, "7");
        yox_setattrvalue(r, "Since", "2001");
    }
    {  // value 0 a structure, value 1 a reference: it would read back as a structure
        ObjectRef s(yox_addattrobj(o, "Mixed", "M.S"));
        yox_setattrvalue(s, "V", "s");
        ObjectRef r(yox_addattrobj(o, "Mixed", "M.S"));
        yox_setobjectrefoid(r, "9");
    }
    std::string doc = save({{"M.T.C", {"List", "Owner", "Ext", "Link", "Mixed"}},
                            {"M.S", {"V"}},
                            {"M.T.Assoc", {"Since"}}});
    EXPECT_EQ(
        objectLines(doc),
        "<M.T.C TID=\"x1\"><List><M.S><V>a</V></M.S><M.S><V>b</V></M.S><M.S><V>c</V></M.S></List>"
        "<Owner REF=\"x5\"></Owner><Ext EXTREF=\"x5\" BID=\"xB1\" ORDER_POS=\"2\"></Ext>"
        "<Link REF=\"x7\"><M.T.Assoc><Since>2001</Since></M.T.Assoc></Link>"
        "<Mixed><M.S><V>s</V></M.S></Mixed></M.T.C>\n");
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{"reference value among structure values of attribute "
                                        "'Mixed' of M.T.C not written (1 value)"}));
}

TEST_F(WriterTest, GeometryEncodings) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.G", "1"));
    {  // C3 without C2 is not written; C1 always
        // The parts are written only without a gap: C3 needs C2. With C1 and C3 set, the result is
        // C1 alone, and no report is expected for the lost C3. The empty COORD of E still gets an
        // empty C1.
        ObjectRef c(yox_addattrobj(o, "P", "COORD"));
        yox_setattrvalue(c, "C1", "1");
        yox_setattrvalue(c, "C3", "3");
    }
    { ObjectRef c(yox_addattrobj(o, "E", "COORD")); }
    {  // a line with a COORD, an ARC and another segment, and lineattr (reported, not written)
        ObjectRef p(yox_addattrobj(o, "L", "POLYLINE"));
        // Line attributes have a place in the output only for a line inside a boundary, as in S
        // below. On a line that is directly an attribute's value they are left out and raise the
        // one report of this test.
        ObjectRef la(yox_addattrobj(p, "lineattr", "M.LA"));
        yox_setattrvalue(la, "K", "k");
        ObjectRef s(yox_addattrobj(p, "sequence", "SEGMENTS"));
        ObjectRef c(yox_addattrobj(s, "segment", "COORD"));
        yox_setattrvalue(c, "C1", "1");
        yox_setattrvalue(c, "C2", "2");
        ObjectRef a(yox_addattrobj(s, "segment", "ARC"));
        yox_setattrvalue(a, "C1", "3");
        yox_setattrvalue(a, "C2", "4");
        yox_setattrvalue(a, "A1", "5");
        yox_setattrvalue(a, "A2", "6");
        // A segment that is neither COORD nor ARC is written like a structure, under its own tag
        // and with the attributes its class has in the model, so M.Other is listed there.
        ObjectRef x(yox_addattrobj(s, "segment", "M.Other"));
        yox_setattrvalue(x, "Q", "q");
    }
    {  // a clipped line with two pieces
        ObjectRef p(yox_addattrobj(o, "CL", "POLYLINE"));
        // Consistency 1 marks the line as clipped. Each "sequence" then gets a CLIPPED element of
        // its own inside one POLYLINE; without the mark a second sequence is reported and dropped,
        // as the test of the one-value rules shows.
        yox_setobjectconsistency(p, 1);
        for (int i = 0; i < 2; ++i) {
            ObjectRef s(yox_addattrobj(p, "sequence", "SEGMENTS"));
            ObjectRef c(yox_addattrobj(s, "segment", "COORD"));
            yox_setattrvalue(c, "C1", i ? "b" : "a");
        }
    }
    {  // a surface with two boundaries, the line attributes written inside
        ObjectRef m(yox_addattrobj(o, "S", "MULTISURFACE"));
        ObjectRef part(yox_addattrobj(m, "surface", "SURFACE"));
        for (int i = 0; i < 2; ++i) {
            ObjectRef bd(yox_addattrobj(part, "boundary", "BOUNDARY"));
            ObjectRef p(yox_addattrobj(bd, "polyline", "POLYLINE"));
            // Only the first boundary gets line attributes, so the expected text can show that
            // LINEATTR is written before the coordinates where there are some and left out
            // entirely where there are none.
            if (i == 0) {
                ObjectRef la(yox_addattrobj(p, "lineattr", "M.LA"));
                yox_setattrvalue(la, "K", "k");
            }
            ObjectRef s(yox_addattrobj(p, "sequence", "SEGMENTS"));
            ObjectRef c(yox_addattrobj(s, "segment", "COORD"));
            yox_setattrvalue(c, "C1", "1");
            yox_setattrvalue(c, "C2", "2");
            yox_setattrvalue(c, "C3", "3");
        }
    }
    {  // a clipped surface
        ObjectRef m(yox_addattrobj(o, "CS", "MULTISURFACE"));
        // A clipped area works like a clipped line, one level up: each "surface" part becomes a
        // CLIPPED element, and all of them sit in one SURFACE. The parts "c" and "d" must keep
        // their order.
        yox_setobjectconsistency(m, 1);
        for (int i = 0; i < 2; ++i) {
            ObjectRef part(yox_addattrobj(m, "surface", "SURFACE"));
            ObjectRef bd(yox_addattrobj(part, "boundary", "BOUNDARY"));
            ObjectRef p(yox_addattrobj(bd, "polyline", "POLYLINE"));
            ObjectRef s(yox_addattrobj(p, "sequence", "SEGMENTS"));
            ObjectRef c(yox_addattrobj(s, "segment", "COORD"));
            yox_setattrvalue(c, "C1", i ? "d" : "c");
        }
    }
    std::string doc =
        save({{"M.T.G", {"P", "E", "L", "CL", "S", "CS"}}, {"M.LA", {"K"}}, {"M.Other", {"Q"}}});
    EXPECT_EQ(
        objectLines(doc),
        "<M.T.G TID=\"x1\">"
        "<P><COORD><C1>1</C1></COORD></P>"
        "<E><COORD><C1></C1></COORD></E>"
        "<L><POLYLINE><COORD><C1>1</C1><C2>2</C2></COORD>"
        "<ARC><C1>3</C1><C2>4</C2><A1>5</A1><A2>6</A2></ARC>"
        "<M.Other><Q>q</Q></M.Other></POLYLINE></L>"
        "<CL><POLYLINE><CLIPPED><COORD><C1>a</C1></COORD></CLIPPED>"
        "<CLIPPED><COORD><C1>b</C1></COORD></CLIPPED></POLYLINE></CL>"
        "<S><SURFACE><BOUNDARY><POLYLINE><LINEATTR><M.LA><K>k</K></M.LA></LINEATTR>"
        "<COORD><C1>1</C1><C2>2</C2><C3>3</C3></COORD></POLYLINE></BOUNDARY>"
        "<BOUNDARY><POLYLINE><COORD><C1>1</C1><C2>2</C2><C3>3</C3></COORD></POLYLINE>"
        "</BOUNDARY></SURFACE></S>"
        "<CS><SURFACE><CLIPPED><BOUNDARY><POLYLINE><COORD><C1>c</C1></COORD></POLYLINE></BOUNDARY>"
        "</CLIPPED><CLIPPED><BOUNDARY><POLYLINE><COORD><C1>d</C1></COORD></POLYLINE></BOUNDARY>"
        "</CLIPPED></SURFACE></CS></M.T.G>\n");
    EXPECT_EQ(
        errors->messages(),
        (std::vector<std::string>{
            "line attributes of the POLYLINE in attribute 'L' of M.T.G not written (1 value)"}));
}

// Values where the format has room for one: value 0 is written and the rest reported.
TEST_F(WriterTest, OneValueRulesReportAndKeepTheDocumentWellFormed) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    // The raw handle is what the helpers and calls below take; `o` still owns it and has to live
    // until they are done.
    auto *ro = o.h;
    // A piece of a line with one COORD whose C1 is `c1`; an area part with one such line.
    auto piece = [](yox_object line, const char *c1) {
        // The sequence and its coordinate are attached to the line as they are made. Leaving the
        // function only gives up the local handles, and the piece stays in the tree.
        ObjectRef s(yox_addattrobj(line, "sequence", "SEGMENTS"));
        ObjectRef c(yox_addattrobj(s, "segment", "COORD"));
        yox_setattrvalue(c, "C1", c1);
    };
    auto part = [&](yox_object area, const char *c1) {
        ObjectRef s(yox_addattrobj(area, "surface", "SURFACE"));
        ObjectRef bd(yox_addattrobj(s, "boundary", "BOUNDARY"));
        ObjectRef p(yox_addattrobj(bd, "polyline", "POLYLINE"));
        piece(p, c1);
    };
    {  // two texts through the reader's operation is not reachable here: two COORDs etc.
        // Each of the four attributes gets two values that differ in C1, "1" and "2". As only "1"
        // is in the expected text, it is seen that the first value is kept and not the last. The
        // two references are equal, so for R only the number of elements counts.
        for (int i = 0; i < 2; ++i) {
            const char *c1 = i ? "2" : "1";
            ObjectRef c(yox_addattrobj(ro, "C", "COORD"));
            yox_setattrvalue(c, "C1", c1);
            ObjectRef p(yox_addattrobj(ro, "P", "POLYLINE"));
            piece(p, c1);
            ObjectRef m(yox_addattrobj(ro, "M", "MULTISURFACE"));
            part(m, c1);
            ObjectRef r(yox_addattrobj(ro, "R", "REF"));
            yox_setobjectrefoid(r, "5");
        }
        // Here the attribute has one value, but that value has two pieces and is not marked as
        // clipped. The format has no place for the second piece, so the first is written and a
        // different message is raised for it.
        ObjectRef p(yox_addattrobj(ro, "UP", "POLYLINE"));
        piece(p, "1");
        piece(p, "2");
        ObjectRef m(yox_addattrobj(ro, "US", "MULTISURFACE"));
        part(m, "1");
        part(m, "2");
    }
    std::string doc = save({{"M.T.C", {"C", "P", "M", "R", "UP", "US"}}});
    const std::string line = "<POLYLINE><COORD><C1>1</C1></COORD></POLYLINE>";
    EXPECT_EQ(objectLines(doc), "<M.T.C TID=\"x1\"><C><COORD><C1>1</C1></COORD></C><P>" + line +
                                    "</P>"
                                    "<M><SURFACE><BOUNDARY>" +
                                    line +
                                    "</BOUNDARY></SURFACE></M><R REF=\"x5\"></R>"
                                    "<UP>" +
                                    line + "</UP><US><SURFACE><BOUNDARY>" + line +
                                    "</BOUNDARY></SURFACE></US></M.T.C>\n");
    // These messages come once for each attribute met, in the order in which the model lists the
    // attributes, and name no class or attribute.
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{
                  "max one COORD value allowed", "max one POLYLINE value allowed",
                  "max one MULTISURFACE value allowed", "max one reference value allowed",
                  "unclipped polyline with multi 'sequence' elements",
                  "unclipped surface with multi 'surface' elements"}));
}

// Builders for the geometry tables below: parts of lines and areas made through the
// interface, as a caller would make them.
namespace geo {
// Returns a handle that the caller has to give back, through an ObjectRef or yox_releaseobject.
// The new value belongs to `o` in any case, so releasing the handle does not remove it.
yox_object add(yox_object o, const char *attr, const char *tag) {
    return yox_addattrobj(o, attr, tag);
}
void coord(yox_object piece, const char *c1) {
    ObjectRef c(add(piece, "segment", "COORD"));
    yox_setattrvalue(c, "C1", c1);
}
void arc(yox_object piece) {
    ObjectRef a(add(piece, "segment", "ARC"));
    // All four parts get the same value, because the tests that use this look only at where the
    // ARC stands among the segments, not at its shape.
    for (const char *part : {"C1", "C2", "A1", "A2"}) yox_setattrvalue(a, part, "1");
}
// A piece of a line; with `c1` it starts with a COORD.
yox_object piece(yox_object line, const char *c1 = nullptr) {
    yox_object s = add(line, "sequence", "SEGMENTS");
    if (c1) coord(s, c1);
    return s;
}
// A line in `attr` of o, with one piece starting with a COORD unless `empty`.
yox_object line(yox_object o, const char *attr, bool empty = false) {
    yox_object p = add(o, attr, "POLYLINE");
    // piece() returns a handle that nobody needs here, so it is released at once. The piece itself
    // stays attached to the line.
    if (!empty) yox_releaseobject(piece(p, "1"));
    return p;
}
// An area part with one boundary holding one line (none when `empty`).
yox_object boundary(yox_object part, bool empty = false) {
    // Calls line() with its default, so the boundary is complete at once. A test that wants to put
    // a special line in passes `empty` and adds it itself; otherwise the boundary would hold two.
    yox_object b = add(part, "boundary", "BOUNDARY");
    if (!empty) yox_releaseobject(line(b, "polyline"));
    return b;
}
// By default the part is complete down to its first coordinate, through boundary(), line() and
// piece(). With `empty` the chain stops at the SURFACE.
yox_object part(yox_object area, bool empty = false) {
    yox_object s = add(area, "surface", "SURFACE");
    if (!empty) yox_releaseobject(boundary(s));
    return s;
}
}  // namespace geo

// A line or area that the reader would drop as incomplete geometry is reported once per
// class and attribute, with the number of objects and the ids of the first, and left out;
// the rest of the object and the file are written and read back without a problem.
TEST_F(WriterTest, IncompleteGeometryIsReportedAndNotWritten) {
    using namespace geo;
    // One way to make geometry incomplete. `attr` is both the attribute that receives the shape
    // and the label in the report, `problem` is the text expected in its parentheses, and `build`
    // is a plain function pointer, so the lambdas below cannot capture anything.
    struct Case {
        const char *attr;
        void (*build)(yox_object o, const char *attr);
        const char *problem;
    };
    const std::vector<Case> cases = {
        {"ArcFirst",
         [](yox_object o, const char *a) {
             ObjectRef p(add(o, a, "POLYLINE"));
             ObjectRef s(piece(p));
             arc(s);
             // A later COORD does not help: what counts is the first segment, because an arc needs
             // a point to start from.
             coord(s, "2");
         },
         "a POLYLINE starting with ARC"},
        {"StructureFirst",
         [](yox_object o, const char *a) {
             ObjectRef p(add(o, a, "POLYLINE"));
             ObjectRef s(piece(p));
             yox_releaseobject(add(s, "segment", "M.Other"));
             coord(s, "2");
         },
         "a POLYLINE starting with M.Other"},
        {"NoPieces", [](yox_object o, const char *a) { ObjectRef p(line(o, a, true)); },
         "a POLYLINE without segments"},
        {"EmptyPiece",
         [](yox_object o, const char *a) {
             ObjectRef p(line(o, a, true));
             // The line has a piece, but the piece has no segments. The report is the same as for
             // a line without pieces.
             ObjectRef s(piece(p));
         },
         "a POLYLINE without segments"},
        {"ClippedSecondPieceEmpty",
         [](yox_object o, const char *a) {
             // The first piece is complete and only the second is empty. Still the whole line is
             // left out, not just the bad piece, as the expected text has no trace of the
             // attribute.
             ObjectRef p(line(o, a));
             yox_setobjectconsistency(p, 1);
             ObjectRef s(piece(p));
         },
         "a POLYLINE without segments"},
        {"NoSurface", [](yox_object o, const char *a) { ObjectRef m(add(o, a, "MULTISURFACE")); },
         "a MULTISURFACE without SURFACE"},
        {"NoBoundary",
         [](yox_object o, const char *a) {
             ObjectRef m(add(o, a, "MULTISURFACE"));
             ObjectRef s(part(m, true));
         },
         "a SURFACE without BOUNDARY"},
        {"EmptyBoundary",
         [](yox_object o, const char *a) {
             ObjectRef m(add(o, a, "MULTISURFACE"));
             // This part already has a complete boundary, and an empty one is added after it. One
             // bad boundary is enough to drop the whole area.
             ObjectRef s(part(m));
             ObjectRef b(boundary(s, true));
         },
         "a BOUNDARY without POLYLINE"},
        {"ClippedLineInBoundary",
         [](yox_object o, const char *a) {
             ObjectRef m(add(o, a, "MULTISURFACE"));
             ObjectRef s(part(m, true));
             ObjectRef b(boundary(s, true));
             // The line is complete and would be accepted but for the clipped mark set next:
             // inside a boundary a line may not be clipped.
             ObjectRef p(line(b, "polyline"));
             yox_setobjectconsistency(p, 1);
         },
         "a clipped POLYLINE in a BOUNDARY"},
        {"ArcFirstInBoundary",
         [](yox_object o, const char *a) {
             ObjectRef m(add(o, a, "MULTISURFACE"));
             ObjectRef s(part(m, true));
             ObjectRef b(boundary(s, true));
             // Made empty, since line() would otherwise put a piece starting with a COORD in front
             // and the ARC would not come first.
             ObjectRef p(line(b, "polyline", true));
             ObjectRef q(piece(p));
             arc(q);
         },
         "a POLYLINE starting with ARC"},
        {"ClippedSecondPartEmpty",
         [](yox_object o, const char *a) {
             ObjectRef m(add(o, a, "MULTISURFACE"));
             yox_setobjectconsistency(m, 1);
             // The first part is complete and the second has no boundary. As with the clipped
             // line, the value is dropped as a whole.
             yox_releaseobject(part(m));
             yox_releaseobject(part(m, true));
         },
         "a SURFACE without BOUNDARY"},
    };
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "B1");
    // "Ok" holds a complete line and is in every object next to the broken shapes. It is what must
    // be left in the output, and shows that a dropped value does not take the rest of its object
    // with it.
    std::vector<std::string> attrs = {"Ok"};
    for (const char *oid : {"1", "2"}) {  // the same shapes in two objects
        ObjectRef o(yox_newobject(b, "M.T.G", oid));
        // Both objects hold all the shapes, so each report must say "2 objects" and carry the ids
        // of the first, B1 and 1, rather than appear twice.
        for (const Case &c : cases) c.build(o, c.attr);
        ObjectRef ok(line(o, "Ok"));
    }
    for (const Case &c : cases) attrs.push_back(c.attr);
    SemanticErrors seen;
    std::string doc = save({{"M.T.G", attrs}});
    const std::string ok = "<Ok><POLYLINE><COORD><C1>1</C1></COORD></POLYLINE></Ok>";
    EXPECT_EQ(objectLines(doc),
              "<M.T.G TID=\"x1\">" + ok + "</M.T.G>\n<M.T.G TID=\"x2\">" + ok + "</M.T.G>\n");
    std::vector<std::string> expected;
    // One line for each case, in the order of `cases`. That is also the order in which the
    // attributes were put in the model's list, so the lists can be compared without sorting.
    for (const Case &c : cases)
        expected.push_back(std::string("yoxerr04.errors.SemanticError|B1|1|attribute '") + c.attr +
                           "' of M.T.G holds incomplete geometry (" + c.problem +
                           "): not written (2 objects)");
    EXPECT_EQ(seen.lines(), expected);
    errors->clear();
    FileRef back(yox_open(path.c_str(), 0, nullptr));
    EXPECT_EQ(yox_getreadresult(back), YOX_OK);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// An attribute holds structure values, then values of other kinds. Read back, every
// element after the first structure is a structure: a coordinate written as one comes back
// the same, a line, an area or a reference would not and is reported and left out; a
// coordinate that would be written first would be read as the attribute's COORD.
TEST_F(WriterTest, ValuesOfOtherKindsAmongStructuresReadBackOrAreReported) {
    // A value of another kind placed after a structure. `written` is what it adds to the output,
    // empty when it is dropped; `report` is the start of the message, and `firstTag` is the tag
    // that the value must have when the file is read again.
    struct Case {
        const char *attr;
        void (*add)(yox_object o, const char *attr);  // after a structure M.S
        const char *written;                          // what follows <M.S></M.S>
        const char *report;                           // null: none
        const char *firstTag;                         // the second value read back, null: none
    };
    const std::vector<Case> cases = {
        {"Coord",
         [](yox_object o, const char *a) {
             ObjectRef c(yox_addattrobj(o, a, "COORD"));
             yox_setattrvalue(c, "C1", "1");
             yox_setattrvalue(c, "C2", "2");
         },
         "<COORD><C1>1</C1><C2>2</C2></COORD>", nullptr, "COORD"},
        {"Line", [](yox_object o, const char *a) { ObjectRef p(geo::line(o, a)); }, "", "POLYLINE",
         nullptr},
        {"Area",
         [](yox_object o, const char *a) {
             ObjectRef m(yox_addattrobj(o, a, "MULTISURFACE"));
             ObjectRef s(geo::part(m));
         },
         "", "MULTISURFACE", nullptr},
        {"Ref",
         [](yox_object o, const char *a) {
             ObjectRef r(yox_addattrobj(o, a, "M.S"));
             // The tag M.S and the attribute V make this look like a structure, but a referenced
             // id makes it a reference, and it is reported as one.
             yox_setobjectrefoid(r, "9");
             yox_setattrvalue(r, "V", "v");
         },
         "", "reference", nullptr},
    };
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "B1");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    std::vector<std::string> attrs;
    std::string written, expected;
    std::vector<std::string> reports;
    for (const Case &c : cases) {
        // An empty structure comes first in each attribute and is written as <M.S></M.S>. It
        // decides how the reader takes everything after it.
        ObjectRef s(yox_addattrobj(o, c.attr, "M.S"));
        c.add(o, c.attr);
        attrs.push_back(c.attr);
        written += std::string("<") + c.attr + "><M.S></M.S>" + c.written + "</" + c.attr + ">";
        if (c.report)
            reports.push_back(std::string("yoxerr04.errors.SemanticError|B1|1|") + c.report +
                              " value among structure values of attribute '" + c.attr +
                              "' of M.T.C not written (1 value)");
    }
    {  // the first structure has a name XML does not allow: the COORD would be written first
        ObjectRef s(yox_addattrobj(o, "First", "a<b"));
        ObjectRef c(yox_addattrobj(o, "First", "COORD"));
        yox_setattrvalue(c, "C1", "1");
        // With the badly named structure skipped, M.S is the first that can be written, and the
        // COORD before it has to go. Otherwise the element would start with a COORD and be read as
        // a coordinate value.
        ObjectRef t(yox_addattrobj(o, "First", "M.S"));
        attrs.push_back("First");
        written += "<First><M.S></M.S></First>";
        // reported as it is met, before the reports counted over the whole file
        reports.insert(reports.begin(),
                       "yoxerr04.errors.Error|<null>|-|element name not allowed in XML, element "
                       "not written: a<b");
        reports.push_back(
            "yoxerr04.errors.SemanticError|B1|1|COORD value among structure values of attribute "
            "'First' of M.T.C not written (1 value)");
    }
    SemanticErrors seen;
    std::string doc = save({{"M.T.C", attrs}, {"M.S", {"V"}}});
    EXPECT_EQ(objectLines(doc), "<M.T.C TID=\"x1\">" + written + "</M.T.C>\n");
    EXPECT_EQ(seen.lines(), reports);
    errors->clear();
    FileRef back(yox_open(path.c_str(), 0, nullptr));
    EXPECT_EQ(yox_getreadresult(back), YOX_OK);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    // Walks to the saved object by the public calls: the first basket, then the object by its id.
    // The id is "1" again, without the "x" it has in the file.
    IterRef it(yox_iteratorbasket(back));
    BasketRef rb(yox_nextbasket(it));
    ASSERT_NE(rb.h, nullptr);
    ObjectRef ro(yox_getobject(rb, "1"));
    ASSERT_NE(ro.h, nullptr);
    for (const Case &c : cases) {
        // Two values where the second was written, one where it was reported and left out. A count
        // of 1 also shows that the structure in front was not harmed.
        EXPECT_EQ(yox_getattrvaluecount(ro, c.attr), c.firstTag ? 2 : 1) << c.attr;
        if (!c.firstTag) continue;
        // Index 1 is the value after the structure. Its tag and its C2 are checked, so the
        // coordinate must return with its content and not only as an element of the right name.
        ObjectRef v(yox_getattrobj(ro, c.attr, 1));
        EXPECT_EQ(str(yox_getobjecttag(v)), c.firstTag) << c.attr;
        EXPECT_EQ(str(yox_getattrvalue(v, "C2")), "2") << c.attr;
    }
}

// A structure value has no TID in the format: one the caller gave (or the reader kept) is
// reported once per class and attribute with the number of values, the value written.
TEST_F(WriterTest, TidOfAStructureValueIsReported) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "B1");
    for (const char *oid : {"1", "2"}) {
        ObjectRef o(yox_newobject(b, "M.T.C", oid));
        // The cast gives the list one element type, as a bare nullptr would keep the compiler from
        // deducing it. Two of the three values have a TID, and with two objects that makes the 4
        // values of the expected report.
        for (const char *tid : {"s1", static_cast<const char *>(nullptr), "s2"}) {
            ObjectRef s(yox_addattrobj(o, "List", "M.S"));
            if (tid) yox_setobjectoid(s, tid);
            yox_setattrvalue(s, "V", "v");
        }
        ObjectRef r(yox_addattrobj(o, "Link", "M.T.Assoc"));
        yox_setobjectrefoid(r, "7");
        // A link can have both a referenced id and an id of its own. The first is written as REF,
        // the second has no place and is counted: one in each object, 2 in all.
        yox_setobjectoid(r, "a1");
        yox_setattrvalue(r, "Since", "2001");
    }
    SemanticErrors seen;
    std::string doc = save({{"M.T.C", {"List", "Link"}}, {"M.S", {"V"}}, {"M.T.Assoc", {"Since"}}});
    // Starts with the ">" that closes the start tag, so the same text can follow either TID and
    // serve for both objects.
    const std::string object =
        "><List><M.S><V>v</V></M.S><M.S><V>v</V></M.S><M.S><V>v</V></M.S></List>"
        "<Link REF=\"x7\"><M.T.Assoc><Since>2001</Since></M.T.Assoc></Link></M.T.C>\n";
    EXPECT_EQ(objectLines(doc), "<M.T.C TID=\"x1\"" + object + "<M.T.C TID=\"x2\"" + object);
    const std::string sem = "yoxerr04.errors.SemanticError|B1|1|";
    EXPECT_EQ(
        seen.lines(),
        (std::vector<std::string>{
            sem + "TID of structure value M.S in attribute 'List' of M.T.C not written (4 values)",
            sem + "TID of structure value M.T.Assoc in attribute 'Link' of M.T.C not written (2 "
                  "values)"}));
}

// The same characters are treated differently by place. In an attribute value XML turns raw tabs
// and line ends into spaces, so all three are written as references; in element text only the
// carriage return needs this, since a parser would turn it into a line feed.
TEST_F(WriterTest, TextThatXmlWouldChangeIsEscaped) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "a\tb\nc\rd\"e"));
    yox_setattrvalue(o, "T", "x]]>y > ]> a\rb\tc\nd & <");
    // The literal is cut into pieces because "b" and "c" are hexadecimal digits: written in one
    // piece, they would be taken as part of the escape before them.
    yox_setattrvalue(o, "Ctl",
                     "a\x01"
                     "b\xEF\xBF\xBE"
                     "c");
    yox_setheadsender(file, "s\tt\nu\rv");
    std::string doc = save({{"M.T.C", {"T", "Ctl"}}});
    EXPECT_NE(doc.find("SENDER=\"s&#9;t&#10;u&#13;v\""), std::string::npos) << doc;
    // Searched in the whole document and not through objectLines, because the raw line feed in T
    // would end the object's line too early.
    EXPECT_NE(
        doc.find("      <M.T.C TID=\"xa&#9;b&#10;c&#13;d&quot;e\"><T>x]]&gt;y > ]> a&#13;b\tc\n"
                 "d &amp; &lt;</T><Ctl>abc</Ctl></M.T.C>\n"),
        std::string::npos)
        << doc;
    // Ctl loses two characters, the control character and U+FFFE, and there is a single message:
    // it is raised once for a value, not once for each character.
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"character not allowed in XML left out of a value"});
}

// Texts that need no escaping are copied whole, eight bytes looked at a time, and a
// coordinate's in one piece: a character to escape or leave out anywhere in a text, also
// in the last bytes that a word reaches only by overlapping, takes the escaping path.
TEST_F(WriterTest, TextsAreEscapedWhereverTheSpecialCharacterSits) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    // `stored` is the text as set, `written` the element text expected for it, and `leftOut` tells
    // that a character is dropped and so a message is due.
    struct Case {
        const char *stored, *written;
        bool leftOut;
    };
    // The lengths are chosen around the eight-byte word. In "123456789&" the "&" is at index 9 of
    // 10 bytes, so the first word covers 0 to 7 and only the last one, starting at 10 - 8 = 2,
    // reaches it. Others put the character on index 7 or 8, or let a sequence run across the edge.
    const std::vector<Case> cases = {
        {"2649813.590", "2649813.590", false},
        {"12345678901234567", "12345678901234567", false},
        {"123456789&", "123456789&amp;", false},  // in the overlapping last word
        {"12345678<", "12345678&lt;", false},
        {"1234567]]>", "1234567]]&gt;", false},
        {"1234567>", "1234567>", false},
        {"1234567\t89", "1234567\t89", false},
        {"1234567\r", "1234567&#13;", false},
        {"1234567\x01", "1234567", true},
        {"12345678\xEF\xBF\xBE", "12345678", true},  // U+FFFE
        {"Zürich 12345", "Zürich 12345", false},
        {"\"quoted\"", "\"quoted\"", false},
        {"Löwen&Zürich", "Löwen&amp;Zürich", false},  // beyond ASCII, then a character to escape
        {"1234567ü<x", "1234567ü&lt;x", false},       // a character across two words
        {"ÄÖÜäöü\xEF\xBF\xBF.", "ÄÖÜäöü.", true},     // U+FFFF among umlauts
        {"\xF0\x9F\x8F\x94 Matterhorn 4478 m\r", "\xF0\x9F\x8F\x94 Matterhorn 4478 m&#13;", false},
        {"Grundstück Löwenstrasse 125, Zürich", "Grundstück Löwenstrasse 125, Zürich", false},
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        names.push_back("a" + std::to_string(i));
        yox_setattrvalue(o, names.back().c_str(), cases[i].stored);
        // Each text is stored three times: as a plain attribute, as C1 of a COORD and as A2 of an
        // ARC. All three have to give the same escaped text.
        ObjectRef p(yox_addattrobj(o, ("p" + std::to_string(i)).c_str(), "POLYLINE"));
        ObjectRef q(yox_addattrobj(p, "sequence", "SEGMENTS"));
        ObjectRef c(yox_addattrobj(q, "segment", "COORD"));
        yox_setattrvalue(c, "C1", cases[i].stored);
        yox_setattrvalue(c, "C2", "1.5");
        ObjectRef a(yox_addattrobj(q, "segment", "ARC"));
        for (const char *part : {"C1", "C2", "A1", "A2"}) yox_setattrvalue(a, part, "7");
        // Overwrites the "7" the loop has just given A2, so the text under test is in the last
        // part of the arc.
        yox_setattrvalue(a, "A2", cases[i].stored);
    }
    std::vector<std::string> order = names;
    // All plain attributes are listed first and then all lines, which is why the expected text is
    // also built in two loops.
    for (std::size_t i = 0; i < cases.size(); ++i) order.push_back("p" + std::to_string(i));
    std::string doc = save({{"M.T.C", order}});
    std::string expected = "<M.T.C TID=\"x1\">";
    std::size_t leftOut = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        expected += "<" + names[i] + ">" + cases[i].written + "</" + names[i] + ">";
        // Three places, so three messages for each text that loses a character. Three of the cases
        // do, which makes 9 messages.
        leftOut += cases[i].leftOut ? 3 : 0;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string p = "p" + std::to_string(i);
        expected += "<" + p + "><POLYLINE><COORD><C1>" + cases[i].written +
                    "</C1><C2>1.5</C2></COORD>" + "<ARC><C1>7</C1><C2>7</C2><A1>7</A1><A2>" +
                    cases[i].written + "</A2></ARC></POLYLINE></" + p + ">";
    }
    EXPECT_EQ(objectLines(doc), expected + "</M.T.C>\n");
    EXPECT_EQ(errors->messages(), std::vector<std::string>(
                                      leftOut, "character not allowed in XML left out of a value"));
}

// The usual coordinate (two numbers of 8 to 16 bytes) has a path of its own: any byte
// anywhere in either number is written as the general escaping writes it.
TEST_F(WriterTest, EveryAsciiByteInAnyPlaceOfACoordinateIsWrittenAsAnyText) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    ObjectRef line(yox_addattrobj(o, "Line", "POLYLINE"));
    ObjectRef seq(yox_addattrobj(line, "sequence", "SEGMENTS"));
    // What the escaping makes of one byte of element text (nullptr: left out).
    auto escapedByte = [](char c) -> std::string {
        switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '\r': return "&#13;";
        case '\t':
        case '\n': return std::string(1, c);
        default: return static_cast<unsigned char>(c) < 0x20 ? "" : std::string(1, c);
        }
    };
    std::string expected = "<M.T.C TID=\"x1\"><Line><POLYLINE>";
    std::size_t leftOut = 0;
    const std::string shortNumber = "2649813.590", longNumber = "-1234567.8901234";  // 11, 16
    for (const std::string &number : {shortNumber, longNumber}) {
        // The places are the edges of the eight-byte halves: the first byte, the last of the first
        // eight, the first after them, and the last of the number, which is index 10 for the short
        // one and 15 for the long one.
        for (std::size_t at : {std::size_t(0), std::size_t(7), std::size_t(8), number.size() - 1}) {
            // Starts at 1, since a zero byte would end the C string that is passed in.
            for (int c = 1; c < 0x80; ++c) {
                std::string text = number, written = number;
                text[at] = static_cast<char>(c);
                // Replaces one character by a text that may be longer or empty: "&" grows to five
                // characters, a control character disappears. `text` keeps its length in any case.
                written.replace(at, 1, escapedByte(static_cast<char>(c)));
                // Of the 31 codes from 1 to 31, tab, line feed and carriage return are kept, so 28
                // are left out at each place. With two numbers and four places that makes 2 * 4 *
                // 28 = 224 messages.
                if (static_cast<unsigned char>(c) < 0x20 && escapedByte(char(c)).empty()) ++leftOut;
                // Odd codes go into C1 and even ones into C2, while the other part keeps the plain
                // number. Both parts are covered without doubling the points.
                const bool second = c % 2 == 0;  // the byte in C1 or in C2
                ObjectRef pt(yox_addattrobj(seq, "segment", "COORD"));
                yox_setattrvalue(pt, "C1", second ? number.c_str() : text.c_str());
                yox_setattrvalue(pt, "C2", second ? text.c_str() : number.c_str());
                expected += "<COORD><C1>" + (second ? number : written) + "</C1><C2>" +
                            (second ? written : number) + "</C2></COORD>";
            }
        }
    }
    // The object itself, line feeds in values and all.
    const std::string doc = save({{"M.T.C", {"Line"}}});
    // Cuts from the object's start tag to its end tag instead of using objectLines, because some
    // of the points have raw line feeds in them.
    const std::size_t from = doc.find("<M.T.C "), to = doc.find("</M.T.C>");
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(doc.substr(from, to - from), expected + "</POLYLINE></Line>");
    EXPECT_EQ(errors->messages(), std::vector<std::string>(
                                      leftOut, "character not allowed in XML left out of a value"));
}

// Coordinates of every shape the path for two numbers does not take are written as before:
// numbers shorter or longer than it takes, a missing or extra part, more values than one.
TEST_F(WriterTest, CoordinatesOfOtherShapesAreWrittenInFull) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    ObjectRef line(yox_addattrobj(o, "Line", "POLYLINE"));
    ObjectRef seq(yox_addattrobj(line, "sequence", "SEGMENTS"));
    struct Case {
        std::vector<std::pair<const char *, const char *>> parts;  // in the order they are set
        const char *written;
    };
    // The first two cases lie just outside the limits of 8 and 16 bytes, with 7 and 17. The others
    // vary which parts are set and in what order: C1 always comes first and is written even when
    // it is missing, and C3 is dropped without C2.
    const std::vector<Case> cases = {
        {{{"C1", "1234567"}, {"C2", "12345678"}}, "<C1>1234567</C1><C2>12345678</C2>"},
        {{{"C1", "12345678"}, {"C2", "12345678901234567"}},
         "<C1>12345678</C1><C2>12345678901234567</C2>"},
        {{{"C2", "22222222.2"}, {"C1", "11111111.1"}}, "<C1>11111111.1</C1><C2>22222222.2</C2>"},
        {{{"C1", "11111111.1"}}, "<C1>11111111.1</C1>"},
        {{{"C2", "22222222.2"}}, "<C1></C1><C2>22222222.2</C2>"},
        {{{"C3", "33333333.3"}, {"C1", "11111111.1"}}, "<C1>11111111.1</C1>"},
        {{{"C1", "11111111.1"}, {"C2", "22222222.2"}, {"C3", "33333333.3"}},
         "<C1>11111111.1</C1><C2>22222222.2</C2><C3>33333333.3</C3>"},
        {{{"C1", "1e+07 12.5"}, {"C2", "2,649,813.5"}}, "<C1>1e+07 12.5</C1><C2>2,649,813.5</C2>"},
        {{{"C1", "Zürich 1234"}, {"C2", "12345678"}}, "<C1>Zürich 1234</C1><C2>12345678</C2>"},
    };
    std::string expected = "<M.T.C TID=\"x1\"><Line><POLYLINE>";
    for (const Case &c : cases) {
        ObjectRef pt(yox_addattrobj(seq, "segment", "COORD"));
        for (const auto &part : c.parts) yox_setattrvalue(pt, part.first, part.second);
        expected += std::string("<COORD>") + c.written + "</COORD>";
    }
    {  // a second value of C2: only the first is written
        ObjectRef pt(yox_addattrobj(seq, "segment", "COORD"));
        yox_setattrvalue(pt, "C1", "11111111.1");
        ObjectRef extra(yox_addattrobj(pt, "C2", "M.S"));
        expected += "<COORD><C1>11111111.1</C1><C2></C2></COORD>";
    }
    EXPECT_EQ(objectLines(save({{"M.T.C", {"Line"}}})), expected + "</POLYLINE></Line></M.T.C>\n");
}

// The attributes are found in one pass over the object's table, which is ordered by tag id,
// against the class's list: whatever the order of the ids, of the list and of the setting,
// the list's order is written and every unlisted attribute with values is reported, also
// for classes with more attributes than a small table holds.
TEST_F(WriterTest, ModelOrderHoldsWhateverOrderTheTagIdsAndTheSettingHave) {
    // Three sizes, from a class with few attributes to one with 40. Each round has its own file,
    // class and attribute names, all with the count in them, so that names from one round are not
    // met again in the next.
    for (std::size_t count : {std::size_t(3), std::size_t(9), std::size_t(40)}) {
        SCOPED_TRACE(count);
        errors->clear();
        const std::string target = dir + "/wide" + std::to_string(count) + ".xtf";
        FileRef f(newFile(target));
        BasketRef b(yox_newbasket(f));
        yox_setbaskettag(b, "M.T");
        const std::string cls = "M.T.W" + std::to_string(count);
        // Names made (their tag ids given) in one order, listed in another, set in a third;
        // unlisted ones among them.
        std::vector<std::string> names, listed;
        for (std::size_t i = 0; i < count; ++i) {
            // Multiplying by 7 visits each number once in a mixed order, since 7 shares no factor
            // with 3, 9 or 40. For 9 the order is 0, 7, 5, 3, 1, 8, 6, 4, 2. A further size must
            // not be a multiple of 7, or names would repeat.
            names.push_back("w" + std::to_string(count) + "_" + std::to_string((i * 7) % count));
            if (i % 3 == 1) names.push_back("u" + std::to_string(count) + "_" + std::to_string(i));
        }
        {
            // Sets every name once, in the order of `names`, before anything else uses them, which
            // fixes the order of the tag ids. This object is written too and is cut off before the
            // comparison.
            ObjectRef first(yox_newobject(b, cls.c_str(), "0"));
            for (const std::string &n : names) yox_setattrvalue(first, n.c_str(), "id");
        }
        for (std::size_t i = 0; i < count; ++i)
            listed.push_back("w" + std::to_string(count) + "_" + std::to_string(count - 1 - i));
        ObjectRef o(yox_newobject(b, cls.c_str(), "1"));
        std::vector<std::string> set = names;
        std::reverse(set.begin(), set.end());
        // Reversing and then swapping the halves gives a setting order that differs from both the
        // order of the ids and the falling order of the model's list.
        std::rotate(set.begin(), set.begin() + static_cast<long>(set.size() / 2), set.end());
        for (const std::string &n : set)
            if (n[0] == 'u' || (n.back() - '0') % 2 == 0) yox_setattrvalue(o, n.c_str(), n.c_str());
        std::string expected = "<" + cls + " TID=\"x1\">";
        for (const std::string &n : listed)
            if ((n.back() - '0') % 2 == 0) expected += "<" + n + ">" + n + "</" + n + ">";
        expected += "</" + cls + ">\n";
        BasketRef model(buildModel({{cls, listed}}));
        yox_setmodel(f, model);
        ASSERT_EQ(yox_save(f), 0);
        const std::string lines = objectLines(readFile(target));
        // Drops the first line, which belongs to object "0", and compares only the object whose
        // attributes were set in the mixed order.
        EXPECT_EQ(lines.substr(lines.find('\n') + 1), expected);
        std::vector<std::string> reports = errors->messages(), wanted;
        for (const std::string &n : names)
            if (n[0] == 'u')
                wanted.push_back("attribute '" + n + "' of " + cls +
                                 " is not in the model: not written (2 objects)");
        // Sorted on both sides, so the test fixes which reports appear and how often but not their
        // order. Each unlisted name is in both objects, hence "2 objects".
        std::sort(reports.begin(), reports.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(reports, wanted);
    }
}

// Changes through the interface between two saves are written by the second: attributes
// added, removed and emptied, a coordinate that stops being a number, a class the model
// does not list.
TEST_F(WriterTest, ChangesBetweenTwoSavesAreWrittenByTheSecond) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    yox_setattrvalue(o, "Name", "a");
    yox_setattrvalue(o, "Kind", "k");
    // Pos has no value yet, so asking for value 0 creates it. The handle is kept, because the test
    // changes the same coordinate again after the first save.
    ObjectRef pos(yox_changeattrobj(o, "Pos", 0, "COORD"));
    yox_setattrvalue(pos, "C1", "2649813.590");
    yox_setattrvalue(pos, "C2", "1158894.964");
    const std::vector<std::pair<std::string, std::vector<std::string>>> model = {
        {"M.T.C", {"Pos", "Name", "Kind", "Later"}}};
    EXPECT_EQ(objectLines(save(model)),
              "<M.T.C TID=\"x1\"><Pos><COORD><C1>2649813.590</C1><C2>1158894.964</C2></COORD>"
              "</Pos><Name>a</Name><Kind>k</Kind></M.T.C>\n");
    // A null value empties the attribute: Name is missing from the second document.
    yox_setattrvalue(o, "Name", nullptr);
    yox_setattrvalue(o, "Later", "l");
    yox_setattrvalue(o, "Unlisted", "u");
    // The text now has a "<" in it, so the second save must escape it and may not reuse anything
    // worked out for the number it replaced.
    yox_setattrvalue(pos, "C2", "1158894<964");
    // With the new tag the object's class is no longer in the model. It is then written in its own
    // order, Kind before Pos, and "Unlisted" is written as well instead of being reported, which
    // leaves only the message about the class.
    yox_setobjecttag(o, "M.T.Other");
    // A new object of the listed class beside the renamed one: the model must still apply to it.
    ObjectRef again(yox_newobject(b, "M.T.C", "2"));
    yox_setattrvalue(again, "Kind", "k2");
    errors->clear();
    EXPECT_EQ(yox_save(file), 0);
    EXPECT_EQ(objectLines(readFile(path)),
              "<M.T.Other TID=\"x1\"><Kind>k</Kind><Pos><COORD><C1>2649813.590</C1>"
              "<C2>1158894&lt;964</C2></COORD></Pos><Later>l</Later><Unlisted>u</Unlisted>"
              "</M.T.Other>\n"
              "<M.T.C TID=\"x2\"><Kind>k2</Kind></M.T.C>\n");
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"class 'M.T.Other' is not in the model: written in its own "
                                       "attribute order (1 object)"});
}

// Leaving out a character that XML cannot carry must not join "]]" and ">" unescaped.
TEST_F(WriterTest, CharacterLeftOutBetweenBracketsAndGreaterThanStillEscapes) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    // The decision about ">" has to rest on what has been written, not on what was stored.
    // "]]\x01>" leaves "]]>" and must be escaped, while "]\x01>" leaves a single bracket and "]]
    // \x01>" has a space in between, so those two keep the plain ">".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"]]\x01>", "]]&gt;"},
        {"]\x02]>", "]]&gt;"},
        {"]\x02]\x03\x04>x]]>", "]]&gt;x]]&gt;"},
        {"]]\xEF\xBF\xBF>", "]]&gt;"},
        {"\x01]]>", "]]&gt;"},
        {"]\x01>", "]>"},
        {"]] \x01>", "]] >"},
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        names.push_back("a" + std::to_string(i));
        yox_setattrvalue(o, names.back().c_str(), cases[i].first.c_str());
    }
    // The header comment is element text too and has to follow the same rule.
    yox_setheadcomment(file, "]]\x01>");
    std::string doc = save({{"M.T.C", names}});
    std::string expected = "<M.T.C TID=\"x1\">";
    for (std::size_t i = 0; i < cases.size(); ++i)
        expected += "<" + names[i] + ">" + cases[i].second + "</" + names[i] + ">";
    EXPECT_EQ(objectLines(doc), expected + "</M.T.C>\n");
    EXPECT_NE(doc.find("<COMMENT>]]&gt;</COMMENT>"), std::string::npos) << doc;
    // And it reads back.
    FileRef back(yox_open(path.c_str(), 0, nullptr));
    ASSERT_NE(back.h, nullptr);
    EXPECT_EQ(str(yox_getheadcomment(back)), "]]>");
    // The list holds what both the save and the reading reported. Only the message about left-out
    // characters may be in it, so the reader must have had nothing to object to.
    for (const auto &m : errors->messages())
        EXPECT_EQ(m, "character not allowed in XML left out of a value");
}

// Names with a colon would come out with an unbound prefix: reported and not written,
// wherever they stand (basket, object, attribute, structure, link payload).
TEST_F(WriterTest, NamesWithAColonAreReportedAndSkipped) {
    BasketRef bad(yox_newbasket(file));
    yox_setbaskettag(bad, "M:T");
    // The object itself has a valid name. It vanishes with its basket, without a message of its
    // own.
    yox_releaseobject(yox_newobject(bad, "M.T.C", "in-bad-basket"));
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef skipped(yox_newobject(b, "x:C", "1"));
    ObjectRef o(yox_newobject(b, "M.T.C", "2"));
    // "a:b" is in the model's list, so what keeps it out is the name alone. In the same way no
    // extra report is expected that the classes p:S and p:Assoc are not in the model.
    yox_setattrvalue(o, "a:b", "v");
    yox_setattrvalue(o, "Name", "n");
    {
        ObjectRef s(yox_addattrobj(o, "S", "p:S"));
        yox_setattrvalue(s, "V", "v");
        ObjectRef r(yox_addattrobj(o, "R", "p:Assoc"));
        // The link itself can still be written: R keeps its REF and loses only the payload, whose
        // element would have had the bad name.
        yox_setobjectrefoid(r, "5");
        yox_setattrvalue(r, "Since", "2001");
    }
    std::string doc = save({{"M.T.C", {"a:b", "Name", "S", "R"}}});
    EXPECT_EQ(objectLines(doc),
              "<M.T.C TID=\"x2\"><Name>n</Name><S></S><R REF=\"x5\"></R></M.T.C>\n");
    EXPECT_EQ(doc.find("in-bad-basket"), std::string::npos);
    const std::string msg = "element name not allowed in XML, element not written: ";
    // Here each name gives its own message as it is met, in document order, without ids and
    // without a count.
    EXPECT_EQ(errors->messages(), (std::vector<std::string>{msg + "M:T", msg + "x:C", msg + "a:b",
                                                            msg + "p:S", msg + "p:Assoc"}));
    errors->clear();
    FileRef back(yox_open(path.c_str(), 0, nullptr));
    ASSERT_NE(back.h, nullptr);
    EXPECT_TRUE(errors->messages().empty()) << errors->messages()[0];
    IterRef it(yox_iteratorbasket(back));
    // The first basket read is M.T, as the one with the bad name never reached the file.
    BasketRef rb(yox_nextbasket(it));
    ASSERT_NE(rb.h, nullptr);
    IterRef io(yox_iteratorobject(rb));
    ObjectRef ro(yox_nextobject(io));
    ASSERT_NE(ro.h, nullptr);
    EXPECT_EQ(str(yox_getattrvalue(ro, "Name")), "n");
}

// Trees the writer fuzzer found or that stand for what it checks: each is saved, read back
// without any error and compared value by value.
TEST_F(WriterTest, FuzzFindingsReadBackAsWritten) {
    // `expected` is the value after reading back, and null stands for a case that must not return:
    // the attribute alone if its name is bad, the whole object if the class name is.
    struct Case {
        const char *cls, *attr, *value, *expected;
    };
    // The "&lt;" in the second value is plain text and must return as such, so its "&" has to be
    // escaped. The line ends in x-y.z come back unchanged only because the carriage returns are
    // written as references. In case "c" the byte C3 has no valid byte after it and becomes the
    // two bytes C3 83.
    const std::vector<Case> cases = {
        {"M.T.C", "a", "]]\x01>", "]]>"},  // a control character between "]]" and ">"
        {"M.T.C", "b", "]\x1f]\xEF\xBF\xBE>&lt;", "]]>&lt;"},
        {"M.T.C", "xmlns:p", "x", nullptr},  // a prefix that no namespace binds
        {"M.T.C", "x-y.z", "\t\r\n \r\n", "\t\r\n \r\n"},
        {"M.T.\xC3\x9C", "\xC3\xA4_1", "\xF0\x9F\x8F\x94<![CDATA[", "\xF0\x9F\x8F\x94<![CDATA["},
        {"M.T.C", "c", "\xC3]]>", "\xC3\x83]]>"},  // not UTF-8: taken as Latin-1
        {"xmlns:p", "a", "lost", nullptr},
    };
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    std::vector<std::pair<std::string, std::vector<std::string>>> model;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The object id is the index of the case, which is how the check after reading finds the
        // object that belongs to it.
        ObjectRef o(yox_newobject(b, cases[i].cls, std::to_string(i).c_str()));
        yox_setattrvalue(o, cases[i].attr, cases[i].value);
        // M.T.C gets a separate entry for each case, with one attribute in each. All its values
        // are expected back, so the entries for one class have to count together.
        model.push_back({cases[i].cls, {cases[i].attr}});
    }
    save(model);
    // Some cases are meant to raise reports while saving. They are dropped here, so that what is
    // checked below comes from the reading alone.
    errors->clear();
    FileRef back(yox_open(path.c_str(), 0, nullptr));
    ASSERT_NE(back.h, nullptr);
    EXPECT_EQ(yox_getreadresult(back), YOX_OK);
    EXPECT_TRUE(errors->messages().empty()) << errors->messages()[0];
    IterRef it(yox_iteratorbasket(back));
    BasketRef rb(yox_nextbasket(it));
    ASSERT_NE(rb.h, nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ObjectRef o(yox_getobject(rb, std::to_string(i).c_str()));
        if (!cases[i].expected && std::string(cases[i].cls) == "xmlns:p") {
            EXPECT_EQ(o.h, nullptr) << i;
            continue;
        }
        ASSERT_NE(o.h, nullptr) << i;
        // The object is there but has no attributes, so the bad name cost only the attribute.
        if (!cases[i].expected) EXPECT_EQ(yox_getattrcount(o), 0) << i;
        else EXPECT_EQ(str(yox_getattrvalue(o, cases[i].attr)), cases[i].expected) << i;
    }
}

// Covers each level where a name can be missing or invalid. What has no usable name is skipped
// with everything in it, while the elements around it are written: S stays as an empty element.
TEST_F(WriterTest, UnnamedBasketsObjectsAndBadNamesAreReportedAndSkipped) {
    BasketRef unnamed(yox_newbasket(file));  // no tag
    yox_releaseobject(yox_newobject(unnamed, "M.T.C", "in-unnamed"));
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef bad(yox_newobject(b, "not a name", "1"));
    ObjectRef o(yox_newobject(b, "M.T.C", "2"));
    yox_setattrvalue(o, "bad<attr", "v");
    ObjectRef s(yox_addattrobj(o, "S", "M.S"));
    // Renames the structure after it was attached. A name may not start with a digit, and the
    // writer must check the tag as it is at the time of the save.
    yox_setobjecttag(s, "1nvalid");
    std::string doc = save({{"M.T.C", {"bad<attr", "S"}}, {"M.S", {}}});
    EXPECT_EQ(objectLines(doc), "<M.T.C TID=\"x2\"><S></S></M.T.C>\n");
    EXPECT_EQ(doc.find("in-unnamed"), std::string::npos);
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{
                  "basket without tag not written",
                  "element name not allowed in XML, element not written: not a name",
                  "element name not allowed in XML, element not written: bad<attr",
                  "element name not allowed in XML, element not written: 1nvalid"}));
}

TEST_F(WriterTest, FailedSaveIntoAMissingDirectoryReportsAndReturnsAnError) {
    // The handle can be made although the directory does not exist; the failure shows only on
    // saving. The test makes this handle itself and so closes it at the end, as TearDown knows
    // only `file`.
    yox_file f = newFile(dir + "/missing/out.xtf");
    BasketRef m(buildModel({}));
    yox_setmodel(f, m);
    EXPECT_EQ(yox_save(f), YOX_ERR_WRITE);
    // An ASSERT, because the next line reads the first message and must not run on an empty list.
    ASSERT_EQ(errors->messages().size(), 1u);
    EXPECT_NE(errors->messages()[0].find(dir + "/missing/out.xtf"), std::string::npos);
    yox_close(f);
}

TEST_F(WriterTest, SaveThatFailsHalfWayLeavesTheOldFileAndNoTemporaryFile) {
    writeFile(path, "old content");
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    // The Name texts alone are 20000 * 26 = 520000 bytes, far more than the limit of 64 * 1024 =
    // 65536, so the save is well under way when it fails.
    for (int i = 0; i < 20000; ++i) {
        ObjectRef o(yox_newobject(b, "M.T.C", std::to_string(i).c_str()));
        yox_setattrvalue(o, "Name", "some text to fill the file");
    }
    BasketRef m(buildModel({{"M.T.C", {"Name"}}}));
    yox_setmodel(file, m);
    int rc = saveWithFileSizeLimit(file, 64 * 1024);
    EXPECT_EQ(rc, YOX_ERR_WRITE);
    EXPECT_EQ(readFile(path), "old content");
    // Exactly one name in the directory: the old file, and nothing left over from the attempt.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.xtf"});
    ASSERT_EQ(errors->messages().size(), 1u);
    // rfind with position 0 tests whether the message starts with this text. What follows is not
    // compared.
    EXPECT_EQ(errors->messages()[0].rfind("cannot write file '" + path + "'", 0), 0u);
}

TEST_F(WriterTest, SaveIntoAReadOnlyDirectoryFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into read-only directories";
    writeFile(path, "old content");
    ::chmod(dir.c_str(), 0555);
    BasketRef m(buildModel({}));
    yox_setmodel(file, m);
    // The old file is there and its own permissions were not changed; the directory alone is
    // read-only, and that is enough to make the save fail. Write permission is given back right
    // after, so that the directory can be cleaned up whatever the checks find.
    EXPECT_EQ(yox_save(file), YOX_ERR_WRITE);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(readFile(path), "old content");
}

TEST_F(WriterTest, SaveKeepsThePermissionBitsAndLinksOfTheOldFile) {
    writeFile(path, "old");
    ::chmod(path.c_str(), 0640);
    std::string link = dir + "/link.xtf";
    // The target is relative and is looked up from the directory of the link, so it means the
    // fixture's out.xtf. The save goes through a second handle opened on the link's path.
    ASSERT_EQ(::symlink("out.xtf", link.c_str()), 0);
    yox_file viaLink = newFile(link);
    BasketRef m(buildModel({}));
    yox_setmodel(viaLink, m);
    EXPECT_EQ(yox_save(viaLink), 0);
    yox_close(viaLink);
    struct stat st;
    // lstat looks at the link itself, and the stat further down at the file it leads to. Both are
    // needed: replacing the link by a regular file would leave good content under the link's name
    // and the old content in out.xtf.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. The mode 0640 was set before the
    // save, so the new content must have taken it over from the old file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(path).rfind("<?xml", 0), 0u);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.xtf", "out.xtf"}));
}

}  // namespace
