/*
 * Turns errors the library reports during a call into Python exceptions, and converts text and
 * path arguments. A Reports object makes its list the thread's current one, collect fills that
 * list from the library's callback, and fail moves it into a LibraryFailure. Once that exception
 * reaches pybind11, translate builds the Python exception through yox._errors. None of this works
 * before installErrorHandling has run.
 */
#include "support.h"

#include <cstring>
#include <exception>

namespace yoxpy {

namespace {

// The reports of the library call running in this thread; null outside a call of the
// module (errors of other callers of the library in the process go to the listener that
// was installed before the module's).
thread_local std::vector<Report> *t_reports = nullptr;
std::atomic<yox_listener> g_previousListener{nullptr};

// May run without the GIL, so it stores plain C++ strings only; reportList makes the Python
// objects later.
void collect(yox_object error) {
    std::vector<Report> *reports = t_reports;
    if (!reports) {
        if (yox_listener previous = g_previousListener.load()) previous(error);
        return;
    }
    // The report joins the list only when complete, so running out of memory halfway leaves no
    // partial entry, and no exception escapes into the library.
    try {
        Report r;
        if (const char *tag = yox_getobjecttag(error)) r.tag = tag;
        const int count = yox_getattrcount(error);
        for (int i = 0; i < count; ++i) {
            const char *name = yox_getattrname(error, i);
            if (!name) continue;
            std::string key(name);  // the name's buffer is reused by the next call
            const char *value = yox_getattrvalue(error, key.c_str());
            r.attributes.emplace_back(std::move(key), value ? value : "");
        }
        reports->push_back(std::move(r));
    } catch (...) {
        // Memory ran out: this report is lost, the call goes on.
    }
}

py::object errorsModule() { return py::module_::import("yox._errors"); }

// Needs the GIL. Each report becomes a tuple of tag and dict, so of two attributes with the same
// name the later value stays.
py::list reportList(const std::vector<Report> &reports) {
    py::list out;
    for (const Report &r : reports) {
        py::dict attrs;
        for (const auto &a : r.attributes) attrs[py::str(a.first)] = py::str(a.second);
        out.append(py::make_tuple(py::str(r.tag), attrs));
    }
    return out;
}

py::object optionalPath(const std::optional<std::string> &path) {
    return path ? py::object(pathText(*path)) : py::object(py::none());
}

// A preset problems list skips _problems, and with it the call of the error handler. The Python
// side picks the exception class; it is read back from the instance.
void raiseLibraryFailure(const LibraryFailure &f) {
    py::object errors = errorsModule();
    py::object problems =
        f.problems ? f.problems
                   : errors.attr("_problems")(reportList(f.reports), optionalPath(f.path));
    py::object exc = errors.attr("_failure")(f.kind, problems, optionalPath(f.path), f.fallback);
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
}

// An exception of another type leaves through the rethrow, which is how pybind11 passes it on to
// the next translator.
void translate(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const ClosedFailure &c) {
        py::object cls = errorsModule().attr("ClosedError");
        // With Object::kWhat the message reads "the file of this object is closed".
        PyErr_SetObject(cls.ptr(), py::str(std::string("the ") + c.what + " is closed").ptr());
    } catch (const LibraryFailure &f) {
        try {
            raiseLibraryFailure(f);
        } catch (py::error_already_set &e) {
            e.restore();  // the handler or the making of the exception raised
        }
    }
}

}  // namespace

// Saving the outer list lets Reports nest: the inner one collects until its destructor puts the
// outer one back, so they must end in reverse order, in the same thread.
Reports::Reports() : previous_(t_reports) { t_reports = &list_; }

Reports::~Reports() {
    t_reports = previous_;
    // The module keeps its own copies: the library's list would only grow.
    if (!list_.empty()) yox_clearerrors();
}

py::list Reports::problems(const std::optional<std::string> &path) {
    py::list reports = reportList(list_);
    return errorsModule().attr("_problems")(reports, optionalPath(path));
}

void fail(const char *kind, Reports &reports, const std::optional<std::string> &path,
          const std::string &fallback) {
    // The reports are moved into the exception because the Reports may be destroyed by unwinding
    // before translate runs. The null object makes raiseLibraryFailure build the problems from
    // them.
    throw LibraryFailure{kind, std::move(reports.list()), path, fallback, py::object()};
}

void installErrorHandling(py::module_ &m) {
    // Run this once: a second call would store collect as its own predecessor, and a report
    // outside any Reports would then recurse endlessly.
    g_previousListener.store(yox_seterrlistener(collect));
    py::register_exception_translator(translate);
}

std::string textArg(py::handle value, const char *what) {
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be str, not " +
                             Py_TYPE(value.ptr())->tp_name);
    Py_ssize_t size = 0;
    // The buffer belongs to the str, hence the copy returned below. A lone surrogate has no UTF-8
    // form and raises here.
    const char *utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (!utf8) throw py::error_already_set();
    // A C string ends at its first NUL: "a\0b", size 3, would reach the library as "a".
    if (std::memchr(utf8, 0, static_cast<std::size_t>(size)))
        throw py::value_error(std::string(what) + " must not contain a NUL character");
    return std::string(utf8, static_cast<std::size_t>(size));
}

std::optional<std::string> optionalTextArg(py::handle value, const char *what) {
    if (value.is_none()) return std::nullopt;
    return textArg(value, what);
}

std::string pathArg(py::handle value, const char *what) {
    if (value.is_none())
        throw py::type_error(std::string(what) +
                             " must be a path (str, bytes or os.PathLike), "
                             "not None");
    // Bytes pass unchanged, str and os.PathLike are encoded; another type raises TypeError inside
    // os.fsencode.
    py::bytes encoded = py::module_::import("os").attr("fsencode")(value);
    std::string path = encoded;
    if (path.empty()) throw py::value_error(std::string(what) + " must not be empty");
    if (path.find('\0') != std::string::npos)
        throw py::value_error(std::string(what) + " must not contain a NUL character");
    return path;
}

py::str pathText(const std::string &path) {
    return py::module_::import("os").attr("fsdecode")(py::bytes(path));
}

}  // namespace yoxpy
