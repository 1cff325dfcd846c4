// yox_validate: the checks of a file against its compiled model, rule family by rule
// family, each as a table of small documents that must fail with one problem or pass, in
// XTF 2.2 and 2.3; and the corpus files with their models.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace yoxtest;

#ifdef YOX_QARV_DIR

namespace {

// One model for every family: a catalogue topic, and a topic whose classes use structures
// (one abstract, one extending it), a reference to the catalogue, an inherited MANDATORY
// attribute, an association embedded in Tree (Caretaker, exactly one) and one written as
// link objects (Twin).
std::string modelText(const char *version) {
    // The two versions of the model differ in the INTERLIS line and in one constraint: UNIQUE
    // (LOCAL) Photos : Name goes into the 2.3 text alone. A case that breaks that constraint
    // therefore has to be limited to XTF 2.3, because under the 2.2 model the same park is valid.
    const bool v23 = std::string(version) == "2.3";
    // The raw string is cut in two inside CLASS Park so that the optional constraint line can be
    // put between Photos and END Park. The names, ranges and cardinalities in it are quoted word
    // for word by the expected messages below, so a change such as {0..2} to {0..3} has to be
    // followed in the cases too.
    return std::string("INTERLIS ") + version + R"(;
MODEL Greens (en) AT "http://example.org" VERSION "2024-06-01" =
  DOMAIN Key = OID TEXT*8;
  TOPIC Registry =
    OID AS INTERLIS.UUIDOID;
    CLASS Entry =
    END Entry;
    CLASS Counter =
      OID AS INTERLIS.I32OID;
    END Counter;
    CLASS Keyed =
      OID AS Greens.Key;
    END Keyed;
    CLASS Standard =
      OID AS INTERLIS.STANDARDOID;
    END Standard;
    CLASS SubEntry EXTENDS Entry =
    END SubEntry;
  END Registry;
  TOPIC Catalogue =
    CLASS Species =
      Code : MANDATORY TEXT*6;
      UNIQUE Code;
    END Species;
  END Catalogue;
  TOPIC Parks =
    DEPENDS ON Greens.Catalogue;
    STRUCTURE SpeciesRef =
      Ref : MANDATORY REFERENCE TO (EXTERNAL) Greens.Catalogue.Species;
    END SpeciesRef;
    STRUCTURE Photo (ABSTRACT) =
      Name : TEXT*20;
    END Photo;
    STRUCTURE JpegPhoto EXTENDS Photo =
      Width : 0 .. 9999;
    END JpegPhoto;
    CLASS Site (ABSTRACT) =
      Name : MANDATORY TEXT*30;
    END Site;
    CLASS Park EXTENDS Site =
      Photos : LIST {0..2} OF Photo;)" +
           std::string(v23 ? "\n      UNIQUE (LOCAL) Photos : Name;" : "") + R"(
    END Park;
    CLASS Tree =
      Kind : SpeciesRef;
      Height : 0.0 .. 60.0;
      SpeciesCode : TEXT*6;
      EXISTENCE CONSTRAINT SpeciesCode REQUIRED IN Greens.Catalogue.Species : Code;
    END Tree;
    CLASS Warden =
      Name : MANDATORY TEXT*30;
    END Warden;
    ASSOCIATION Care =
      Caretaker -- {1} Warden;
      Cared -- {0..3} Tree;
      Since : 1900 .. 2100;
    END Care;
    ASSOCIATION Twin =
      Left -- {0..*} Tree;
      Right -- {0..*} Tree;
    END Twin;
  END Parks;
END Greens.
)";
}

// Both trees below take this warden as their Caretaker. That makes two links where Cared allows
// 0..3, so the base document leaves room for exactly one more tree.
const char *const kWarden =
    R"(<Greens.Parks.Warden TID="xw1"><Name>Ann</Name></Greens.Parks.Warden>)";
// Name belongs to the abstract class Site and is inherited, so this object also covers an
// attribute declared in a base class. Photos is declared with the abstract Photo and holds its
// extension JpegPhoto. No object refers to xp1, so a case can damage this TID without causing a
// second problem.
const char *const kPark =
    R"(<Greens.Parks.Park TID="xp1"><Name>Central</Name><Photos><Greens.Parks.JpegPhoto><Name>a</Name><Width>20</Width></Greens.Parks.JpegPhoto></Photos></Greens.Parks.Park>)";
// The reference to the species crosses into the catalogue basket and so carries a BID, while the
// Caretaker lies in the same basket and has none. SpeciesCode is left out, so the EXISTENCE
// CONSTRAINT has nothing to look up until a case puts the element in.
const char *const kTree1 =
    R"(<Greens.Parks.Tree TID="xt1"><Kind><Greens.Parks.SpeciesRef><Ref REF="xs1" BID="xcat1"/></Greens.Parks.SpeciesRef></Kind><Height>21.5</Height><Caretaker REF="xw1"/></Greens.Parks.Tree>)";
// The smallest valid tree: Kind, Height and SpeciesCode are optional, but the Caretaker has
// cardinality {1} and must be there.
const char *const kTree2 =
    R"(<Greens.Parks.Tree TID="xt2"><Caretaker REF="xw1"/></Greens.Parks.Tree>)";
// Twin has {0..*} on both sides, so it cannot be embedded in a tree and is written as an object of
// its own. Nothing refers to xl1, which is why many cases replace this object: taking it away
// leaves no dangling reference behind.
const char *const kTwin =
    R"(<Greens.Parks.Twin TID="xl1"><Left REF="xt1"/><Right REF="xt2"/></Greens.Parks.Twin>)";
const char *const kSpecies =
    R"(<Greens.Catalogue.Species TID="xs1"><Code>PISY</Code></Greens.Catalogue.Species>)";

// A whole document: the catalogue basket, the parks basket with `parks` in it, and
// `more` (further baskets).
std::string document(bool v23, const std::string &parks, const std::string &more = "") {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (v23)
        d += "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.3\">\n<HEADERSECTION "
             "VERSION=\"2.3\" SENDER=\"test\"><MODELS><MODEL NAME=\"Greens\" "
             "VERSION=\"2024-06-01\" URI=\"http://example.org\"/></MODELS></HEADERSECTION>\n";
    else
        d += "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n<HEADERSECTION "
             "VERSION=\"2.2\" SENDER=\"test\"><ALIAS/></HEADERSECTION>\n";
    d += "<DATASECTION>\n<Greens.Catalogue BID=\"xcat1\">\n" + std::string(kSpecies) +
         "\n</Greens.Catalogue>\n<Greens.Parks BID=\"xparks1\">\n" + parks + "\n</Greens.Parks>\n" +
         more + "</DATASECTION>\n</TRANSFER>\n";
    return d;
}

std::string valid() {
    return std::string(kWarden) + "\n" + kPark + "\n" + kTree1 + "\n" + kTree2 + "\n" + kTwin;
}

