// Saving and the file system: permissions, owner and group, hard links and the name of
// the temporary file.
#include "test_support.h"

#include "save_target.h"

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

// An unprivileged user and group for saves that must not run as root.
constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 12345;

struct stat statOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

class SaveTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/out.xtf";
    }
    // A file record for `target` with one object and a model to save it with.
    yox_file makeFile(const std::string &target, int objects = 1) {
        yox_file f = newFile(target);
        BasketRef b(yox_newbasket(f));
        yox_setbaskettag(b, "M.T");
        yox_setbasketoid(b, "B1");
        for (int i = 0; i < objects; ++i) {
            ObjectRef o(yox_newobject(b, "M.T.C", std::to_string(i).c_str()));
            yox_setattrvalue(o, "Name", "Zürich <new>");
        }
        BasketRef m(buildModel({{"M.T.C", {"Name"}}}));
        yox_setmodel(f, m);
        return f;
    }
    static bool isSaved(const std::string &content) {
        return content.rfind("<?xml", 0) == 0 &&
               content.find("Zürich &lt;new>") != std::string::npos;
    }
    std::string dir, path;
};

// Runs `save` in a child process (as an unprivileged user when the tests run as root, in
// `dir`) and gives back its result and the messages it reported, one a line.
std::pair<int, std::string> saveInChild(const std::string &dir, int (*save)()) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return {-1, "pipe failed"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        bool ok = ::chdir(dir.c_str()) == 0;
        if (ok && ::geteuid() == 0)
            ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ErrorCapture capture;
        std::string out = ok ? std::to_string(save()) : "cannot become an unprivileged user";
        for (const std::string &m : capture.messages()) out += "\n" + m;
        ssize_t unused = ::write(pipeFd[1], out.data(), out.size());
        (void)unused;
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string got = readToEnd(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::size_t nl = got.find('\n');
    std::string first = got.substr(0, nl);
    int rc =
        first.empty() || (first[0] != '-' && !std::isdigit(static_cast<unsigned char>(first[0])))
            ? -1
            : std::stoi(first);
    return {rc, nl == std::string::npos ? first : got.substr(nl + 1)};
}

int saveOutXtf() {
    FileRef f(newFile("out.xtf"));
    BasketRef m(buildModel({}));
    yox_setmodel(f, m);
    return yox_save(f);
}

TEST_F(SaveTest, TargetTheCallerMayNotWriteIsRefused) {
    // The directory is writable, the file is not: a rename would replace it. As root the
    // save runs as an unprivileged user, who may not write the file either.
    writeFile(path, "old content");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    auto [rc, messages] = saveInChild(dir, saveOutXtf);
    EXPECT_EQ(rc, YOX_ERR_WRITE) << messages;
    EXPECT_EQ(messages, "cannot write file 'out.xtf': Permission denied");
    EXPECT_EQ(readFile(path), "old content");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0444u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.xtf"});
}

TEST_F(SaveTest, RootMayWriteAReadOnlyTargetAsInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may write a file of mode 0444";
    writeFile(path, "old content");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    FileRef f(makeFile(path));
    EXPECT_EQ(yox_save(f), YOX_OK);
    EXPECT_TRUE(isSaved(readFile(path)));
    EXPECT_EQ(statOf(path).st_mode & 07777, 0444u);
    EXPECT_TRUE(errors->messages().empty());
}

TEST_F(SaveTest, FileOfAnotherUserKeepsItsOwnerGroupAndBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    writeFile(path, "old content");
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 02750), 0);  // a change of group would clear set-group-ID
    FileRef f(makeFile(path));
    EXPECT_EQ(yox_save(f), YOX_OK);
    struct stat st = statOf(path);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherGroup);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    EXPECT_TRUE(isSaved(readFile(path)));
}

TEST_F(SaveTest, NewFileGetsTheModeTheUmaskAllows) {
    mode_t old = ::umask(027);
    FileRef f(makeFile(path));
    int rc = yox_save(f);
    ::umask(old);
    EXPECT_EQ(rc, YOX_OK);
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.xtf"});
}

