// yox_validate: the checks of a file against its compiled model, rule family by rule
// family, each as a table of small documents that must fail with one problem or pass, in
// XTF 2.2 and 2.3; and the corpus files with their models.
#include "test_support.h"

#include <cstdlib>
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
    return std::string("INTERLIS ") + version + R"(;
MODEL Greens (en) AT "http://example.org" VERSION "2024-06-01" =
  TOPIC Catalogue =
    CLASS Species =
      Code : MANDATORY TEXT*6;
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
      Photos : LIST {0..2} OF Photo;
    END Park;
    CLASS Tree =
      Kind : SpeciesRef;
      Height : 0.0 .. 60.0;
    END Tree;
    CLASS Warden =
      Name : MANDATORY TEXT*30;
    END Warden;
    ASSOCIATION Care =
      Caretaker -- {1} Warden;
      Cared -- {0..3} Tree;
    END Care;
    ASSOCIATION Twin =
      Left -- {0..*} Tree;
      Right -- {0..*} Tree;
    END Twin;
  END Parks;
END Greens.
)";
}

const char *const kWarden = R"(<Greens.Parks.Warden TID="xw1"><Name>Ann</Name></Greens.Parks.Warden>)";
const char *const kPark =
    R"(<Greens.Parks.Park TID="xp1"><Name>Central</Name><Photos><Greens.Parks.JpegPhoto><Name>a</Name><Width>20</Width></Greens.Parks.JpegPhoto></Photos></Greens.Parks.Park>)";
const char *const kTree1 =
    R"(<Greens.Parks.Tree TID="xt1"><Kind><Greens.Parks.SpeciesRef><Ref REF="xs1" BID="xcat1"/></Greens.Parks.SpeciesRef></Kind><Height>21.5</Height><Caretaker REF="xw1"/></Greens.Parks.Tree>)";
const char *const kTree2 =
    R"(<Greens.Parks.Tree TID="xt2"><Caretaker REF="xw1"/></Greens.Parks.Tree>)";
const char *const kTwin = R"(<Greens.Parks.Twin TID="xl1"><Left REF="xt1"/><Right REF="xt2"/></Greens.Parks.Twin>)";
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
         "\n</Greens.Catalogue>\n<Greens.Parks BID=\"xparks1\">\n" + parks +
         "\n</Greens.Parks>\n" + more + "</DATASECTION>\n</TRANSFER>\n";
    return d;
}

std::string valid() {
    return std::string(kWarden) + "\n" + kPark + "\n" + kTree1 + "\n" + kTree2 + "\n" + kTwin;
}

// The valid parks content with `from` replaced by `to`.
std::string changed(const std::string &from, const std::string &to) {
    std::string s = valid();
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

struct Case {
    const char *name;
    std::string parks;
    std::string more;       // further baskets
    const char *expected;   // a part of the one problem, or nullptr: valid
    int formats = 3;        // 1: XTF 2.2 only, 2: XTF 2.3 only, 3: both
};

class ValidateTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const char *old = std::getenv("PATH");
        oldPath_ = old ? old : "";
        setenv("PATH", (std::string(YOX_QARV_DIR) + ":" + oldPath_).c_str(), 1);
        dir_ = tempDir("validate");
    }
    void TearDown() override {
        for (yox_basket m : models_) yox_releasebasket(m);
        setenv("PATH", oldPath_.c_str(), 1);
        LibraryTest::TearDown();
    }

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
        const std::string path = dir_ + "/data.xtf";
        writeFile(path, doc);
        FileRef f(yox_open(path.c_str(), 0, nullptr));
        EXPECT_EQ(errors->messages(), std::vector<std::string>{}) << "reading";
        errors->clear();
        yox_setmodel(f, model(v23));
        const int n = yox_validate(f);
        std::vector<std::string> found = errors->messages();
        EXPECT_EQ(n, static_cast<int>(found.size()));
        errors->clear();
        return found;
    }

    void check(const std::vector<Case> &cases) {
        for (const Case &c : cases)
            for (bool v23 : {false, true}) {
                if (!(c.formats & (v23 ? 2 : 1))) continue;
                SCOPED_TRACE(std::string(c.name) + (v23 ? " (XTF 2.3)" : " (XTF 2.2)"));
                const std::vector<std::string> found = problems(v23, document(v23, c.parks, c.more));
                if (!c.expected) {
                    EXPECT_EQ(found, std::vector<std::string>{});
                    continue;
                }
                ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
                EXPECT_NE(found[0].find(c.expected), std::string::npos) << found[0];
            }
    }

    std::string oldPath_, dir_;
    yox_basket models_[2] = {nullptr, nullptr};
};

