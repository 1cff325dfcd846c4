// Model compilation: the child process, the temporary file, the errors, and order
// fidelity of real transfer files saved with their compiled models.
#include "roundtrip_support.h"

#include "basket.h"
#include "guard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace yoxtest;

namespace {

// Sets an environment variable for the life of a test.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    std::string old_;
};

int entryCount(const std::string &dir) {
    int n = 0;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

const char *const kTinyModel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" SENDER=\"qarv\"/>"
    "<DATASECTION><yox04.metamodel BID=\"x1\">"
    "<yox04.metamodel.TransferDescription TID=\"x1\"/>"
    "<yox04.metamodel.Model TID=\"x2\"><name>M</name><container REF=\"x1\"/></yox04.metamodel.Model>"
    "</yox04.metamodel></DATASECTION></TRANSFER>\n";

// A stand-in for the java launcher: records its arguments and the mode of its standard
// output, and writes a tiny model.
class FakeCompiler : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir(std::string("compile-") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        bin = dir + "/bin with blank";
        tmp = dir + "/tmp";
        ::mkdir(bin.c_str(), 0755);
        ::mkdir(tmp.c_str(), 0755);
        writeFile(bin + "/qarv.jar", "");
        writeFile(dir + "/model.xtf", kTinyModel);
        writeFile(bin + "/java",
                  "#!/bin/sh\n"
                  "exec 9>&1\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir + "/args'\n"
                  "stat -L -c %a /proc/$$/fd/9 > '" + dir + "/mode'\n"
                  "cat '" + dir + "/model.xtf'\n");
        ::chmod((bin + "/java").c_str(), 0755);
    }
    std::string dir, bin, tmp;
};

TEST_F(FakeCompiler, RunsJavaWithTheExactArgumentsAndReturnsTheFirstBasket) {
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    ScopedEnv tmpdir("TMPDIR", tmp);
    const char *args[] = {"/models/a b.ili", "--modeldir", "/models"};
    yox_basket m = yox_compileIli(3, args);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(readFile(dir + "/args"), "-jar\n" + bin + "/qarv.jar\n--without-warnings\n-oYOX\n"
                                       "/models/a b.ili\n--modeldir\n/models\n");
    EXPECT_EQ(readFile(dir + "/mode"), "600\n") << "the output file is private";
    EXPECT_EQ(yox::rec(m)->refcount, 1);
    EXPECT_EQ(yox::rec(m)->getObjectCount(), 2);
    EXPECT_EQ(entryCount(tmp), 0) << "the temporary file is removed";
    yox_basket again = yox_compileIli(3, args);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, m);
    yox_releasebasket(again);
    yox_releasebasket(m);
    EXPECT_TRUE(errors->messages().empty());
}

TEST_F(FakeCompiler, MissingJarIsReportedBeforeMissingArguments) {
    ScopedEnv path("PATH", tmp);
    EXPECT_EQ(yox_compileIli(0, nullptr), nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"qarv.jar not found"});
}

TEST_F(FakeCompiler, NoArgumentsStartsNoProcess) {
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    EXPECT_EQ(yox_compileIli(0, nullptr), nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"no ili-file given"});
    EXPECT_FALSE(yox_fileexists((dir + "/args").c_str()));
}

TEST_F(FakeCompiler, OutputWithoutBasketGivesNull) {
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    ScopedEnv tmpdir("TMPDIR", tmp);
    writeFile(dir + "/model.xtf", "");
    const char *args[] = {"x.ili"};
    EXPECT_EQ(yox_compileIli(1, args), nullptr);
    EXPECT_FALSE(errors->messages().empty());
    EXPECT_EQ(entryCount(tmp), 0);
}

#ifdef YOX_QARV_DIR

// The real compiler on real models.
class Compiler : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const char *old = std::getenv("PATH");
        path = std::make_unique<ScopedEnv>("PATH", std::string(YOX_QARV_DIR) + ":" + (old ? old : ""));
    }
    std::unique_ptr<ScopedEnv> path;
};

TEST_F(Compiler, AModelWithAnErrorGivesNull) {
    std::string dir = tempDir("compile-error");
    writeFile(dir + "/bad.ili", "INTERLIS 2.2;\nMODEL Bad =\n  TOPIC T =\n    CLASS C = a : UNKNOWNTYPE; END C;\n");
    std::string file = dir + "/bad.ili";
    const char *args[] = {file.c_str()};
    testing::internal::CaptureStderr();
    yox_basket m = yox_compileIli(1, args);
    std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(stderrText.find("bad.ili:"), std::string::npos) << stderrText;
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"model compilation failed: the compiler gave no model"});
    if (m) yox_releasebasket(m);
}

struct Fidelity {
    const char *data;
    const char *model;
    friend void PrintTo(const Fidelity &f, std::ostream *os) { *os << f.data; }
};

class OrderFidelity : public Compiler, public ::testing::WithParamInterface<Fidelity> {};

// Saved with its compiled model, a real file keeps every element of every object, in the
// same order, with the same values.
TEST_P(OrderFidelity, SavedFileHasTheOriginalsElementsInTheOriginalsOrder) {
    std::string dir = tempDir(std::string("fidelity-") + GetParam().model);
    std::string original = std::string(YOX_TEST_DATA) + "/corpus/" + GetParam().data;
    std::string copy = dir + "/copy.xtf";
    writeFile(copy, readFile(original));
    std::string model = std::string(YOX_TEST_DATA) + "/corpus/" + GetParam().model;
    const char *args[] = {model.c_str()};
    BasketRef m(yox_compileIli(1, args));
    ASSERT_NE(m.h, nullptr);
    std::string before;
    {
        FileRef f(yox_open(copy.c_str(), 0, nullptr));
        before = describeInDocumentOrder(f);
        errors->clear();
        yox_setmodel(f, m);
        ASSERT_EQ(yox_save(f), 0);
        EXPECT_TRUE(errors->messages().empty()) << errors->messages().size() << " problems, first: "
                                                << errors->messages()[0];
    }
    FileRef saved(yox_open(copy.c_str(), 0, nullptr));
    std::string after = describeInDocumentOrder(saved);
    if (after != before) {
        std::size_t i = 0;
        while (i < after.size() && i < before.size() && after[i] == before[i]) ++i;
        std::size_t from = before.rfind('\n', i == 0 ? 0 : i - 1);
        from = from == std::string::npos ? 0 : from + 1;
        ADD_FAILURE() << "the saved file differs at:\n  original: " << before.substr(from, 300)
                      << "\n  saved:    " << after.substr(from, 300);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, OrderFidelity,
    ::testing::Values(Fidelity{"grundstuecksbeschrieb.xtf", "KS3-20060703.ili"},
                      Fidelity{"Obuc_Mutation_948_2014_07_17.xml", "KS3-20060703.ili"},
                      Fidelity{"VOLLZUG_SO0200002401_1531_20180105113131.xml", "KS3-20060703.ili"},
                      Fidelity{"NP_Example.xtf", "NP_73_CH_de_ili2.ili"}),
    [](const ::testing::TestParamInfo<Fidelity> &i) {
        std::string n = i.param.data;
        n = n.substr(0, n.find('.'));
        for (char &c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

#endif

}  // namespace