// The valid parks content with `from` replaced by `to`.
std::string changed(const std::string &from, const std::string &to) {
    // Replaces the first occurrence only. A text that is found in several objects needs enough of
    // its surroundings in `from` to name the one that is meant. When `from` is missing, the test
    // is marked as failed and the unchanged content is returned; EXPECT is used because ASSERT
    // cannot be used in a function that returns a value.
    std::string s = valid();
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// One row of a table. The row describes a document by the content of its parks basket and the
// baskets after it, and the check builds the rest. The name and the expected text are plain
// pointers, so they have to point to string literals or to something else that outlives the table.
struct Case {
    const char *name;
    std::string parks;
    std::string more;      // further baskets
    const char *expected;  // a part of the one problem, or nullptr: valid
    // A bit mask, one bit per format: 3 is 1 | 2. Rows are limited to one format when the rule
    // differs between them, or when the message quotes a TID, which reads s1 in one format and xs1
    // in the other.
    int formats = 3;       // 1: XTF 2.2 only, 2: XTF 2.3 only, 3: both
};

// Compiles the model on demand, writes a document to disk, validates it and compares the messages
// that the listener of the base class collected. GoogleTest makes a new fixture for each test, so
// the compiled models are shared by the rows of one table but not between tests.
class ValidateTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The old value is copied into a string before setenv, because the pointer from getenv may
        // no longer hold once the environment changes. PATH belongs to the whole process, so
        // TearDown has to put it back or later tests would run with the longer one. The directory
        // goes in front so that it is searched first.
        const char *old = std::getenv("PATH");
        oldPath_ = old ? old : "";
        setenv("PATH", (std::string(YOX_QARV_DIR) + ":" + oldPath_).c_str(), 1);
        dir_ = tempDir("validate");
    }
    void TearDown() override {
        // The baskets are released before the base class tears down its part. A test that compiled
        // only one of the two models, or none, still has null in the other slots, and those are
        // passed on as they are.
        for (yox_basket m : models_) yox_releasebasket(m);
        setenv("PATH", oldPath_.c_str(), 1);
        LibraryTest::TearDown();
    }

    // Returns the compiled model for one format and keeps it for the next row. The reference into
    // models_ is what makes this work: the assignment below fills the slot itself. If compiling
    // fails, the slot stays null, the failure is recorded with the compiler's messages, and the
    // next call tries again.
    yox_basket model(bool v23) {
        yox_basket &m = models_[v23 ? 1 : 0];
        if (m) return m;
        const std::string path = dir_ + (v23 ? "/greens23.ili" : "/greens22.ili");
        writeFile(path, modelText(v23 ? "2.3" : "2.2"));
        const char *args[] = {path.c_str()};
        m = yox_compileIli(1, args);
        EXPECT_NE(m, nullptr) << ::testing::PrintToString(errors->messages());
        return m;
    }

    // The problems yox_validate reports for the document (the count it returns must match).
    std::vector<std::string> problems(bool v23, const std::string &doc) {
        // The same file name is used for each document, so a later call overwrites the earlier
        // data.
        const std::string path = dir_ + "/data.xtf";
        writeFile(path, doc);
        FileRef f(yox_open(path.c_str(), 0, nullptr));
        // Reading must be silent. Otherwise a typing error in a test document would show up as a
        // message of the reader and could be taken for the problem that the row expects. The list
        // is cleared afterwards so that what is collected next comes from setting the model and
        // validating.
        EXPECT_EQ(errors->messages(), std::vector<std::string>{}) << "reading";
        errors->clear();
        yox_setmodel(f, model(v23));
        const int n = yox_validate(f);
        std::vector<std::string> found = errors->messages();
        // Ties the return value to the messages: a problem that is counted but not reported, or
        // reported but not counted, fails here even if the row itself is satisfied.
        EXPECT_EQ(n, static_cast<int>(found.size()));
        errors->clear();
        return found;
    }

    // Runs each row in both formats unless its mask leaves one out. A row without expected text
    // must give no message at all. A row with expected text must give exactly one message that
    // contains it, so a fault that also sets off a second rule fails the test.
    void check(const std::vector<Case> &cases) {
        for (const Case &c : cases)
            for (bool v23 : {false, true}) {
                // For XTF 2.2 the bit is 1, for XTF 2.3 it is 2. A row with formats = 2 gives 2 &
                // 1 = 0 in the first round and is skipped, then 2 & 2 = 2 in the second and is
                // run.
                if (!(c.formats & (v23 ? 2 : 1))) continue;
                SCOPED_TRACE(std::string(c.name) + (v23 ? " (XTF 2.3)" : " (XTF 2.2)"));
                const std::vector<std::string> found =
                    problems(v23, document(v23, c.parks, c.more));
                if (!c.expected) {
                    EXPECT_EQ(found, std::vector<std::string>{});
                    continue;
                }
                // ASSERT guards the access to found[0] below. It leaves this function at once, so
                // after a wrong number of messages the remaining rows of the table are not run.
                ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
                EXPECT_NE(found[0].find(c.expected), std::string::npos) << found[0];
            }
    }

    std::string oldPath_, dir_;
    // Index 0 holds the model for XTF 2.2, index 1 the one for XTF 2.3.
    yox_basket models_[2] = {nullptr, nullptr};
};

TEST_F(ValidateTest, ValidDocumentsPass) {
    check({
        {"the base document", valid(), "", nullptr},
        {"objects before the objects they refer to",
         std::string(kTwin) + kTree2 + kTree1 + kPark + kWarden, "", nullptr},
        {"an empty basket beside", valid(), "<Greens.Parks BID=\"xparks2\"/>\n", nullptr},
        {"TIDs repeated in another basket of an XTF 2.2 file", valid(),
         "<Greens.Parks BID=\"xparks2\">" + std::string(kWarden) + "</Greens.Parks>\n", nullptr, 1},
    });
}

// Most rows put the faulty object in place of the Twin link, to which nothing refers, so the fault
// stays alone. The Species row uses code A, which does not clash with PISY under UNIQUE Code.
// Photo is both a structure and abstract, and must be reported once, as a structure. The unknown
// topic is an empty basket, as objects in it could add messages about their classes.
TEST_F(ValidateTest, ClassesAndTopics) {
    check({
        {"unknown class", changed(kTwin, R"(<Greens.Parks.Treee TID="xt9"/>)"), "",
         "the model has no class or association Greens.Parks.Treee"},
        {"class of another topic",
         changed(
             kTwin,
             R"(<Greens.Catalogue.Species TID="xs9"><Code>A</Code></Greens.Catalogue.Species>)"),
         "", "Greens.Catalogue.Species does not belong to the basket's topic Greens.Parks"},
        {"abstract class",
         changed(kTwin, R"(<Greens.Parks.Site TID="xp9"><Name>a</Name></Greens.Parks.Site>)"), "",
         "Greens.Parks.Site is abstract"},
        {"structure as object", changed(kTwin, R"(<Greens.Parks.Photo TID="xq"/>)"), "",
         "Greens.Parks.Photo is a structure"},
        {"embedded association as link object",
         valid() +
             R"(<Greens.Parks.Care><Caretaker REF="xw1"/><Cared REF="xt1"/></Greens.Parks.Care>)",
         "", "written inside the objects of Greens.Parks.Tree as element Caretaker"},
        {"unknown topic", valid(), "<Greens.Gardens BID=\"xg1\"/>\n",
         "the model has no topic Greens.Gardens"},
    });
}