TEST_F(ValidateTest, ValidDocumentsPass) {
    check({
        {"the base document", valid(), "", nullptr},
        {"objects before the objects they refer to", std::string(kTwin) + kTree2 + kTree1 + kPark + kWarden, "",
         nullptr},
        {"an empty basket beside", valid(), "<Greens.Parks BID=\"xparks2\"/>\n", nullptr},
        {"TIDs repeated in another basket of an XTF 2.2 file", valid(),
         "<Greens.Parks BID=\"xparks2\">" + std::string(kWarden) + "</Greens.Parks>\n", nullptr, 1},
    });
}

TEST_F(ValidateTest, ClassesAndTopics) {
    check({
        {"unknown class", changed(kTwin, R"(<Greens.Parks.Treee TID="xt9"/>)"), "",
         "the model has no class or association Greens.Parks.Treee"},
        {"class of another topic",
         changed(kTwin, R"(<Greens.Catalogue.Species TID="xs9"><Code>A</Code></Greens.Catalogue.Species>)"), "",
         "Greens.Catalogue.Species does not belong to the basket's topic Greens.Parks"},
        {"abstract class", changed(kTwin, R"(<Greens.Parks.Site TID="xp9"><Name>a</Name></Greens.Parks.Site>)"),
         "", "Greens.Parks.Site is abstract"},
        {"structure as object", changed(kTwin, R"(<Greens.Parks.Photo TID="xq"/>)"), "",
         "Greens.Parks.Photo is a structure"},
        {"embedded association as link object",
         valid() + R"(<Greens.Parks.Care><Caretaker REF="xw1"/><Cared REF="xt1"/></Greens.Parks.Care>)",
         "", "written inside the objects of Greens.Parks.Tree as element Caretaker"},
        {"unknown topic", valid(), "<Greens.Gardens BID=\"xg1\"/>\n",
         "the model has no topic Greens.Gardens"},
    });
}

