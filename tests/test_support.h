// Shared helpers of the library's tests.
#pragma once

#include "yox.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace yoxtest {

// One error as the listener saw it.
struct Error {
    std::string tag, message, kind, line, col, oid;
    std::string severity;  // "warning" for a notice of yox_validate
};

// Collects every error the library issues while it is alive.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    const std::vector<Error> &errors() const { return errors_; }
    std::vector<std::string> messages() const;
    // The messages of the errors without, or only those with, severity "warning".
    std::vector<std::string> problems() const;
    std::vector<std::string> warnings() const;
    void clear() { errors_.clear(); }

private:
    static void listen(yox_object e);
    yox_listener previous_;
    std::vector<Error> errors_;
};

// Starts and ends the library around each test and captures its errors. In debug and
// sanitizer builds it also checks that the test left no record alive after yox_end (the
// pool's blocks are counted: LeakSanitizer does not see records inside its slabs).
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ErrorCapture *errors = nullptr;

private:
    long long blocksAtStart_ = -1;
};

// A new, empty file record for `path`, made without reading (one reference).
yox_file newFile(const std::string &path);

// Builds a model basket of meta-model objects: for every class (qualified name
// "Model.Topic.Class" or "Model.Struct") its attributes in transfer order.
yox_basket buildModel(const std::vector<std::pair<std::string, std::vector<std::string>>> &classes);

std::string readFile(const std::string &path);
// The names of a directory's entries, sorted, without "." and "..".
std::vector<std::string> entries(const std::string &dir);
// Saves with the process's file size limit at `bytes` (SIGXFSZ ignored), so that writing
// fails part way, for root as for anybody; the limit and the signal are restored after.
int saveWithFileSizeLimit(yox_file file, unsigned long bytes);
// Reads a descriptor (say, a pipe from a child) to its end and closes it.
std::string readToEnd(int fd);
void writeFile(const std::string &path, const std::string &content);
// A new, empty directory for the running test: <build>/test-tmp/SUITE.TEST-NAME-XXXXXX,
// unique to the test case and the process (mkdtemp), so that tests may run in parallel
// and repeat. It is removed when the test passes and kept when it fails.
std::string tempDir(const std::string &name);

// Releases a handle when the scope ends.
struct ObjectRef {
    yox_object h;
    explicit ObjectRef(yox_object o) : h(o) {}
    ~ObjectRef() { yox_releaseobject(h); }
    operator yox_object() const { return h; }
};
struct BasketRef {
    yox_basket h;
    explicit BasketRef(yox_basket b) : h(b) {}
    ~BasketRef() { yox_releasebasket(h); }
    operator yox_basket() const { return h; }
};
struct FileRef {
    yox_file h;
    explicit FileRef(yox_file f) : h(f) {}
    ~FileRef() { yox_close(h); }
    operator yox_file() const { return h; }
};
struct IterRef {
    yox_iterator h;
    explicit IterRef(yox_iterator i) : h(i) {}
    ~IterRef() { yox_releaseiterator(h); }
    operator yox_iterator() const { return h; }
};

inline std::string str(const char *s) { return s ? s : "<null>"; }

}  // namespace yoxtest