// The park loses or changes its TID because nothing refers to it; the same done to a warden or a
// tree would leave dangling references as well. &#xFC; is a letter outside ASCII, written as a
// character reference. The second basket with BID xparks1 is empty, so that the BID is repeated
// but no TID is.
TEST_F(ValidateTest, Identifiers) {
    check({
        {"object without TID", changed(R"( TID="xp1")", ""), "", "the object has no TID"},
        {"TID twice in a basket", valid() + kWarden, "",
         "is used twice: also by Greens.Parks.Warden at line"},
        {"TID with a character outside identifiers", changed(R"(TID="xp1")", R"(TID="xp&#xFC;1")"),
         "", "is not an identifier"},
        {"TID twice in a file", valid(),
         "<Greens.Parks BID=\"xparks2\">" + std::string(kWarden) + "</Greens.Parks>\n",
         "is used twice: also by Greens.Parks.Warden at line 9 in basket xparks1", 2},
        {"BID twice", valid(), "<Greens.Parks BID=\"xparks1\"/>\n",
         "is used twice: also by the basket at line"},
    });
}

// TIDs against the OID type their class or topic declares (OID AS); in XTF 2.2 the
// reader takes away the 'x' in front of each TID.
TEST_F(ValidateTest, TidsOfTheDeclaredOidType) {
    // Builds a further basket with one object. For XTF 2.2 an 'x' goes in front of the TID, so the
    // UUID 7d1f... is written as x7d1f... and compared without it. The expected messages can thus
    // quote the same TID in both formats.
    auto registry = [](bool v23, const std::string &tag, const std::string &tid) {
        return "<Greens.Registry BID=\"xreg1\"><Greens.Registry." + tag + " TID=\"" +
               (v23 ? "" : "x") + tid + "\"/></Greens.Registry>\n";
    };
    const char *uuid = "7d1f0b9e-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    // The last group has 10 digits instead of 12; everything else has the form of a UUID.
    const char *shortUuid = "a3c94e12-0d5b-4f7a-8e26-91b0c7d5e4";
    std::vector<Case> cases;
    // The rows are built once per format, because the text of the basket itself differs. Each one
    // is marked with the bit of its own format, so that the check does not also run the 2.2 text
    // as XTF 2.3 or the other way round.
    for (bool v23 : {false, true}) {
        const int format = v23 ? 2 : 1;
        auto add = [&](const char *name, const std::string &tag, const std::string &tid,
                       const char *expected) {
            cases.push_back({name, valid(), registry(v23, tag, tid), expected, format});
        };
        // Entry declares no OID type of its own and takes the one of the topic. SubEntry gets
        // there through its base class, and the message still names the topic as the place of the
        // declaration. Counter, Keyed and Standard declare their own, and for them the message
        // names the class, so a declaration in the class goes before the one of the topic.
        add("UUID of the topic", "Entry", uuid, nullptr);
        add("UUID of the topic, inherited by an extension", "SubEntry", uuid, nullptr);
        add("not a UUID", "Entry", shortUuid,
            "Greens.Registry.Entry a3c94e12-0d5b-4f7a-8e26-91b0c7d5e4: TID "
            "'a3c94e12-0d5b-4f7a-8e26-91b0c7d5e4' is not a UUID (8-4-4-4-12 hexadecimal "
            "digits), which OID AS INTERLIS.UUIDOID of the topic Greens.Registry asks for");
        add("not a UUID in an extension", "SubEntry", "e1",
            "TID 'e1' is not a UUID (8-4-4-4-12 hexadecimal digits), which OID AS "
            "INTERLIS.UUIDOID of the topic Greens.Registry asks for");
        // The upper limit itself, 2147483647, is allowed; the next row is one more.
        add("I32OID of the class", "Counter", "2147483647", nullptr);
        add("I32OID beyond its range", "Counter", "2147483648",
            "TID '2147483648' is not an I32OID (an integer in 0 .. 2147483647), which OID AS "
            "INTERLIS.I32OID of Greens.Registry.Counter asks for");
        // 'ch1234ab' and '00000001' make the 16 characters that are asked for, while the TID in
        // the next row has 12.
        add("STANDARDOID of the class", "Standard", "ch1234ab00000001", nullptr);
        add("STANDARDOID too short", "Standard", "ch1234ab0001",
            "TID 'ch1234ab0001' is not a STANDARDOID (16 letters and digits), which OID AS "
            "INTERLIS.STANDARDOID of Greens.Registry.Standard asks for");
        // The domain brings two rules, and each of the two rows below breaks one. '1abc' is short
        // enough but starts with a digit. 'k1234567890' starts with a letter but has 11 characters
        // where 8 are allowed.
        add("OID TEXT*8 domain", "Keyed", "k_1.a", nullptr);
        add("OID TEXT*8 domain, digit first", "Keyed", "1abc",
            "TID '1abc' is not an OID (a letter or '_', then letters, digits, '_', '-', '.'), "
            "which OID AS Greens.Key of Greens.Registry.Keyed asks for");
        add("OID TEXT*8 domain, too long", "Keyed", "k1234567890",
            "TID 'k1234567890' is longer than 8 characters, which OID AS Greens.Key of "
            "Greens.Registry.Keyed asks for");
    }
    check(cases);
}

// The misspelt Heigth is added beside the right element, so the object stays complete. The single
// value given twice counts as one problem, not as one per extra value. The model's order is Kind,
// Height, SpeciesCode, then the role; with Height first it is Kind, the element that comes too
// late, that is reported.
TEST_F(ValidateTest, Elements) {
    check({
        {"unknown element", changed("<Height>", "<Heigth>21.5</Heigth><Height>"), "",
         "element Heigth: not an attribute or role of Greens.Parks.Tree"},
        {"attribute before an earlier one",
         changed(
             kTree1,
             R"(<Greens.Parks.Tree TID="xt1"><Height>21.5</Height><Kind><Greens.Parks.SpeciesRef><Ref REF="xs1" BID="xcat1"/></Greens.Parks.SpeciesRef></Kind><Caretaker REF="xw1"/></Greens.Parks.Tree>)"),
         "", "element Kind: out of order: the model puts it before Height"},
        {"single value twice", changed("<Name>Ann</Name>", "<Name>Ann</Name><Name>Bo</Name>"), "",
         "attribute Name: 2 values, expected one"},
        {"MANDATORY missing", changed("<Name>Ann</Name>", ""), "",
         "attribute Name: MANDATORY, but missing"},
        {"inherited MANDATORY missing", changed("<Name>Central</Name>", ""), "",
         "attribute Name: MANDATORY, but missing"},
    });
}

// The messages carry a path: -> leads into a structure value, and [n] counts the values of a LIST
// from 0, so the photo added behind the first is Photos[1]. The LIST row adds two photos to one,
// which makes 3 where 2 are allowed. Those two have no Name, and in XTF 2.3 the row still expects
// one problem, so missing values must not count as equal under UNIQUE (LOCAL).
TEST_F(ValidateTest, StructureValues) {
    check({
        {"structure of another type",
         changed(
             "<Greens.Parks.SpeciesRef><Ref REF=\"xs1\" BID=\"xcat1\"/></Greens.Parks.SpeciesRef>",
             "<Greens.Parks.JpegPhoto/>"),
         "",
         "attribute Kind: Greens.Parks.JpegPhoto, expected a structure value "
         "Greens.Parks.SpeciesRef"},
        {"text for a structure",
         changed(
             "<Greens.Parks.SpeciesRef><Ref REF=\"xs1\" BID=\"xcat1\"/></Greens.Parks.SpeciesRef>",
             "abc"),
         "", "attribute Kind: text 'abc', expected a structure value Greens.Parks.SpeciesRef"},
        {"two values in a single structure attribute",
         changed("</Greens.Parks.SpeciesRef>",
                 "</Greens.Parks.SpeciesRef><Greens.Parks.SpeciesRef><Ref REF=\"xs1\" "
                 "BID=\"xcat1\"/></Greens.Parks.SpeciesRef>"),
         "", "attribute Kind: 2 values, expected one"},
        {"LIST longer than its cardinality",
         changed("</Photos>", "<Greens.Parks.JpegPhoto/><Greens.Parks.JpegPhoto/></Photos>"), "",
         "attribute Photos: 3 structure values, expected 0 .. 2"},
        {"abstract structure", changed("</Photos>", "<Greens.Parks.Photo/></Photos>"), "",
         "attribute Photos[1]: structure Greens.Parks.Photo is abstract"},
        {"MANDATORY missing inside a structure", changed("<Ref REF=\"xs1\" BID=\"xcat1\"/>", ""),
         "", "attribute Kind->Ref: MANDATORY, but missing"},
        {"unknown element inside a structure", changed("<Width>20</Width>", "<Wdth>20</Wdth>"), "",
         "element Photos[0]->Wdth: not an attribute or role of Greens.Parks.JpegPhoto"},
    });
}

TEST_F(ValidateTest, References) {
    // A second parks basket with a warden of the right class. A reference to it is wrong for one
    // reason only, that Caretaker is not EXTERNAL.
    const std::string parks2 =
        "<Greens.Parks BID=\"xparks2\"><Greens.Parks.Warden TID=\"xw5\"><Name>Eve</Name>"
        "</Greens.Parks.Warden></Greens.Parks>\n";
    // The long search texts run on into the start of tree xt2, which fixes the change to the
    // Caretaker of xt1. A BID narrows the search to its basket: xw1 exists, but not in xcat1, so
    // that pair must fail. Some rows stop at 'REF ' because the identifier after it is written
    // differently in the two formats.
    check({
        {"no such object",
         changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                 "<Caretaker REF=\"xw9\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">"),
         "", "role Caretaker: REF "},
        {"target of the wrong class",
         changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                 "<Caretaker REF=\"xp1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">"),
         "", "the object is a Greens.Parks.Park, expected Greens.Parks.Warden or an extension"},
        {"into another basket without BID",
         changed("<Ref REF=\"xs1\" BID=\"xcat1\"/>", "<Ref REF=\"xs1\"/>"), "",
         "a reference into another basket needs BID"},
        {"BID of no basket", changed("BID=\"xcat1\"/>", "BID=\"xnone\"/>"), "", "no basket"},
        {"a BID of the right basket but no such object there",
         changed("<Ref REF=\"xs1\" BID=\"xcat1\"/>", "<Ref REF=\"xw1\" BID=\"xcat1\"/>"), "",
         "attribute Kind->Ref: REF "},
        {"not EXTERNAL into another basket",
         changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                 "<Caretaker REF=\"xw5\" BID=\"xparks2\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree "
                 "TID=\"xt2\">"),
         parks2, "the target is in another basket, which only an EXTERNAL role allows"},
        {"text for a reference",
         changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                 "<Caretaker>w1</Caretaker></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">"),
         "", "role Caretaker: expected a reference (REF)"},
    });
}

// The attributes of an embedded link, inside its reference element, are checked like a
// structure value of the association.
TEST_F(ValidateTest, EmbeddedLinkPayloads) {
    // Puts the content inside the Caretaker element of xt1. The search text can match there only,
    // since xt1 is followed by another tree while xt2 is followed by a Twin link.
    auto payload = [](const std::string &content) {
        return changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree",
                       "<Caretaker REF=\"xw1\">" + content +
                           "</Caretaker></Greens.Parks.Tree>\n<Greens.Parks.Tree");
    };
    // Since is not MANDATORY, so an empty Care is valid. The paths start at the role, as in
    // Caretaker->Since, although the value belongs to the association. Cared is a role of Care and
    // not an unknown name, and so gets a message of its own inside a payload.
    check({
        {"a payload", payload("<Greens.Parks.Care><Since>1990</Since></Greens.Parks.Care>"), "",
         nullptr},
        {"an empty payload", payload("<Greens.Parks.Care/>"), "", nullptr},
        {"a value out of range",
         payload("<Greens.Parks.Care><Since>1800</Since></Greens.Parks.Care>"), "",
         "attribute Caretaker->Since: value '1800' is not in 1900 .. 2100"},
        {"an unknown element",
         payload("<Greens.Parks.Care><Sinse>1990</Sinse></Greens.Parks.Care>"), "",
         "element Caretaker->Sinse: not an attribute or role of Greens.Parks.Care"},
        {"a role inside the payload",
         payload("<Greens.Parks.Care><Cared REF=\"xt1\"/></Greens.Parks.Care>"), "",
         "element Caretaker->Cared: a role inside the attributes of an embedded link"},
        {"the payload of another association", payload("<Greens.Parks.Twin/>"), "",
         "role Caretaker: Greens.Parks.Twin inside the reference, expected the attributes of the "
         "link as Greens.Parks.Care"},
    });
}

TEST_F(ValidateTest, RoleCardinalities) {
    const std::string tree =
        "<Greens.Parks.Tree TID=\"xt%\"><Caretaker REF=\"xw1\"/></Greens.Parks.Tree>";
    // Gives the trees from..to, each with its own TID in place of the '%' and with xw1 as the
    // Caretaker. The base document already uses xt1 and xt2, so callers start at 3.
    auto trees = [&](int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) {
            std::string t = tree;
            t.replace(t.find('%'), 1, std::to_string(i));
            s += t;
        }
        return s;
    };
    // The cardinality of Cared is counted at the warden, over the links embedded in the trees: two
    // from the base document and one more give 3, which is allowed, and trees(3, 4) makes 4. For
    // Twin the roles count in the comparison, so xt1-xt2 given twice is a repetition, while
    // xt2-xt1 is a different link.
    check({
        {"embedded role with cardinality 1 missing",
         changed(R"(<Caretaker REF="xw1"/></Greens.Parks.Tree>
<Greens.Parks.Twin)",
                 R"(</Greens.Parks.Tree>
<Greens.Parks.Twin)"),
         "",
         "role Caretaker: missing: each Greens.Parks.Tree has 1 Caretaker (association "
         "Greens.Parks.Care)"},
        {"three trees for a warden: allowed", valid() + trees(3, 3), "", nullptr},
        {"four trees for a warden", valid() + trees(3, 4), "",
         "role Cared: 4 links to Greens.Parks.Tree, expected 0 .. 3 (association "
         "Greens.Parks.Care)"},
        {"a second link between the same trees",
         valid() +
             R"(<Greens.Parks.Twin TID="xl2"><Left REF="xt1"/><Right REF="xt2"/></Greens.Parks.Twin>)",
         "",
         "a second link between the same two objects (the first at line 13), which only an "
         "association with OID allows"},
        {"a link the other way round",
         valid() +
             R"(<Greens.Parks.Twin TID="xl2"><Left REF="xt2"/><Right REF="xt1"/></Greens.Parks.Twin>)",
         "", nullptr},
        {"link object without a role", changed(R"(<Right REF="xt2"/>)", ""), "",
         "role Right: missing: a link names every role"},
    });
}