TEST_F(ValidateTest, Identifiers) {
    check({
        {"object without TID", changed(R"( TID="xp1")", ""),
         "", "the object has no TID"},
        {"TID twice in a basket", valid() + kWarden, "", "is used twice: also by Greens.Parks.Warden at line"},
        {"TID with a character outside identifiers", changed(R"(TID="xp1")", R"(TID="xp&#xFC;1")"), "",
         "is not an identifier"},
        {"TID twice in a file", valid(),
         "<Greens.Parks BID=\"xparks2\">" + std::string(kWarden) + "</Greens.Parks>\n",
         "is used twice: also by Greens.Parks.Warden at line 9 in basket xparks1", 2},
        {"BID twice", valid(), "<Greens.Parks BID=\"xparks1\"/>\n", "is used twice: also by the basket at line"},
    });
}

TEST_F(ValidateTest, Elements) {
    check({
        {"unknown element", changed("<Height>", "<Heigth>21.5</Heigth><Height>"), "",
         "element Heigth: not an attribute or role of Greens.Parks.Tree"},
        {"attribute before an earlier one",
         changed(kTree1, R"(<Greens.Parks.Tree TID="xt1"><Height>21.5</Height><Kind><Greens.Parks.SpeciesRef><Ref REF="xs1" BID="xcat1"/></Greens.Parks.SpeciesRef></Kind><Caretaker REF="xw1"/></Greens.Parks.Tree>)"),
         "", "element Kind: out of order: the model puts it before Height"},
        {"single value twice", changed("<Name>Ann</Name>", "<Name>Ann</Name><Name>Bo</Name>"), "",
         "attribute Name: 2 values, expected one"},
        {"MANDATORY missing", changed("<Name>Ann</Name>", ""), "",
         "attribute Name: MANDATORY, but missing"},
        {"inherited MANDATORY missing", changed("<Name>Central</Name>", ""), "",
         "attribute Name: MANDATORY, but missing"},
    });
}

TEST_F(ValidateTest, StructureValues) {
    check({
        {"structure of another type",
         changed("<Greens.Parks.SpeciesRef><Ref REF=\"xs1\" BID=\"xcat1\"/></Greens.Parks.SpeciesRef>",
                 "<Greens.Parks.JpegPhoto/>"),
         "", "attribute Kind: Greens.Parks.JpegPhoto, expected a structure value Greens.Parks.SpeciesRef"},
        {"text for a structure",
         changed("<Greens.Parks.SpeciesRef><Ref REF=\"xs1\" BID=\"xcat1\"/></Greens.Parks.SpeciesRef>", "abc"),
         "", "attribute Kind: text 'abc', expected a structure value Greens.Parks.SpeciesRef"},
        {"two values in a single structure attribute",
         changed("</Greens.Parks.SpeciesRef>",
                 "</Greens.Parks.SpeciesRef><Greens.Parks.SpeciesRef><Ref REF=\"xs1\" BID=\"xcat1\"/></Greens.Parks.SpeciesRef>"),
         "", "attribute Kind: 2 values, expected one"},
        {"LIST longer than its cardinality",
         changed("</Photos>", "<Greens.Parks.JpegPhoto/><Greens.Parks.JpegPhoto/></Photos>"), "",
         "attribute Photos: 3 structure values, expected 0 .. 2"},
        {"abstract structure", changed("</Photos>", "<Greens.Parks.Photo/></Photos>"), "",
         "attribute Photos[1]: structure Greens.Parks.Photo is abstract"},
        {"MANDATORY missing inside a structure", changed("<Ref REF=\"xs1\" BID=\"xcat1\"/>", ""), "",
         "attribute Kind->Ref: MANDATORY, but missing"},
        {"unknown element inside a structure", changed("<Width>20</Width>", "<Wdth>20</Wdth>"), "",
         "element Photos[0]->Wdth: not an attribute or role of Greens.Parks.JpegPhoto"},
    });
}

TEST_F(ValidateTest, References) {
    const std::string parks2 =
        "<Greens.Parks BID=\"xparks2\"><Greens.Parks.Warden TID=\"xw5\"><Name>Eve</Name>"
        "</Greens.Parks.Warden></Greens.Parks>\n";
    check({
        {"no such object", changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                                   "<Caretaker REF=\"xw9\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">"),
         "", "role Caretaker: REF "},
        {"target of the wrong class",
         changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                 "<Caretaker REF=\"xp1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">"),
         "", "the object is a Greens.Parks.Park, expected Greens.Parks.Warden or an extension"},
        {"into another basket without BID", changed("<Ref REF=\"xs1\" BID=\"xcat1\"/>", "<Ref REF=\"xs1\"/>"), "",
         "a reference into another basket needs BID"},
        {"BID of no basket", changed("BID=\"xcat1\"/>", "BID=\"xnone\"/>"), "", "no basket"},
        {"a BID of the right basket but no such object there",
         changed("<Ref REF=\"xs1\" BID=\"xcat1\"/>", "<Ref REF=\"xw1\" BID=\"xcat1\"/>"), "",
         "attribute Kind->Ref: REF "},
        {"not EXTERNAL into another basket", changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                                                     "<Caretaker REF=\"xw5\" BID=\"xparks2\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">"),
         parks2, "the target is in another basket, which only an EXTERNAL role allows"},
        {"text for a reference", changed("<Caretaker REF=\"xw1\"/></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">",
                                         "<Caretaker>w1</Caretaker></Greens.Parks.Tree>\n<Greens.Parks.Tree TID=\"xt2\">"),
         "", "role Caretaker: expected a reference (REF)"},
    });
}

TEST_F(ValidateTest, RoleCardinalities) {
    const std::string tree = "<Greens.Parks.Tree TID=\"xt%\"><Caretaker REF=\"xw1\"/></Greens.Parks.Tree>";
    auto trees = [&](int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) {
            std::string t = tree;
            t.replace(t.find('%'), 1, std::to_string(i));
            s += t;
        }
        return s;
    };
    check({
        {"embedded role with cardinality 1 missing", changed(R"(<Caretaker REF="xw1"/></Greens.Parks.Tree>
<Greens.Parks.Twin)", R"(</Greens.Parks.Tree>
<Greens.Parks.Twin)"),
         "", "role Caretaker: missing: each Greens.Parks.Tree has 1 Caretaker (association Greens.Parks.Care)"},
        {"three trees for a warden: allowed", valid() + trees(3, 3), "", nullptr},
        {"four trees for a warden", valid() + trees(3, 4), "",
         "role Cared: 4 links to Greens.Parks.Tree, expected 0 .. 3 (association Greens.Parks.Care)"},
        {"link object without a role", changed(R"(<Right REF="xt2"/>)", ""), "",
         "role Right: missing: a link names every role"},
    });
}

