// XTF 2.3 beside XTF 2.2: the version decision, identifiers as written, the header's
// model list, the 2.3 output rules, the interface of the header and of baskets, yox_saveas
// and a writer with a file's header.
#include "roundtrip_support.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

// The input documents are built with these two strings and the output is searched for them, so
// they must match the library's namespaces byte for byte. FORMED_OBJECT further down spells the
// 2.3 namespace out again inside its literal and has to change along with NS23.
const char *const NS22 = "http://www.interlis.ch/INTERLIS2.2";
const char *const NS23 = "http://www.interlis.ch/INTERLIS2.3";

// Both `header` and `data` are pasted in as they are, without escaping. A caller therefore passes
// finished XML: the whole HEADERSECTION element, not just its attributes, and the basket elements
// that go inside DATASECTION.
std::string document(const std::string &ns, const std::string &header, const std::string &data) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TRANSFER xmlns=\"" + ns + "\">" + header +
           "<DATASECTION>" + data + "</DATASECTION></TRANSFER>\n";
}

// The text between the start of `s` and the end of its first line that holds `what`.
bool hasLine(const std::string &s, const std::string &what) {
    // A plain substring search over all of `s`. `what` may be part of a line or run across
    // several, and the header tests below use that to compare whole indented blocks in one call,
    // line breaks included.
    return s.find(what) != std::string::npos;
}

// The common ground of the tests below: one temporary directory per test, input opened from text,
// and output read back as text. The handles that `open` returns are owned here, so a test neither
// closes them nor wraps them in a FileRef of its own.
class V23Test : public LibraryTest {
protected:
    // The base class goes first; `dir` has to be set before `open` or `saved` is called, because
    // both build their paths from it.
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir("v23");
    }
    // Writes `doc` and opens it; the file is closed at the end of the test.
    yox_file open(const std::string &doc, const std::string &name = "in.xtf") {
        // `name` decides which file is written, so a test that opens a second document passes a
        // different name; otherwise it would overwrite the file the first handle was opened from.
        // The default name in.xtf is also relied on by the stream test, which reads that path
        // again.
        const std::string path = dir + "/" + name;
        writeFile(path, doc);
        opened.emplace_back(new FileRef(yox_open(path.c_str(), 0, nullptr)));
        // The raw handle stays valid while `opened` grows, because the vector moves the
        // unique_ptrs and not the FileRefs they point to.
        return opened.back()->h;
    }
    // Saves `f` with a model of the order it shows to `name` and gives the bytes.
    std::string saved(yox_file f, const std::string &name) {
        // A file without a model cannot be saved (YOX_ERR_NOMODEL, see the yox_saveas test). So a
        // model is made from the file's own content and set before each save, which also replaces
        // a model the test has set itself. Tests that need a particular model call yox_saveas
        // directly.
        BasketRef model(buildModel(observedOrder(f)));
        yox_setmodel(f, model);
        const std::string path = dir + "/" + name;
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that gives back a string.
        EXPECT_EQ(yox_saveas(f, path.c_str()), YOX_OK);
        return readFile(path);
    }
    void TearDown() override {
        // The files are closed before the base class tears down, so none of these handles is still
        // open when that code runs.
        opened.clear();
        LibraryTest::TearDown();
    }
    std::string dir;
    std::vector<std::unique_ptr<FileRef>> opened;
};

// ---- the version decision --------------------------------------------------------------

struct VersionCase {
    // Used as the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char *name;
    const char *ns;
    const char *header;  // the HEADERSECTION's XML attributes
    // The exact messages of opening the file, in order; an empty list means that reading reports
    // nothing.
    std::vector<std::string> messages;
    // Null when the header has no VERSION attribute. This is the value as read, which can differ
    // from `writtenVersion`.
    const char *version;  // yox_getheadversion
    const char *writtenNs;
    const char *writtenVersion;
    // "7" where the 2.2 rules take the leading x away, "x7" where the 2.3 rules keep identifiers
    // as they stand.
    const char *tid;  // the object's identifier as read from TID="x7"
};

class VersionDecision : public V23Test, public ::testing::WithParamInterface<VersionCase> {};

// Each row is read, checked and saved again. The namespace alone picks the format: with NS22 and
// VERSION="2.3" the file gives head version "2.3" but head format "2.2", reports the mismatch, and
// is written with the 2.2 namespace and VERSION="2.2".
TEST_P(VersionDecision, NamespaceDecidesTheFormatAndVersionIsCheckedAgainstIt) {
    const VersionCase &c = GetParam();
    yox_file f = open(document(c.ns, std::string("<HEADERSECTION ") + c.header + "/>",
                               "<M.T BID=\"xB\"><M.T.C TID=\"x7\"><A>v</A></M.T.C></M.T>"));
    EXPECT_EQ(errors->messages(), c.messages);
    EXPECT_EQ(yox_getreadresult(f), YOX_OK);
    // Both sides go through `str`, since the expected version is null in the row without a VERSION
    // attribute.
    EXPECT_EQ(str(yox_getheadversion(f)), str(c.version));
    EXPECT_EQ(str(yox_getheadformat(f)), c.writtenVersion);
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    // The lookup shows which identifier rule was applied on reading: the same TID="x7" is found as
    // "7" under XTF 2.2 and as "x7" under XTF 2.3.
    ObjectRef o(yox_getobject(b, c.tid));
    EXPECT_NE(o.h, nullptr) << "no object with TID " << c.tid;
    // Drops the messages of reading, so the check after the save sees only what saving reports.
    errors->clear();
    const std::string out = saved(f, "out.xtf");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    EXPECT_TRUE(hasLine(out, std::string("<TRANSFER xmlns=\"") + c.writtenNs + "\">")) << out;
    EXPECT_TRUE(hasLine(out, std::string("<HEADERSECTION VERSION=\"") + c.writtenVersion + "\""))
        << out;
    // Holds for both formats by different ways: 2.2 holds "7" and puts the x back in front, 2.3
    // holds "x7" and writes it unchanged.
    EXPECT_TRUE(hasLine(out, "TID=\"x7\"")) << "the identifier is written as it was read";
}

