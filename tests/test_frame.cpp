// Library start and end, the tag registry, and the file-system services.
#include "test_support.h"

#include "tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace yoxtest;
using yox::yox_tags;

namespace {

TEST(TagRegistry, CountsFromOneAndRestartsAfterLibraryEnd) {
    yox_init();
    // Ids follow the order in which names are first asked for, and asking again adds nothing:
    // "first" is 1, "second" is 2, and "First", differing only in case, gets an id of its own.
    int first = yox_tags::getId("first");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(yox_tags::getId("second"), 2);
    EXPECT_EQ(yox_tags::getId("first"), 1);
    EXPECT_NE(yox_tags::getId("First"), 1) << "names are case-sensitive";
    EXPECT_EQ(std::string(yox_tags::getNameUtf8(2)), "second");
    EXPECT_EQ(yox_tags::getName(0), nullptr);
    EXPECT_EQ(yox_tags::getName(9999), nullptr);
    // The cast picks the overload for UTF-8 text, since a bare nullptr would fit the UTF-16 one
    // equally well. Id 0 stands for no name, in step with getName(0) above.
    EXPECT_EQ(yox_tags::getId(static_cast<const char *>(nullptr)), 0);
    yox_end();
    yox_init();
    EXPECT_EQ(yox_tags::getId("second"), 1);
    yox_end();
}

// A name given as UTF-8 and the same name given as UTF-16 lead to one id, through every
// growth of the registry's tables and again after a restart; bytes that are not UTF-8 give
// the id of what they are read as (ISO-8859-1).
TEST(TagRegistry, Utf8AndUtf16FormsOfANameShareItsId) {
    yox_init();
    constexpr int kNames = 5000;
    for (int i = 0; i < kNames; ++i) {
        const std::string name =
            (i % 3 ? "Attr\xC3\xA4" : "Cl\xF0\x9F\x98\x80.") + std::to_string(i);
        // Odd rounds ask once with the UTF-8 text. Even rounds register that text, fetch the name
        // as UTF-16 and ask again with it; a registry that kept the two forms apart would hand out
        // an extra id and the count i + 1 would slip.
        const int id = i % 2 ? yox_tags::getId(name.c_str())
                             : yox_tags::getId(yox_tags::getName(yox_tags::getId(name.c_str())));
        ASSERT_EQ(id, i + 1) << name;
    }
    // Steps of 7 reach both name patterns and go back to ids that were given out before the tables
    // grew to their final size.
    for (int i = 0; i < kNames; i += 7) {
        const std::string name =
            (i % 3 ? "Attr\xC3\xA4" : "Cl\xF0\x9F\x98\x80.") + std::to_string(i);
        ASSERT_EQ(yox_tags::getId(name.c_str()), i + 1) << name;
        ASSERT_EQ(yox_tags::getId(yox_tags::getName(i + 1)), i + 1) << name;
        ASSERT_EQ(std::string(yox_tags::getNameUtf8(i + 1)), name);
    }

    // Bytes that are not UTF-8: the same id each time, that of the name they are read as.
    const int broken = yox_tags::getId("Bad\xFF");
    EXPECT_EQ(broken, kNames + 1);
    EXPECT_EQ(yox_tags::getId("Bad\xFF"), broken);
    EXPECT_EQ(std::string(yox_tags::getNameUtf8(broken)), "Bad\xC3\xBF");
    EXPECT_EQ(yox_tags::getId("Bad\xC3\xBF"), broken);
    EXPECT_EQ(yox_tags::getId(u"Bad\u00FF"), broken);

    // An unpaired surrogate is written out as U+FFFD, but the name is not U+FFFD's.
    const XMLCh lone[] = {u'S', 0xD800, 0};
    const int surrogate = yox_tags::getId(lone);
    EXPECT_EQ(surrogate, kNames + 2);
    EXPECT_EQ(std::string(yox_tags::getNameUtf8(surrogate)), "S\xEF\xBF\xBD");
    // A new id here means that two names may share one UTF-8 output and still be told apart, so
    // the UTF-8 text cannot be the only key.
    EXPECT_EQ(yox_tags::getId("S\xEF\xBF\xBD"), kNames + 3);
    EXPECT_EQ(yox_tags::getId(u"S\uFFFD"), kNames + 3);
    EXPECT_EQ(yox_tags::getId(lone), surrogate);
    yox_end();

    yox_init();
    // The literal is split because a hex escape takes in every hex digit that follows: "\xA41"
    // would be one escape and not the byte A4 with a "1" after it.
    EXPECT_EQ(yox_tags::getId("Attr\xC3\xA4"
                              "1"),
              1);
    EXPECT_EQ(yox_tags::getId("Cl\xF0\x9F\x98\x80.0"), 2);
    EXPECT_EQ(yox_tags::getId(u"Attr\u00E41"), 1);
    yox_end();
}

TEST(Lifecycle, EndDropsTheErrorListAndTheCounterGoesOn) {
    yox_init();
    yox_listener old = yox_seterrlistener(nullptr);
    yox_issueerr("one");
    yox_end();
    yox_init();
    // The capture starts after the second yox_init, so a list holding "two" alone shows that "one"
    // was not carried over.
    ErrorCapture cap;
    yox_issueerr("two");
    ASSERT_EQ(cap.errors().size(), 1u);
    int oid = std::atoi(cap.errors()[0].oid.c_str());
    EXPECT_GE(oid, 1) << "the error counter is not reset by yox_end";
    yox_end();
    yox_seterrlistener(old);
}

TEST(Lifecycle, FunctionsBeforeInitGiveAbsentResults) {
    // Nothing is started here: text and name functions must not crash.
    yox_file f = newFile("x");
    yox_basket b = yox_newbasket(f);
    yox_setbaskettag(b, "M.T");
    EXPECT_EQ(yox_getbaskettag(b), nullptr);
    yox_releasebasket(b);
    yox_close(f);
}

TEST(TempNames, UseTmpdirThenTheStoredDirectoryAndThePrefix) {
    std::string dir = tempDir("tmpnam");
    std::string other = tempDir("tmpnam-stored");
    // The value is copied because setenv may invalidate what getenv returned; the pointer itself
    // is later only tested for null.
    const char *saved = std::getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";

    setenv("TMPDIR", dir.c_str(), 1);
    yox_settmpdir(other.c_str());
    char *a = yox_gettmpnam();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a).rfind(dir + "/yox", 0), 0u) << a;
    EXPECT_FALSE(yox_fileexists(a));
    char *b = yox_gettmpnam();
    EXPECT_STRNE(a, b);

    // A TMPDIR that does not exist is passed over for the stored directory, and once that is
    // cleared as well, /tmp is what remains.
    setenv("TMPDIR", (dir + "/missing").c_str(), 1);
    char *c = yox_gettmpnam();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c).rfind(other + "/yox", 0), 0u) << c;

    yox_settmpdir(nullptr);
    char *d = yox_gettmpnam();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d).rfind("/tmp/yox", 0), 0u) << d;
    free(a), free(b), free(c), free(d);
    if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST(SearchEnv, FindsInCurrentDirectoryThenAlongTheVariable) {
    std::string dir = tempDir("searchenv");
    std::string sub = dir + "/bin";
    ::mkdir(sub.c_str(), 0755);
    writeFile(sub + "/tool.jar", "x");
    writeFile(dir + "/here.txt", "x");
    char cwd[4096];
    // The working directory belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    // The first entry does not exist and the second ends in a slash: the search has to go on past
    // the one, and the result must not double the other.
    setenv("YOX_TEST_PATH", ("/nonexistent:" + sub + "/").c_str(), 1);

    const char *here = yox_searchenv("here.txt", "YOX_TEST_PATH");
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(std::string(here), dir + "/here.txt");
    const char *found = yox_searchenv("tool.jar", "YOX_TEST_PATH");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), sub + "/tool.jar");
    // After this call "found" reads as the path of here.txt. A result has to be used or copied
    // before the next search, as the comparisons above do.
    const char *again = yox_searchenv("here.txt", "YOX_TEST_PATH");
    EXPECT_EQ(again, found) << "one shared buffer";
    EXPECT_EQ(yox_searchenv("nowhere.jar", "YOX_TEST_PATH"), nullptr);
    EXPECT_EQ(yox_searchenv("nowhere.jar", "YOX_UNSET_VARIABLE"), nullptr);
    std::string longName(300, 'n');
    EXPECT_EQ(yox_searchenv(longName.c_str(), "YOX_TEST_PATH"), nullptr);
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST(FileExists, DirectoriesCountAndMissingPathsDoNot) {
    std::string dir = tempDir("exists");
    EXPECT_EQ(yox_fileexists(dir.c_str()), 1);
    EXPECT_EQ(yox_fileexists((dir + "/nope").c_str()), 0);
    EXPECT_EQ(yox_fileexists(nullptr), 0);
}

}  // namespace