TEST_F(SaveTest, TargetWithOtherHardLinksKeepsThem) {
    // The old content is longer than the new one: what is left of it is cut off.
    writeFile(path, std::string(5000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string other = dir + "/other.xtf";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const ino_t inode = statOf(path).st_ino;
    FileRef f(makeFile(path));
    ASSERT_EQ(yox_save(f), YOX_OK);
    struct stat st = statOf(path);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(isSaved(readFile(path)));
    EXPECT_EQ(readFile(other), readFile(path));
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"other.xtf", "out.xtf"}));
    EXPECT_TRUE(errors->messages().empty());
}

TEST_F(SaveTest, FailedSaveOfAHardLinkedTargetLeavesItWhole) {
    writeFile(path, "old content");
    const std::string other = dir + "/other.xtf";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    FileRef f(makeFile(path, 20000));
    int rc = saveWithFileSizeLimit(f, 64 * 1024);
    EXPECT_EQ(rc, YOX_ERR_WRITE);
    EXPECT_EQ(readFile(path), "old content");
    EXPECT_EQ(statOf(path).st_nlink, 2u);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"other.xtf", "out.xtf"}));
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"cannot write file '" + path + "': File too large"});
}

TEST_F(SaveTest, TemporaryFileNamesFollowTheTargetsName) {
    struct Case {
        std::string target, pattern;
    };
    const std::string longName(250, 'a');
    // 242 bytes of "a" and a two-byte "ä" would not fit: the "ä" goes whole.
    const std::string umlautName = std::string(242, 'a') + "ä.xtf";
    for (const Case &c : std::vector<Case>{
             {"out.xtf", ".out.xtf.yox-XXXXXX"},
             {"/d/e/out.xtf", "/d/e/.out.xtf.yox-XXXXXX"},
             {"/top.xtf", "/.top.xtf.yox-XXXXXX"},
             {"d/" + longName, "d/." + std::string(243, 'a') + ".yox-XXXXXX"},
             {"d/" + umlautName, "d/." + std::string(242, 'a') + ".yox-XXXXXX"},
         })
        EXPECT_EQ(yox::tempPattern(c.target), c.pattern) << c.target;

    // A name at the file system's limit can still be saved.
    const std::string target = dir + "/" + std::string(255, 'n');
    FileRef f(makeFile(target));
    EXPECT_EQ(yox_save(f), YOX_OK) << (errors->messages().empty() ? "" : errors->messages()[0]);
    EXPECT_TRUE(isSaved(readFile(target)));
}

// A process that dies mid-save leaves its temporary file, recognisable by its name, and
// the old file as it was.
TEST_F(SaveTest, ProcessThatDiesMidSaveLeavesARecognisableTemporaryFile) {
    writeFile(path, "old content");
    pid_t pid = ::fork();
    if (pid == 0) {
        FileRef f(makeFile(path, 20000));  // more than one block of output
        yox_setprogress([](long long, long long, int, void *) { ::_exit(0); }, nullptr);
        yox_save(f);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save ended before output";
    EXPECT_EQ(readFile(path), "old content");
    std::vector<std::string> names = entries(dir);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.out\.xtf\.yox-[A-Za-z0-9]{6})")))
        << names[0];
    EXPECT_EQ(names[1], "out.xtf");
}

// A caller may run with standard error closed: the save's temporary file must not become
// descriptor 2, where the default listener would write its reports into the new content.
TEST_F(SaveTest, ReportsOfASaveWithStandardErrorClosedStayOutOfTheFile) {
    pid_t pid = ::fork();
    if (pid == 0) {
        FileRef f(makeFile(path));
        {
            BasketRef b(yox_getbasket(f, "B1"));
            ObjectRef o(yox_getobject(b, "0"));
            yox_setattrvalue(o, "Unlisted", "x");  // not in the model: reported, not written
        }
        yox_seterrlistener(yox_stderrlistener);
        ::close(STDERR_FILENO);
        ::_exit(yox_save(f) == YOX_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
    const std::string content = readFile(path);
    EXPECT_TRUE(isSaved(content));
    EXPECT_EQ(content.find("Unlisted"), std::string::npos) << content;
    FileRef back(yox_open(path.c_str(), 0, nullptr));
    EXPECT_EQ(yox_getreadresult(back), YOX_OK);
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.xtf"});
}

}  // namespace