TEST_F(ValidateTest, UniqueAndExistenceConstraints) {
    // A second catalogue basket, with a code to be filled in. It shows that UNIQUE and EXISTENCE
    // look across baskets and not just at the one that holds the object.
    const std::string catalogue2 =
        "<Greens.Catalogue BID=\"xcat2\"><Greens.Catalogue.Species TID=\"xs2\"><Code>%</Code>"
        "</Greens.Catalogue.Species></Greens.Catalogue>\n";
    auto withCode = [&](const char *code) {
        std::string c = catalogue2;
        c.replace(c.find('%'), 1, code);
        return c;
    };
    // The row with the same code stands twice because the message quotes TIDs: s2 and s1 in XTF
    // 2.2, xs2 and xs1 in XTF 2.3. The LOCAL row that must fail runs in XTF 2.3 only, as the 2.2
    // model has no such constraint. For EXISTENCE, QURO fails while PISY is the only code, and
    // passes once the second catalogue basket supplies it.
    check({
        {"another code in another basket", valid(), withCode("QURO"), nullptr},
        {"the same code in another basket", valid(), withCode("PISY"),
         "Greens.Catalogue.Species s2: UNIQUE Code: the same values as Greens.Catalogue.Species s1 "
         "at line 6",
         1},
        {"the same code in another basket", valid(), withCode("PISY"),
         "Greens.Catalogue.Species xs2: UNIQUE Code: the same values as Greens.Catalogue.Species "
         "xs1 at line 6",
         2},
        {"LOCAL: two photos with the same name",
         changed("</Photos>",
                 "<Greens.Parks.JpegPhoto><Name>a</Name></Greens.Parks.JpegPhoto></Photos>"),
         "", "UNIQUE (LOCAL) Photos : Name: element 1 has the same values as element 0", 2},
        {"EXISTENCE: a code of a species",
         changed("<Height>21.5</Height>", "<Height>21.5</Height><SpeciesCode>PISY</SpeciesCode>"),
         "", nullptr},
        {"EXISTENCE: a code of no species",
         changed("<Height>21.5</Height>", "<Height>21.5</Height><SpeciesCode>QURO</SpeciesCode>"),
         "",
         "EXISTENCE CONSTRAINT SpeciesCode REQUIRED IN Greens.Catalogue.Species : Code: no object "
         "has 'QURO'"},
        {"EXISTENCE: a code of a species in another basket",
         changed("<Height>21.5</Height>", "<Height>21.5</Height><SpeciesCode>QURO</SpeciesCode>"),
         withCode("QURO"), nullptr},
        {"LOCAL: two photos with other names",
         changed("</Photos>",
                 "<Greens.Parks.JpegPhoto><Name>b</Name></Greens.Parks.JpegPhoto></Photos>"),
         "", nullptr},
    });
}

// Constraints the check does not evaluate are named once per run each, as warnings that
// the count leaves out, and only when the data holds values of their class.
TEST_F(ValidateTest, ConstraintsNotEvaluatedAreWarnedOncePerRun) {
    // The model holds constraints that are evaluated beside ones that are not, and the numbers in
    // the warnings count them within their class in the order written: Event has 1 MANDATORY, 2
    // UNIQUE WHERE, 3 plausibility and 4 UNIQUE Code. The fourth is evaluated and must not be
    // named. No data holds an object of Unused, so its constraint must stay unmentioned.
    for (const char *version : {"2.2", "2.3"}) {
        SCOPED_TRACE(version);
        const bool v23 = std::string(version) == "2.3";
        const std::string ili = dir_ + "/checks" + (v23 ? "23" : "22") + ".ili";
        writeFile(ili, std::string("INTERLIS ") + version + R"(;
MODEL Checks (en) AT "http://example.org" VERSION "1" =
  TOPIC T =
    STRUCTURE Label =
      Text : TEXT*10;
      MANDATORY CONSTRAINT DEFINED (Text);
    END Label;
    CLASS Event =
      Start : 0 .. 100;
      End : 0 .. 100;
      Code : TEXT*6;
      Kind : (a, b);
      Labels : BAG OF Checks.T.Label;
      MANDATORY CONSTRAINT Start < End;
      UNIQUE WHERE Kind == #a : Code;
      CONSTRAINT <= 5 % Code == "x";
      UNIQUE Code;
    END Event;
    CLASS Unused =
      Code : TEXT*6;
      MANDATORY CONSTRAINT DEFINED (Code);
    END Unused;
  END T;
END Checks.
)");
        const char *args[] = {ili.c_str()};
        BasketRef m(yox_compileIli(1, args));
        ASSERT_NE(m.h, nullptr) << ::testing::PrintToString(errors->messages());
        // Writes a document with one basket and gives back its path. The two files need different
        // names and BIDs, because they are open and checked together.
        auto file = [&](const std::string &name, const std::string &bid,
                        const std::string &objects) {
            std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
            d += v23 ? "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.3\"><HEADERSECTION "
                       "VERSION=\"2.3\" SENDER=\"t\"><MODELS><MODEL NAME=\"Checks\" "
                       "VERSION=\"1\" URI=\"u\"/></MODELS></HEADERSECTION>\n"
                     : "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION "
                       "VERSION=\"2.2\" SENDER=\"t\"><ALIAS/></HEADERSECTION>\n";
            d += "<DATASECTION><Checks.T BID=\"" + bid + "\">\n" + objects +
                 "</Checks.T></DATASECTION></TRANSFER>\n";
            const std::string path = dir_ + "/" + name;
            writeFile(path, d);
            return path;
        };
        const std::string event =
            "<Checks.T.Event TID=\"xe%\"><Start>1</Start><End>2</End><Code>C%</Code>"
            "<Kind>a</Kind></Checks.T.Event>\n";
        // The '%' stands twice in an event, in the TID and in the code, so the inner loop replaces
        // until none is left; a number holds no '%', so it ends. Event 4 becomes xe4 with code C4.
        // Different codes keep UNIQUE Code satisfied, also across the two files.
        auto events = [&](int from, int to) {
            std::string s;
            for (int i = from; i <= to; ++i) {
                std::string e = event;
                for (std::size_t at; (at = e.find('%')) != std::string::npos;)
                    e.replace(at, 1, std::to_string(i));
                s += e;
            }
            return s;
        };
        const std::vector<std::string> eventWarnings = {
            "Checks.T.Event, constraint 1 (MANDATORY CONSTRAINT Start < End): not checked: "
            "MANDATORY constraints are not evaluated",
            "Checks.T.Event, constraint 2 (UNIQUE WHERE Kind == #a : Code): not checked: UNIQUE "
            "with WHERE is not evaluated",
            "Checks.T.Event, constraint 3 (CONSTRAINT <= 5 % Code == \"x\"): not checked: "
            "plausibility constraints are not evaluated"};
        const std::string labelWarning =
            "Checks.T.Label, constraint 1 (MANDATORY CONSTRAINT DEFINED (Text)): not checked: "
            "MANDATORY constraints are not evaluated";

        // Three events in one file and three in another, one code too long: one problem,
        // each warning once; the structure's constraint only once a Label is checked.
        FileRef a(yox_open(file("a.xtf", "xb1", events(1, 3)).c_str(), 0, nullptr));
        // Both changes hit event 4, the first in the text. 15 is the length of <Code>C4</Code> and
        // 7 that of </Kind>, so the search text and the number have to be changed together.
        // C4567890 has 8 characters where TEXT*6 allows 6. The Label is the only one in the two
        // files, and is what brings in the constraint of the structure.
        std::string more = events(4, 6);
        more.replace(more.find("<Code>C4</Code>"), 15, "<Code>C4567890</Code>");
        more.replace(more.find("</Kind>"), 7,
                     "</Kind><Labels><Checks.T.Label><Text>t</Text></Checks.T.Label></Labels>");
        FileRef b(yox_open(file("b.xtf", "xb2", more).c_str(), 0, nullptr));
        ASSERT_EQ(errors->messages(), std::vector<std::string>{});
        yox_setmodel(a, m);
        yox_setmodel(b, m);
        yox_file both[] = {a, b};
        // One problem, although four warnings are reported as well: the return value counts
        // problems only. Three events in each file use the same constraints, so a warning given
        // per object or per file would show up here as a longer list.
        EXPECT_EQ(yox_validatefiles(both, 2), 1);
        // The warning for Label comes first although events are met first in the data, since
        // STRUCTURE Label stands before CLASS Event in the model.
        std::vector<std::string> expected = {labelWarning};  // in the model's order
        expected.insert(expected.end(), eventWarnings.begin(), eventWarnings.end());
        EXPECT_EQ(errors->warnings(), expected);
        ASSERT_EQ(errors->problems().size(), 1u);
        EXPECT_NE(errors->problems()[0].find("has 8 characters, at most 6 allowed"),
                  std::string::npos);
        for (const Error &e : errors->errors())
            if (e.severity == "warning") EXPECT_EQ(e.tag, "yoxerr04.errors.SemanticError");
        errors->clear();

        // A valid file: 0, and the warnings all the same; none for a class without objects.
        EXPECT_EQ(yox_validate(a), 0);
        EXPECT_EQ(errors->warnings(), eventWarnings);
        EXPECT_EQ(errors->problems(), std::vector<std::string>{});
        errors->clear();
        yox_setmodel(a, nullptr);
        yox_setmodel(b, nullptr);
    }
}

