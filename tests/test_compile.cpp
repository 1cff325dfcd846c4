// Model compilation: the child process, the temporary file, the errors, and order
// fidelity of real transfer files saved with their compiled models.
#include "roundtrip_support.h"

#include "basket.h"
#include "boundary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <thread>

// Allocation failure on request: when g_failAt is n > 0, the n-th allocation from then on
// throws std::bad_alloc (once). Allocations while g_failPaused is set are not counted.
namespace {
// Counts down on allocations and is disarmed at 0. With 3, two allocations pass (3 to 2, 2 to 1)
// and the third reaches 0 and throws. Because it then stays at 0, a caller can tell afterwards
// whether the failure happened: 0 means it did, a value above 0 means fewer allocations were made.
long g_failAt = 0;
bool g_failPaused = false;
void *allocate(std::size_t n) {
    // The decrement comes last so that short-circuiting keeps disarmed and paused allocations out
    // of the count.
    if (g_failAt > 0 && !g_failPaused && --g_failAt == 0) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace
// The global operators are replaced as a set. Memory from these forms comes from malloc, so the
// matching deletes must hand it to free.
void *operator new(std::size_t n) { return allocate(n); }
void *operator new[](std::size_t n) { return allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
// The nothrow form goes through the same countdown, so code using it meets the injected failure as
// a null result instead of an exception.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

using namespace yoxtest;

namespace {

// Sets an environment variable for the life of a test.
class ScopedEnv {
public:
    // The old value is copied before setenv, since the pointer from getenv need not stay valid
    // after the variable changes. had_ keeps an unset variable apart from one set to an empty
    // string. Only the pointer to the name is kept, so the name must outlive the object; the
    // callers here pass literals.
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Objects for the same variable may be nested: destroyed in reverse order, each puts back the
    // value it found.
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

// The smallest output the tests accept as a model: one basket with two objects, a
// TransferDescription and a Model. RunsJavaWithTheExactArgumentsAndReturnsTheFirstBasket relies on
// that count of 2.
const char *const kTinyModel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION VERSION=\"2.2\" "
    "SENDER=\"qarv\"/>"
    "<DATASECTION><yox04.metamodel BID=\"x1\">"
    "<yox04.metamodel.TransferDescription TID=\"x1\"/>"
    "<yox04.metamodel.Model TID=\"x2\"><name>M</name><container "
    "REF=\"x1\"/></yox04.metamodel.Model>"
    "</yox04.metamodel></DATASECTION></TRANSFER>\n";

// A stand-in for the java launcher: records its arguments and the mode of its standard
// output, and writes a tiny model.
class FakeCompiler : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The directory carries the test's name, so that the files of one test in this fixture are
        // not taken for those of another.
        dir = tempDir(std::string("compile-") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The blank makes a path that is split at spaces, or passed through a shell unquoted, fail
        // at once.
        bin = dir + "/bin with blank";
        tmp = dir + "/tmp";
        ::mkdir(bin.c_str(), 0755);
        ::mkdir(tmp.c_str(), 0755);
        // An empty file is enough, because the fake java only records the jar's path and does not
        // open it.
        writeFile(bin + "/qarv.jar", "");
        writeFile(dir + "/model.xtf", kTinyModel);
        // Descriptor 9 is a duplicate of the script's standard output. It is needed because stat's
        // own standard output is redirected to the mode file, so the original has to be reached
        // under another number. The final cat sends model.xtf to standard output, so a test
        // changes what the compiler "produces" just by rewriting that file.
        writeFile(bin + "/java",
                  "#!/bin/sh\n"
                  "exec 9>&1\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                      dir +
                      "/args'\n"
                      "stat -L -c %a /proc/$$/fd/9 > '" +
                      dir +
                      "/mode'\n"
                      "cat '" +
                      dir + "/model.xtf'\n");
        ::chmod((bin + "/java").c_str(), 0755);
    }
    std::string dir, bin, tmp;
};

TEST_F(FakeCompiler, RunsJavaWithTheExactArgumentsAndReturnsTheFirstBasket) {
    // The system directories stay in PATH because the script itself calls stat and cat.
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    ScopedEnv tmpdir("TMPDIR", tmp);
    const char *args[] = {"/models/a b.ili", "--modeldir", "/models"};
    yox_basket m = yox_compileIli(3, args);
    ASSERT_NE(m, nullptr);
    // The script writes one argument per line, so "/models/a b.ili" on a single line shows that it
    // arrived as one argument. The fixed options come first, then the caller's arguments in their
    // order.
    EXPECT_EQ(readFile(dir + "/args"), "-jar\n" + bin +
                                           "/qarv.jar\n--without-warnings\n-oYOX\n"
                                           "/models/a b.ili\n--modeldir\n/models\n");
    EXPECT_EQ(readFile(dir + "/mode"), "600\n") << "the output file is private";
    // The caller receives exactly one reference and gives it back with yox_releasebasket.
    EXPECT_EQ(yox::rec(m)->refcount, 1);
    EXPECT_EQ(yox::rec(m)->getObjectCount(), 2);
    EXPECT_EQ(entryCount(tmp), 0) << "the temporary file is removed";
    // A second run with the same arguments must give a basket of its own while the first is still
    // held, so each is released separately.
    yox_basket again = yox_compileIli(3, args);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, m);
    yox_releasebasket(again);
    yox_releasebasket(m);
    EXPECT_TRUE(errors->messages().empty());
}

TEST_F(FakeCompiler, MissingJarIsReportedBeforeMissingArguments) {
    // This directory holds neither a jar nor a java, and the call passes no arguments either. Two
    // errors would be possible; the expected list pins that only the one about the jar is
    // reported.
    ScopedEnv path("PATH", tmp);
    EXPECT_EQ(yox_compileIli(0, nullptr), nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"qarv.jar not found"});
}

TEST_F(FakeCompiler, NoArgumentsStartsNoProcess) {
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    EXPECT_EQ(yox_compileIli(0, nullptr), nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"no ili-file given"});
    // The args file is written by the fake java, so its absence shows that the launcher did not
    // run.
    EXPECT_FALSE(yox_fileexists((dir + "/args").c_str()));
}

TEST_F(FakeCompiler, OutputWithoutBasketGivesNull) {
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    ScopedEnv tmpdir("TMPDIR", tmp);
    // The compiler now succeeds with empty output. The test requires some error but leaves its
    // wording open.
    writeFile(dir + "/model.xtf", "");
    const char *args[] = {"x.ili"};
    EXPECT_EQ(yox_compileIli(1, args), nullptr);
    EXPECT_FALSE(errors->messages().empty());
    EXPECT_EQ(entryCount(tmp), 0);
}

// Compiles the given file with the fake compiler, with a PATH of its bin directory only.
class FakeCompilerRun : public FakeCompiler {
protected:
    // The base SetUp has to come first, as it fills in bin and tmp. Variables that a test sets
    // itself are locals, so they are restored before TearDown restores these two.
    void SetUp() override {
        FakeCompiler::SetUp();
        path = std::make_unique<ScopedEnv>("PATH", bin + ":/usr/bin:/bin");
        tmpdir = std::make_unique<ScopedEnv>("TMPDIR", tmp);
    }
    void TearDown() override {
        tmpdir.reset();
        path.reset();
        FakeCompiler::TearDown();
    }
    // Replaces the fake java launcher by a shell script with this body.
    void launcher(const std::string &body, const std::string &interpreter = "/bin/sh") {
        // Tests pass a shell body or, with another interpreter, a script in that language; the
        // first line built here selects it.
        writeFile(bin + "/java", "#!" + interpreter + "\n" + body);
        ::chmod((bin + "/java").c_str(), 0755);
    }
    yox_basket compile() {
        const char *args[] = {"x.ili"};
        return yox_compileIli(1, args);
    }
    std::unique_ptr<ScopedEnv> path, tmpdir;
};

// Gives the process a standard input with content for the life of a test.
class ScopedStdin {
public:
    // A pipe stands in for the input. The content must fit into the pipe's buffer, since it is
    // written before anything reads it. Once the write end is closed, a reader gets the content
    // and then end of file. saved_ is -1 if the process had no standard input, and the destructor
    // then closes descriptor 0 again.
    explicit ScopedStdin(const std::string &content) : saved_(::dup(0)) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        if (::write(ends[1], content.data(), content.size()) < 0) return;
        ::close(ends[1]);
        ::dup2(ends[0], 0);
        ::close(ends[0]);
    }
    ~ScopedStdin() {
        if (saved_ >= 0) ::dup2(saved_, 0);
        else ::close(0);
        if (saved_ >= 0) ::close(saved_);
    }

private:
    int saved_;
};

