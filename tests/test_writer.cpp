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

class WriterTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/out.xtf";
        file = newFile(path);
    }
    void TearDown() override {
        yox_close(file);
        LibraryTest::TearDown();
    }
    // Saves with a model and returns what was written.
    std::string save(const std::vector<std::pair<std::string, std::vector<std::string>>> &model) {
        BasketRef m(buildModel(model));
        yox_setmodel(file, m);
        EXPECT_EQ(yox_save(file), 0);
        return readFile(path);
    }
    // The object lines of a saved document (between the basket's lines).
    static std::string objectLines(const std::string &doc) {
        std::string out;
        std::size_t pos = 0;
        while ((pos = doc.find("\n      <", pos)) != std::string::npos) {
            std::size_t end = doc.find('\n', pos + 1);
            out += doc.substr(pos + 7, end - pos - 7) + "\n";
            pos = end;
        }
        return out;
    }
    std::string dir, path;
    yox_file file{};
};

const char *const kFrameStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n";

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
    BasketRef empty(yox_newbasket(file));
    yox_setbaskettag(empty, "M.T");
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    yox_setbasketoid(b, "B1");
    yox_setbasketconsistency(b, YOX_CONSISTENCY_INCOMPLETE);
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    yox_setobjectoperation(o, YOX_OP_UPDATE);
    yox_setattrvalue(o, "Pos", "unused");  // set first, written second
    ObjectRef pos(yox_changeattrobj(o, "Pos", 0, "COORD"));
    yox_setattrvalue(pos, "C1", "1.0");
    yox_setattrvalue(pos, "C2", "2.0");
    yox_setattrvalue(o, "Name", "abc");
    yox_setattrvalue(o, "NotInModel", "dropped");
    ObjectRef o2(yox_newobject(b, "M.T.C", "x2"));
    yox_setobjectconsistency(o2, YOX_CONSISTENCY_ADAPTED);
    yox_setobjectoperation(o2, 7);  // unknown codes write nothing
    std::string doc = save({{"M.T.C", {"Name", "Pos"}}});
    EXPECT_EQ(doc, std::string(kFrameStart) +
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
    EXPECT_TRUE(errors->messages().empty());
    // A second save gives the same bytes.
    EXPECT_EQ(yox_save(file), 0);
    EXPECT_EQ(readFile(path), doc);
}

TEST_F(WriterTest, UnknownTypeFallsBackToTheObjectsOwnOrder) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.Unlisted", "1"));
    yox_setattrvalue(o, "zz_b", "2");
    yox_setattrvalue(o, "zz_a", "1");
    std::string doc = save({{"M.T.C", {"Name"}}});
    EXPECT_EQ(objectLines(doc), "<M.T.Unlisted TID=\"x1\"><zz_b>2</zz_b><zz_a>1</zz_a></M.T.Unlisted>\n");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"unknown type"});
}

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
    for (const char *v : {"a", "b", "c"}) {
        ObjectRef s(yox_addattrobj(o, "List", "M.S"));
        yox_setattrvalue(s, "V", v);
    }
    {
        ObjectRef r(yox_addattrobj(o, "Owner", "REF"));
        yox_setobjectrefoid(r, "5");
    }
    {
        ObjectRef r(yox_addattrobj(o, "Ext", "REF"));
        yox_setobjectrefoid(r, "5");
        yox_setobjectrefbid(r, "B1");
        yox_setobjectreforderpos(r, 2);
    }
    {
        ObjectRef r(yox_addattrobj(o, "Link", "M.T.Assoc"));
        yox_setobjectrefoid(r, "7");
        yox_setattrvalue(r, "Since", "2001");
    }
    {  // value 0 a structure, value 1 a reference: both written as structures
        ObjectRef s(yox_addattrobj(o, "Mixed", "M.S"));
        yox_setattrvalue(s, "V", "s");
        ObjectRef r(yox_addattrobj(o, "Mixed", "M.S"));
        yox_setobjectrefoid(r, "9");
    }
    std::string doc = save({{"M.T.C", {"List", "Owner", "Ext", "Link", "Mixed"}},
                            {"M.S", {"V"}},
                            {"M.T.Assoc", {"Since"}}});
    EXPECT_EQ(objectLines(doc),
              "<M.T.C TID=\"x1\"><List><M.S><V>a</V></M.S><M.S><V>b</V></M.S><M.S><V>c</V></M.S></List>"
              "<Owner REF=\"x5\"></Owner><Ext EXTREF=\"x5\" BID=\"xB1\" ORDER_POS=\"2\"></Ext>"
              "<Link REF=\"x7\"><M.T.Assoc><Since>2001</Since></M.T.Assoc></Link>"
              "<Mixed><M.S><V>s</V></M.S><M.S></M.S></Mixed></M.T.C>\n");
    EXPECT_TRUE(errors->messages().empty());
}