// The corpus files with their models: what is reported, and that each is really wrong in
// the file (see the comments).
struct CorpusCase {
    const char *data;
    std::vector<const char *> models;
    int problems;
    std::vector<const char *> expected;  // a part of every problem reported, in turn
};

TEST_F(ValidateTest, CorpusFiles) {
    const std::vector<CorpusCase> cases = {
        // 34 Liegenschaft objects lack the MANDATORY Gemeinde and have no GBPlaene (BAG
        // {1..*}); the 34 GrundstueckGebaeude links of the Mutationstabelle basket refer to
        // Grundstueck objects of the other basket without BID.
        {"grundstuecksbeschrieb.xtf",
         {"KS3-20060703.ili"},
         102,
         {"attribute Gemeinde: MANDATORY, but missing", "attribute GBPlaene: 0 structure values, expected 1 .. *",
          "a reference into another basket needs BID"}},
        {"Obuc_Mutation_948_2014_07_17.xml", {"KS3-20060703.ili"}, 0, {}},
        {"VOLLZUG_SO0200002401_1531_20180105113131.xml", {"KS3-20060703.ili"}, 0, {}},
        {"NP_Example.xtf", {"NP_73_CH_de_ili2.ili"}, 0, {}},
        {"RoadsExdm2ien.xml", {"RoadsExdm2ien.ili", "RoadsExdm2ben.ili"}, 0, {}},
        {"TheCity_V1-beszel.xtf", {"TheCityAndTheCity_V1.ili"}, 0, {}},
    };
    const std::string corpus = std::string(YOX_TEST_DATA) + "/corpus/";
    for (const CorpusCase &c : cases) {
        SCOPED_TRACE(c.data);
        std::vector<std::string> paths;
        for (const char *m : c.models) paths.push_back(corpus + m);
        std::vector<const char *> args;
        for (const std::string &p : paths) args.push_back(p.c_str());
        BasketRef m(yox_compileIli(static_cast<int>(args.size()), args.data()));
        ASSERT_NE(m.h, nullptr);
        FileRef f(yox_open((corpus + c.data).c_str(), 0, nullptr));
        errors->clear();  // what reading reports is tested elsewhere
        yox_setmodel(f, m);
        EXPECT_EQ(yox_validate(f), c.problems);
        for (const std::string &p : errors->messages()) {
            bool known = false;
            for (const char *e : c.expected) known = known || p.find(e) != std::string::npos;
            EXPECT_TRUE(known) << p;
        }
        errors->clear();
    }
}

}  // namespace

#endif  // YOX_QARV_DIR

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