// The child gets standard input /dev/null, its private output file, a pipe for its
// messages and nothing else: neither the caller's standard input nor a descriptor the
// caller left open without close-on-exec.
TEST_F(FakeCompilerRun, TheCompilerGetsNoDescriptorOfTheCaller) {
    // The script records its descriptors and whatever it can read from standard input. Listing
    // /proc/self/fd briefly opens a descriptor for the directory itself; it is closed again by the
    // time readlink is tried, so the OSError branch drops it from the record.
    launcher(
        "import os, sys\n"
        "fds = {}\n"
        "for n in os.listdir('/proc/self/fd'):\n"
        "    try: fds[n] = os.readlink('/proc/self/fd/' + n)\n"
        "    except OSError: pass\n"
        "with open('" +
            dir +
            "/fds', 'w') as f:\n"
            "    for n in sorted(fds, key=int): f.write(n + ' ' + fds[n] + '\\n')\n"
            "with open('" +
            dir +
            "/stdin', 'wb') as f: f.write(sys.stdin.buffer.read())\n"
            "sys.stdout.write(open('" +
            dir + "/model.xtf').read())\n",
        "/usr/bin/python3");
    // A descriptor without close-on-exec survives exec unless the child closes it, so it would
    // appear as a fourth entry in the record.
    int leaked = ::open((dir + "/model.xtf").c_str(), O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(leaked, 0);
    yox_basket m;
    {
        // The replacement covers the compile only. If the child inherited it, this text would end
        // up in the stdin file, which is expected to be empty.
        ScopedStdin in("the caller's input\n");
        m = compile();
    }
    ::close(leaked);
    ASSERT_NE(m, nullptr) << (errors->messages().empty() ? "" : errors->messages()[0]);
    yox_releasebasket(m);
    EXPECT_EQ(readFile(dir + "/stdin"), "");
    std::map<int, std::string> fds;
    // Each line is a number and a link target, read with >>, so this parsing depends on targets
    // without blanks.
    std::istringstream lines(readFile(dir + "/fds"));
    int fd;
    std::string target;
    while (lines >> fd >> target) fds[fd] = target;
    ASSERT_EQ(fds.size(), 3u) << readFile(dir + "/fds");
    EXPECT_EQ(fds[0], "/dev/null");
    // The output file is recognisable as a compilation's, should a killed process leave it.
    EXPECT_EQ(fds[1].rfind(tmp + "/.yox-compile-", 0), 0u) << fds[1];
    // The name is the prefix plus six characters, the form mkstemp makes from a template ending in
    // XXXXXX.
    EXPECT_EQ(fds[1].size(), tmp.size() + std::string("/.yox-compile-XXXXXX").size()) << fds[1];
    EXPECT_EQ(fds[2].rfind("pipe:", 0), 0u) << fds[2];
    EXPECT_EQ(entryCount(tmp), 0);
    EXPECT_TRUE(errors->messages().empty());
}

// Whatever the compiler wrote, only an exit status of 0 gives a model.
TEST_F(FakeCompilerRun, OnlyAnExitStatusOfZeroGivesAModel) {
    // Each script first writes a complete, valid model and only then ends badly, so nothing but
    // the way it ended can be the cause of the refusal. An ordinary exit is reported by its
    // status, a death by signal by the signal's number: SEGV is 11.
    const struct {
        const char *ending;
        const char *message;
    } cases[] = {
        {"exit 3", "model compilation failed: the compiler exited with status 3"},
        {"kill -9 $$", "model compilation failed: the compiler was ended by signal 9"},
        {"kill -SEGV $$", "model compilation failed: the compiler was ended by signal 11"},
    };
    for (const auto &c : cases) {
        errors->clear();
        launcher("cat '" + dir + "/model.xtf'\n" + c.ending + "\n");
        yox_basket m = compile();
        EXPECT_EQ(m, nullptr) << c.ending;
        if (m) yox_releasebasket(m);
        EXPECT_EQ(errors->messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(entryCount(tmp), 0);
    }
}

TEST_F(FakeCompilerRun, OutputThatIsNotAMetamodelIsRefused) {
    // A well-formed transfer file from a compiler that exits with 0, but its first basket is M.T.
    // It is the basket's tag that has to be checked, and the message quotes it.
    writeFile(dir + "/model.xtf",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\"><HEADERSECTION "
              "VERSION=\"2.2\" SENDER=\"x\"/>"
              "<DATASECTION><M.T BID=\"b1\"><M.T.C "
              "TID=\"o1\"><a>1</a></M.T.C></M.T></DATASECTION></TRANSFER>\n");
    EXPECT_EQ(compile(), nullptr);
    EXPECT_EQ(
        errors->messages(),
        std::vector<std::string>{"model compilation failed: the compiler's output is not a yox04 "
                                 "meta-model (its first basket is 'M.T')"});
    EXPECT_EQ(entryCount(tmp), 0);
}

// Each line the compiler writes to standard error is one error for the listener, in the
// compiler's own words; nothing of it is printed besides.
TEST_F(FakeCompilerRun, TheCompilersMessagesReachTheListenerOneErrorEach) {
    // The text covers the awkward cases of splitting lines: a CR before the line feed is removed,
    // an empty line gives no message, the octal bytes 303 274 (a UTF-8 u-umlaut) pass unchanged,
    // and the last line counts although it has no line end. The message about the exit status
    // follows the compiler's own lines.
    launcher(
        "printf 'a.ili:3:7: unknown type X\\r\\n\\nb.ili:1:1: Z\\303\\274rich & <more>\\n"
        "qarv: no end of line' >&2\nexit 1\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(compile(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(
        errors->messages(),
        (std::vector<std::string>{"a.ili:3:7: unknown type X", "b.ili:1:1: Z\xC3\xBCrich & <more>",
                                  "qarv: no end of line",
                                  "model compilation failed: the compiler exited with status 1"}));
}

// A compiler that writes without end costs a bounded amount of memory and messages, and
// still gives its model when it succeeds.
TEST_F(FakeCompilerRun, EndlessMessagesAreCutShort) {
    // Of 200000 lines the first 1000 are delivered and one last message counts the other 199000,
    // which makes 1001. The model is written after the messages, so the reader must go on emptying
    // the pipe past its limit: otherwise the pipe would fill, the script would block and cat would
    // not run.
    launcher("yes 'x.ili:1:1: again' | head -n 200000 >&2\ncat '" + dir + "/model.xtf'\n");
    yox_basket m = compile();
    EXPECT_NE(m, nullptr);
    if (m) yox_releasebasket(m);
    std::vector<std::string> got = errors->messages();
    ASSERT_EQ(got.size(), 1001u);
    EXPECT_EQ(got[0], "x.ili:1:1: again");
    EXPECT_EQ(got[999], "x.ili:1:1: again");
    EXPECT_EQ(got[1000], "model compilation: 199000 more lines of compiler messages left out");
}

// Sets the current directory for the life of a test.
class ScopedCwd {
public:
    // If getcwd fails, old_ stays empty and the destructor does not try to return.
    explicit ScopedCwd(const std::string &dir) {
        char buf[4096];
        if (::getcwd(buf, sizeof buf)) old_ = buf;
        if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
    }
    ~ScopedCwd() {
        if (!old_.empty() && ::chdir(old_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << old_;
    }

private:
    std::string old_;
};

// The jar is the one YOX_QARV_JAR names or the first along the absolute directories of
// PATH, never one that merely lies in the current directory.
TEST_F(FakeCompilerRun, TheJarIsFoundByTheSettingOrAlongPathOnly) {
    std::string here = dir + "/somebody else's";
    ::mkdir(here.c_str(), 0755);
    writeFile(here + "/qarv.jar", "");
    ::unlink((bin + "/qarv.jar").c_str());
    {
        ScopedCwd cwd(here);
        // The three values are a PATH without the current directory, one that names it as "." and
        // one with an empty entry, which by Unix convention also means the current directory. The
        // jar lies there in each case and must still not be found.
        for (const std::string &p :
             {bin + ":/usr/bin:/bin", bin + ":.:/usr/bin:/bin", bin + "::/usr/bin:/bin"}) {
            errors->clear();
            // Hides the fixture's member of the same name and restores the fixture's PATH at the
            // end of each round.
            ScopedEnv path("PATH", p);
            EXPECT_EQ(compile(), nullptr) << p;
            EXPECT_EQ(errors->messages(), std::vector<std::string>{"qarv.jar not found"}) << p;
        }
        EXPECT_FALSE(yox_fileexists((dir + "/args").c_str())) << "no compiler was run";

        errors->clear();
        // The jar in bin was removed above, so a successful run can only have used the one named
        // by the setting. Its full path must appear after -jar.
        std::string named = dir + "/chosen.jar";
        writeFile(named, "");
        ScopedEnv setting("YOX_QARV_JAR", named);
        yox_basket m = compile();
        ASSERT_NE(m, nullptr);
        yox_releasebasket(m);
        EXPECT_EQ(readFile(dir + "/args"),
                  "-jar\n" + named + "\n--without-warnings\n-oYOX\nx.ili\n");

        errors->clear();
        // Overrides the setting above, which is still alive; the two are undone in reverse order,
        // leaving the variable as it was before the block.
        ScopedEnv missing("YOX_QARV_JAR", dir + "/none.jar");
        EXPECT_EQ(compile(), nullptr);
        EXPECT_EQ(errors->messages(),
                  std::vector<std::string>{"qarv.jar not found: YOX_QARV_JAR names '" + dir +
                                           "/none.jar', which is not a file"});
    }
    // The setting ended with the block, so this run depends on PATH alone.
    writeFile(bin + "/qarv.jar", "");
    yox_basket m = compile();
    EXPECT_NE(m, nullptr) << "found along PATH";
    if (m) yox_releasebasket(m);

    // Neither is the java launcher taken from the current directory.
    ::rename((bin + "/java").c_str(), (here + "/java").c_str());
    ScopedCwd cwd(here);
    // The jar is found in bin again, so the search gets as far as java, which now lies only in the
    // current directory. The system directories are left out of these values so that an installed
    // java cannot be started instead.
    for (const std::string &p : {bin + ":.", bin + ":"}) {
        errors->clear();
        ::unlink((dir + "/args").c_str());
        ScopedEnv path("PATH", p);
        EXPECT_EQ(compile(), nullptr) << p;
        EXPECT_EQ(errors->messages(),
                  std::vector<std::string>{"cannot start java: No such file or directory"});
        // The args file of earlier runs is deleted in each round, so one found here would come
        // from this round.
        EXPECT_FALSE(yox_fileexists((dir + "/args").c_str())) << p;
    }
}

// Polls for up to 2 seconds (200 times 10 ms), since a killed process takes a moment to disappear.
// A zombie counts as gone: it is dead, and collecting it is up to the process that adopted it.
bool processGone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        // In the stat line the state follows the command name, which stands in parentheses and may
        // itself contain blanks or a ')'. Searching for the last ')' is therefore needed: in "42
        // (sleep) Z 1" the state is two characters after it.
        std::size_t paren = line.rfind(')');
        if (paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A compiler past its time limit is killed with all it started, and its output removed:
// one that waits for a child of its own, and one that writes messages without pause.
TEST_F(FakeCompilerRun, ACompilerPastItsTimeLimitIsKilled) {
    // messages is the number expected before the timeout error. The second script floods standard
    // error, so it gives 1000 lines plus the one that counts the rest. The '%' is replaced by the
    // test directory below; only the first is replaced, so a script may hold just one.
    const struct {
        const char *busy;
        std::size_t messages;
    } cases[] = {{"sleep 60 & echo $! > '%/started'; wait", 0},
                 {"yes 'x.ili:1:1: again' >&2 & echo $! > '%/started'; wait", 1001}};
    ScopedEnv limit("YOX_COMPILE_TIMEOUT", "0.5");
    for (const auto &c : cases) {
        errors->clear();
        std::string busy = c.busy;
        busy.replace(busy.find('%'), 1, dir);
        // The script writes the start of a document before it gets stuck, so there is partial
        // output when the limit strikes.
        launcher("printf '<?xml version=\"1.0\"?>'\n" + busy + "\ncat '" + dir + "/model.xtf'\n");
        EXPECT_EQ(compile(), nullptr);
        std::vector<std::string> got = errors->messages();
        ASSERT_EQ(got.size(), c.messages + 1) << c.busy;
        EXPECT_EQ(got.back(), "model compilation timed out after 0.5 s");
        EXPECT_EQ(entryCount(tmp), 0);
        // The script stored the process number of its background child. Killing only the shell
        // would leave that child running.
        pid_t started = std::atoi(readFile(dir + "/started").c_str());
        ASSERT_GT(started, 0);
        EXPECT_TRUE(processGone(started)) << "the compiler's own child is killed too: " << c.busy;
        int status;
        // -1 means that this process has no children at all. A child still running would give 0,
        // and one that ended without being waited for would give its process number.
        EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "no child is left to wait for";
    }
}

// Out of memory anywhere in running the compiler and taking its messages is reported, and
// leaves neither a child process nor a temporary file behind. (The compiler fails here, so
// that its output is not read: running out of memory while reading is the reader's.)
TEST_F(FakeCompilerRun, OutOfMemoryIsReported) {
    launcher("cat '" + dir + "/model.xtf'\necho 'x.ili:1:1: a message' >&2\nexit 1\n");
    // Passing null takes the current listener out and returns it, so that it can be wrapped. The
    // wrapper captures nothing and therefore reaches the old listener through a static, which is
    // assigned separately because a static's initialiser runs only once.
    yox_listener capture = yox_seterrlistener(nullptr);
    static yox_listener s_capture;
    s_capture = capture;
    yox_seterrlistener([](yox_object e) {
        // Recording a message allocates as well. Without the pause those allocations would be
        // counted, and the failure could strike in the test's own code instead of the compilation.
        g_failPaused = true;
        s_capture(e);
        g_failPaused = false;
    });
    bool reportedHere = false;
    // Fails the first allocation, then the second, and so on until a run ends before its turn
    // comes. If a run makes 40 allocations, n = 40 is the last that fails; with n = 41 the counter
    // stops at 1 and the loop ends after checking the ordinary messages.
    for (long n = 1;; ++n) {
        errors->clear();
        g_failAt = n;
        yox_basket m = compile();
        // Read before disarming, since both states are 0 afterwards. The disarming in turn must
        // come before the checks, which allocate.
        bool failed = g_failAt == 0;
        g_failAt = 0;
        if (!failed) {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(errors->messages(),
                      (std::vector<std::string>{
                          "x.ili:1:1: a message",
                          "model compilation failed: the compiler exited with status 1"}));
            break;
        }
        // A failed allocation does not have to lose the result, so a basket is accepted and
        // released. A null result must come with at least one error.
        if (m) {
            yox_releasebasket(m);
        } else {
            EXPECT_FALSE(errors->messages().empty()) << "allocation " << n;
            // Not every failure has to end in this message, but at least one must, which is
            // checked after the loop.
            for (const std::string &msg : errors->messages())
                reportedHere = reportedHere || msg == "out of memory while compiling 'x.ili'";
        }
        ASSERT_EQ(entryCount(tmp), 0) << "allocation " << n;
        int status;
        ASSERT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "allocation " << n;
    }
    // Puts back the fixture's listener, as the wrapper is meant for this test only.
    yox_seterrlistener(capture);
    EXPECT_TRUE(reportedHere);
}

#ifdef YOX_QARV_DIR

// The real compiler on real models.
class Compiler : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const char *old = std::getenv("PATH");
        // The compiler's directory goes in front of the existing PATH, which is kept so that the
        // real java can still be found.
        path =
            std::make_unique<ScopedEnv>("PATH", std::string(YOX_QARV_DIR) + ":" + (old ? old : ""));
    }
    std::unique_ptr<ScopedEnv> path;
};

TEST_F(Compiler, AModelWithAnErrorGivesNull) {
    std::string dir = tempDir("compile-error");
    writeFile(dir + "/bad.ili",
              "INTERLIS 2.2;\nMODEL Bad =\n  TOPIC T =\n    CLASS C = a : UNKNOWNTYPE; END C;\n");
    // args holds a pointer into this string, so the string must stay alive and unchanged during
    // the call.
    std::string file = dir + "/bad.ili";
    const char *args[] = {file.c_str()};
    testing::internal::CaptureStderr();
    yox_basket m = yox_compileIli(1, args);
    std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m, nullptr);
    // The compiler's message, with its place in the model file, goes to the listener only.
    EXPECT_EQ(stderrText, "");
    std::vector<std::string> got = errors->messages();
    ASSERT_EQ(got.size(), 2u);
    // The place is line and column: 3:9 is the T after TOPIC, in the third line of the model.
    EXPECT_EQ(got[0], file + ":3:9: missing END T;");
    EXPECT_EQ(got[1], "model compilation failed: the compiler exited with status 1");
    if (m) yox_releasebasket(m);
}

// The resolved types are reachable through the object model, as a checker walks them: from an
// Attribute along its resolvedType reference to the Type and its parameters.
TEST_F(Compiler, ResolvedTypesAreReachableThroughTheModelBasket) {
    std::string dir = tempDir("compile-types");
    writeFile(dir + "/greens.ili",
              "INTERLIS 2.3;\nMODEL Greens (en) AT \"http://example.org\" VERSION \"1\" =\n"
              "  DOMAIN Kind = MANDATORY (conifer (spruce, fir), broadleaf);\n"
              "  TOPIC Parks =\n    CLASS Tree =\n      Height : 0.0 .. 60.0 [INTERLIS.m];\n"
              "      Species : Kind;\n      MANDATORY CONSTRAINT Height >= 1.5;\n    END Tree;\n"
              "  END Parks;\nEND Greens.\n");
    std::string file = dir + "/greens.ili";
    const char *args[] = {file.c_str()};
    BasketRef m(yox_compileIli(1, args));
    ASSERT_NE(m.h, nullptr) << errors->messages().size();
    // Only the oid is stored in this pass. The types are looked up after the loop, so the order of
    // attributes and types in the basket does not matter.
    std::map<std::string, std::string> typeOf;  // attribute name -> oid of its Type
    std::string constraintParsed;
    IterRef it(yox_iteratorobject(m));
    while (yox_object o = yox_nextobject(it)) {
        ObjectRef obj(o);
        std::string tag = str(yox_getobjecttag(o));
        if (tag == "yox04.metamodel.Attribute") {
            ObjectRef ref(yox_getattrobj(o, "resolvedType", 0));
            ASSERT_NE(ref.h, nullptr) << str(yox_getattrvalue(o, "name"));
            typeOf[str(yox_getattrvalue(o, "name"))] = str(yox_getobjectrefoid(ref));
            // The attribute itself does not say MANDATORY; the value comes from the domain Kind
            // that it refers to.
            if (str(yox_getattrvalue(o, "name")) == "Species") {
                EXPECT_EQ(str(yox_getattrvalue(o, "mandatoryResolved")), "true");
            }
        } else if (tag == "yox04.metamodel.Constraint" && yox_getattrvalue(o, "parsed") &&
                   str(yox_getattrvalue(o, "expression")) == "Height >= 1.5") {
            constraintParsed = str(yox_getattrvalue(o, "parsed"));
        }
    }
    ObjectRef height(yox_getobject(m, typeOf.at("Height").c_str()));
    ASSERT_NE(height.h, nullptr);
    // The bounds keep the spelling of the model, "0.0" and "60.0", and precision is the number of
    // decimals, here 1.
    EXPECT_EQ(str(yox_getattrvalue(height, "kind")), "NUMERIC");
    EXPECT_EQ(str(yox_getattrvalue(height, "min")), "0.0");
    EXPECT_EQ(str(yox_getattrvalue(height, "max")), "60.0");
    EXPECT_EQ(str(yox_getattrvalue(height, "precision")), "1");
    ObjectRef kind(yox_getobject(m, typeOf.at("Species").c_str()));
    ASSERT_NE(kind.h, nullptr);
    EXPECT_EQ(str(yox_getattrvalue(kind, "kind")), "ENUM");
    EXPECT_EQ(str(yox_getattrvalue(kind, "mandatory")), "true");
    // Only the leaves are listed, each with its path: conifer contributes spruce and fir but no
    // entry of its own, and broadleaf is a leaf itself, which makes three.
    ASSERT_EQ(yox_getattrvaluecount(kind, "value"), 3);
    EXPECT_EQ(str(yox_getattrprim(kind, "value", 0)), "conifer.spruce");
    EXPECT_EQ(str(yox_getattrprim(kind, "value", 1)), "conifer.fir");
    EXPECT_EQ(str(yox_getattrprim(kind, "value", 2)), "broadleaf");
    // The parsed form is a prefix expression: the operator first, then its operands.
    EXPECT_EQ(constraintParsed, "(>= (path Height) (num 1.5))");
}

struct Fidelity {
    const char *data;
    const char *model;
    // GoogleTest finds this by argument-dependent lookup and uses it to show a parameter as its
    // data file's name.
    friend void PrintTo(const Fidelity &f, std::ostream *os) { *os << f.data; }
};

class OrderFidelity : public Compiler, public ::testing::WithParamInterface<Fidelity> {};

// Saved with its compiled model, a real file keeps every element of every object, in the
// same order, with the same values.
TEST_P(OrderFidelity, SavedFileHasTheOriginalsElementsInTheOriginalsOrder) {
    std::string dir = tempDir(std::string("fidelity-") + GetParam().model);
    std::string original = std::string(YOX_TEST_DATA) + "/corpus/" + GetParam().data;
    std::string copy = dir + "/copy.xtf";
    // The test saves over the file it opened, so it works on a copy and leaves the corpus as it
    // is.
    writeFile(copy, readFile(original));
    std::string model = std::string(YOX_TEST_DATA) + "/corpus/" + GetParam().model;
    const char *args[] = {model.c_str()};
    BasketRef m(yox_compileIli(1, args));
    ASSERT_NE(m.h, nullptr);
    std::string before;
    {
        FileRef f(yox_open(copy.c_str(), 0, nullptr));
        // Taken before the model is set and the file saved, so it describes the file as it was
        // read.
        before = describeInDocumentOrder(f);
        // Drops whatever was reported while reading, so that the check below sees only problems of
        // setting the model and saving.
        errors->clear();
        yox_setmodel(f, m);
        ASSERT_EQ(yox_save(f), 0);
        EXPECT_TRUE(errors->messages().empty())
            << errors->messages().size() << " problems, first: " << errors->messages()[0];
    }
    // Opened anew, so the comparison is with what reached the disk and not with objects still in
    // memory.
    FileRef saved(yox_open(copy.c_str(), 0, nullptr));
    std::string after = describeInDocumentOrder(saved);
    if (after != before) {
        // Finds the first differing byte, then goes back to the start of its line so that the
        // report shows whole lines. The search starts at i - 1 because a difference at a line feed
        // belongs to the line before it. Up to i both texts are equal, so the same offset fits
        // both: with "a\nbc" in common, i is 4, the line feed is at 1 and the output starts at 2.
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
                      Fidelity{"NP_Example.xtf", "NP_73_CH_de_ili2.ili"},
                      Fidelity{"RoadsExdm2ien.xml", "RoadsExdm2ien.ili"},
                      Fidelity{"TheCity_V1-beszel.xtf", "TheCityAndTheCity_V1.ili"}),
    [](const ::testing::TestParamInfo<Fidelity> &i) {
        // Test names may hold only letters, digits and underscores, and must differ within the
        // suite. The name is cut at the first dot and the rest replaced, so
        // "TheCity_V1-beszel.xtf" becomes "TheCity_V1_beszel". Two data files that differ only in
        // their extension would collide.
        std::string n = i.param.data;
        n = n.substr(0, n.find('.'));
        for (char &c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

#endif

}  // namespace