// The corpus files with their models: what is reported, and that each is really wrong in
// the file (see the comments).
struct CorpusCase {
    // One corpus file, the model files that are compiled together for it, and what the check has
    // to say. The number of problems is compared exactly; the texts are parts, and a problem is
    // accepted if it contains one of them, whichever it is.
    const char *data;
    std::vector<const char *> models;
    int problems;
    std::vector<const char *> expected;      // a part of every problem reported, in turn
    std::vector<std::string> warnings = {};  // the constraints named as not checked
};

// The count and the texts work together. For the first file, 34 missing attributes, 34 empty BAGs
// and 34 references without BID make the 102 problems. The texts alone would not notice if some
// were lost, and the count alone would not notice if they were replaced by others.
TEST_F(ValidateTest, CorpusFiles) {
    const std::vector<CorpusCase> cases = {
        // 34 Liegenschaft objects lack the MANDATORY Gemeinde and have no GBPlaene (BAG
        // {1..*}); the 34 GrundstueckGebaeude links of the Mutationstabelle basket refer to
        // Grundstueck objects of the other basket without BID.
        {"grundstuecksbeschrieb.xtf",
         {"KS3-20060703.ili"},
         102,
         {"attribute Gemeinde: MANDATORY, but missing",
          "attribute GBPlaene: 0 structure values, expected 1 .. *",
          "a reference into another basket needs BID"},
         {"GB2AV.Grundstuecksbeschrieb.Liegenschaft, constraint 2 (MANDATORY CONSTRAINT "
          "GrundstueckArt == #Liegenschaft): not checked: MANDATORY constraints are not "
          "evaluated"}},
        {"Obuc_Mutation_948_2014_07_17.xml",
         {"KS3-20060703.ili"},
         0,
         {},
         {"GB2AV.Grundstuecksbeschrieb.Liegenschaft, constraint 2 (MANDATORY CONSTRAINT "
          "GrundstueckArt == #Liegenschaft): not checked: MANDATORY constraints are not "
          "evaluated"}},
        {"VOLLZUG_SO0200002401_1531_20180105113131.xml", {"KS3-20060703.ili"}, 0, {}},
        // A Dokument's publiziertAb (INTERLIS.XMLDate) is 1990-40-1: month 40, one-digit day.
        {"NP_Example.xtf",
         {"NP_73_CH_de_ili2.ili"},
         1,
         {"attribute publiziertAb: value '1990-40-1' is not a date YYYY-MM-DD (years 1582 .. "
          "2999)"}},
        {"RoadsExdm2ien.xml", {"RoadsExdm2ien.ili", "RoadsExdm2ben.ili"}, 0, {}},
        {"TheCity_V1-beszel.xtf", {"TheCityAndTheCity_V1.ili"}, 0, {}},
    };
    const std::string corpus = std::string(YOX_TEST_DATA) + "/corpus/";
    for (const CorpusCase &c : cases) {
        SCOPED_TRACE(c.data);
        std::vector<std::string> paths;
        for (const char *m : c.models) paths.push_back(corpus + m);
        // The pointers are taken in a second loop, after paths is complete. A push_back can move
        // the strings to new memory, and a pointer taken from one of them earlier would then
        // dangle.
        std::vector<const char *> args;
        for (const std::string &p : paths) args.push_back(p.c_str());
        BasketRef m(yox_compileIli(static_cast<int>(args.size()), args.data()));
        ASSERT_NE(m.h, nullptr);
        FileRef f(yox_open((corpus + c.data).c_str(), 0, nullptr));
        errors->clear();  // what reading reports is tested elsewhere
        yox_setmodel(f, m);
        EXPECT_EQ(yox_validate(f), c.problems);
        EXPECT_EQ(errors->warnings(), c.warnings);
        // Goes through the reported problems, not through the expected texts, so it catches a
        // problem of an unknown sort but does not demand that each text occurs or that they come
        // in a certain order. The number of problems was compared above.
        for (const std::string &p : errors->problems()) {
            bool known = false;
            for (const char *e : c.expected) known = known || p.find(e) != std::string::npos;
            EXPECT_TRUE(known) << p;
        }
        errors->clear();
    }
}

// A copy of a valid corpus file with one fault put in reports that fault and nothing else.
// The faults of values need the resolved types of the model: without them (a model
// compiler that does not resolve types yet) those cases are skipped, and say so.
TEST_F(ValidateTest, OneFaultInAValidCorpusFileIsReportedAlone) {
    // One replacement in the file and the complete message it must cause. Unlike the tables above,
    // the message is compared as a whole, with the class, the TID and the attribute.
    struct Fault {
        const char *name, *from, *to, *expected;
        bool needsTypes;
    };
    // The first occurrence of the text is replaced, so it has to be the one in the object that the
    // message names. The long street name has three times 9 letters, 3 blanks and 3 letters, which
    // makes 33 where 32 are allowed. The boundary loses its last point, the one that repeated the
    // start, so the search text must match the line break and the indentation of the file too.
    const std::vector<Fault> faults = {
        {"dangling reference", "<Street REF=\"1\"></Street>", "<Street REF=\"77\"></Street>",
         "RoadsExdm2ien.RoadsExtended.StreetAxis 8, role Street: REF 77: no object 77 in the files "
         "checked",
         false},
        {"missing mandatory element", "<Name>Austrasse</Name>", "",
         "RoadsExdm2ben.Roads.Street 1, attribute Name: MANDATORY, but missing", false},
        {"wrong enumeration value", "<Type>water</Type>", "<Type>lake</Type>",
         "RoadsExdm2ben.Roads.LandCover 16, attribute Type: value 'lake' is not a value of the "
         "enumeration (building, street, water, other)",
         true},
        {"text too long", "<Name>Austrasse</Name>",
         "<Name>Austrasse Austrasse Austrasse Aus</Name>",
         "RoadsExdm2ben.Roads.Street 1, attribute Name: value 'Austrasse Austrasse Austrasse Aus' "
         "has 33 characters, at most 32 allowed",
         true},
        {"coordinate out of range", "<C1>55.600</C1>", "<C1>255.600</C1>",
         "RoadsExdm2ien.RoadsExtended.StreetAxis 8, attribute Geometry: point 1: C1 '255.600' is "
         "not in 0.000 .. 200.000",
         true},
        {"unclosed boundary",
         "<COORD><C1>37.957</C1><C2>61.455</C2></COORD>\n                "
         "<COORD><C1>39.038</C1><C2>60.315</C2></COORD>",
         "<COORD><C1>37.957</C1><C2>61.455</C2></COORD>",
         "RoadsExdm2ben.Roads.LandCover 16, attribute Geometry: boundary 1, not closed: it ends at "
         "37.957 61.455, not at its start 39.038 60.315",
         true},
    };
    const std::string corpus = std::string(YOX_TEST_DATA) + "/corpus/";
    const std::string m1 = corpus + "RoadsExdm2ien.ili", m2 = corpus + "RoadsExdm2ben.ili";
    const char *args[] = {m1.c_str(), m2.c_str()};
    BasketRef m(yox_compileIli(2, args));
    ASSERT_NE(m.h, nullptr);
    // Set when the compiled model holds at least one Type object, which is taken as the sign that
    // the compiler resolves types.
    bool typed = false;
    {
        IterRef it(yox_iteratorobject(m));
        // The order in the condition matters: typed is looked at before the next object is
        // fetched. Once a Type is found the loop ends without fetching another object, which would
        // never reach the release in the body.
        for (yox_object o; !typed && (o = yox_nextobject(it));) {
            typed = str(yox_getobjecttag(o)) == "yox04.metamodel.Type";
            yox_releaseobject(o);
        }
    }
    const std::string original = readFile(corpus + "RoadsExdm2ien.xml");
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        // Only this fault is passed over and the loop goes on with the others. GTEST_SKIP would
        // end the whole test, including the faults that need no types.
        if (fault.needsTypes && !typed) {
            std::printf("[ SKIPPED  ] %s: the model compiler gives no resolved types\n",
                        fault.name);
            continue;
        }
        std::string doc = original;
        const std::size_t at = doc.find(fault.from);
        // Without the search text the file would stay valid, and the failure further down would be
        // misleading. The test stops here instead.
        ASSERT_NE(at, std::string::npos);
        doc.replace(at, std::strlen(fault.from), fault.to);
        const std::string path = dir_ + "/fault.xml";
        writeFile(path, doc);
        FileRef f(yox_open(path.c_str(), 0, nullptr));
        errors->clear();
        yox_setmodel(f, m);
        EXPECT_EQ(yox_validate(f), 1);
        EXPECT_EQ(errors->messages(), std::vector<std::string>{fault.expected});
        errors->clear();
    }
}

}  // namespace