// The rows cross the two namespaces with a matching, a contradicting and a missing VERSION. In the
// last row nothing is read as the version, so yox_getheadversion gives null, yet the namespace
// still makes the output a 2.3 file with VERSION="2.3".
INSTANTIATE_TEST_SUITE_P(
    Table, VersionDecision,
    ::testing::Values(
        VersionCase{"Xtf22", NS22, "VERSION=\"2.2\" SENDER=\"s\"", {}, "2.2", NS22, "2.2", "7"},
        VersionCase{"Xtf23", NS23, "VERSION=\"2.3\" SENDER=\"s\"", {}, "2.3", NS23, "2.3", "x7"},
        // A 2.3 header in the 2.2 namespace: XTF 2.2 with the notice it always had.
        VersionCase{"Hybrid22NamespaceWith23Header",
                    NS22,
                    "VERSION=\"2.3\" SENDER=\"s\"",
                    {"The VERSION attribute must be \"2.2\""},
                    "2.3",
                    NS22,
                    "2.2",
                    "7"},
        VersionCase{"Header22In23Namespace",
                    NS23,
                    "VERSION=\"2.2\" SENDER=\"s\"",
                    {"The VERSION attribute must be \"2.3\""},
                    "2.2",
                    NS23,
                    "2.3",
                    "x7"},
        VersionCase{"NoVersionIn23Namespace",
                    NS23,
                    "SENDER=\"s\"",
                    {"Attribute VERSION missing in file "},
                    nullptr,
                    NS23,
                    "2.3",
                    "x7"}),
    [](const ::testing::TestParamInfo<VersionCase> &i) { return std::string(i.param.name); });

// ---- identifiers, references, link objects --------------------------------------------

const char *const OBJECTS_23 =
    "<M.T BID=\"b.1\">"
    "<M.T.C TID=\"17\"><Name>a</Name><Other REF=\"x5\" BID=\"A:0xC20\"/></M.T.C>"
    "<M.T.C TID=\"xN12\"><Name>b</Name><Near REF=\"17\"/></M.T.C>"
    "<M.T.Link><Left REF=\"17\"/><Right REF=\"xN12\"/></M.T.Link>"
    "</M.T>";

// In XTF 2.3 an identifier is plain text: "17" needs no x in front, "xN12" keeps its x, and
// "A:0xC20" passes through with its colon. Reading, writing and reading again must leave each of
// them alone.
TEST_F(V23Test, Xtf23IdentifiersAreKeptAndWrittenAsTheyAre) {
    yox_file f = open(document(NS23, "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>", OBJECTS_23));
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    EXPECT_EQ(str(yox_getbasketoid(b)), "b.1");
    ObjectRef first(yox_getobject(b, "17"));
    ObjectRef second(yox_getobject(b, "xN12"));
    ASSERT_NE(first.h, nullptr);
    ASSERT_NE(second.h, nullptr);
    // A reference is held as an object under its attribute, here at index 0; REF and BID are asked
    // from that object and not from the one that owns the attribute.
    ObjectRef other(yox_getattrobj(first, "Other", 0));
    EXPECT_EQ(str(yox_getobjectrefoid(other)), "x5");
    EXPECT_EQ(str(yox_getobjectrefbid(other)), "A:0xC20");
    ObjectRef link(yox_getobject(b, nullptr));  // the link object has no identifier
    ASSERT_NE(link.h, nullptr);
    EXPECT_EQ(str(yox_getobjecttag(link)), "M.T.Link");

    const std::string out = saved(f, "out.xtf");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    // The expected strings end in a plain > although the input has self-closed elements, because
    // the writer gives empty elements a start and an end tag. The link object is expected with no
    // TID at all.
    for (const char *written :
         {"<M.T BID=\"b.1\">", "<M.T.C TID=\"17\">", "<M.T.C TID=\"xN12\">",
          "<Other REF=\"x5\" BID=\"A:0xC20\">", "<Near REF=\"17\">", "<M.T.Link><Left REF=\"17\">"})
        EXPECT_TRUE(hasLine(out, written)) << written << " in\n" << out;
    // EXTREF is how the 2.2 output writes a reference that has a BID, as the next test shows; in
    // 2.3 the same reference keeps the name REF.
    EXPECT_FALSE(hasLine(out, "EXTREF")) << out;
    EXPECT_FALSE(hasLine(out, "<ALIAS>")) << "XTF 2.3 output has no empty ALIAS";

    // Read back: the same objects, and saved again the same bytes.
    yox_file back = open(out, "back.xtf");
    // Checks that the library's own 2.3 output reads without a message, before its content is
    // compared.
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    EXPECT_EQ(describe(back), describe(f));
    EXPECT_TRUE(saved(back, "again.xtf") == out);
}

// The counterpart under the 2.2 rules: TID="x17" is found as "17" and leaves as "x17" again. The
// reference with a BID is read from REF and written as EXTREF.
TEST_F(V23Test, Xtf22IdentifiersStillLoseAndGainTheirX) {
    yox_file f = open(document(NS22, "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"/>",
                               "<M.T BID=\"xb\"><M.T.C TID=\"x17\"><R REF=\"xw\" BID=\"xc\"/>"
                               "</M.T.C><M.T.Link><Left REF=\"x17\"/></M.T.Link></M.T>"));
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    ObjectRef o(yox_getobject(b, "17"));
    ASSERT_NE(o.h, nullptr);
    const std::string out = saved(f, "out.xtf");
    // The link object was read without a TID. The x goes in front of its empty identifier, which
    // gives TID="x".
    for (const char *written : {"<M.T BID=\"xb\">", "<M.T.C TID=\"x17\">",
                                "<R EXTREF=\"xw\" BID=\"xc\">", "<M.T.Link TID=\"x\">"})
        EXPECT_TRUE(hasLine(out, written)) << written << " in\n" << out;
}

// ---- the header's model list ------------------------------------------------------------