TEST_F(WriterTest, GeometryEncodings) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.G", "1"));
    {  // C3 without C2 is not written; C1 always
        ObjectRef c(yox_addattrobj(o, "P", "COORD"));
        yox_setattrvalue(c, "C1", "1");
        yox_setattrvalue(c, "C3", "3");
    }
    {
        ObjectRef c(yox_addattrobj(o, "E", "COORD"));
    }
    {  // a line with a COORD, an ARC and another segment, and lineattr (not written here)
        ObjectRef p(yox_addattrobj(o, "L", "POLYLINE"));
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
        ObjectRef x(yox_addattrobj(s, "segment", "M.Other"));
        yox_setattrvalue(x, "Q", "q");
    }
    {  // a clipped line with two pieces
        ObjectRef p(yox_addattrobj(o, "CL", "POLYLINE"));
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
        yox_setobjectconsistency(m, 1);
        for (int i = 0; i < 2; ++i) {
            ObjectRef part(yox_addattrobj(m, "surface", "SURFACE"));
            ObjectRef bd(yox_addattrobj(part, "boundary", "BOUNDARY"));
        }
    }
    {
        ObjectRef p(yox_addattrobj(o, "Empty", "POLYLINE"));
    }
    std::string doc = save({{"M.T.G", {"P", "E", "L", "CL", "S", "CS", "Empty"}},
                            {"M.LA", {"K"}},
                            {"M.Other", {"Q"}}});
    EXPECT_EQ(objectLines(doc),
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
              "<CS><SURFACE><CLIPPED><BOUNDARY></BOUNDARY></CLIPPED>"
              "<CLIPPED><BOUNDARY></BOUNDARY></CLIPPED></SURFACE></CS>"
              "<Empty><POLYLINE></POLYLINE></Empty></M.T.G>\n");
    EXPECT_TRUE(errors->messages().empty());
}

// Values where the format has room for one: value 0 is written and the rest reported.
TEST_F(WriterTest, OneValueRulesReportAndKeepTheDocumentWellFormed) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    auto *ro = o.h;
    {  // two texts through the reader's operation is not reachable here: two COORDs etc.
        for (int i = 0; i < 2; ++i) {
            ObjectRef c(yox_addattrobj(ro, "C", "COORD"));
            yox_setattrvalue(c, "C1", "1");
            ObjectRef p(yox_addattrobj(ro, "P", "POLYLINE"));
            ObjectRef m(yox_addattrobj(ro, "M", "MULTISURFACE"));
            ObjectRef r(yox_addattrobj(ro, "R", "REF"));
            yox_setobjectrefoid(r, "5");
        }
        ObjectRef p(yox_addattrobj(ro, "UP", "POLYLINE"));
        yox_releaseobject(yox_addattrobj(p, "sequence", "SEGMENTS"));
        yox_releaseobject(yox_addattrobj(p, "sequence", "SEGMENTS"));
        ObjectRef m(yox_addattrobj(ro, "US", "MULTISURFACE"));
        yox_releaseobject(yox_addattrobj(m, "surface", "SURFACE"));
        yox_releaseobject(yox_addattrobj(m, "surface", "SURFACE"));
    }
    std::string doc = save({{"M.T.C", {"C", "P", "M", "R", "UP", "US"}}});
    EXPECT_EQ(objectLines(doc),
              "<M.T.C TID=\"x1\"><C><COORD><C1>1</C1></COORD></C><P><POLYLINE></POLYLINE></P>"
              "<M><SURFACE></SURFACE></M><R REF=\"x5\"></R><UP><POLYLINE></POLYLINE></UP>"
              "<US><SURFACE></SURFACE></US></M.T.C>\n");
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{"max one COORD value allowed", "max one POLYLINE value allowed",
                                        "max one MULTISURFACE value allowed",
                                        "max one reference value allowed",
                                        "unclipped polyline with multi 'sequence' elements",
                                        "unclipped surface with multi 'surface' elements"}));
}