#endif  // YOX_QARV_DIR

// Stands outside the #ifdef because it needs no model compiler, and starts and ends the library
// itself because it has no fixture. A null file, a null array whose count says 3, an array of null
// files and a file without a model must all give the same error code. The array itself therefore
// has to be tested before its count is used. The listener is switched off for these calls and put
// back afterwards.
TEST(ValidateInterface, NullAndNoModel) {
    yox_init();
    yox_listener old = yox_seterrlistener(nullptr);
    EXPECT_EQ(yox_validate(nullptr), YOX_ERR_NOMODEL);
    EXPECT_EQ(yox_validatefiles(nullptr, 3), YOX_ERR_NOMODEL);
    yox_file none[] = {nullptr, nullptr};
    EXPECT_EQ(yox_validatefiles(none, 2), YOX_ERR_NOMODEL);
    yox_file f = newFile("nowhere.xtf");
    EXPECT_EQ(yox_validate(f), YOX_ERR_NOMODEL);
    yox_close(f);
    yox_seterrlistener(old);
    yox_end();
}

// ---- simple types and geometry, against a model basket of the documented form -----------

namespace {

// One attribute of the class Greens.Parks.Tree and the elements of its resolved Type.
struct TypedAttribute {
    const char *name;
    std::string type;  // the Type object's elements
};

// The model basket as the model compiler writes it (docs/metamodel.md), with resolved
// types: a COORD domain (x90) as the vertex type of the line and surface attributes, and a
// structure Day (x80) with the parts of a FORMAT type.
std::string typedModel(const std::vector<TypedAttribute> &attrs) {
    std::string m =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
        "<HEADERSECTION VERSION=\"2.2\" SENDER=\"qarv\"><ALIAS></ALIAS></HEADERSECTION>\n"
        "<DATASECTION>\n<yox04.metamodel BID=\"x1\">\n"
        "<yox04.metamodel.TransferDescription "
        "TID=\"x1\"><name>Greens</name></yox04.metamodel.TransferDescription>\n"
        "<yox04.metamodel.Model TID=\"x2\"><name>Greens</name><container "
        "REF=\"x1\"></container></yox04.metamodel.Model>\n"
        "<yox04.metamodel.Topic TID=\"x3\"><name>Parks</name><container "
        "REF=\"x2\"></container></yox04.metamodel.Topic>\n"
        "<yox04.metamodel.Table TID=\"x4\"><name>Tree</name><container "
        "REF=\"x3\"></container><kind>CLASS</kind><abstract>false</abstract></"
        "yox04.metamodel.Table>\n"
        "<yox04.metamodel.Table TID=\"x80\"><name>Day</name><container "
        "REF=\"x2\"></container><kind>STRUCTURE</kind><abstract>false</abstract></"
        "yox04.metamodel.Table>\n"
        "<yox04.metamodel.Attribute TID=\"x81\"><name>Month</name><container "
        "REF=\"x80\"></container><mandatory>false</mandatory><resolvedType "
        "REF=\"x82\"></resolvedType></yox04.metamodel.Attribute>\n"
        "<yox04.metamodel.Type "
        "TID=\"x82\"><kind>NUMERIC</kind><min>1</min><max>12</max><precision>0</precision></"
        "yox04.metamodel.Type>\n"
        "<yox04.metamodel.Attribute TID=\"x83\"><name>Dom</name><container "
        "REF=\"x80\"></container><mandatory>false</mandatory><resolvedType "
        "REF=\"x84\"></resolvedType></yox04.metamodel.Attribute>\n"
        "<yox04.metamodel.Type "
        "TID=\"x84\"><kind>NUMERIC</kind><min>1</min><max>31</max><precision>0</precision></"
        "yox04.metamodel.Type>\n"
        "<yox04.metamodel.ViewableAttributesAndRoles TID=\"x85\"><viewable "
        "REF=\"x80\"></viewable><attributesAndRoles REF=\"x81\" "
        "ORDER_POS=\"1\"></attributesAndRoles></yox04.metamodel.ViewableAttributesAndRoles>\n"
        "<yox04.metamodel.ViewableAttributesAndRoles TID=\"x86\"><viewable "
        "REF=\"x80\"></viewable><attributesAndRoles REF=\"x83\" "
        "ORDER_POS=\"2\"></attributesAndRoles></yox04.metamodel.ViewableAttributesAndRoles>\n"
        "<yox04.metamodel.Type "
        "TID=\"x90\"><kind>COORD</kind><axisMin>2480000.000</axisMin><axisMax>2840000.000</"
        "axisMax><axisPrecision>3</axisPrecision><axisMin>1060000.000</"
        "axisMin><axisMax>1320000.000</axisMax><axisPrecision>3</axisPrecision></"
        "yox04.metamodel.Type>\n";
    // The fixed objects use numbers up to 90, so counting from 100 cannot collide with them. The
    // first attribute takes x100 for itself, x101 for its Type and x102 for the link to the class;
    // the second starts at x103. The declarators are evaluated from left to right, which makes
    // this order certain.
    int id = 100;
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        const std::string a = "x" + std::to_string(id++), t = "x" + std::to_string(id++),
                          e = "x" + std::to_string(id++);
        m += "<yox04.metamodel.Attribute TID=\"" + a + "\"><name>" + attrs[i].name +
             "</name><container REF=\"x4\"></container><mandatory>false</mandatory><resolvedType "
             "REF=\"" +
             t + "\"></resolvedType></yox04.metamodel.Attribute>\n";
        m += "<yox04.metamodel.Type TID=\"" + t + "\">" + attrs[i].type +
             "</yox04.metamodel.Type>\n";
        // This link object is what makes the attribute belong to Tree, with its position counted
        // from 1. The order in the list below is therefore the order of the elements in the class.
        m += "<yox04.metamodel.ViewableAttributesAndRoles TID=\"" + e +
             "\"><viewable REF=\"x4\"></viewable><attributesAndRoles REF=\"" + a +
             "\" ORDER_POS=\"" + std::to_string(i + 1) +
             "\"></attributesAndRoles></yox04.metamodel.ViewableAttributesAndRoles>\n";
    }
    return m + "</yox04.metamodel>\n</DATASECTION>\n</TRANSFER>\n";
}

// The attributes that the rows below use by name. Kind and AnyKind have the same tree of values,
// but Kind lists conifer as a node while AnyKind has it among the values. In Day, a part in
// quotation marks is literal text and a bare one is an attribute of the structure x80. Axis and
// Curve differ in whether ARCS are allowed.
const std::vector<TypedAttribute> kTyped = {
    {"Code", "<kind>TEXT</kind><text>TEXT*3</text><length>3</length>"},
    {"Notes", "<kind>MTEXT</kind><text>MTEXT*5</text><length>5</length>"},
    {"Key", "<kind>NAME</kind><length>255</length>"},
    {"Web", "<kind>URI</kind><length>1023</length>"},
    {"Height", "<kind>NUMERIC</kind><min>0.0</min><max>60.0</max><precision>1</precision>"},
    {"Share", "<kind>NUMERIC</kind><min>0.00</min><max>100.00</max><precision>2</precision>"},
    {"Floors", "<kind>NUMERIC</kind><min>0</min><max>5</max><precision>0</precision>"},
    {"Kind",
     "<kind>ENUM</kind><text>(conifer (spruce, fir), broadleaf)</text><value>conifer.spruce</value>"
     "<value>conifer.fir</value><value>broadleaf</value><node>conifer</node>"},
    {"AnyKind",
     "<kind>ENUMTREE</kind><value>conifer</value><value>conifer.spruce</value>"
     "<value>conifer.fir</value><value>broadleaf</value>"},
    {"Protected", "<kind>BOOLEAN</kind>"},
    {"Since", "<kind>DATE</kind>"},
    {"Checked", "<kind>DATE</kind><min>2017-01-01</min><max>2017-01-31</max>"},
    {"Stamp", "<kind>DATETIME</kind>"},
    {"Opens", "<kind>TIME</kind>"},
    {"Day",
     "<kind>FORMAT</kind><text>FORMAT BASED ON Greens.Day (Month \":\" Dom)</text><structure "
     "REF=\"x80\"></structure>"
     "<formatPart>Month</formatPart><formatPart>\":\"</formatPart><formatPart>Dom</formatPart>"},
    {"RegId", "<kind>OID</kind><oidKind>UUID</oidKind>"},
    {"Std", "<kind>OID</kind><oidKind>STANDARD</oidKind>"},
    {"Key34", "<kind>OID</kind><oidKind>TEXT</oidKind><length>34</length>"},
    {"Pos",
     "<kind>COORD</kind><axisMin>2480000.000</axisMin><axisMax>2840000.000</"
     "axisMax><axisPrecision>3</axisPrecision>"
     "<axisMin>1060000.000</axisMin><axisMax>1320000.000</axisMax><axisPrecision>3</"
     "axisPrecision>"},
    {"Axis", "<kind>POLYLINE</kind><lineForm>STRAIGHTS</lineForm><vertex REF=\"x90\"></vertex>"},
    {"Curve",
     "<kind>POLYLINE</kind><lineForm>STRAIGHTS</lineForm><lineForm>ARCS</lineForm><vertex "
     "REF=\"x90\"></vertex>"},
    {"Outline", "<kind>SURFACE</kind><lineForm>STRAIGHTS</lineForm><vertex REF=\"x90\"></vertex>"},
};