TEST_F(V23Test, ModelsOfTheHeaderAreReadInOrderAndWrittenBack) {
    // The three MODEL elements differ on purpose: self-closed or with an end tag, attributes in
    // another order, and one without URI. All are accepted without a message.
    yox_file f = open(
        document(NS23,
                 "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\">\n <MODELS>\n"
                 "  <MODEL NAME=\"Base\" VERSION=\"2024-06-01\" URI=\"http://example.org/m\"/>\n"
                 "  <MODEL URI=\"u\" NAME=\"M\" VERSION=\"1\"></MODEL>\n"
                 "  <MODEL NAME=\"NoUri\" VERSION=\"3\"/>\n"
                 " </MODELS>\n <COMMENT>\nc\n</COMMENT></HEADERSECTION>",
                 "<M.T BID=\"b\"/>"));
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    ASSERT_EQ(yox_getheadmodelcount(f), 3);
    EXPECT_EQ(str(yox_getheadmodelname(f, 0)), "Base");
    EXPECT_EQ(str(yox_getheadmodelversion(f, 0)), "2024-06-01");
    EXPECT_EQ(str(yox_getheadmodeluri(f, 0)), "http://example.org/m");
    EXPECT_EQ(str(yox_getheadmodelname(f, 1)), "M");
    EXPECT_EQ(str(yox_getheadmodeluri(f, 1)), "u");
    // An attribute that is absent gives null, and so does an index outside the list: with three
    // models, 3 is one past the end and -1 lies before the start.
    EXPECT_EQ(yox_getheadmodeluri(f, 2), nullptr);
    EXPECT_EQ(yox_getheadmodelname(f, 3), nullptr);
    EXPECT_EQ(yox_getheadmodelname(f, -1), nullptr);
    // The line breaks inside COMMENT belong to its value and are kept, both here and in the
    // expected output.
    EXPECT_EQ(str(yox_getheadcomment(f)), "\nc\n");

    const std::string out = saved(f, "out.xtf");
    // The writer has its own fixed form: attributes in the order NAME, VERSION, URI whatever the
    // input had, an end tag for each MODEL, and URI="" where none was read. The null of the third
    // model therefore becomes an empty text once the file has gone through a save.
    const std::string header =
        "  <HEADERSECTION VERSION=\"2.3\" SENDER=\"s\">\n"
        "    <MODELS>\n"
        "      <MODEL NAME=\"Base\" VERSION=\"2024-06-01\" URI=\"http://example.org/m\"></MODEL>\n"
        "      <MODEL NAME=\"M\" VERSION=\"1\" URI=\"u\"></MODEL>\n"
        "      <MODEL NAME=\"NoUri\" VERSION=\"3\" URI=\"\"></MODEL>\n"
        "    </MODELS>\n"
        "    <COMMENT>\nc\n</COMMENT>\n"
        "  </HEADERSECTION>\n";
    EXPECT_TRUE(hasLine(out, header)) << out;

    // Cleared and added through the interface.
    yox_clearheadmodels(f);
    EXPECT_EQ(yox_getheadmodelcount(f), 0);
    // The name holds characters that XML must escape and a letter of two UTF-8 bytes. The escape
    // \xBC ends at the r because that is no hex digit; a letter from a to f in its place would be
    // swallowed by the escape.
    yox_addheadmodel(f, "Z\xC3\xBCrich & <Co>", "1", nullptr);
    // A model without a name is not added, so the count stays at 1 although yox_addheadmodel was
    // called twice.
    yox_addheadmodel(f, nullptr, "ignored", "ignored");
    ASSERT_EQ(yox_getheadmodelcount(f), 1);
    EXPECT_EQ(yox_getheadmodelversion(f, 0) != nullptr, true);
    yox_file back = open(saved(f, "added.xtf"), "added-back.xtf");
    ASSERT_EQ(yox_getheadmodelcount(back), 1);
    EXPECT_EQ(str(yox_getheadmodelname(back, 0)), "Z\xC3\xBCrich & <Co>");
    // The model was added with a null URI, written as URI="", and so comes back as an empty text.
    EXPECT_EQ(str(yox_getheadmodeluri(back, 0)), "");
}

TEST_F(V23Test, AliasAndOidSpacesOfA23HeaderAreKeptAsWritten) {
    // Begins and ends with a line break and holds &amp; in an attribute. The content is kept as
    // XML text, so the white space must survive and the entity must not be resolved.
    const std::string alias =
        "\n  <ENTRIES FOR=\"B\"><TAGENTRY FROM=\"E.T\" TO=\"B.T\"></TAGENTRY>"
        "<VALENTRY TAG=\"E.T.C\" ATTR=\"K\" FROM=\"a&amp;b\" TO=\"a\"></VALENTRY></ENTRIES>\n";
    const std::string spaces = "<OIDSPACE NAME=\"ns\" OIDDOMAIN=\"M.D\"></OIDSPACE>";
    yox_file f =
        open(document(NS23,
                      "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"><MODELS><MODEL NAME=\"M\" "
                      "VERSION=\"1\" URI=\"u\"/></MODELS><ALIAS>" +
                          alias + "</ALIAS><OIDSPACES>" + spaces +
                          "</OIDSPACES><COMMENT>c</COMMENT></HEADERSECTION>",
                      "<M.T BID=\"b\"/>"));
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    EXPECT_EQ(str(yox_getheadalias(f)), alias);
    EXPECT_EQ(str(yox_getheadoidspaces(f)), spaces);
    EXPECT_EQ(str(yox_getheadcomment(f)), "c");
    const std::string out = saved(f, "out.xtf");
    // Fixes the order of the header's parts as MODELS, ALIAS, OIDSPACES, COMMENT. The alias stands
    // between its tags with no indentation added; extra white space would become part of the value
    // and grow with each save.
    EXPECT_TRUE(hasLine(out, "    </MODELS>\n    <ALIAS>" + alias + "</ALIAS>\n    <OIDSPACES>" +
                                 spaces + "</OIDSPACES>\n    <COMMENT>c</COMMENT>\n"))
        << out;
    yox_file back = open(out, "back.xtf");
    EXPECT_EQ(str(yox_getheadalias(back)), alias);
    EXPECT_TRUE(saved(back, "again.xtf") == out);

    // Set through the interface: what is not XML content is reported and left out.
    yox_setheadalias(f, "<ENTRIES FOR=\"B\">");
    // Null takes the value away, and the element is then missing from the output altogether
    // instead of being written empty.
    yox_setheadoidspaces(f, nullptr);
    // The ALIAS text, an ENTRIES tag that is never closed, is judged when the file is saved. The
    // list is emptied here so that the message found below can only come from that save.
    errors->clear();
    const std::string bad = saved(f, "bad.xtf");
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{
                  "the ALIAS of the header is not well-formed XML content: not written"});
    // The save still gives YOX_OK, as `saved` expects: the bad ALIAS is left out and the rest of
    // the file is written.
    EXPECT_FALSE(hasLine(bad, "ALIAS")) << bad;
    EXPECT_FALSE(hasLine(bad, "OIDSPACES")) << bad;

    // An XTF 2.2 file skips both, as it always did, and writes its empty ALIAS.
    yox_file v22 = open(document(NS22,
                                 "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"><ALIAS>" + alias +
                                     "</ALIAS></HEADERSECTION>",
                                 "<M.T BID=\"xb\"/>"),
                        "v22.xtf");
    EXPECT_EQ(yox_getheadalias(v22), nullptr);
    EXPECT_TRUE(hasLine(saved(v22, "v22-out.xtf"), "    <ALIAS>\n    </ALIAS>\n"));
}

