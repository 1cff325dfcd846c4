// Open, save, open the saved file, save again: the saved files are byte-identical and the
// object trees read from the original and from the saved file are equal.
#include "roundtrip_support.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

// Sends transfer files through the library and checks what comes back: files from the test data, a
// text full of characters that need escaping, and a generated document big enough to cause several
// progress reports. Each test works in a temporary directory, and a file record gets its model
// through yox_setmodel before it is saved. For the test data the model comes from the file itself,
// so no class or attribute should be left out by the save. Trees are compared as text from
// describe, saved files byte by byte.
class RoundTrip : public LibraryTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RoundTrip, SavedFileReadsBackToTheSameTreeAndSavesIdentically) {
    std::string dir = tempDir("roundtrip-" + GetParam());
    std::string original = std::string(YOX_TEST_DATA) + "/" + GetParam();
    std::string first = dir + "/first.xtf", second = dir + "/second.xtf";
    // yox_save writes to the path the record was opened with, so the test works on a copy and the
    // test data stays unchanged.
    writeFile(first, readFile(original));

    FileRef a(yox_open(first.c_str(), 0, nullptr));
    ASSERT_NE(a.h, nullptr);
    std::string before = describe(a);
    // Reports from opening the original are dropped here; the checks below count only those of the
    // save and of reading the saved file.
    errors->clear();
    BasketRef model(buildModel(observedOrder(a)));
    yox_setmodel(a, model);
    ASSERT_EQ(yox_save(a), 0);
    // The message after << is evaluated only when the check fails, so messages()[0] is not reached
    // with an empty list.
    EXPECT_TRUE(errors->messages().empty()) << errors->messages()[0];

    // The second save goes to its own copy, which keeps the first result for the byte comparison.
    writeFile(second, readFile(first));
    FileRef b(yox_open(second.c_str(), 0, nullptr));
    EXPECT_TRUE(errors->messages().empty()) << errors->messages()[0];
    std::string after = describe(b);
    if (after != before) {
        std::size_t i = 0;
        while (i < after.size() && i < before.size() && after[i] == before[i]) ++i;
        // Searching from i - 1 finds the start of the line that holds the first difference. For
        // "ab\ncd" against "ab\ncx", i is 4, the newline is at 2 and both excerpts start at 3. The
        // test for 0 keeps i - 1 from wrapping round.
        std::size_t from = before.rfind('\n', i == 0 ? 0 : i - 1);
        from = from == std::string::npos ? 0 : from + 1;
        ADD_FAILURE() << "the trees differ at:\n  original: " << before.substr(from, 200)
                      << "\n  saved:    " << after.substr(from, 200);
    }
    yox_setmodel(b, model);
    ASSERT_EQ(yox_save(b), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
    EXPECT_TRUE(readFile(second) == readFile(first)) << "the second save differs";
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip,
                         ::testing::Values("corpus/grundstuecksbeschrieb.xtf",
                                           "corpus/Obuc_Mutation_948_2014_07_17.xml",
                                           "corpus/VOLLZUG_SO0200002401_1531_20180105113131.xml",
                                           "corpus/NP_Example.xtf", "corpus/RoadsExdm2ien.xml",
                                           "corpus/TheCity_V1-beszel.xtf", "geometry.xtf"),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             // Without a slash rfind gives npos, and npos + 1 is 0, so
                             // "geometry.xtf" is kept whole.
                             std::string n = i.param.substr(i.param.rfind('/') + 1);
                             n = n.substr(0, n.find('.'));
                             // GoogleTest accepts only letters, digits and underscores here:
                             // "TheCity_V1-beszel" becomes "TheCity_V1_beszel".
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST_F(LibraryTest, SpecialTextSurvivesSetSaveOpenGet) {
    // An XML parser turns a bare carriage return into a line feed, and tabs and line feeds in
    // attribute values into spaces. The sender and the object id are such values, so they survive
    // only if written as character references.
    const std::string text = "Z\xC3\xBCrich \xF0\x9F\x8F\x94 & < > \" ]]> a\rb\tc\nd";
    std::string dir = tempDir("special-text");
    std::string path = dir + "/t.xtf";
    {
        // The file does not exist yet. The block gives all handles back before the path is opened
        // again.
        FileRef f(yox_open(path.c_str(), YOX_OPEN_ALLOW_MISSING, nullptr));
        yox_setheadsender(f, text.c_str());
        BasketRef b(yox_newbasket(f));
        yox_setbaskettag(b, "M.T");
        ObjectRef o(yox_newobject(b, "M.T.C", text.c_str()));
        yox_setattrvalue(o, "Name", text.c_str());
        BasketRef m(buildModel({{"M.T.C", {"Name"}}}));
        yox_setmodel(f, m);
        ASSERT_EQ(yox_save(f), 0);
    }
    FileRef f(yox_open(path.c_str(), 0, nullptr));
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(str(yox_getheadsender(f)), text);
    IterRef it(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(it));
    IterRef io(yox_iteratorobject(b));
    ObjectRef o(yox_nextobject(io));
    EXPECT_EQ(str(yox_getattrvalue(o, "Name")), text);
    EXPECT_EQ(str(yox_getobjectoid(o)), text);
}

}  // namespace

namespace {

struct Progress {
    std::vector<long long> reads, writes;
    long long readTotal = 0;
    // One write report with a total other than -1 makes this false for good.
    bool writeTotalUnknown = true;
};

void onProgress(long long done, long long total, int writing, void *user) {
    auto *p = static_cast<Progress *>(user);
    if (writing) {
        p->writes.push_back(done);
        p->writeTotalUnknown = p->writeTotalUnknown && total == -1;
    } else {
        p->reads.push_back(done);
        p->readTotal = total;
    }
}

TEST_F(LibraryTest, ProgressIsReportedWhileReadingAndSaving) {
    std::string dir = tempDir("progress");
    std::string path = dir + "/big.xtf";
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TRANSFER "
        "xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
        "SENDER=\"s\"/><DATASECTION><M.T BID=\"x1\">\n";
    // An object with a five-digit number takes 65 bytes, so the document is about 2.5 MiB: enough
    // for two read reports at about one per MiB, and far below the limit of 20.
    for (int i = 0; i < 40000; ++i)
        doc += "<M.T.C TID=\"x" + std::to_string(i) +
               "\"><Name>some text of a building</Name></M.T.C>\n";
    doc += "</M.T></DATASECTION></TRANSFER>\n";
    writeFile(path, doc);
    Progress p;
    yox_setprogress(onProgress, &p);
    FileRef f(yox_open(path.c_str(), 0, nullptr));
    BasketRef m(buildModel({{"M.T.C", {"Name"}}}));
    yox_setmodel(f, m);
    int rc = yox_save(f);
    // The callback is removed before the first ASSERT, which may leave the test early while the
    // library still points to the local p.
    yox_setprogress(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_GE(p.reads.size(), 2u);
    EXPECT_EQ(p.readTotal, static_cast<long long>(doc.size()));
    EXPECT_EQ(p.reads.back(), p.readTotal);
    EXPECT_TRUE(std::is_sorted(p.reads.begin(), p.reads.end()));
    EXPECT_LE(p.reads.size(), 20u) << "about once per MiB";
    ASSERT_GE(p.writes.size(), 1u);
    EXPECT_TRUE(p.writeTotalUnknown);
    EXPECT_TRUE(std::is_sorted(p.writes.begin(), p.writes.end()));
    // Without a callback nothing is called.
    std::size_t before = p.reads.size();
    FileRef again(yox_open(path.c_str(), 0, nullptr));
    EXPECT_EQ(p.reads.size(), before);
}

}  // namespace