std::string coord(const char *c1, const char *c2) {
    return std::string("<COORD><C1>") + c1 + "</C1><C2>" + c2 + "</C2></COORD>";
}

// Joins the points to one POLYLINE in the order given. It does not close the line: whether the
// result is a ring depends on the caller repeating the first point at the end, and the tests use
// it for open lines too.
std::string ring(const std::vector<std::pair<const char *, const char *>> &points) {
    std::string s = "<POLYLINE>";
    for (const auto &p : points) s += coord(p.first, p.second);
    return s + "</POLYLINE>";
}

struct ValueCase {
    // The name of the element, or "OID:" and the name for a value that is written as an OID
    // attribute; the check takes the prefix apart.
    const char *attr;
    std::string value;     // the element's content
    const char *expected;  // a part of the one problem, or nullptr: valid
};

// Tests values against a model basket that is read from a written transfer file, so these tests do
// not need the model compiler. Each document has a single tree with a single element, and a row
// gives the content of that element.
class ValidateTypes : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dir_ = tempDir("types");
        const std::string path = dir_ + "/model.xtf";
        writeFile(path, typedModel(kTyped));
        modelFile_ = yox_open(path.c_str(), 0, nullptr);
        // The model text is written by hand and must be read without a message. If it is not,
        // ASSERT leaves SetUp, GoogleTest does not run the test body but still calls TearDown, and
        // model_ is then null there.
        ASSERT_EQ(errors->messages(), std::vector<std::string>{});
        yox_iterator it = yox_iteratorbasket(modelFile_);
        // The file holds one basket, so the first one is the model. The iterator is no longer
        // needed after that, while the file stays open for as long as the basket is in use.
        model_ = yox_nextbasket(it);
        yox_releaseiterator(it);
    }
    void TearDown() override {
        // The reverse of SetUp: first the basket, then the file it was read from, then the base
        // class.
        yox_releasebasket(model_);
        yox_close(modelFile_);
        LibraryTest::TearDown();
    }

    // The counterpart of the method of the same name in the other fixture, with the tree's content
    // in place of a whole document. The same two conditions hold: reading gives no message, and
    // the returned count matches the messages.
    std::vector<std::string> problems(bool v23, const std::string &tree) {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        d += v23 ? "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.3\">\n<HEADERSECTION "
                   "VERSION=\"2.3\" "
                   "SENDER=\"t\"><MODELS><MODEL NAME=\"Greens\" VERSION=\"1\" "
                   "URI=\"u\"/></MODELS></HEADERSECTION>\n"
                 : "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n<HEADERSECTION "
                   "VERSION=\"2.2\" "
                   "SENDER=\"t\"><ALIAS/></HEADERSECTION>\n";
        d += "<DATASECTION><Greens.Parks BID=\"xb1\">\n<Greens.Parks.Tree TID=\"xt1\">" + tree +
             "</Greens.Parks.Tree>\n</Greens.Parks></DATASECTION></TRANSFER>\n";
        const std::string path = dir_ + "/data.xtf";
        writeFile(path, d);
        FileRef f(yox_open(path.c_str(), 0, nullptr));
        EXPECT_EQ(errors->messages(), std::vector<std::string>{}) << "reading";
        errors->clear();
        yox_setmodel(f, model_);
        const int n = yox_validate(f);
        std::vector<std::string> found = errors->messages();
        EXPECT_EQ(n, static_cast<int>(found.size()));
        errors->clear();
        return found;
    }

    void check(const std::vector<ValueCase> &cases) {
        for (const ValueCase &c : cases)
            for (bool v23 : {false, true}) {
                SCOPED_TRACE(std::string(c.attr) + " " + c.value +
                             (v23 ? " (XTF 2.3)" : " (XTF 2.2)"));
                std::string element =
                    std::string("<") + c.attr + ">" + c.value + "</" + c.attr + ">";
                // rfind with position 0 is a test for the start of the string. "OID:RegId" with
                // the value v becomes the element RegId with the attribute OID="v" instead of text
                // content. Such rows are run for XTF 2.3 only.
                if (std::string(c.attr).rfind("OID:", 0) == 0) {  // an OID value: <A OID="v"/>
                    if (!v23) continue;
                    const std::string a = std::string(c.attr).substr(4);
                    element = "<" + a + " OID=\"" + c.value + "\"/>";
                }
                const std::vector<std::string> found = problems(v23, element);
                if (!c.expected) {
                    EXPECT_EQ(found, std::vector<std::string>{});
                    continue;
                }
                ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
                EXPECT_NE(found[0].find(c.expected), std::string::npos) << found[0];
            }
    }

    std::string dir_;
    yox_file modelFile_ = nullptr;
    yox_basket model_ = nullptr;
};

// The length counts characters and not bytes, and a line break is one of them: 'ab', the break and
// 'cd' make the 5 that MTEXT*5 allows, and one letter more makes 6. An empty text is valid. The
// message writes the line break as \n, so it stays on one line.
TEST_F(ValidateTypes, Texts) {
    check({
        {"Code", "ABC", nullptr},
        {"Code", "\xC3\xA4\xC3\xB6\xC3\xBC", nullptr},  // three characters, six bytes
        {"Code", "", nullptr},
        {"Code", "ABCD", "attribute Code: value 'ABCD' has 4 characters, at most 3 allowed"},
        {"Code", "a&#xA;b", "value 'a\\nb' holds a line break or tab, which only MTEXT allows"},
        {"Notes", "ab&#xA;cd", nullptr},
        {"Notes", "ab&#xA;cde", "has 6 characters, at most 5 allowed"},
        {"Key", "a_1", nullptr},
        {"Key", "8abc", "value '8abc' is not a NAME"},
        {"Key", "a-b", "is not a NAME"},
        {"Web", "https://example.org/parks", nullptr},
        {"Web", "example.org/parks", "value 'example.org/parks' is not a URI: it has no scheme"},
    });
}

// A number is rounded to the precision of its type before it is compared, with halves going up.
// With one decimal, 60.04 becomes 60.0 and is in range, and 60.05 becomes 60.1 and is not. Halves
// such as 60.05 and 100.005 have no exact binary form, so rounding them as double could go either
// way. An exponent is accepted, a leading zero or plus sign is not.
TEST_F(ValidateTypes, Numbers) {
    check({
        {"Height", "21.5", nullptr},
        {"Height", "60.04", nullptr},
        {"Height", "60.05", "value '60.05' is not in 0.0 .. 60.0 (rounded to 60.1)"},
        {"Height", "-0.1", "value '-0.1' is not in 0.0 .. 60.0"},
        {"Height", "12a", "value '12a' is not a number in 0.0 .. 60.0"},
        {"Height", "", "value '' is not a number in 0.0 .. 60.0"},
        {"Share", "100.004", nullptr},
        {"Share", "100.005", "(rounded to 100.01)"},
        {"Share", "1e2", nullptr},
        {"Floors", "4.6", nullptr},
        {"Floors", "5.5", "value '5.5' is not in 0 .. 5 (rounded to 6)"},
        {"Floors", "05", "value '05' is not a number"},
        {"Floors", "+3", "is not a number"},
        {"Floors", "1E1", "value '1E1' is not in 0 .. 5 (rounded to 10)"},
    });
}

// A value is written with its whole path, so conifer.fir is valid and spruce alone is not. An ENUM
// accepts the leaves of the tree; conifer has values below it and is valid for the ENUMTREE
// attribute only. Upper case and a blank in front make a value wrong, so it is compared as
// written, without trimming.
TEST_F(ValidateTypes, EnumerationsAndBooleans) {
    check({
        {"Kind", "conifer.fir", nullptr},
        {"Kind", "broadleaf", nullptr},
        {"Kind", "conifer",
         "value 'conifer' is not a value of the enumeration (conifer (spruce, fir), broadleaf)"},
        {"Kind", "Conifer.spruce", "is not a value of the enumeration"},
        {"Kind", " broadleaf", "value ' broadleaf' is not a value"},
        {"Kind", "spruce", "is not a value of the enumeration"},
        {"AnyKind", "conifer", nullptr},
        {"AnyKind", "spruce", "is not a value of the enumeration"},
        {"Protected", "true", nullptr},
        {"Protected", "True", "value 'True' is not a BOOLEAN (true or false)"},
        {"Protected", "1", "is not a BOOLEAN"},
    });
}

// Leap years count: February 29 exists in 2024 but not in 2023. Checked has a range of its own,
// whose last day is still valid. Hour 24 is refused. For Day, the text is split at the literal ':'
// and each part is checked against its attribute, so 12:7 passes without a leading zero while the
// month 13 fails.
TEST_F(ValidateTypes, DatesTimesAndFormats) {
    check({
        {"Since", "2024-02-29", nullptr},
        {"Since", "2023-02-29", "value '2023-02-29' is not a date YYYY-MM-DD (years 1582 .. 2999)"},
        {"Since", "1500-06-01", "is not a date"},
        {"Since", "1990-40-1", "is not a date"},
        {"Since", "31.01.2017", "is not a date"},
        {"Checked", "2017-01-31", nullptr},
        {"Checked", "2017-02-01", "value '2017-02-01' is not in 2017-01-01 .. 2017-01-31"},
        {"Stamp", "2017-01-31T12:30:00.5", nullptr},
        {"Stamp", "2017-01-31T24:00:00", "is not a date and time"},
        {"Opens", "08:15:00", nullptr},
        {"Opens", "8:15", "value '8:15' is not a time hh:mm:ss"},
        {"Day", "01:31", nullptr},
        {"Day", "12:7", nullptr},
        {"Day", "13:01", "value '13:01': its part Month '13' is not in 1 .. 12"},
        {"Day", "01-31", "does not have the format"},
    });
}