TEST_F(V23Test, FaultsInTheModelListAreReportedAndTheRestIsRead) {
    // Four faults in one list, reported in document order. Only a missing NAME costs the whole
    // model; an unknown attribute or child element is dropped and its MODEL is kept.
    yox_file f = open(document(NS23,
                               "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"><MODELS>"
                               "<MODEL VERSION=\"1\" URI=\"u\"/>"
                               "<MODEL NAME=\"M\" VERSION=\"1\" URI=\"u\" EXTRA=\"e\"><X/></MODEL>"
                               "<OTHER/></MODELS></HEADERSECTION>",
                               "<M.T BID=\"b\"/>"));
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{"Attribute NAME missing in MODEL of the header",
                                        "Unknown XML attribute 'EXTRA' of MODEL dropped",
                                        "Unknown element 'X' in MODEL skipped",
                                        "Unknown element 'OTHER' in MODELS skipped"}));
    // Two MODEL elements were read and the one without NAME is gone, so "M" moves up to index 0.
    ASSERT_EQ(yox_getheadmodelcount(f), 1);
    EXPECT_EQ(str(yox_getheadmodelname(f, 0)), "M");
    // Faults of this kind are messages only and leave the read result at YOX_OK.
    EXPECT_EQ(yox_getreadresult(f), YOX_OK);
}

// The file has no model list of its own, so the save derives one. The names come from the part of
// each basket's topic before the dot, in order of first use: B.T, A.T, B.U give B, then A, with B
// listed once.
TEST_F(V23Test, ANew23FileListsTheModelsOfItsTopicsWithVersionAndUriOfTheModelBasket) {
    FileRef f(newFile(dir + "/new.xtf"));
    ASSERT_EQ(yox_setheadversion(f, "2.3"), YOX_OK);
    EXPECT_EQ(str(yox_getheadversion(f)), "2.3");
    for (const char *topic : {"B.T", "A.T", "B.U"}) {
        BasketRef b(yox_newbasket(f));
        yox_setbaskettag(b, topic);
        yox_setbasketoid(b, (std::string("b") + topic).c_str());
    }
    // The classes are given with A first, the reverse of the baskets, so the expected B before A
    // shows that the order follows the baskets and not the model basket.
    BasketRef model(buildModel({{"A.T.C", {"Name"}}, {"B.T.C", {"Name"}}}));
    {
        // What the compiler writes of a model's header: its AT and VERSION.
        IterRef it(yox_iteratorobject(model));
        while (ObjectRef o{yox_nextobject(it)}) {
            // Only the Model object named B gets values: its "at" becomes the URI and its
            // "version" the VERSION. Model A is left alone and is expected with both attributes
            // empty.
            if (str(yox_getobjecttag(o)) != "yox04.metamodel.Model") continue;
            if (str(yox_getattrvalue(o, "name")) != "B") continue;
            yox_setattrvalue(o, "at", "http://example.org/b");
            yox_setattrvalue(o, "version", "2024-01-31");
        }
    }
    yox_setmodel(f, model);
    ASSERT_EQ(yox_save(f), YOX_OK);
    const std::string out = readFile(dir + "/new.xtf");
    EXPECT_TRUE(hasLine(out,
                        "    <MODELS>\n"
                        "      <MODEL NAME=\"B\" VERSION=\"2024-01-31\" "
                        "URI=\"http://example.org/b\"></MODEL>\n"
                        "      <MODEL NAME=\"A\" VERSION=\"\" URI=\"\"></MODEL>\n"
                        "    </MODELS>\n"))
        << out;
    // The derived list goes into the output only. If it were stored in the file, a later save with
    // other baskets would still write the old list.
    EXPECT_EQ(yox_getheadmodelcount(f), 0) << "the file's own list stays as it was";
}

// ---- refused values ----------------------------------------------------------------------

TEST_F(V23Test, OtherVersionsAreRefusedAndChangeNothing) {
    FileRef f(newFile(dir + "/v.xtf"));
    struct Case {
        const char *value;
        const char *shown;
    };
    for (Case c : {Case{"2.4", "'2.4'"}, Case{"", "''"}, Case{"2.3 ", "'2.3 '"},
                   Case{"2.2.0", "'2.2.0'"}, Case{"2", "'2'"}, Case{nullptr, "NULL"}}) {
        errors->clear();
        EXPECT_EQ(yox_setheadversion(f, c.value), YOX_ERR_VALUE) << c.shown;
        EXPECT_EQ(
            errors->messages(),
            std::vector<std::string>{
                std::string("yox_setheadversion: the version must be \"2.2\" or \"2.3\", not ") +
                c.shown});
        // No version was set before, so null shows that the refused value did not get in.
        EXPECT_EQ(yox_getheadversion(f), nullptr);
    }
    EXPECT_EQ(yox_setheadversion(nullptr, "2.3"), YOX_ERR_VALUE);
    // A file whose version was never set already has a format, and that is 2.2.
    EXPECT_EQ(str(yox_getheadformat(f)), "2.2");
    EXPECT_EQ(yox_getheadformat(nullptr), nullptr);
    BasketRef b(yox_newbasket(f));
    for (int kind : {-1, 3, 100}) {
        errors->clear();
        EXPECT_EQ(yox_setbasketkind(b, kind), YOX_ERR_VALUE);
        EXPECT_EQ(errors->messages(),
                  std::vector<std::string>{"yox_setbasketkind: the kind must be YOX_KIND_FULL, "
                                           "YOX_KIND_UPDATE or YOX_KIND_INITIAL, not " +
                                           std::to_string(kind)});
        // The new basket starts as YOX_KIND_FULL and a refused kind leaves it so.
        EXPECT_EQ(yox_getbasketkind(b), YOX_KIND_FULL);
    }
    EXPECT_EQ(yox_setbasketkind(nullptr, YOX_KIND_UPDATE), YOX_ERR_VALUE);
    // A file set back to 2.2 is written as 2.2.
    ASSERT_EQ(yox_setheadversion(f, "2.3"), YOX_OK);
    ASSERT_EQ(yox_setheadversion(f, "2.2"), YOX_OK);
    yox_setbaskettag(b, "M.T");
    BasketRef model(buildModel({{"M.T.C", {"A"}}}));
    yox_setmodel(f, model);
    ASSERT_EQ(yox_save(f), YOX_OK);
    EXPECT_TRUE(hasLine(readFile(dir + "/v.xtf"), NS22));
}

// ---- baskets: kind, topics, states --------------------------------------------------------

