// What every class of the Python module shares: the owner of a group of records (a file
// with its baskets and objects, a stream, a model) with the lock that keeps the library's
// rule of one thread at a time per record, the reports the library issues during a call,
// and the conversion of texts and paths.
#pragma once

#include <pybind11/pybind11.h>
#include <yox.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace yoxpy {

namespace py = pybind11;

// The attributes that are a BAG or LIST, by the name of the class or structure that has
// them (its own and the inherited ones), as a model basket declares them.
using Collections = std::unordered_map<std::string, std::unordered_set<std::string>>;

// The records of one file (its baskets, objects, iterators), or of one stream (what it
// handed out) are used under one lock, so that two Python threads never use them at once.
// A closed file closes its owner: its records then raise ClosedError.
struct Owner {
    std::mutex mutex;
    std::atomic<bool> closed{false};
    // Of the file's model (under the lock); null without one: then an attribute of one
    // value gives that value, of several a list.
    std::shared_ptr<const Collections> collections;
};
using OwnerPtr = std::shared_ptr<Owner>;

inline OwnerPtr newOwner() { return std::make_shared<Owner>(); }

// Raised (as yox.ClosedError) by a call on a closed file's records.
struct ClosedFailure {
    const char *what;
};

// Holds an owner's lock. Called with the GIL held: when another thread holds the lock,
// waits with the GIL released, so that the holder (which may be waiting for the GIL
// itself after a long read or save) can go on. No Python object is made while the lock
// is held, so that no garbage collection runs a destructor that takes it again.
class Lock {
public:
    explicit Lock(Owner &owner) : owner_(owner) {
        if (!owner_.mutex.try_lock()) {
            py::gil_scoped_release nogil;
            owner_.mutex.lock();
        }
    }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    ~Lock() { owner_.mutex.unlock(); }

private:
    Owner &owner_;
};

// Runs f under the owner's lock, the GIL held (short calls); raises ClosedError when the
// owner is closed. What f returns must not be a Python object.
template <class F>
auto locked(Owner &owner, const char *what, F &&f) {
    Lock lock(owner);
    if (owner.closed.load()) throw ClosedFailure{what};
    return f();
}

// Runs f with the GIL released and then under the owner's lock (long calls: reading,
// saving, validating), so that other Python threads run meanwhile.
template <class F>
auto lockedWithoutGil(Owner &owner, const char *what, F &&f) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(owner.mutex);
    if (owner.closed.load()) throw ClosedFailure{what};
    return f();
}

// An object of a basket, or a value object, with the owner of its group.
struct Object {
    static constexpr const char *kWhat = "file of this object";
    Object(OwnerPtr owner, yox_object h) : owner(std::move(owner)), h(h) {}
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;
    ~Object() { yox_releaseobject(h); }
    OwnerPtr owner;
    yox_object h;
};

// One error object the library issued: its tag and its attributes (all texts).
struct Report {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Collects the error objects the library issues in this thread while it lives (the
// module's listener hands them over). Made in the thread of the library call, with or
// without the GIL.
class Reports {
public:
    Reports();
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;
    ~Reports();

    std::vector<Report> &list() { return list_; }
    // Hands the reports to yox._errors._problems (with the GIL): a list of yox.Problem,
    // given to the error handler as well.
    py::list problems(const std::optional<std::string> &path = std::nullopt);

private:
    std::vector<Report> list_;
    std::vector<Report> *previous_;
};

// Raised as the yox.Error subclass of `kind` ("open", "read", "save", "compile",
// "validate", "value") made from the reports of the failed call.
struct LibraryFailure {
    std::string kind;
    std::vector<Report> reports;
    std::optional<std::string> path;
    std::string fallback;
    py::object problems;  // when set: the yox.Problem list to use instead of the reports
};

[[noreturn]] void fail(const char *kind, Reports &reports, const std::optional<std::string> &path,
                       const std::string &fallback);

// Installs the module's error listener and the translation of the failures above into
// Python exceptions.
void installErrorHandling(py::module_ &m);

// A text argument: a str without NUL characters, as UTF-8 (TypeError, ValueError).
std::string textArg(py::handle value, const char *what);
// The same, or nullopt for None.
std::optional<std::string> optionalTextArg(py::handle value, const char *what);
// A path argument: str, bytes or os.PathLike, in the file system's encoding.
std::string pathArg(py::handle value, const char *what);
// A text result of the library, copied (nullopt for NULL).
inline std::optional<std::string> copyText(const char *text) {
    if (!text) return std::nullopt;
    return std::string(text);
}
inline const char *cstr(const std::optional<std::string> &s) { return s ? s->c_str() : nullptr; }
// A path as str for messages and properties (undecodable bytes escaped as os.fsdecode
// does).
py::str pathText(const std::string &path);

}  // namespace yoxpy