// The faulty STANDARDOID has the right length of 16 and fails because of the '_' alone.
TEST_F(ValidateTypes, OidValues) {
    check({
        {"OID:RegId", "7d1f0b9e-1c2d-4e5f-8a9b-0c1d2e3f4a5b", nullptr},
        {"OID:RegId", "a3c94e12-0d5b-4f7a-8e26-91b0c7d5e4", "is not a UUID"},
        {"OID:Std", "ch1234ab00000001", nullptr},
        {"OID:Std", "ch1234ab_0000001", "is not a STANDARDOID"},
        {"OID:Key34", "k1", nullptr},
        {"OID:Key34", "1abc", "value '1abc' is not an OID"},
    });
}

TEST_F(ValidateTypes, Geometry) {
    // Three distinct corners and then the first one again, which is the least that a boundary
    // needs.
    const std::string square = ring({{"2600000.000", "1200000.000"},
                                     {"2600010.000", "1200000.000"},
                                     {"2600010.000", "1200010.000"},
                                     {"2600000.000", "1200000.000"}});
    // The same corners without the return to the first, so the only fault is that the boundary is
    // not closed.
    const std::string open = ring({{"2600000.000", "1200000.000"},
                                   {"2600010.000", "1200000.000"},
                                   {"2600010.000", "1200010.000"}});
    // Points are compared after rounding to the precision of the axis: 2600000.0001 becomes
    // 2600000.000 and so repeats the point before it. A boundary may consist of several polylines.
    // It is then closed as a whole, with the second starting where the first ends and ending where
    // the first starts. The way there and back again is closed too, but has two distinct points
    // where three are needed.
    check({
        {"Pos", coord("2600000.000", "1200000.000"), nullptr},
        {"Pos", coord("2600000.000", "1359000.000"),
         "attribute Pos: C2 '1359000.000' is not in 1060000.000 .. 1320000.000"},
        {"Pos", coord("2600000,5", "1200000.000"), "C1 '2600000,5' is not a number"},
        {"Pos", "<COORD><C1>2600000.000</C1><C2>1200000.000</C2><C3>400</C3></COORD>",
         "has C3, but its domain has 2 dimensions"},
        {"Pos", "2600000 1200000", "text '2600000 1200000', expected a COORD value"},
        {"Axis", ring({{"2600000.000", "1200000.000"}, {"2600010.000", "1200000.000"}}), nullptr},
        {"Axis",
         ring({{"2600000.000", "1200000.000"},
               {"2600000.0001", "1200000.000"},
               {"2600010.000", "1200000.000"}}),
         "point 2 repeats the point before it (2600000.000 1200000.000)"},
        {"Axis", ring({{"2600000.000", "1200000.000"}}),
         "a line needs at least two points, it has 1"},
        {"Axis",
         "<POLYLINE>" + coord("2600000.000", "1200000.000") +
             "<ARC><A1>2600005.000</A1><A2>1200003.000</A2><C1>2600010.000</C1><C2>1200000.000</"
             "C2></ARC></POLYLINE>",
         "point 2 is the end of an ARC, but the line form allows STRAIGHTS only"},
        {"Curve",
         "<POLYLINE>" + coord("2600000.000", "1200000.000") +
             "<ARC><A1>2600005.000</A1><A2>1200003.000</A2><C1>2600010.000</C1><C2>1200000.000</"
             "C2></ARC></POLYLINE>",
         nullptr},
        {"Axis", ring({{"2600000.000", "1200000.000"}, {"2900000.000", "1200000.000"}}),
         "point 2: C1 '2900000.000' is not in 2480000.000 .. 2840000.000"},
        {"Outline", "<SURFACE><BOUNDARY>" + square + "</BOUNDARY></SURFACE>", nullptr},
        {"Outline", "<SURFACE><BOUNDARY>" + open + "</BOUNDARY></SURFACE>",
         "boundary 1, not closed: it ends at 2600010.000 1200010.000, not at its start 2600000.000 "
         "1200000.000"},
        {"Outline",
         "<SURFACE><BOUNDARY>" +
             ring({{"2600000.000", "1200000.000"}, {"2600010.000", "1200000.000"}}) +
             ring({{"2600010.000", "1200000.000"},
                   {"2600010.000", "1200010.000"},
                   {"2600000.000", "1200000.000"}}) +
             "</BOUNDARY></SURFACE>",
         nullptr},
        {"Outline",
         "<SURFACE><BOUNDARY>" +
             ring({{"2600000.000", "1200000.000"}, {"2600010.000", "1200000.000"}}) +
             ring({{"2600010.000", "1200005.000"},
                   {"2600010.000", "1200010.000"},
                   {"2600000.000", "1200000.000"}}) +
             "</BOUNDARY></SURFACE>",
         "polyline 2 starts at 2600010.000 1200005.000, not at the end of the polyline before it"},
        {"Outline",
         "<SURFACE><BOUNDARY>" +
             ring({{"2600000.000", "1200000.000"},
                   {"2600010.000", "1200000.000"},
                   {"2600000.000", "1200000.000"}}) +
             "</BOUNDARY></SURFACE>",
         "boundary 1, fewer than three distinct points"},
    });
}

}  // namespace

namespace {

// A basket that is no meta-model, or a meta-model whose references point nowhere or round
// in a circle, makes every class unknown or is passed over: never a crash, never a hang.
TEST_F(ValidateTypes, ModelsThatAreBroken) {
    // Starts from the valid model, and each replacement below hits the first match in the text.
    // The order of the objects in typedModel therefore decides which one is damaged: the first
    // Table is Tree, and the only STRUCTURE is Day.
    std::string broken = typedModel(kTyped);
    // Tree extends itself through Day, Day extends Tree; a vertex type that is no COORD.
    broken.replace(
        broken.find("<abstract>false</abstract></yox04.metamodel.Table>"),
        std::strlen("<abstract>false</abstract></yox04.metamodel.Table>"),
        "<abstract>false</abstract><extends REF=\"x80\"></extends></yox04.metamodel.Table>");
    // Closes the circle. Tree (x4) now extends Day (x80), and Day extends Tree, so following the
    // base classes comes back to its start and has to be stopped by the check itself.
    broken.replace(
        broken.find("<kind>STRUCTURE</kind><abstract>false</abstract>"),
        std::strlen("<kind>STRUCTURE</kind><abstract>false</abstract>"),
        "<kind>STRUCTURE</kind><abstract>false</abstract><extends REF=\"x4\"></extends>");
    // The first vertex reference is the one of Axis. It now leads to the Table x4, an object that
    // exists but has no axes.
    broken.replace(broken.find("<vertex REF=\"x90\">"), std::strlen("<vertex REF=\"x90\">"),
                   "<vertex REF=\"x4\">");
    const std::string path = dir_ + "/broken.xtf";
    writeFile(path, broken);
    FileRef brokenModel(yox_open(path.c_str(), 0, nullptr));
    IterRef it(yox_iteratorbasket(brokenModel));
    BasketRef m(yox_nextbasket(it));
    const std::string data = dir_ + "/d.xtf";
    // A value for each damaged place: the attributes of a tree are found through the circle of
    // base classes, and the points of Axis need the vertex type. The coordinates 1 and 2 lie far
    // outside the ranges of x90, which Axis no longer refers to. Both points are the same.
    writeFile(
        data,
        "<?xml version=\"1.0\"?><TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
        "<HEADERSECTION VERSION=\"2.2\" SENDER=\"t\"><ALIAS/></HEADERSECTION><DATASECTION>"
        "<Greens.Parks BID=\"xb1\"><Greens.Parks.Tree TID=\"xt1\"><Code>ABCD</Code>"
        "<Axis><POLYLINE><COORD><C1>1</C1><C2>2</C2></COORD><COORD><C1>1</C1><C2>2</C2>"
        "</COORD></POLYLINE></Axis></Greens.Parks.Tree></Greens.Parks></DATASECTION></TRANSFER>");
    FileRef f(yox_open(data.c_str(), 0, nullptr));
    errors->clear();
    yox_setmodel(f, m);
    // Only the number of problems is fixed here; the messages are printed when it does not match.
    // Coming back from this call at all is the other half of the test.
    EXPECT_EQ(yox_validate(f), 2) << ::testing::PrintToString(errors->messages());
    errors->clear();
    // The data file's own basket as the model: no topic, no class is known.
    IterRef own(yox_iteratorbasket(f));
    BasketRef dataBasket(yox_nextbasket(own));
    yox_setmodel(f, dataBasket);
    EXPECT_EQ(yox_validate(f), 2);
    // The whole messages are compared, in order: first the basket, then the object in it. The
    // identifiers are b1 and t1, as the 'x' of XTF 2.2 is taken away on reading.
    EXPECT_EQ(
        errors->messages(),
        (std::vector<std::string>{
            "basket b1 (Greens.Parks): the model has no topic Greens.Parks",
            "Greens.Parks.Tree t1: the model has no class or association Greens.Parks.Tree"}));
    // Takes the model away again, so that the file no longer refers to one of its own baskets when
    // the handles above go out of scope.
    yox_setmodel(f, nullptr);
}

}  // namespace