TEST_F(V23Test, BasketKindTopicsAndStatesAreReadSetAndWritten) {
    yox_file f = open(document(NS23, "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>",
                               "<M.T BID=\"b1\" TOPICS=\"M.T\" KIND=\"UPDATE\" STARTSTATE=\"s1\" "
                               "ENDSTATE=\"s2\"><M.T.C TID=\"1\" OPERATION=\"DELETE\"/></M.T>"
                               "<M.T BID=\"b2\"/>"));
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    IterRef it(yox_iteratorbasket(f));
    BasketRef b1(yox_nextbasket(it));
    BasketRef b2(yox_nextbasket(it));
    EXPECT_EQ(yox_getbasketkind(b1), YOX_KIND_UPDATE);
    EXPECT_EQ(str(yox_getbaskettopics(b1)), "M.T");
    EXPECT_EQ(str(yox_getbasketstartstate(b1)), "s1");
    EXPECT_EQ(str(yox_getbasketendstate(b1)), "s2");
    // The kind has a default, YOX_KIND_FULL, while topics and states that are absent give null.
    EXPECT_EQ(yox_getbasketkind(b2), YOX_KIND_FULL);
    EXPECT_EQ(yox_getbaskettopics(b2), nullptr);
    EXPECT_EQ(yox_getbasketstartstate(b2), nullptr);

    EXPECT_EQ(yox_setbasketkind(b2, YOX_KIND_INITIAL), YOX_OK);
    yox_setbasketendstate(b2, "e\xC3\xA4");
    yox_setbasketstartstate(b1, nullptr);
    yox_setbaskettopics(b1, nullptr);
    const std::string out = saved(f, "out.xtf");
    // TOPICS and STARTSTATE were set to null and are no longer written; KIND and ENDSTATE, which
    // were not touched, stay as they were read.
    EXPECT_TRUE(hasLine(out, "<M.T BID=\"b1\" KIND=\"UPDATE\" ENDSTATE=\"s2\">")) << out;
    EXPECT_TRUE(hasLine(out, "<M.T BID=\"b2\" KIND=\"INITIAL\" ENDSTATE=\"e\xC3\xA4\">")) << out;
    EXPECT_TRUE(hasLine(out, "<M.T.C TID=\"1\" OPERATION=\"DELETE\">")) << out;
    EXPECT_EQ(yox_getbaskettopics(nullptr), nullptr);
    yox_setbaskettopics(nullptr, "x");  // no crash
}

// ---- yox_saveas -------------------------------------------------------------------------

TEST_F(V23Test, SaveAsWritesAnotherPathAndTheFileKeepsItsOwn) {
    const std::string own = dir + "/own.xtf", other = dir + "/other.xtf";
    yox_file f = open(document(NS23, "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>",
                               "<M.T BID=\"b\"><M.T.C TID=\"1\"><A>v</A></M.T.C></M.T>"),
                      "own.xtf");
    // Taken now because the yox_save further down overwrites this path.
    const std::string original = readFile(own);
    EXPECT_EQ(yox_saveas(f, other.c_str()), YOX_ERR_NOMODEL);
    // The refused save must leave nothing behind, neither the target nor a helper file: the
    // directory holds just the file that `open` wrote.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"own.xtf"});
    BasketRef model(buildModel({{"M.T.C", {"A"}}}));
    yox_setmodel(f, model);
    ASSERT_EQ(yox_saveas(f, other.c_str()), YOX_OK);
    EXPECT_TRUE(readFile(own) == original) << "the file's own path is not written";
    EXPECT_TRUE(hasLine(readFile(other), "<M.T.C TID=\"1\"><A>v</A></M.T.C>"));
    ASSERT_EQ(yox_save(f), YOX_OK);
    // The same file with the same model gives the same bytes on both ways of saving, so the
    // earlier yox_saveas did not redirect the file to the other path.
    EXPECT_TRUE(readFile(own) == readFile(other)) << "yox_save still writes the own path";
    errors->clear();
    EXPECT_EQ(yox_saveas(f, (dir + "/missing/x.xtf").c_str()), YOX_ERR_WRITE);
    EXPECT_EQ(errors->messages().size(), 1u);
    // Only the start of the message is compared, up to the path; the text after it is left open.
    EXPECT_TRUE(errors->messages()[0].find("cannot write file '" + dir + "/missing/x.xtf'") == 0)
        << errors->messages()[0];
    EXPECT_EQ(yox_saveas(f, nullptr), YOX_ERR_WRITE);
    EXPECT_EQ(yox_saveas(nullptr, other.c_str()), YOX_ERR_WRITE);
}

// ---- streams and writers ------------------------------------------------------------------