TEST_F(WriterTest, TextThatXmlWouldChangeIsEscaped) {
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef o(yox_newobject(b, "M.T.C", "a\tb\nc\rd\"e"));
    yox_setattrvalue(o, "T", "x]]>y > ]> a\rb\tc\nd & <");
    yox_setattrvalue(o, "Ctl", "a\x01" "b\xEF\xBF\xBE" "c");
    yox_setheadsender(file, "s\tt\nu\rv");
    std::string doc = save({{"M.T.C", {"T", "Ctl"}}});
    EXPECT_NE(doc.find("SENDER=\"s&#9;t&#10;u&#13;v\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("      <M.T.C TID=\"xa&#9;b&#10;c&#13;d&quot;e\"><T>x]]&gt;y > ]> a&#13;b\tc\n"
                       "d &amp; &lt;</T><Ctl>abc</Ctl></M.T.C>\n"),
              std::string::npos)
        << doc;
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"character not allowed in XML left out of a value"});
}

TEST_F(WriterTest, UnnamedBasketsObjectsAndBadNamesAreReportedAndSkipped) {
    BasketRef unnamed(yox_newbasket(file));  // no tag
    yox_releaseobject(yox_newobject(unnamed, "M.T.C", "in-unnamed"));
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    ObjectRef bad(yox_newobject(b, "not a name", "1"));
    ObjectRef o(yox_newobject(b, "M.T.C", "2"));
    yox_setattrvalue(o, "bad<attr", "v");
    ObjectRef s(yox_addattrobj(o, "S", "M.S"));
    yox_setobjecttag(s, "1nvalid");
    std::string doc = save({{"M.T.C", {"bad<attr", "S"}}, {"M.S", {}}});
    EXPECT_EQ(objectLines(doc), "<M.T.C TID=\"x2\"><S></S></M.T.C>\n");
    EXPECT_EQ(doc.find("in-unnamed"), std::string::npos);
    EXPECT_EQ(errors->messages(),
              (std::vector<std::string>{"basket without tag not written",
                                        "element name not allowed in XML, element not written: not a name",
                                        "element name not allowed in XML, element not written: bad<attr",
                                        "element name not allowed in XML, element not written: 1nvalid"}));
}

TEST_F(WriterTest, FailedSaveIntoAMissingDirectoryReportsAndReturnsAnError) {
    yox_file f = newFile(dir + "/missing/out.xtf");
    BasketRef m(buildModel({}));
    yox_setmodel(f, m);
    EXPECT_EQ(yox_save(f), YOX_ERR_WRITE);
    ASSERT_EQ(errors->messages().size(), 1u);
    EXPECT_NE(errors->messages()[0].find(dir + "/missing/out.xtf"), std::string::npos);
    yox_close(f);
}

// Names of the entries of a directory.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WriterTest, SaveThatFailsHalfWayLeavesTheOldFileAndNoTemporaryFile) {
    writeFile(path, "old content");
    BasketRef b(yox_newbasket(file));
    yox_setbaskettag(b, "M.T");
    for (int i = 0; i < 20000; ++i) {
        ObjectRef o(yox_newobject(b, "M.T.C", std::to_string(i).c_str()));
        yox_setattrvalue(o, "Name", "some text to fill the file");
    }
    BasketRef m(buildModel({{"M.T.C", {"Name"}}}));
    yox_setmodel(file, m);
    // A file size limit makes the write fail part way, for root as for anybody.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = yox_save(file);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, YOX_ERR_WRITE);
    EXPECT_EQ(readFile(path), "old content");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.xtf"});
    ASSERT_EQ(errors->messages().size(), 1u);
    EXPECT_EQ(errors->messages()[0].rfind("cannot write file '" + path + "'", 0), 0u);
}

TEST_F(WriterTest, SaveIntoAReadOnlyDirectoryFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into read-only directories";
    writeFile(path, "old content");
    ::chmod(dir.c_str(), 0555);
    BasketRef m(buildModel({}));
    yox_setmodel(file, m);
    EXPECT_EQ(yox_save(file), YOX_ERR_WRITE);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(readFile(path), "old content");
}

TEST_F(WriterTest, SaveKeepsThePermissionBitsAndLinksOfTheOldFile) {
    writeFile(path, "old");
    ::chmod(path.c_str(), 0640);
    std::string link = dir + "/link.xtf";
    ASSERT_EQ(::symlink("out.xtf", link.c_str()), 0);
    yox_file viaLink = newFile(link);
    BasketRef m(buildModel({}));
    yox_setmodel(viaLink, m);
    EXPECT_EQ(yox_save(viaLink), 0);
    yox_close(viaLink);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(path).rfind("<?xml", 0), 0u);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.xtf", "out.xtf"}));
}

}  // namespace
