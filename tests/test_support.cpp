/*
 * Gives the library's tests their common ground: error capture, a start and end of the library
 * around a test, a meta-model built in memory, file helpers and temporary directories. Two pieces
 * of file-wide state join the parts. The current capture is reached through g_capture, since the
 * listener callback gets no context argument. Directories handed out by tempDir are listed in
 * TempDirCleaner, whose test-end event removes them after the fixture's teardown has run.
 */
#include "test_support.h"

#include "boundary.h"
#include "file.h"
#include "pool.h"
#include "ptr.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace yoxtest {

namespace {
// Set only while an ErrorCapture lives. The destructor sets it to null instead of bringing back an
// earlier one, so captures must not be nested.
ErrorCapture *g_capture = nullptr;

// An attribute that yields null becomes "<null>" through str, so an error without a severity is
// listed by problems(), not by warnings().
std::string attr(yox_object e, const char *name) { return str(yox_getattrvalue(e, name)); }
}  // namespace

ErrorCapture::ErrorCapture() : previous_(yox_seterrlistener(&ErrorCapture::listen)) {
    g_capture = this;
}

ErrorCapture::~ErrorCapture() {
    yox_seterrlistener(previous_);
    g_capture = nullptr;
}

void ErrorCapture::listen(yox_object e) {
    if (!g_capture) return;
    Error err;
    err.tag = str(yox_getobjecttag(e));
    err.message = attr(e, "message");
    err.kind = attr(e, "kind");
    err.line = attr(e, "line");
    err.col = attr(e, "col");
    err.oid = str(yox_getobjectoid(e));
    err.severity = attr(e, "severity");
    g_capture->errors_.push_back(err);
}

std::vector<std::string> ErrorCapture::messages() const {
    std::vector<std::string> r;
    for (const auto &e : errors_) r.push_back(e.message);
    return r;
}

std::vector<std::string> ErrorCapture::problems() const {
    std::vector<std::string> r;
    for (const auto &e : errors_)
        if (e.severity != "warning") r.push_back(e.message);
    return r;
}

std::vector<std::string> ErrorCapture::warnings() const {
    std::vector<std::string> r;
    for (const auto &e : errors_)
        if (e.severity == "warning") r.push_back(e.message);
    return r;
}

void LibraryTest::SetUp() {
    // Counted before yox_init, so that blocks taken by the start of the library must be given back
    // as well. A negative count turns the check in TearDown off.
    blocksAtStart_ = yox::pool::liveBlocks();
    yox_init();
    errors = new ErrorCapture();
}

void LibraryTest::TearDown() {
    // Goes before yox_end, so the earlier listener is put back while the library is still up;
    // errors issued during yox_end are not captured.
    delete errors;
    errors = nullptr;
    yox_end();
    if (blocksAtStart_ >= 0)
        EXPECT_EQ(yox::pool::liveBlocks(), blocksAtStart_)
            << "records leaked: pool blocks still handed out after yox_end";
}

yox_file newFile(const std::string &path) {
    auto *f = new yox::yox_file();
    f->setFilename(path.c_str());
    return yox::handle(yox::addRef(f));
}