TEST_F(V23Test, AWriterWithAStreamsHeaderWritesWhatSaveWrites) {
    const std::string in = dir + "/in.xtf";
    yox_file f = open(document(NS23,
                               "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"><MODELS><MODEL "
                               "NAME=\"M\" VERSION=\"1\" URI=\"u\"/></MODELS></HEADERSECTION>",
                               "<M.T BID=\"b\" KIND=\"UPDATE\" STARTSTATE=\"a\"><M.T.C TID=\"1\">"
                               "<A>v</A></M.T.C><M.T.L><R REF=\"1\"/></M.T.L></M.T>"));
    // For the writer only; `saved` builds its own model from the file. The attribute order given
    // here has to agree with that of the document, or the two outputs would differ.
    BasketRef model(buildModel({{"M.T.C", {"A"}}, {"M.T.L", {"R"}}}));
    const std::string viaSave = saved(f, "saved.xtf");
    const std::string written = dir + "/written.xtf";
    {
        yox_stream s = yox_streamopen(in.c_str());
        ASSERT_NE(s, nullptr);
        BasketRef b(yox_streamnextbasket(s));
        // Asked for after the first basket has been fetched and held in a FileRef like any other
        // file, so the usual header functions work on it.
        FileRef head(yox_streamhead(s));
        EXPECT_EQ(str(yox_getheadversion(head)), "2.3");
        ASSERT_EQ(yox_getheadmodelcount(head), 1);
        yox_writer w = yox_writeropenhead(written.c_str(), model, head);
        ASSERT_NE(w, nullptr);
        // Opens the basket in the writer from the one that was read. Its KIND and STARTSTATE have
        // to come along, since the comparison with the saved file covers them.
        EXPECT_EQ(yox_writerbasketof(w, b), YOX_OK);
        while (ObjectRef o{yox_streamnext(s)}) EXPECT_EQ(yox_writerobject(w, o), YOX_OK);
        // The writer must be closed before its file is read and compared below.
        EXPECT_EQ(yox_writerclose(w), YOX_OK);
        yox_streamclose(s);
    }
    EXPECT_TRUE(readFile(written) == viaSave) << readFile(written) << "\n---\n" << viaSave;
    EXPECT_EQ(yox_streamhead(nullptr), nullptr);
    // Without a header: a 2.2 file, as yox_writeropen writes it.
    yox_writer w = yox_writeropenhead((dir + "/plain.xtf").c_str(), model, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(yox_writerclose(w), YOX_OK);
    EXPECT_TRUE(hasLine(readFile(dir + "/plain.xtf"), NS22));
}

// The header passed in has version 2.3 but no models, and no basket is written. The list can then
// only come from the model basket, in its order, with empty VERSION and URI because that basket
// gives none.
TEST_F(V23Test, AWriterOfANew23FileListsTheModelsOfItsModelBasket) {
    FileRef head(newFile(""));
    ASSERT_EQ(yox_setheadversion(head, "2.3"), YOX_OK);
    BasketRef model(buildModel({{"A.T.C", {"Name"}}, {"B.T.C", {"Name"}}}));
    const std::string path = dir + "/w.xtf";
    yox_writer w = yox_writeropenhead(path.c_str(), model, head);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(yox_writerclose(w), YOX_OK);
    EXPECT_TRUE(hasLine(readFile(path),
                        "    <MODELS>\n"
                        "      <MODEL NAME=\"A\" VERSION=\"\" URI=\"\"></MODEL>\n"
                        "      <MODEL NAME=\"B\" VERSION=\"\" URI=\"\"></MODEL>\n"
                        "    </MODELS>\n"))
        << readFile(path);
}

// ---- values of OID and BLACKBOX types ----------------------------------------------------

// A model with M.T.C's attributes in order, those named in `forms` marked as the compiler
// marks attributes of OID and BLACKBOX types.
yox_basket modelWithForms(const std::vector<std::string> &attrs,
                          const std::vector<std::pair<std::string, std::string>> &forms) {
    yox_basket model = buildModel({{"M.T.C", attrs}});
    IterRef it(yox_iteratorobject(model));
    while (ObjectRef o{yox_nextobject(it)}) {
        // The model basket describes each attribute as an object of its own; the form is set on
        // that object, not on the one for the class. Matching by name alone is enough because the
        // model has a single class.
        if (str(yox_getobjecttag(o)) != "yox04.metamodel.Attribute") continue;
        for (const auto &f : forms)
            if (str(yox_getattrvalue(o, "name")) == f.first)
                yox_setattrvalue(o, "xtfForm", f.second.c_str());
    }
    return model;
}

// One attribute for each form, and a plain one. The binary value has white space around its
// element and a line break within; the XML value has entities, prefixes declared on inner
// elements, and a default namespace that changes and changes again inside `d`.
const char *const FORMED_OBJECT =
    "<M.T BID=\"b\"><M.T.C TID=\"1\">"
    "<Id OID=\"7d1f0b9e-3c2a-4e55-b8f0-6a9d2e1c4b77\"/>"
    "<Logo>\n <BINBLBOX>iVBORw0K\nGgo=</BINBLBOX>\n</Logo>"
    "<Doc><XMLBLBOX><any a=\"1&amp;2\">t &lt; u<q:c xmlns:q=\"urn:q\" q:z=\"&quot;\"/></any>"
    "<x:y xmlns:x=\"urn:x\"/><d xmlns=\"urn:d\"><e xmlns=\"http://www.interlis.ch/INTERLIS2.3\"/>"
    "<f/></d></XMLBLBOX></Doc>"
    "<Name>n</Name>"
    "</M.T.C></M.T>";

// Reading needs no model: the three forms are recognised by their XML and become plain text
// values. Writing does need it, because only the model says which form a text goes back into.
TEST_F(V23Test, OidAndBlackboxValuesAreTextsWrittenInTheFormTheModelGives) {
    yox_file f =
        open(document(NS23, "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>", FORMED_OBJECT));
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    ObjectRef o(yox_getobject(b, "1"));
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(str(yox_getattrvalue(o, "Id")), "7d1f0b9e-3c2a-4e55-b8f0-6a9d2e1c4b77");
    // The line break within the value is kept, while the white space around the BINBLBOX element
    // is not part of it.
    EXPECT_EQ(str(yox_getattrvalue(o, "Logo")), "iVBORw0K\nGgo=");
    // The XML value is text too: entities stay escaped, namespace declarations stay where they
    // stood, and `<f/>` becomes `<f></f>`. That last form is stable, so a second round trip
    // changes nothing.
    EXPECT_EQ(str(yox_getattrvalue(o, "Doc")),
              "<any a=\"1&amp;2\">t &lt; u<q:c xmlns:q=\"urn:q\" q:z=\"&quot;\"></q:c></any>"
              "<x:y xmlns:x=\"urn:x\"></x:y><d xmlns=\"urn:d\"><e "
              "xmlns=\"http://www.interlis.ch/INTERLIS2.3\"></e><f></f></d>");

    BasketRef model(modelWithForms({"Id", "Logo", "Doc", "Name"},
                                   {{"Id", "OID"}, {"Logo", "BINBLBOX"}, {"Doc", "XMLBLBOX"}}));
    yox_setmodel(f, model);
    const std::string first = dir + "/first.xtf";
    ASSERT_EQ(yox_saveas(f, first.c_str()), YOX_OK);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    const std::string out = readFile(first);
    EXPECT_TRUE(hasLine(out,
                        "<M.T.C TID=\"1\"><Id OID=\"7d1f0b9e-3c2a-4e55-b8f0-6a9d2e1c4b77\"></Id>"
                        "<Logo><BINBLBOX>iVBORw0K\nGgo=</BINBLBOX></Logo><Doc><XMLBLBOX><any"))
        << out;
    yox_file back = open(out, "back.xtf");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    EXPECT_EQ(describe(back), describe(f));
    // The file read back has no model of its own yet, and without the forms in it the second copy
    // could not equal the first.
    yox_setmodel(back, model);
    const std::string second = dir + "/second.xtf";
    ASSERT_EQ(yox_saveas(back, second.c_str()), YOX_OK);
    EXPECT_TRUE(readFile(second) == out);

    // A model without the forms writes the texts as element text; an XTF 2.2 file too.
    BasketRef plain(buildModel({{"M.T.C", {"Id", "Logo", "Doc", "Name"}}}));
    yox_setmodel(f, plain);
    ASSERT_EQ(yox_saveas(f, first.c_str()), YOX_OK);
    EXPECT_TRUE(hasLine(readFile(first), "<Id>7d1f0b9e-3c2a-4e55-b8f0-6a9d2e1c4b77</Id>"));
    // The model with the forms is set again, so the plain element text expected next is due to
    // version 2.2 alone and not to the model.
    yox_setmodel(f, model);
    ASSERT_EQ(yox_setheadversion(f, "2.2"), YOX_OK);
    ASSERT_EQ(yox_saveas(f, first.c_str()), YOX_OK);
    EXPECT_TRUE(hasLine(readFile(first), "<Id>7d1f0b9e-3c2a-4e55-b8f0-6a9d2e1c4b77</Id>"));
}

TEST_F(V23Test, XmlBlackboxTextThatIsNotXmlContentIsReportedAndLeftOut) {
    FileRef f(newFile(dir + "/bad.xtf"));
    ASSERT_EQ(yox_setheadversion(f, "2.3"), YOX_OK);
    BasketRef b(yox_newbasket(f));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "b");
    // One example for each way to fail: an open element, a bare ampersand, an undeclared prefix,
    // an end tag without a start, tags that do not match, and a document type declaration, which
    // is not allowed inside content.
    const char *bad[] = {"<a>", "a & b", "<p:x/>", "</a>", "<a></b>", "<!DOCTYPE a>"};
    for (const char *v : bad) {
        ObjectRef o(yox_newobject(b, "M.T.C", nullptr));
        yox_setattrvalue(o, "Doc", v);
        // The same text goes into a plain attribute, where it is simply escaped. The one message
        // expected below names only Doc, so Name raises no complaint.
        yox_setattrvalue(o, "Name", v);
    }
    ObjectRef good(yox_newobject(b, "M.T.C", "ok"));
    yox_setattrvalue(good, "Doc", "text <b c=\"d\">&amp;</b>");
    BasketRef model(modelWithForms({"Doc", "Name"}, {{"Doc", "XMLBLBOX"}}));
    yox_setmodel(f, model);
    ASSERT_EQ(yox_save(f), YOX_OK);
    // The six failures share class and attribute and are reported as one message with a count, not
    // as six.
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"XMLBLBOX value of attribute 'Doc' of M.T.C is not "
                                       "well-formed XML content: not written (6 values)"});
    errors->clear();
    FileRef back(yox_open((dir + "/bad.xtf").c_str(), 0, nullptr));
    // Reading without a message shows that the values left out did not damage the XML around them.
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    BasketRef bb(yox_getbasket(back, "b"));
    ObjectRef o(yox_getobject(bb, "ok"));
    EXPECT_EQ(str(yox_getattrvalue(o, "Doc")), "text <b c=\"d\">&amp;</b>");
}

