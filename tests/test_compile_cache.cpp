// The kept results of model compilations: when a compilation is served from the cache,
// when it is not, and that a served one looks like a compiled one. A hit is observed without
// timing: with no java launcher on PATH only a kept result gives a model.
#include "compile_cache.h"
#include "sha256.h"
#include "test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace yoxtest;

namespace {

// Checks one-shot hashing, hashing in pieces and the reuse of an object against known digests. The
// cache compares files by content, so a wrong digest could serve an outdated model or miss every
// time.
TEST(Sha256, GivesTheStandardDigests) {
    struct Case {
        std::string message, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(yox::sha256Hex(c.message.data(), c.message.size()), c.digest)
            << c.message.size() << " bytes";
        // In pieces of every length from 1 to 130 bytes, which cross the 64-byte blocks at
        // every offset, the digest is the same.
        yox::Sha256 h;
        // For "abc" the pieces are 1 and 2 bytes. For the 56-byte message they are 1 to 10, which
        // make 55, and then 11 cut down to 1. The empty message never enters the loop, so it tests
        // a digest taken without any update.
        std::size_t pos = 0;
        // The step piece % 130 + 1 counts 1, 2, ... 130 and then starts again at 1, since 130 %
        // 130 + 1 is 1.
        for (std::size_t piece = 1; pos < c.message.size(); piece = piece % 130 + 1) {
            std::size_t n = std::min(piece, c.message.size() - pos);
            h.update(c.message.data() + pos, n);
            pos += n;
        }
        EXPECT_EQ(h.hexDigest(), c.digest) << c.message.size() << " bytes in pieces";
    }
    // The lengths around the end of a block where the length no longer fits behind the
    // padding (digests from coreutils' sha256sum); after a digest the object starts over.
    struct Boundary {
        // The padding needs one marker byte and eight length bytes: 55 + 9 = 64 just fills a
        // block, while 56 bytes push the length into a second one. With 64 bytes the message
        // itself ends on a block boundary.
        std::size_t length;
        const char *digest;
    } boundaries[] = {{55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
                      {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
                      {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"}};
    // One object serves all three lengths on purpose: state left over from the previous digest
    // would spoil the next.
    yox::Sha256 h;
    for (const Boundary &b : boundaries) {
        h.update(std::string(b.length, 'x'));
        EXPECT_EQ(h.hexDigest(), b.digest) << b.length << " times 'x'";
    }
}

// Sets an environment variable for the life of a test; an empty value unsets it.
class ScopedEnv {
public:
    // Objects for the same variable must be destroyed in reverse order of creation, as nested
    // scopes do, because each restores the value it found. The name is kept as a pointer, so it
    // has to outlive the object; the callers pass literals.
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        const char *old = std::getenv(name);
        // Kept apart from old_, so that a variable that was set but empty comes back as empty and
        // not as unset. The old value is copied because the setenv below may invalidate the
        // pointer from getenv.
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value.empty()) unsetenv(name);
        else setenv(name, value.c_str(), 1);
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

// Writes tag, object id and every attribute in order, and calls itself for structured values. An
// object T with id x2 and one attribute name of value M gives T(x2){name='M';}. Ids are included,
// so two models compare equal only if their ids agree too.
std::string describeObject(yox_object o) {
    std::string s = str(yox_getobjecttag(o)) + "(" + str(yox_getobjectoid(o)) + "){";
    for (int i = 0; i < yox_getattrcount(o); ++i) {
        const char *name = yox_getattrname(o, i);
        s += str(name) + "=";
        for (int j = 0; j < yox_getattrvaluecount(o, name); ++j) {
            // A value is tried as a primitive first and then as an object; one that is neither
            // adds nothing to the text.
            if (const char *prim = yox_getattrprim(o, name, j)) {
                s += std::string("'") + prim + "'";
            } else if (yox_object sub = yox_getattrobj(o, name, j)) {
                s += "<" + describeObject(sub) + ">";
                // The object handle belongs to the caller and is released once its text has been
                // built.
                yox_releaseobject(sub);
            }
        }
        s += ";";
    }
    return s + "}";
}

// Every object of a model basket with its values, one per line; "" for no basket.
std::string describeModel(yox_basket model) {
    if (!model) return "";
    std::string s = str(yox_getbaskettag(model)) + "\n";
    IterRef it(yox_iteratorobject(model));
    while (yox_object o = yox_nextobject(it)) {
        s += describeObject(o) + "\n";
        yox_releaseobject(o);
    }
    return s;
}

#ifdef YOX_QARV_DIR

// Label is replaced in several tests by another five-letter name, which changes the content but
// not the size of the file.
const char *const kBase =
    "INTERLIS 2.2;\nMODEL Base (en) =\n  STRUCTURE Thing = Label: TEXT*9; END Thing;\nEND Base.\n";
// Tool extends a structure of Base, so the compiler must read base.ili as well, and a change there
// shows up in the compiled result.
const char *const kUser =
    "INTERLIS 2.2;\nMODEL User (en) =\n  IMPORTS Base;\n"
    "  STRUCTURE Tool EXTENDS Base.Thing = Weight: 1 .. 9; END Tool;\nEND User.\n";
const char *const kCannotStartJava = "cannot start java: No such file or directory";

// The real compiler with a cache directory of the test's own. Models lie in DIR/models
// (user.ili importing Base) and DIR/lib (base.ili), found with --modeldir.
class CompileCache : public LibraryTest {
protected:
    // Builds the directories and the environment before any compilation. The cache directory
    // itself is not made here: the library has to create it, and the tests look at its mode and at
    // whether it exists at all.
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir("compile-cache");
        cache = dir + "/cache";
        models = dir + "/models";
        lib = dir + "/lib";
        ::mkdir(models.c_str(), 0755);
        ::mkdir(lib.c_str(), 0755);
        writeFile(models + "/user.ili", kUser);
        writeFile(lib + "/base.ili", kBase);
        // Unset so that a setting in the tester's own environment cannot switch the cache off. The
        // three objects name different variables, so the order in which they are destroyed does
        // not matter.
        env.emplace_back(new ScopedEnv("YOX_NO_CACHE", ""));
        env.emplace_back(new ScopedEnv("YOX_CACHE_DIR", cache));
        env.emplace_back(new ScopedEnv("YOX_QARV_JAR", std::string(YOX_QARV_DIR) + "/qarv.jar"));
        // Taken before any test changes PATH, so compile() can bring java back even inside a scope
        // that has hidden it.
        const char *path = std::getenv("PATH");
        withJava = path ? path : "/usr/bin:/bin";
    }

    // Compiles user.ili; the model's description, "" when there is none. Without java on
    // PATH only a kept result gives a model.
    std::string compile(bool java = true) {
        // The directory no-java-here is never created, so the launcher cannot be found there. PATH
        // is restored when the function returns, after the model has been described.
        ScopedEnv path("PATH", java ? withJava : dir + "/no-java-here");
        std::string user = models + "/user.ili";
        const char *args[] = {user.c_str(), "--modeldir", lib.c_str()};
        BasketRef m(yox_compileIli(3, args));
        return describeModel(m);
    }

    // A compilation that must be served from the cache: it gives `expected` without errors.
    void expectHit(const std::string &expected, const char *what) {
        errors->clear();
        EXPECT_EQ(compile(false), expected) << what;
        // The text after << is evaluated only when the check fails, so messages()[0] is not read
        // from an empty list.
        EXPECT_TRUE(errors->messages().empty()) << what << ": " << errors->messages()[0];
    }
    // A compilation that must not be served from the cache.
    void expectMiss(const char *what) {
        errors->clear();
        EXPECT_EQ(compile(false), "") << what;
        EXPECT_EQ(errors->messages(), std::vector<std::string>{kCannotStartJava}) << what;
        errors->clear();
    }

    std::vector<std::string> entries() const { return yoxtest::entries(cache); }

    std::string dir, cache, models, lib, withJava;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(CompileCache, ASecondCompilationIsServedFromTheCacheWithTheSameModel) {
    // Also proves the method of observation: if java could still be started here, later hits would
    // mean nothing.
    expectMiss("an empty cache");
    std::string compiled = compile();
    ASSERT_NE(compiled, "");
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_NE(compiled.find("Weight"), std::string::npos);
    ASSERT_EQ(entries().size(), 1u) << "one entry, no temporary files";
    expectHit(compiled, "unchanged model files");
    expectHit(compiled, "and again");

    struct stat st;
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    // The mask leaves out the file type bits. Directory and entry must be open to their owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((cache + "/" + entries()[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CompileCache, OtherArgumentsAreAnotherCompilation) {
    ASSERT_NE(compile(), "");
    // Hides java for the whole loop, which calls the library directly because compile() has fixed
    // arguments.
    ScopedEnv path("PATH", dir + "/no-java-here");
    // The added slash names the same directory, but the argument text differs, and that alone must
    // give a miss.
    std::string user = models + "/user.ili", lib2 = lib + "/";
    // The same meaning in other words is another compilation too.
    const char *variants[][3] = {{user.c_str(), "--modeldir", lib2.c_str()},
                                 {"--modeldir", lib.c_str(), user.c_str()}};
    for (auto &args : variants) {
        errors->clear();
        EXPECT_EQ(yox_compileIli(3, args), nullptr) << args[2];
        EXPECT_EQ(errors->messages(), std::vector<std::string>{kCannotStartJava});
    }
}

// Each expectMiss comes before the compile() with java, since that one replaces the kept result
// and would hide whether the change was noticed.
TEST_F(CompileCache, AChangedModelFileIsCompiledAgainWithTheNewResult) {
    std::string before = compile();
    ASSERT_NE(before, "");
    // Same size, other content: the content decides, not the file's size or time.
    std::string changed = kBase;
    changed.replace(changed.find("Label"), 5, "Title");
    writeFile(lib + "/base.ili", changed);
    expectMiss("an imported file changed");
    std::string after = compile();
    ASSERT_NE(after, "");
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("Title"), std::string::npos);
    expectHit(after, "the new result is kept");

    // The comment leaves the model's meaning alone, but the bytes of the file differ, and that is
    // enough for a miss.
    writeFile(models + "/user.ili", std::string(kUser) + "!! a comment\n");
    expectMiss("the given file changed");
}

TEST_F(CompileCache, ADeletedModelFileIsNoticed) {
    ASSERT_NE(compile(), "");
    ASSERT_EQ(::unlink((lib + "/base.ili").c_str()), 0);
    expectMiss("the imported file is gone");
    // With java available the compilation now really runs and fails. As expectMiss cleared the
    // list, the first message comes from this run.
    EXPECT_EQ(compile(), "");
    ASSERT_FALSE(errors->messages().empty());
    EXPECT_NE(errors->messages()[0].find("imported model Base not found"), std::string::npos)
        << errors->messages()[0];
}

// A result depends on files that were read and also on files that could have been chosen. No file
// read earlier changes here, so comparing their contents alone would wrongly give a hit.
TEST_F(CompileCache, ANewFileEarlierOnTheSearchPathIsNoticed) {
    std::string before = compile();
    ASSERT_NE(before, "");
    // The directory of the given file is searched before the model directories: a Base
    // there now wins.
    std::string shadow = kBase;
    shadow.replace(shadow.find("Label"), 5, "Other");
    // The file is called base-copy.ili but defines the model Base: the compiler finds a model by
    // what the file defines, not by its name.
    writeFile(models + "/base-copy.ili", shadow);
    expectMiss("a new file in a searched directory");
    std::string after = compile();
    EXPECT_NE(after.find("Other"), std::string::npos);
    ::unlink((models + "/base-copy.ili").c_str());
    // The kept result is now the one made with the shadowing file, so taking that file away must
    // outdate it as well.
    expectMiss("the file is gone again");
    // A file that defines no model changes the listing of a searched directory too.
    EXPECT_EQ(compile(), before);
    writeFile(lib + "/notes.ili", "not a model");
    expectMiss("another .ili file in a searched directory");
    writeFile(lib + "/notes.txt", "not a model file");
    ASSERT_EQ(compile(), before);
    expectHit(before, "a file the compiler does not look at");
}

// For each kind of damage the entry must be rejected quietly, compiled anew, written again and
// then served.
TEST_F(CompileCache, ADamagedEntryIsIgnoredAndWrittenAnew) {
    std::string compiled = compile();
    ASSERT_EQ(entries().size(), 1u);
    std::string entry = cache + "/" + entries()[0];
    // The undamaged bytes are the source of the damaged variants and also the measure for the
    // rewritten entry. Comparing with them requires that the same compilation writes the same
    // bytes each time, so an entry cannot hold something like its time of writing.
    const std::string good = readFile(entry);
    struct Damage {
        const char *what;
        std::string content;
    } damages[] = {
        {"empty", ""},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"without its last byte", good.substr(0, good.size() - 1)},
        {"one byte of the model changed",
         [&] {
             std::string s = good;
             // Adding 1 skips the angle bracket and hits the first letter of the tag. The length
             // stays the same, so a check of the size alone would not notice.
             s[s.find("<yox04.metamodel.Model") + 1] = 'Y';
             return s;
         }()},
        {"garbage", std::string(4096, '\x7f')},
    };
    for (const Damage &d : damages) {
        writeFile(entry, d.content);
        expectMiss(d.what);
        EXPECT_EQ(compile(), compiled) << d.what;
        EXPECT_EQ(readFile(entry), good) << d.what << ": the entry is written anew";
        expectHit(compiled, d.what);
    }
}

TEST_F(CompileCache, NoCacheWhenDisabled) {
    for (const char *value : {"1", "yes"}) {
        ScopedEnv off("YOX_NO_CACHE", value);
        ASSERT_NE(compile(), "");
        // The compilation before had java and succeeded, so a miss here shows that its result was
        // not kept.
        expectMiss(value);
        EXPECT_TRUE(entries().empty()) << value << ": the cache directory is not even made";
    }
    // The value 0 counts as not disabled, just like an unset variable.
    ScopedEnv on("YOX_NO_CACHE", "0");
    ASSERT_NE(compile(), "");
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(CompileCache, TheDefaultDirectoryIsUnderXdgCacheHomeElseHome) {
    ScopedEnv own("YOX_CACHE_DIR", "");
    // Points HOME into the test's directory, so that the tester's real cache is not touched.
    ScopedEnv home("HOME", dir + "/home");
    {
        // Neither xdg nor cache below it exists yet, so the library has to make the parents as
        // well as its own directory yox.
        ScopedEnv xdg("XDG_CACHE_HOME", dir + "/xdg/cache");
        ASSERT_NE(compile(), "");
        EXPECT_EQ(yoxtest::entries(dir + "/xdg/cache/yox").size(), 1u);
        struct stat st;
        ASSERT_EQ(::stat((dir + "/xdg/cache").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "missing parents are made private too";
    }
    // A relative XDG_CACHE_HOME is passed over, and the result goes below HOME in .cache/yox.
    ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
    ASSERT_NE(compile(), "");
    EXPECT_EQ(yoxtest::entries(dir + "/home/.cache/yox").size(), 1u);
}

TEST_F(CompileCache, ACacheThatCannotBeUsedDoesNotFailTheCompilation) {
    writeFile(dir + "/a-file", "");
    // Made with the fixture's usable cache, as the reference for the compilations that follow.
    std::string compiled = compile();
    struct Place {
        const char *what;
        std::string dir;
    } places[] = {
        {"below a file", dir + "/a-file/cache"},
        {"relative", "relative/cache"},
        {"writable by others", dir + "/open"},
    };
    ::mkdir((dir + "/open").c_str(), 0777);
    ::chmod((dir + "/open").c_str(), 0777);
    // An unusable place must show in neither the model nor the messages; the only effect is that
    // the next compilation misses. The open directory gets its mode from chmod as well, because
    // the umask takes bits away from the mode given to mkdir.
    for (const Place &p : places) {
        ScopedEnv cacheDir("YOX_CACHE_DIR", p.dir);
        errors->clear();
        EXPECT_EQ(compile(), compiled) << p.what;
        EXPECT_TRUE(errors->messages().empty()) << p.what;
        expectMiss(p.what);
    }
    EXPECT_TRUE(yoxtest::entries(dir + "/open").empty())
        << "a directory others may write to is not used";
}

TEST_F(CompileCache, AFailedCompilationIsNotKept) {
    // The model is cut off before its END, so compiling User fails in the imported file.
    writeFile(lib + "/base.ili", "INTERLIS 2.2;\nMODEL Base (en) =\n");
    EXPECT_EQ(compile(), "");
    std::vector<std::string> first = errors->messages();
    ASSERT_EQ(first.size(), 2u);
    errors->clear();
    EXPECT_EQ(compile(), "");
    // The second attempt has to report the same errors again, and nothing may be left in the
    // cache.
    EXPECT_EQ(errors->messages(), first);
    EXPECT_TRUE(entries().empty());
}

TEST_F(CompileCache, TheCompilersMessagesComeBackTheSameFromTheCache) {
    // The JVM says on standard error that it picked up these options.
    ScopedEnv options("JAVA_TOOL_OPTIONS", "-Dyox.test.option=1");
    std::string compiled = compile();
    ASSERT_NE(compiled, "");
    std::vector<std::string> messages = errors->messages();
    ASSERT_EQ(messages,
              std::vector<std::string>{"Picked up JAVA_TOOL_OPTIONS: -Dyox.test.option=1"});
    errors->clear();
    // Calls compile(false) directly, since expectHit would fail on the message that is expected
    // here.
    EXPECT_EQ(compile(false), compiled);
    EXPECT_EQ(errors->messages(), messages);
    {
        ScopedEnv other("JAVA_TOOL_OPTIONS", "");
        expectMiss("other JVM options are another compilation");
    }
}

TEST_F(CompileCache, ARelativeFileNameIsTakenInTheWorkingDirectory) {
    std::string other = dir + "/other";
    ::mkdir(other.c_str(), 0755);
    writeFile(other + "/user.ili",
              "INTERLIS 2.2;\nMODEL User (en) =\n  STRUCTURE S = a: TEXT*3; END S;\nEND User.\n");
    // No --modeldir is given in this test, so Base must lie beside user.ili, in the directory of
    // the given file.
    writeFile(models + "/base.ili", kBase);
    // With a null buffer getcwd allocates the result itself, which is why it is freed after the
    // last chdir.
    char *old = ::getcwd(nullptr, 0);
    const char *args[] = {"user.ili"};
    std::string first, second;
    ASSERT_EQ(::chdir(models.c_str()), 0);
    {
        BasketRef m(yox_compileIli(1, args));
        first = describeModel(m);
    }
    ASSERT_EQ(::chdir(other.c_str()), 0);
    {
        // The argument is the same text as before, so without the working directory in the
        // comparison the first model would be served here.
        ScopedEnv path("PATH", dir + "/no-java-here");
        BasketRef m(yox_compileIli(1, args));
        EXPECT_EQ(m.h, nullptr) << "the same argument in another directory";
    }
    {
        BasketRef m(yox_compileIli(1, args));
        second = describeModel(m);
    }
    ASSERT_EQ(::chdir(old), 0);
    std::free(old);
    EXPECT_NE(first.find("Weight"), std::string::npos);
    EXPECT_NE(second.find("name='S'"), std::string::npos);
    EXPECT_EQ(second.find("Weight"), std::string::npos) << "the other directory's user.ili";
}

TEST_F(CompileCache, AChangedCompilerIsAnotherCompilation) {
    // A copy of the jar is used, so that the test can rewrite it without touching the real one.
    std::string jar = dir + "/qarv.jar";
    writeFile(jar, readFile(std::string(YOX_QARV_DIR) + "/qarv.jar"));
    ScopedEnv ownJar("YOX_QARV_JAR", jar);
    std::string compiled = compile();
    expectHit(compiled, "the same jar");
    // Path and bytes are the same as before, so the miss must rest on something else about the
    // file than its content.
    writeFile(jar, readFile(std::string(YOX_QARV_DIR) + "/qarv.jar"));
    expectMiss("the jar was written again");
}

TEST_F(CompileCache, CompilationsAtTheSameTimeShareTheCache) {
    std::string user = models + "/user.ili";
    const char *args[] = {user.c_str(), "--modeldir", lib.c_str()};
    // Leaves an entry made from the old Base, so that all threads start from an outdated one.
    std::string compiled = compile();
    std::string changedBase = kBase;
    writeFile(lib + "/base.ili", changedBase.replace(changedBase.find("Label"), 5, "Title"));
    // Several threads compile, find the entry outdated and write it at once; others read
    // it meanwhile. Each gets the whole model; the cache ends with one entry.
    std::vector<std::string> got(6 * 3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            for (std::size_t round = 0; round < 3; ++round) {
                // Calls the library directly because compile() changes PATH, and setenv in one
                // thread may clash with getenv in another.
                yox_basket m = yox_compileIli(3, args);
                got[3 * i + round] = describeModel(m);
                yox_releasebasket(m);
            }
        });
    // Everything below reads the results, and the lambdas refer to local variables, so all threads
    // must have ended first.
    for (std::thread &t : threads) t.join();
    std::string changed = got[0];
    EXPECT_NE(changed, compiled);
    for (const std::string &d : got) EXPECT_EQ(d, changed);
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(entries().size(), 1u) << "no temporary file is left";
    expectHit(changed, "after the threads");
}

#endif  // YOX_QARV_DIR

// A stand-in compiler that writes a read list of its own and more messages than are
// issued: the messages of a kept result are issued exactly as those of the compilation.
class FakeCompilerCache : public LibraryTest {
protected:
    // Writes a shell script named java. Each run adds a line to runs, stores its arguments one per
    // line in args, prints 1002 numbered warnings and one line without an end to standard error,
    // and copies model.xtf to standard output. Only if QARV_READ_LIST is set does it then write
    // the list of files read, closed by the line end.
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir("fake-cache");
        bin = dir + "/bin";
        ::mkdir(bin.c_str(), 0755);
        // An empty jar will do, because the script never opens it.
        writeFile(bin + "/qarv.jar", "");
        writeFile(dir + "/m.ili", "model text");
        writeFile(dir + "/model.xtf",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION "
                  "VERSION=\"2.2\" SENDER=\"x\"/>"
                  "<DATASECTION><yox04.metamodel BID=\"x1\"><yox04.metamodel.Model "
                  "TID=\"x2\"><name>M</name>"
                  "</yox04.metamodel.Model></yox04.metamodel></DATASECTION></TRANSFER>\n");
        // The hash of the read list comes from sha256sum: the library's own must agree.
        writeFile(bin + "/java",
                  "#!/bin/sh\n"
                  "echo run >> '" +
                      dir +
                      "/runs'\n"
                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                      dir +
                      "/args'\n"
                      "i=0; while [ $i -lt 1002 ]; do echo \"m.ili:$i:1: warning: number $i\" >&2; "
                      "i=$((i+1)); done\n"
                      "printf 'a line without end' >&2\n"
                      "cat '" +
                      dir +
                      "/model.xtf'\n"
                      "[ -n \"$QARV_READ_LIST\" ] || exit 0\n"
                      "{ echo 'qarv read list 1'; echo \"F $(sha256sum < '" +
                      dir + "/m.ili' | cut -c1-64) " + dir +
                      "/m.ili\";"
                      "  echo end; } > \"$QARV_READ_LIST\"\n");
        ::chmod((bin + "/java").c_str(), 0755);
        env.emplace_back(new ScopedEnv("YOX_NO_CACHE", ""));
        env.emplace_back(new ScopedEnv("YOX_CACHE_DIR", dir + "/cache"));
        // With the variable unset the jar has to be found through PATH, the only setting that
        // leads to the directory bin.
        env.emplace_back(new ScopedEnv("YOX_QARV_JAR", ""));
        // The script's directory comes first so that it wins over a real java; the other two
        // supply the tools it calls, such as cat and sha256sum.
        env.emplace_back(new ScopedEnv("PATH", bin + ":/usr/bin:/bin"));
    }
    std::vector<std::string> compile() {
        errors->clear();
        std::string file = dir + "/m.ili";
        const char *args[] = {file.c_str()};
        BasketRef m(yox_compileIli(1, args));
        EXPECT_NE(m.h, nullptr);
        return errors->messages();
    }
    // Each run adds the word run and a newline, 4 bytes, so a file of 8 bytes means two runs.
    int runs() { return static_cast<int>(readFile(dir + "/runs").size() / 4); }
    std::string dir, bin;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(FakeCompilerCache, MessagesOfAKeptResultAreIssuedAsTheCompilationIssuedThem) {
    std::vector<std::string> compiled = compile();
    ASSERT_EQ(runs(), 1);
    // The script writes 1002 + 1 = 1003 lines. The first 1000 are issued, and one more message
    // counts the 3 left out: numbers 1000 and 1001 and the unfinished line.
    ASSERT_EQ(compiled.size(), 1001u);
    EXPECT_EQ(compiled[0], "m.ili:0:1: warning: number 0");
    EXPECT_EQ(compiled[999], "m.ili:999:1: warning: number 999");
    EXPECT_EQ(compiled[1000], "model compilation: 3 more lines of compiler messages left out");
    EXPECT_EQ(compile(), compiled);
    EXPECT_EQ(runs(), 1) << "served from the cache";
    // The new text no longer has the hash in the read list, so the script must run again. Its
    // output does not depend on the text, hence the equal messages.
    writeFile(dir + "/m.ili", "model text changed");
    EXPECT_EQ(compile(), compiled);
    EXPECT_EQ(runs(), 2) << "the model file changed";
}

TEST_F(FakeCompilerCache, JavaStartsWithTheClassDataArchiveBesideTheJar) {
    const std::string rest =
        "-jar\n" + bin + "/qarv.jar\n--without-warnings\n-oYOX\n" + dir + "/m.ili\n";
    // With the cache on, the later compilations could be served without starting java, and args
    // would still show an earlier run.
    ScopedEnv off("YOX_NO_CACHE", "1");
    compile();
    EXPECT_EQ(readFile(dir + "/args"), rest) << "no archive, no options";
    ::mkdir((bin + "/qarv.jsa").c_str(), 0755);
    compile();
    EXPECT_EQ(readFile(dir + "/args"), rest) << "a directory is no archive";
    ::rmdir((bin + "/qarv.jsa").c_str());
    // An empty file is enough, since only the arguments are looked at. The second option appears
    // only together with the archive.
    writeFile(bin + "/qarv.jsa", "");
    compile();
    EXPECT_EQ(readFile(dir + "/args"),
              "-XX:SharedArchiveFile=" + bin + "/qarv.jsa\n-XX:TieredStopAtLevel=1\n" + rest);
}

TEST_F(FakeCompilerCache, AnIncompleteReadListKeepsNothing) {
    // A compiler that does not know the request (or is ended before it writes the list)
    // leaves the list empty or cut short.
    std::string script = readFile(bin + "/java");
    for (const char *list : {"", "qarv read list 1\\n", "qarv read list 1\\nF 00 /x\\n"}) {
        // Keeps the script up to the part that writes the read list and puts the faulty list in
        // its place. The original text is cut each time, so the variants do not build on one
        // another. None of the three lists has the closing line end.
        std::string cut = script.substr(0, script.find("[ -n")) +
                          "[ -n \"$QARV_READ_LIST\" ] && printf '" + list +
                          "' > \"$QARV_READ_LIST\"\nexit 0\n";
        writeFile(bin + "/java", cut);
        compile();
        // The second compilation would be served if the first had been kept, so 3 lists with 2
        // compilations each must give 6 runs.
        compile();
    }
    EXPECT_EQ(runs(), 6);
    EXPECT_TRUE(yoxtest::entries(dir + "/cache").empty()) << "no entry and no read list is left";
}

}  // namespace