// Oids count up from "1" in order of creation. For one class "M.T.C" with attribute "A", the
// description is 1, model M 2, topic T 3, table C 4, the attribute 5 and its entry 6; the entry
// refers to 4 as viewable and to 5 at order position 1. The caller releases the returned basket.
yox_basket buildModel(
    const std::vector<std::pair<std::string, std::vector<std::string>>> &classes) {
    // Holds the meta-model in a basket of its own; objects are found by oid.
    yox_file scratch = newFile("");
    yox_basket model = yox_newbasket(scratch);
    yox_close(scratch);
    yox_setbaskettag(model, "yox04.metamodel");
    int next = 1;
    // Returns the handle, which the caller must release, together with the oid that later
    // references need.
    auto newObj = [&](const char *tag, const std::string &name) {
        std::string oid = std::to_string(next++);
        yox_object o = yox_newobject(model, tag, oid.c_str());
        if (!name.empty()) yox_setattrvalue(o, "name", name.c_str());
        return std::make_pair(o, oid);
    };
    auto ref = [](yox_object o, const char *attr, const std::string &oid, unsigned pos) {
        yox_object r = yox_addattrobj(o, attr, "REF");
        yox_setobjectrefoid(r, oid.c_str());
        yox_setobjectreforderpos(r, pos);
        yox_releaseobject(r);
    };
    auto td = newObj("yox04.metamodel.TransferDescription", "");
    std::map<std::string, std::string> containers;  // qualified name -> oid
    // Makes a container on first sight and afterwards returns its oid. The key is the qualified
    // name, so "A.T" and "B.T" stay two topics although both are named T.
    auto container = [&](const std::string &qname, const std::string &parentOid,
                         const std::string &name, const char *tag) {
        auto it = containers.find(qname);
        if (it != containers.end()) return it->second;
        auto c = newObj(tag, name);
        ref(c.first, "container", parentOid, 0);
        yox_releaseobject(c.first);
        containers[qname] = c.second;
        return c.second;
    };
    for (const auto &[qname, attrs] : classes) {
        std::vector<std::string> parts;
        std::stringstream ss(qname);
        for (std::string p; std::getline(ss, p, '.');) parts.push_back(p);
        std::string owner = container(parts[0], td.second, parts[0], "yox04.metamodel.Model");
        // With two parts, as in "Model.Struct", the table hangs directly on the model.
        if (parts.size() == 3)
            owner = container(parts[0] + "." + parts[1], owner, parts[1], "yox04.metamodel.Topic");
        auto cls = newObj("yox04.metamodel.Table", parts.back());
        ref(cls.first, "container", owner, 0);
        // Positions start at 1 for each class and follow the order of attrs; the other references
        // pass 0.
        unsigned pos = 1;
        for (const auto &a : attrs) {
            auto at = newObj("yox04.metamodel.Attribute", a);
            ref(at.first, "container", cls.second, 0);
            auto entry = newObj("yox04.metamodel.ViewableAttributesAndRoles", "");
            ref(entry.first, "viewable", cls.second, 0);
            ref(entry.first, "attributesAndRoles", at.second, pos++);
            yox_releaseobject(entry.first);
            yox_releaseobject(at.first);
        }
        yox_releaseobject(cls.first);
    }
    yox_releaseobject(td.first);
    return model;
}

// A file that cannot be opened gives "", just like an empty one.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

namespace {

// Keeps a name to letters, digits, '.', '-' and '_', short enough for a path component.
std::string safeName(const std::string &name) {
    std::string r;
    for (char c : name)
        r += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    // The cut leaves room for the "-XXXXXX" that tempDir appends: 187 characters at most, below
    // the usual limit of 255.
    return r.substr(0, 180);
}

// Removes a directory tree, also where a test took away write or search permission.
void removeTree(const std::string &path) {
    // lstat does not follow a symbolic link, so the link itself is unlinked and its target stays
    // untouched.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR *d = ::opendir(path.c_str())) {
            // The names are gathered and the directory closed before descending, so a deep tree
            // does not hold one open descriptor per level.
            std::vector<std::string> names;
            while (dirent *e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            ::closedir(d);
            for (const auto &n : names) removeTree(path + "/" + n);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// The directories made for the running test: removed when it passes, kept for a look
// when it fails.
class TempDirCleaner : public ::testing::EmptyTestEventListener {
public:
    static std::vector<std::string> &made() {
        static std::vector<std::string> dirs;
        return dirs;
    }
    void OnTestEnd(const ::testing::TestInfo &info) override {
        for (const auto &dir : made())
            if (!info.result()->Failed()) removeTree(dir);
        // Cleared after a failure too; otherwise the next passing test would remove the
        // directories kept for a look.
        made().clear();
    }
};

// Its initializer runs before main, so the cleaner is in place before tests start. The listener
// list takes ownership of the object.
const bool g_cleanerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TempDirCleaner);
    return true;
}();

}  // namespace

std::string tempDir(const std::string &name) {
    std::string base = std::string(YOX_BINARY_DIR) + "/test-tmp";
    ::mkdir(base.c_str(), 0755);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string owner =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "no-test";
    std::string pattern = base + "/" + safeName(owner + "-" + name) + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a
    // zero byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        ADD_FAILURE() << "cannot make a temporary directory " << pattern << ": "
                      << std::strerror(errno);
        return pattern;
    }
    std::string dir = buf.data();
    // Outside a running test there is no test end to wait for, so such a directory is not listed
    // and stays.
    if (test) TempDirCleaner::made().push_back(dir);
    return dir;
}

int saveWithFileSizeLimit(yox_file file, unsigned long bytes) {
    struct rlimit old;
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0) {
        ADD_FAILURE() << "getrlimit: " << std::strerror(errno);
        return YOX_OK;
    }
    struct rlimit small = old;
    // Only the soft limit is lowered: an unprivileged process could not raise the hard one again.
    small.rlim_cur = bytes;
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        ADD_FAILURE() << "setrlimit: " << std::strerror(errno);
        ::signal(SIGXFSZ, oldHandler);
        return YOX_OK;
    }
    int rc = yox_save(file);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    return rc;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// On a pipe the end comes only when all write ends are closed, so the caller must close its own
// copy first or the read blocks.
std::string readToEnd(int fd) {
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
}

}  // namespace yoxtest