// Each attribute here holds more than its value. The value wins and what stands beside it is
// dropped with a message; for R the reference is the value and the OID attribute is the surplus.
TEST_F(V23Test, WhatStandsBesideAnOidOrBlackboxValueIsReportedAndTheValueKept) {
    yox_file f = open(document(NS23, "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>",
                               "<M.T BID=\"b\"><M.T.C TID=\"1\">"
                               "<Id OID=\"v\">text</Id>"
                               "<Logo>before<BINBLBOX>b64</BINBLBOX></Logo>"
                               "<Doc><XMLBLBOX><a/></XMLBLBOX>after</Doc>"
                               "<R REF=\"2\" OID=\"o\"/>"
                               "</M.T.C></M.T>"));
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{
                  "Text beside the value dropped in attribute 'Id' of object M.T.C (TID 1)",
                  "Text beside the BINBLBOX value dropped in attribute 'Logo' of object M.T.C (TID 1)",
                  "Text beside the value dropped in attribute 'Doc' of object M.T.C (TID 1)",
                  "Unknown XML attribute 'OID' of attribute 'R' of object M.T.C (TID 1) dropped"}));
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    ObjectRef o(yox_getobject(b, "1"));
    EXPECT_EQ(str(yox_getattrvalue(o, "Id")), "v");
    EXPECT_EQ(str(yox_getattrvalue(o, "Logo")), "b64");
    // The text "after" is gone, and `<a/>` is held with a start and an end tag as in the test
    // above.
    EXPECT_EQ(str(yox_getattrvalue(o, "Doc")), "<a></a>");
    ObjectRef r(yox_getattrobj(o, "R", 0));
    EXPECT_EQ(str(yox_getobjectrefoid(r)), "2");
}

// A structure or geometry after an OID or BLACKBOX value is the attribute's value, as in any
// other attribute; the value before it is reported as dropped, not lost without a word.
TEST_F(V23Test, AValueBeforeAStructureOrGeometryIsReportedAsDropped) {
    // Both attributes start with a value that is complete in itself, an OID attribute and a
    // BINBLBOX element, and are then followed by a structure and a coordinate.
    yox_file f = open(document(NS23, "<HEADERSECTION VERSION=\"2.3\" SENDER=\"s\"/>",
                               "<M.T BID=\"b\"><M.T.C TID=\"1\">"
                               "<Id OID=\"v\"><M.S><A>t</A></M.S></Id>"
                               "<Logo><BINBLBOX>b64</BINBLBOX><COORD><C1>1</C1></COORD></Logo>"
                               "</M.T.C></M.T>"));
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{
                  "Value before the M.S value dropped in attribute 'Id' of object M.T.C (TID 1)",
                  "Value before the COORD value dropped in attribute 'Logo' of object M.T.C (TID 1)"}));
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    ObjectRef o(yox_getobject(b, "1"));
    ObjectRef s(yox_getattrobj(o, "Id", 0));
    EXPECT_EQ(str(yox_getobjecttag(s)), "M.S");
    EXPECT_EQ(str(yox_getattrvalue(s, "A")), "t");
    ObjectRef c(yox_getattrobj(o, "Logo", 0));
    EXPECT_EQ(str(yox_getobjecttag(c)), "COORD");
    // Only the COORD remains: the earlier "b64" is replaced and not kept as a second value.
    EXPECT_EQ(yox_getattrvaluecount(o, "Logo"), 1);
}

// The special forms belong to XTF 2.3. Under the 2.2 namespace an OID attribute is unknown and
// dropped with a message, and BINBLBOX is an ordinary element name that is read as a structure
// with an attribute A.
TEST_F(V23Test, Xtf22DocumentsKeepTheirReadingOfOidAndBlackboxElements) {
    yox_file f = open(document(NS22, "<HEADERSECTION VERSION=\"2.2\" SENDER=\"s\"/>",
                               "<M.T BID=\"xb\"><M.T.C TID=\"x1\"><Id OID=\"v\"/>"
                               "<Logo><BINBLBOX><A>t</A></BINBLBOX></Logo></M.T.C></M.T>"));
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{
                  "Unknown XML attribute 'OID' of attribute 'Id' of object M.T.C (TID 1) dropped"});
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    ObjectRef o(yox_getobject(b, "1"));
    ObjectRef logo(yox_getattrobj(o, "Logo", 0));
    EXPECT_EQ(str(yox_getobjecttag(logo)), "BINBLBOX") << "a structure, as it always was";
}

// ---- the corpus with its compiled models -------------------------------------------------

#ifdef YOX_QARV_DIR

struct CorpusCase {
    const char *data;
    const char *model;
    const char *ns;
    // GoogleTest finds this function by argument-dependent lookup and uses it to show the
    // parameter; without it a struct like this one is printed as raw bytes.
    friend void PrintTo(const CorpusCase &c, std::ostream *os) { *os << c.data; }
};

// The header as a text: version, the namespace of the root, models.
std::string header(yox_file f, const std::string &bytes) {
    std::string h = "version " + str(yox_getheadversion(f)) + "\n";
    // The 7 is the length of `xmlns="`, so `ns` points at the first character of the namespace and
    // the next quote ends it. `bytes` must therefore hold such a declaration, and the first one
    // found is taken to be that of the root.
    const std::size_t ns = bytes.find("xmlns=\"") + 7;
    h += "namespace " + bytes.substr(ns, bytes.find('"', ns) - ns) + "\n";
    for (int i = 0; i < yox_getheadmodelcount(f); ++i)
        h += "model " + str(yox_getheadmodelname(f, i)) + " " + str(yox_getheadmodelversion(f, i)) +
             " " + str(yox_getheadmodeluri(f, i)) + "\n";
    return h;
}

// Serves the TEST_P over the corpus and also a TEST_F below. A test of the second sort has no
// parameter and must not call GetParam.
class CorpusCopy : public V23Test, public ::testing::WithParamInterface<CorpusCase> {
protected:
    void SetUp() override {
        V23Test::SetUp();
        const char *old = std::getenv("PATH");
        // Copied at once, because the pointer from getenv may no longer hold after the setenv that
        // follows. A PATH that is not set counts as empty.
        oldPath_ = old ? old : "";
        // YOX_QARV_DIR goes in front, so programs are looked for there before the rest of the old
        // path.
        setenv("PATH", (std::string(YOX_QARV_DIR) + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so without this the changed PATH would
        // carry over into the tests that run next.
        setenv("PATH", oldPath_.c_str(), 1);
        V23Test::TearDown();
    }
    std::string oldPath_;
};

// Read with no problem, copied with its compiled model: the same objects, the same
// version, namespace, MODELS list and identifiers; copied again, the same bytes.
TEST_P(CorpusCopy, KeepsObjectsVersionNamespaceModelsAndIdentifiers) {
    const CorpusCase &c = GetParam();
    const std::string corpus = std::string(YOX_TEST_DATA) + "/corpus/";
    const std::string model = corpus + c.model;
    // Points into `model`, which has to outlive the call to yox_compileIli.
    const char *args[] = {model.c_str()};
    BasketRef m(yox_compileIli(1, args));
    ASSERT_NE(m.h, nullptr);
    const std::string original = readFile(corpus + c.data);
    // Works on a copy in the temporary directory, so the corpus file itself is only read.
    yox_file f = open(original, "original.xtf");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    EXPECT_TRUE(hasLine(original, std::string("xmlns=\"") + c.ns + "\""));
    yox_setmodel(f, m);
    const std::string first = dir + "/first.xtf", second = dir + "/second.xtf";
    ASSERT_EQ(yox_saveas(f, first.c_str()), YOX_OK);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    yox_file copy = open(readFile(first), "copy.xtf");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    EXPECT_EQ(describe(copy), describe(f));
    EXPECT_EQ(describeInDocumentOrder(copy), describeInDocumentOrder(f));
    // The namespace is taken from the bytes, since it is part of the text and not asked from the
    // file; version and models come from the handle.
    EXPECT_EQ(header(copy, readFile(first)), header(f, original));
    yox_setmodel(copy, m);
    ASSERT_EQ(yox_saveas(copy, second.c_str()), YOX_OK);
    EXPECT_TRUE(readFile(second) == readFile(first)) << "the second copy differs";
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusCopy,
    ::testing::Values(CorpusCase{"TheCity_V1-beszel.xtf", "TheCityAndTheCity_V1.ili", NS23},
                      CorpusCase{"RoadsExdm2ien.xml", "RoadsExdm2ien.ili", NS23}),
    [](const ::testing::TestParamInfo<CorpusCase> &i) {
        // Test names allow only letters, digits and underscores, so the file name is cut at its
        // first dot and other characters are replaced: "TheCity_V1-beszel.xtf" gives
        // "TheCity_V1_beszel". Two data files that differ only after the first dot would clash.
        std::string n = i.param.data;
        n = n.substr(0, n.find('.'));
        // The cast matters because isalnum is undefined for a negative char.
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A new XTF 2.3 file built through the interface, saved with a compiled model, lists the
// model of its topics with the VERSION and AT of the model, and reads back equal.
TEST_F(CorpusCopy, ANew23FileSavesAndReadsBackEqual) {
    const std::string model = std::string(YOX_TEST_DATA) + "/corpus/TheCityAndTheCity_V1.ili";
    const char *args[] = {model.c_str()};
    BasketRef m(yox_compileIli(1, args));
    ASSERT_NE(m.h, nullptr);
    const std::string path = dir + "/new.xtf";
    FileRef f(newFile(path));
    ASSERT_EQ(yox_setheadversion(f, "2.3"), YOX_OK);
    yox_setheadsender(f, "Z\xC3\xBCrich & <test>");
    {
        // The inner block lets go of the basket and object handles before the file is saved; what
        // was put into them belongs to the file's content and must show up in the output.
        BasketRef b(yox_newbasket(f));
        yox_setbaskettag(b, "City_V1.Constructions");
        yox_setbasketoid(b, "1b9f0f2e-0000-4000-8000-000000000001");
        ObjectRef o(yox_newobject(b, "City_V1.Constructions.Buildings", "17"));
        // Ends in a character of four UTF-8 bytes, beyond the two-byte letters used elsewhere in
        // these tests.
        yox_setattrvalue(o, "Description", "Maison \xF0\x9F\x8F\xA0");
        // Attached to its attribute first and filled afterwards, so values set on `addr` have to
        // reach the object that holds it.
        ObjectRef addr(yox_addattrobj(o, "Address", "City_V1.Address"));
        yox_setattrvalue(addr, "Street", "Rue des Fleurs");
        yox_setattrvalue(addr, "Number", "1");
    }
    yox_setmodel(f, m);
    ASSERT_EQ(yox_save(f), YOX_OK);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    const std::string out = readFile(path);
    EXPECT_TRUE(hasLine(out,
                        "<MODELS>\n      <MODEL NAME=\"City_V1\" VERSION=\"2020-06-22\" "
                        "URI=\"https://modelbaker.ch\"></MODEL>\n    </MODELS>"))
        << out;
    yox_file back = open(out, "back.xtf");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    // Compares all objects at once, including the nested address, after the text has been escaped
    // and read again.
    EXPECT_EQ(describe(back), describe(f));
    EXPECT_EQ(str(yox_getheadversion(back)), "2.3");
    ASSERT_EQ(yox_getheadmodelcount(back), 1);
    EXPECT_EQ(str(yox_getheadmodelname(back, 0)), "City_V1");
}

#endif

}  // namespace
