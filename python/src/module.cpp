// The Python module yox._yox: files, baskets, objects, models, streams over the C
// interface. The pure-Python package yox (python/yox) re-exports it with the exceptions
// and the problem class.
//
// Every record handle is wrapped with the owner of its group (see support.h): calls take
// the owner's lock, long calls release the GIL first. Texts are copied out of the library
// under the lock; Python objects are made after it is given back.
#include "geometry.h"
#include "support.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <memory>

#ifndef YOX_PYTHON_VERSION
// Becomes the module's __version__ when the build defines no other.
#define YOX_PYTHON_VERSION "0"
#endif

namespace yoxpy {

namespace {

// ----------------------------------------------------------------------------- records

// The BAG and LIST attributes of the classes and structures of a model basket: its
// "yox04.metamodel.Attribute" objects with a "collection", by the qualified name of their
// container ("yox04.metamodel.Table"), and those its tables inherit (their "extends").
class CollectionsBuilder {
public:
    // One pass copies what is needed into records_; build() follows the links afterwards. The
    // split lets the model list its objects in whatever order: an attribute may come before its
    // table, and a table before the one it extends. Objects are released right after take(), so
    // take() must copy texts and keep no pointers.
    explicit CollectionsBuilder(yox_basket model) {
        yox_iterator it = yox_iteratorobject(model);
        for (yox_object o; (o = yox_nextobject(it)); yox_releaseobject(o)) take(o);
        yox_releaseiterator(it);
    }

    // Gives, per table, the names of its own collection attributes joined with those of its bases.
    // If M.T.B extends M.T.A, A has a BAG x and B a LIST y, the result maps M.T.A to {x} and M.T.B
    // to {x, y}. A table without such attributes gets no entry.
    std::shared_ptr<const Collections> build() const {
        auto out = std::make_shared<Collections>();
        for (const auto &entry : records_) {
            // Skips models and topics, and also records that exist just because an attribute named
            // them as its container.
            if (!entry.second.table) continue;
            std::unordered_set<std::string> names;
            // The EXTENDS chain; a chain longer than the model (a cycle) is cut.
            const Record *r = &entry.second;
            // A chain without a cycle visits at most records_.size() records, so the bound cuts
            // nothing valid. In a cycle the same names are inserted again, which the set ignores.
            for (std::size_t depth = 0; r && depth <= records_.size(); ++depth) {
                names.insert(r->collections.begin(), r->collections.end());
                r = find(r->extends);
            }
            if (!names.empty()) (*out)[qualifiedName(entry.second)] = std::move(names);
        }
        return out;
    }

private:
    // A record can be started by an attribute that names it as container or by the container's own
    // object, whichever comes first. The defaults describe the first case: collections may be
    // filled while table and named are still false.
    struct Record {
        std::string name, container, extends;
        bool table = false, named = false;  // named: a model, topic or table
        std::vector<std::string> collections;
    };

    static std::string text(yox_object o, const char *attr) {
        const char *t = yox_getattrvalue(o, attr);
        return t ? t : "";
    }
    // Identifier a reference attribute points to, empty when the attribute or its identifier is
    // absent. The text is copied into oid before the reference is released, because the pointer
    // belongs to it.
    static std::string ref(yox_object o, const char *attr) {
        yox_object r = yox_getattrobj(o, attr, 0);
        std::string oid = r && yox_getobjectrefoid(r) ? yox_getobjectrefoid(r) : "";
        yox_releaseobject(r);
        return oid;
    }

    // Sorts one model object into records_. An attribute adds its name to its container's record;
    // a model, topic or table fills in its own record; other kinds, and objects without tag or
    // identifier, are skipped.
    void take(yox_object o) {
        const char *tag = yox_getobjecttag(o);
        const char *oid = yox_getobjectoid(o);
        if (!tag || !oid) return;
        const std::string kind(tag);
        if (kind == "yox04.metamodel.Attribute") {
            // The presence of a value for "collection" is enough; what it says is not looked at.
            // An attribute without a container lands under the empty key, which find() does not
            // look up and build() skips because its table flag stays false.
            if (yox_getattrvaluecount(o, "collection") > 0)
                records_[ref(o, "container")].collections.push_back(text(o, "name"));
            return;
        }
        const bool table = kind == "yox04.metamodel.Table";
        if (!table && kind != "yox04.metamodel.Topic" && kind != "yox04.metamodel.Model") return;
        // The fields are set one by one rather than replacing the record, because collections may
        // already hold names from attributes that came earlier.
        Record &r = records_[oid];
        r.name = text(o, "name");
        r.container = ref(o, "container");
        r.extends = table ? ref(o, "extends") : "";
        r.table = table;
        r.named = true;
    }

    // Gives nullptr for an empty or unknown identifier, which ends the walks in build() and
    // qualifiedName(). Unlike records_[oid] it adds no record, so build() can use it while
    // iterating over the map.
    const Record *find(const std::string &oid) const {
        auto it = oid.empty() ? records_.end() : records_.find(oid);
        return it == records_.end() ? nullptr : &it->second;
    }

    // Puts the container names in front, from the inside out: "Class" becomes "Topic.Class", then
    // "Model.Topic.Class". The result must match the tag of the data objects, because
    // attributeValues looks the collections up by tag. The depth bound ends a cycle of containers,
    // and a container whose own object was not seen ends the name early.
    std::string qualifiedName(const Record &r) const {
        std::string name = r.name;
        const Record *c = find(r.container);
        for (std::size_t depth = 0; c && c->named && depth <= records_.size(); ++depth) {
            name = c->name + "." + name;
            c = find(c->container);
        }
        return name;
    }

    std::unordered_map<std::string, Record> records_;
};

// A model basket (from compile or a file): read-only once made, so that many files in
// many threads may share it; it needs no lock.
struct Model {
    // Takes over the handle, which the destructor releases; copying is deleted because two copies
    // would release it twice.
    explicit Model(yox_basket h) : h(h) {}
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;
    ~Model() { yox_releasebasket(h); }

    // Made at the first call (the model is read only; every file shares the result).
    std::shared_ptr<const Collections> collections() const {
        // If building throws, the flag stays unset and the next call tries again.
        std::call_once(once_, [this] { collections_ = CollectionsBuilder(h).build(); });
        return collections_;
    }

    yox_basket h;

private:
    mutable std::once_flag once_;
    mutable std::shared_ptr<const Collections> collections_;
};

// A basket handle together with the owner whose lock guards it: a file's owner for the baskets of
// a file, a stream's for the basket being read. The destructor releases the handle. The property
// templates below expect the members owner, h and kWhat under exactly these names.
struct Basket {
    static constexpr const char *kWhat = "file of this basket";
    Basket(OwnerPtr owner, yox_basket h) : owner(std::move(owner)), h(h) {}
    Basket(const Basket &) = delete;
    Basket &operator=(const Basket &) = delete;
    ~Basket() { yox_releasebasket(h); }
    OwnerPtr owner;
    yox_basket h;
};

// One type serves both levels of iteration. The flag baskets chooses between yox_nextbasket and
// yox_nextobject in __next__, so it must match the call that made the handle: true for
// yox_iteratorbasket, false for yox_iteratorobject.
struct Iterator {
    Iterator(OwnerPtr owner, yox_iterator h, bool baskets)
        : owner(std::move(owner)), h(h), baskets(baskets) {}
    Iterator(const Iterator &) = delete;
    Iterator &operator=(const Iterator &) = delete;
    ~Iterator() { yox_releaseiterator(h); }
    OwnerPtr owner;
    yox_iterator h;
    bool baskets;  // of a file's baskets, else of a basket's objects
};

// Makes the owner that the file's baskets, objects and iterators then share, so one lock and one
// closed flag cover them all. closeFile sets h to null, which is why the destructor tests it
// before closing.
struct File {
    static constexpr const char *kWhat = "file";
    File(yox_file h, std::string path) : owner(newOwner()), h(h), path(std::move(path)) {}
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File() {
        if (h) yox_close(h);
    }
    OwnerPtr owner;
    yox_file h;
    std::string path;
    py::list problems;  // what reading reported
};

// A null h marks a closed stream. Unlike a file, closing does not set the owner's closed flag,
// because the objects the stream gave must stay usable; code that needs the stream itself
// therefore tests h under the lock.
struct Stream {
    static constexpr const char *kWhat = "stream";
    Stream(yox_stream h, std::string path) : owner(newOwner()), h(h), path(std::move(path)) {}
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() {
        if (h) yox_streamclose(h);
    }
    OwnerPtr owner;
    yox_stream h;
    std::string path;
    // False at the start and after the last object of a basket, which makes streamNext ask for the
    // next basket first.
    bool inBasket = false;
    // Set once no further basket comes. Later calls of streamNext then stop at once without
    // reading on.
    bool done = false;
    py::list problems;  // what reading reported so far
};

// Handles a function returned, given back unless handed to a wrapper.
struct HeldObject {
    explicit HeldObject(yox_object h = nullptr) : h(h) {}
    HeldObject(HeldObject &&o) noexcept : h(o.h) { o.h = nullptr; }
    HeldObject(const HeldObject &) = delete;
    // The swap hands the old handle to the source object, whose destructor releases it, so nothing
    // has to be released here.
    HeldObject &operator=(HeldObject &&o) noexcept {
        std::swap(h, o.h);
        return *this;
    }
    ~HeldObject() {
        if (h) yox_releaseobject(h);
    }
    yox_object release() { return std::exchange(h, nullptr); }
    yox_object h;
};

// Turns a handle the library returned into a Python object that owns it; a null handle becomes
// None. Until the Object exists, held would release the handle if the allocation failed. After
// that the wrapper has it, and held must let go or it would be released twice.
py::object wrap(const OwnerPtr &owner, yox_object h) {
    if (!h) return py::none();
    HeldObject held(h);
    auto *w = new Object(owner, held.h);
    held.release();
    return py::cast(w, py::return_value_policy::take_ownership);
}

// As for objects, null becomes None. When new throws there is no Basket whose destructor could
// release the handle, so the catch block does it before passing the exception on.
py::object wrap(const OwnerPtr &owner, yox_basket h) {
    if (!h) return py::none();
    std::unique_ptr<Basket> w;
    try {
        w.reset(new Basket(owner, h));
    } catch (...) {
        yox_releasebasket(h);
        throw;
    }
    return py::cast(w.release(), py::return_value_policy::take_ownership);
}

// Makes a new wrapper at each call, so reading File.model twice gives two Python objects. Each of
// them builds its own collections when first asked for them.
py::object wrapModel(yox_basket h) {
    if (!h) return py::none();
    std::unique_ptr<Model> w;
    try {
        w.reset(new Model(h));
    } catch (...) {
        yox_releasebasket(h);
        throw;
    }
    return py::cast(w.release(), py::return_value_policy::take_ownership);
}

py::object wrapIterator(const OwnerPtr &owner, yox_iterator h, bool baskets) {
    std::unique_ptr<Iterator> w;
    try {
        w.reset(new Iterator(owner, h, baskets));
    } catch (...) {
        yox_releaseiterator(h);
        throw;
    }
    return py::cast(w.release(), py::return_value_policy::take_ownership);
}

// ----------------------------------------------------------------------------- properties

template <class W, class H>
void textProperty(py::class_<W> &c, const char *name, const char *(*get)(H),
                  void (*set)(H, const char *), bool nullable, const char *doc) {
    // The getter copies the text under the lock, since the pointer belongs to the record, and the
    // str is made afterwards. The setter converts its argument before the lock is taken. The name
    // is captured as a bare pointer and must outlive the binding, which the string literals passed
    // by the callers do.
    c.def_property(
        name,
        [get](W &w) { return locked(*w.owner, W::kWhat, [&] { return copyText(get(w.h)); }); },
        [set, nullable, name](W &w, py::object value) {
            std::optional<std::string> text;
            // With nullable, None passes through as "no text" and clears the value; otherwise the
            // argument has to be a text.
            if (nullable) text = optionalTextArg(value, name);
            else text = textArg(value, name);
            locked(*w.owner, W::kWhat, [&] { set(w.h, cstr(text)); });
        },
        doc);
}

template <class W, class H, class T>
void numberProperty(py::class_<W> &c, const char *name, T (*get)(H), const char *doc) {
    c.def_property_readonly(
        name, [get](W &w) { return locked(*w.owner, W::kWhat, [&] { return get(w.h); }); }, doc);
}

// Chosen over the read-only form when a setter is passed. S accepts setters of differing return
// types and the result is dropped; a setter whose refusal must reach Python goes through
// checkedSet instead, as Basket.kind does.
template <class W, class H, class T, class S>
void numberProperty(py::class_<W> &c, const char *name, T (*get)(H), S (*set)(H, T),
                    const char *doc) {
    c.def_property(
        name, [get](W &w) { return locked(*w.owner, W::kWhat, [&] { return get(w.h); }); },
        [set](W &w, T value) { locked(*w.owner, W::kWhat, [&] { set(w.h, value); }); }, doc);
}

// A setter that reports a refused value and returns YOX_ERR_VALUE: raises
// InvalidValueError with the library's message.
template <class F>
void checkedSet(Owner &owner, const char *what, F &&f) {
    // Made before the library call and read after it, so that the exception can carry the message
    // the call reported.
    Reports reports;
    const int rc = locked(owner, what, f);
    if (rc != YOX_OK) fail("value", reports, std::nullopt, "the value was refused");
    reports.problems();
}

// ----------------------------------------------------------------------------- objects

struct Value {
    // At most one of the two is set: text for a primitive value, object for a structure, reference
    // or geometry. With neither, toPython gives None.
    std::optional<std::string> text;
    HeldObject object;
};

// The values of an attribute, copied under the lock, and whether the model of the file
// declares the attribute a BAG or LIST.
struct Values {
    std::vector<Value> list;
    bool collection = false;
};

// Takes a snapshot of all values under one lock, so the count and the values belong together.
// Texts are copied and objects kept as held handles, which are released by themselves if something
// throws before they are wrapped. An absent attribute gives an empty list.
Values attributeValues(Object &o, const std::string &name) {
    return locked(*o.owner, Object::kWhat, [&] {
        Values values;
        const int count = yox_getattrvaluecount(o.h, name.c_str());
        values.list.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            Value v;
            // The value is first asked for as a text; a null answer means it is tried as an
            // object.
            if (const char *text = yox_getattrprim(o.h, name.c_str(), i))
                v.text = std::string(text);
            else v.object = HeldObject(yox_getattrobj(o.h, name.c_str(), i));
            values.list.push_back(std::move(v));
        }
        const char *tag = yox_getobjecttag(o.h);
        // Matters for exactly one value, since several become a list anyway and none counts as
        // absent. A LIST with a single entry thus comes back as [entry] when the file has a model,
        // and as the bare entry when it has none or the object has no tag.
        if (count == 1 && tag && o.owner->collections) {
            auto it = o.owner->collections->find(tag);
            values.collection = it != o.owner->collections->end() && it->second.count(name);
        }
        return values;
    });
}

// Moves the object handle out of v, so a value can be converted once; a second conversion of the
// same object value would give None.
py::object toPython(const OwnerPtr &owner, Value &v) {
    if (v.text) return py::str(*v.text);
    if (v.object.h) return wrap(owner, v.object.release());
    return py::none();
}

py::list valueList(Object &o, Values &values) {
    py::list out;
    for (Value &v : values.list) out.append(toPython(o.owner, v));
    return out;
}

// One value as itself, several, or one of a BAG or LIST the model declares, as a list.
py::object valueOf(Object &o, Values &values) {
    // One value of an ordinary attribute comes back bare, one value of a declared BAG or LIST as
    // [value], two values as a list of two. No value would give an empty list, so getItem and get
    // deal with that case before calling.
    if (values.list.size() == 1 && !values.collection) return toPython(o.owner, values.list[0]);
    return valueList(o, values);
}

// The names are copied in one go, so a Python loop over an object's keys is not disturbed when its
// body adds or removes attributes.
std::vector<std::string> attributeNames(Object &o) {
    return locked(*o.owner, Object::kWhat, [&] {
        std::vector<std::string> names;
        const int count = yox_getattrcount(o.h);
        for (int i = 0; i < count; ++i)
            if (const char *name = yox_getattrname(o.h, i)) names.emplace_back(name);
        return names;
    });
}

py::object getItem(Object &o, py::handle key) {
    const std::string name = textArg(key, "attribute name");
    Values values = attributeValues(o, name);
    if (values.list.empty()) throw py::key_error(name);
    return valueOf(o, values);
}

// Accepts None, an Object or a str, tested in that order. Other types are refused rather than
// converted: obj['n'] = 5 raises TypeError, obj['n'] = '5' is stored.
void setItem(Object &o, py::handle key, py::handle value) {
    const std::string name = textArg(key, "attribute name");
    // Removing by None raises no KeyError for an absent attribute, in contrast to del obj[name].
    if (value.is_none()) {
        locked(*o.owner, Object::kWhat, [&] { yox_setattrundefined(o.h, name.c_str()); });
        return;
    }
    if (py::isinstance<Object>(value)) {
        Object &v = value.cast<Object &>();
        // The call below holds one owner's lock, and that lock covers both records just when they
        // have the same owner. An object of another file could be changed or closed by another
        // thread meanwhile.
        if (v.owner != o.owner)
            throw py::value_error(
                "the value belongs to another file or stream: set a copy "
                "(set_geometry() takes a geometry value of another file)");
        Reports reports;
        const int rc =
            locked(*o.owner, Object::kWhat, [&] { return yox_setattrobj(o.h, name.c_str(), v.h); });
        if (rc != YOX_OK) fail("value", reports, std::nullopt, "the value was refused");
        reports.problems();
        return;
    }
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(
            "attribute values are str, an Object of the same file, or None "
            "(to remove the attribute), not " +
            std::string(Py_TYPE(value.ptr())->tp_name) +
            "; structure values are made with add_object(), geometry with "
            "set_geometry()");
    const std::string text = textArg(value, "attribute value");
    locked(*o.owner, Object::kWhat, [&] { yox_setattrvalue(o.h, name.c_str(), text.c_str()); });
}

// The test and the removal share one lock, so two threads deleting the same attribute cannot both
// succeed. The KeyError is raised after the lock is given back.
void delItem(Object &o, py::handle key) {
    const std::string name = textArg(key, "attribute name");
    const bool present = locked(*o.owner, Object::kWhat, [&] {
        if (yox_getattrvaluecount(o.h, name.c_str()) == 0) return false;
        yox_setattrundefined(o.h, name.c_str());
        return true;
    });
    if (!present) throw py::key_error(name);
}

// Gives for example <yox.Object Model.Topic.Class 12>, or <yox.Object (no tag)> for a value with
// neither tag nor identifier.
std::string objectRepr(Object &o) {
    auto texts = locked(*o.owner, Object::kWhat, [&] {
        return std::make_pair(copyText(yox_getobjecttag(o.h)), copyText(yox_getobjectoid(o.h)));
    });
    std::string s = "<yox.Object " + texts.first.value_or("(no tag)");
    if (texts.second) s += " " + *texts.second;
    return s + ">";
}

void bindObject(py::module_ &m) {
    py::class_<Object> c(m, "Object",
                         "An object of a basket, or a value of an attribute (a structure, "
                         "reference or geometry value). Attributes read like a mapping: "
                         "obj['Name'] is a str, an Object, or a list for a BAG or LIST of the "
                         "file's model (without a model: for several values).");
    textProperty<Object>(c, "tag", yox_getobjecttag, yox_setobjecttag, false,
                         "Class name, e.g. 'Model.Topic.Class' (str, None when untagged).");
    textProperty<Object>(c, "oid", yox_getobjectoid, yox_setobjectoid, true,
                         "Identifier (TID), or None.");
    textProperty<Object>(c, "ref_oid", yox_getobjectrefoid, yox_setobjectrefoid, true,
                         "Of a reference value: the identifier of the object it refers to.");
    textProperty<Object>(c, "ref_bid", yox_getobjectrefbid, yox_setobjectrefbid, true,
                         "Of a reference value: the BID of the referenced object's basket.");
    numberProperty<Object>(c, "ref_orderpos", yox_getobjectreforderpos, yox_setobjectreforderpos,
                           "Order position of a reference of an ordered association (0: "
                           "none).");
    numberProperty<Object>(c, "operation", yox_getobjectoperation, yox_setobjectoperation,
                           "OP_INSERT, OP_UPDATE or OP_DELETE.");
    numberProperty<Object>(c, "consistency", yox_getobjectconsistency, yox_setobjectconsistency,
                           "A CONSISTENCY_* code.");
    numberProperty<Object>(c, "line", yox_getobjectline,
                           "Line of the object's start tag (0 "
                           "when not read from a file).");
    numberProperty<Object>(c, "column", yox_getobjectcol, "Column of the object's start tag.");
    c.def("__getitem__", &getItem, py::arg("name"));
    c.def("__setitem__", &setItem, py::arg("name"), py::arg("value"),
          "Makes the value (a str, or an Object of the same file) the attribute's only value; "
          "None removes the attribute.");
    c.def("__delitem__", &delItem, py::arg("name"));
    c.def(
        "get",
        [](Object &o, py::handle key, py::object fallback) -> py::object {
            Values values = attributeValues(o, textArg(key, "attribute name"));
            // The fallback is returned as it was passed; a value that is present goes through
            // valueOf, so get and obj[name] agree on when a list is given.
            return values.list.empty() ? fallback : valueOf(o, values);
        },
        py::arg("name"), py::arg("default") = py::none(),
        "The attribute's value as obj[name] gives it, or `default` when it is absent.");
    c.def(
        "getlist",
        [](Object &o, py::handle key) {
            Values values = attributeValues(o, textArg(key, "attribute name"));
            return valueList(o, values);
        },
        py::arg("name"), "All values of the attribute as a list (empty when absent).");
    c.def("__contains__", [](Object &o, py::handle key) {
        // A key that is no str is simply not contained, as with a dict that has only str keys,
        // instead of raising TypeError.
        if (!PyUnicode_Check(key.ptr())) return false;
        const std::string name = textArg(key, "attribute name");
        return locked(*o.owner, Object::kWhat,
                      [&] { return yox_getattrvaluecount(o.h, name.c_str()) > 0; });
    });
    c.def("__len__", [](Object &o) {
        return locked(*o.owner, Object::kWhat, [&] { return yox_getattrcount(o.h); });
    });
    c.def("keys", &attributeNames, "The names of the attributes present.");
    // The iterator runs over a Python list made from the copied names, not over the object itself.
    c.def("__iter__", [](Object &o) { return py::iter(py::cast(attributeNames(o))); });
    c.def(
        "items",
        [](Object &o) {
            py::list out;
            // The names are collected first, then each value is read under a lock of its own, so
            // no lock is held while the Python objects are made.
            for (const std::string &name : attributeNames(o)) {
                Values values = attributeValues(o, name);
                out.append(py::make_tuple(py::str(name), valueOf(o, values)));
            }
            return out;
        },
        "(name, value) pairs of the attributes present.");
    c.def(
        "add_object",
        [](Object &o, py::handle key, py::handle tag) {
            const std::string name = textArg(key, "attribute name");
            const std::string type = textArg(tag, "tag");
            yox_object h = locked(*o.owner, Object::kWhat,
                                  [&] { return yox_addattrobj(o.h, name.c_str(), type.c_str()); });
            return wrap(o.owner, h);
        },
        py::arg("name"), py::arg("tag"),
        "Appends a new structure value of class `tag` to the attribute and returns it.");
    c.def(
        "remove_value",
        [](Object &o, py::handle key, int index) {
            const std::string name = textArg(key, "attribute name");
            locked(*o.owner, Object::kWhat, [&] {
                // Counting and deleting happen under one lock, so the checked index still fits
                // when it is used. With three values, -1 becomes 2 and removes the last; -4
                // becomes -1 and raises IndexError, as 3 does.
                const int count = yox_getattrvaluecount(o.h, name.c_str());
                if (index < 0) index += count;
                if (index < 0 || index >= count) throw py::index_error("value index out of range");
                yox_deleteattrobj(o.h, name.c_str(), index);
            });
        },
        py::arg("name"), py::arg("index"),
        "Removes the value at `index` (negative counts from the end); the attribute stays.");
    bindGeometry(c);
    c.def("__repr__", &objectRepr);
    // Equal means the same record, not the same content. Wrappers are made anew at each access, so
    // two Python objects can stand for one record, and comparing the handles makes them equal.
    // __hash__ uses the same handle, which keeps equal objects in one place in a set or dict.
    c.def("__eq__", [](Object &a, py::handle b) {
        return py::isinstance<Object>(b) && b.cast<Object &>().h == a.h;
    });
    c.def("__hash__", [](Object &o) { return std::hash<const void *>()(o.h); });
}

// ----------------------------------------------------------------------------- baskets

void bindIterator(py::module_ &m) {
    py::class_<Iterator>(m, "_Iterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](Iterator &it) -> py::object {
            // A null handle from the library is the end of the iteration and must become
            // StopIteration here, because wrap would turn it into None. The result gets the
            // iterator's owner, so it shares the lock and the closed state of the file.
            if (it.baskets) {
                yox_basket b = locked(*it.owner, "file", [&] { return yox_nextbasket(it.h); });
                if (!b) throw py::stop_iteration();
                return wrap(it.owner, b);
            }
            yox_object o = locked(*it.owner, "file", [&] { return yox_nextobject(it.h); });
            if (!o) throw py::stop_iteration();
            return wrap(it.owner, o);
        });
}

void bindBasket(py::module_ &m) {
    py::class_<Basket> c(m, "Basket", "A basket of a file: iterating gives its objects.");
    textProperty<Basket>(c, "bid", yox_getbasketoid, yox_setbasketoid, true,
                         "Basket identifier (BID), or None.");
    textProperty<Basket>(c, "topic", yox_getbaskettag, yox_setbaskettag, false,
                         "Topic, e.g. 'Model.Topic'.");
    textProperty<Basket>(c, "topics", yox_getbaskettopics, yox_setbaskettopics, true,
                         "TOPICS of the basket, or None.");
    textProperty<Basket>(c, "start_state", yox_getbasketstartstate, yox_setbasketstartstate, true,
                         "STARTSTATE, or None.");
    textProperty<Basket>(c, "end_state", yox_getbasketendstate, yox_setbasketendstate, true,
                         "ENDSTATE, or None.");
    numberProperty<Basket>(c, "consistency", yox_getbasketconsistency, yox_setbasketconsistency,
                           "A CONSISTENCY_* code.");
    c.def_property(
        "kind",
        [](Basket &b) {
            return locked(*b.owner, Basket::kWhat, [&] { return yox_getbasketkind(b.h); });
        },
        [](Basket &b, int kind) {
            // Uses checkedSet because the library can refuse a kind; the plain property templates
            // would drop that result.
            checkedSet(*b.owner, Basket::kWhat, [&] { return yox_setbasketkind(b.h, kind); });
        },
        "KIND_FULL, KIND_UPDATE or KIND_INITIAL (another value raises InvalidValueError).");
    numberProperty<Basket>(c, "line", yox_getbasketline, "Line of the basket's start tag.");
    numberProperty<Basket>(c, "column", yox_getbasketcol, "Column of the basket's start tag.");
    c.def("__iter__", [](Basket &b) {
        // Each call makes a fresh iterator, so nested or repeated loops over one basket do not
        // share a position.
        yox_iterator it = locked(*b.owner, Basket::kWhat, [&] { return yox_iteratorobject(b.h); });
        return wrapIterator(b.owner, it, false);
    });
    c.def(
        "find",
        [](Basket &b, py::handle oid) {
            std::optional<std::string> id = optionalTextArg(oid, "oid");
            yox_object o =
                locked(*b.owner, Basket::kWhat, [&] { return yox_getobject(b.h, cstr(id)); });
            return wrap(b.owner, o);
        },
        py::arg("oid"), "The first object with this identifier, or None (a linear search).");
    c.def(
        "new_object",
        [](Basket &b, py::handle tag, py::handle oid) {
            const std::string type = textArg(tag, "tag");
            std::optional<std::string> id = optionalTextArg(oid, "oid");
            yox_object o = locked(*b.owner, Basket::kWhat,
                                  [&] { return yox_newobject(b.h, type.c_str(), cstr(id)); });
            return wrap(b.owner, o);
        },
        py::arg("tag"), py::arg("oid") = py::none(),
        "Appends a new object of class `tag` and returns it.");
    c.def("__repr__", [](Basket &b) {
        auto texts = locked(*b.owner, Basket::kWhat, [&] {
            return std::make_pair(copyText(yox_getbaskettag(b.h)), copyText(yox_getbasketoid(b.h)));
        });
        std::string s = "<yox.Basket " + texts.first.value_or("(no topic)");
        if (texts.second) s += " " + *texts.second;
        return s + ">";
    });
    // Compares handles, as for objects: two wrappers of one basket are equal, two baskets with the
    // same BID are not.
    c.def("__eq__", [](Basket &a, py::handle b) {
        return py::isinstance<Basket>(b) && b.cast<Basket &>().h == a.h;
    });
    c.def("__hash__", [](Basket &b) { return std::hash<const void *>()(b.h); });
}

// ----------------------------------------------------------------------------- files

py::object openFile(py::handle path, const Model *model, bool allowMissing) {
    const std::string p = pathArg(path, "path");
    Reports reports;
    yox_file h = nullptr;
    bool opened = false;  // a file record was made, but reading failed
    {
        // Reading can take long, so other Python threads may run meanwhile. Inside this block
        // nothing may touch a Python object, which is why the path was converted to a std::string
        // before it.
        py::gil_scoped_release nogil;
        h = yox_open(p.c_str(), allowMissing ? YOX_OPEN_ALLOW_MISSING : 0, nullptr);
        // yox_open can return a file record although the content was not read in full. Such a
        // record is closed and not handed out; opened remembers the difference, so that the
        // failure below is of kind "read" and not "open".
        if (h && yox_getreadresult(h) != YOX_OK) {
            opened = true;
            yox_close(h);
            h = nullptr;
        }
    }
    if (!h) fail(opened ? "read" : "open", reports, p, "cannot read '" + p + "'");
    std::unique_ptr<File> f;
    // Until the File exists nothing else would close h, so a failed allocation has to close it
    // here.
    try {
        f.reset(new File(h, p));
    } catch (...) {
        yox_close(h);
        throw;
    }
    if (model) {
        // No lock is needed yet, since no other thread can know this file before it is returned.
        // The collections are shared with all files that were given the same Model wrapper.
        f->owner->collections = model->collections();
        yox_setmodel(f->h, model->h);
    }
    f->problems = reports.problems(p);
    return py::cast(f.release(), py::return_value_policy::take_ownership);
}

void closeFile(File &f) {
    // The GIL is given up before waiting for the mutex: another thread may be saving this file,
    // and the rest of Python must not stand still until it has finished.
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(f.owner->mutex);
    // Checked under the mutex, so a second close, also one from another thread or from __exit__,
    // returns quietly and yox_close runs once.
    if (f.owner->closed.load()) return;
    // The owner is shared with the file's baskets, objects and iterators, so this flag is what
    // closes them too.
    f.owner->closed.store(true);
    yox_close(std::exchange(f.h, nullptr));
}

py::list saveFile(File &f, const std::optional<std::string> &target) {
    Reports reports;
    // Without a target the library writes to the file's own path. The lock is held for the whole
    // write, so no other thread can change the file's content halfway through.
    const int rc = lockedWithoutGil(*f.owner, File::kWhat, [&] {
        return target ? yox_saveas(f.h, target->c_str()) : yox_save(f.h);
    });
    const std::string &where = target ? *target : f.path;
    // A missing model gets its own text because the caller can put it right; other failures are
    // raised with the path that was to be written.
    if (rc == YOX_ERR_NOMODEL)
        fail("save", reports, where,
             "the file has no model: set File.model (yox.compile) before saving");
    if (rc != YOX_OK) fail("save", reports, where, "cannot write file '" + where + "'");
    return reports.problems(where);
}

py::list validateFile(File &f) {
    Reports reports;
    const int rc = lockedWithoutGil(*f.owner, File::kWhat, [&] { return yox_validate(f.h); });
    if (rc == YOX_ERR_NOMODEL)
        fail("validate", reports, f.path,
             "the file has no model: set File.model (yox.compile) or give validate a model");
    // A negative result means that the check itself broke off. Otherwise it ran to its end, and
    // what it found is returned as a list and not raised.
    if (rc < 0) fail("validate", reports, f.path, "the check could not finish");
    return reports.problems(f.path);
}

// Several files checked as one transfer: every file's lock is held, taken in address
// order so that two calls over the same files in another order cannot deadlock.
py::list validateFiles(const std::vector<File *> &files) {
    if (files.empty()) throw py::value_error("validate needs at least one file");
    std::vector<Owner *> owners;
    for (File *f : files) {
        // A None inside the Python list arrives here as a null pointer.
        if (!f) throw py::type_error("validate takes yox.File objects, not None");
        owners.push_back(f->owner.get());
    }
    std::sort(owners.begin(), owners.end());
    // The same file may be given twice, and locking its std::mutex a second time in one thread
    // would never return. unique removes neighbours alone, so it depends on the sort above. The
    // handles keep the duplicates as they were passed.
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    std::vector<yox_file> handles;
    // Reserved here so that push_back below cannot allocate, and so cannot throw, while the
    // mutexes are held; they are unlocked by hand, and an exception would leave them locked.
    handles.reserve(files.size());
    Reports reports;
    int rc;
    bool closed = false;
    {
        py::gil_scoped_release nogil;
        for (Owner *o : owners) o->mutex.lock();
        for (File *f : files) {
            // Tested after all locks are held, since a file may be closed while this thread waits.
            // A closed file's handle is null; the list is then not passed to the library, and the
            // exception follows once the locks are released.
            if (f->owner->closed.load()) closed = true;
            handles.push_back(f->h);
        }
        rc = closed ? YOX_OK : yox_validatefiles(handles.data(), static_cast<int>(handles.size()));
        for (Owner *o : owners) o->mutex.unlock();
    }
    if (closed) throw ClosedFailure{"file"};
    if (rc == YOX_ERR_NOMODEL)
        fail("validate", reports, files[0]->path, "none of the files has a model");
    if (rc < 0) fail("validate", reports, files[0]->path, "the check could not finish");
    // No path is given here, because the problems may come from several files.
    return reports.problems();
}

py::list headModels(File &f) {
    using Entry = std::tuple<std::optional<std::string>, std::optional<std::string>,
                             std::optional<std::string>>;
    // The entries are copied into C++ tuples under the lock; the Python tuples are made after it.
    // A missing version or uri shows up as None.
    std::vector<Entry> entries = locked(*f.owner, File::kWhat, [&] {
        std::vector<Entry> out;
        const int count = yox_getheadmodelcount(f.h);
        for (int i = 0; i < count; ++i)
            out.emplace_back(copyText(yox_getheadmodelname(f.h, i)),
                             copyText(yox_getheadmodelversion(f.h, i)),
                             copyText(yox_getheadmodeluri(f.h, i)));
        return out;
    });
    py::list list;
    for (const Entry &e : entries) list.append(py::cast(e));
    return list;
}

void bindFile(py::module_ &m) {
    py::class_<File> c(m, "File",
                       "A transfer file read into memory: iterating gives its "
                       "baskets. Use it as a context manager, or close() it.");
    c.def_property_readonly("path", [](File &f) { return pathText(f.path); });
    // Reads the flag without the lock, so the answer does not wait for a save or a check that is
    // running.
    c.def_property_readonly("closed", [](File &f) { return f.owner->closed.load(); });
    c.def_property_readonly(
        "problems", [](File &f) { return f.problems; },
        "The problems reading reported (the file holds everything else).");
    textProperty<File>(c, "sender", yox_getheadsender, yox_setheadsender, true,
                       "SENDER of the header, or None.");
    textProperty<File>(c, "comment", yox_getheadcomment, yox_setheadcomment, true,
                       "COMMENT of the header, or None.");
    textProperty<File>(c, "alias", yox_getheadalias, yox_setheadalias, true,
                       "The XML content of an XTF 2.3 header's ALIAS, or None.");
    textProperty<File>(c, "oidspaces", yox_getheadoidspaces, yox_setheadoidspaces, true,
                       "The XML content of an XTF 2.3 header's OIDSPACES, or None.");
    c.def_property(
        "version",
        [](File &f) {
            return locked(*f.owner, File::kWhat, [&] { return copyText(yox_getheadversion(f.h)); });
        },
        [](File &f, py::handle value) {
            const std::string v = textArg(value, "version");
            // The library can refuse a version; checkedSet turns that into InvalidValueError and
            // passes on its message.
            checkedSet(*f.owner, File::kWhat, [&] { return yox_setheadversion(f.h, v.c_str()); });
        },
        "The header's VERSION as read; setting '2.2' or '2.3' chooses the format written.");
    c.def_property_readonly(
        "format",
        [](File &f) {
            return locked(*f.owner, File::kWhat, [&] { return copyText(yox_getheadformat(f.h)); });
        },
        "The transfer format the file is written in: '2.2' or '2.3'.");
    c.def_property_readonly("models", &headModels,
                            "The MODELS list of an XTF 2.3 header: (name, version, uri) "
                            "tuples.");
    c.def(
        "add_model",
        [](File &f, py::handle name, py::handle version, py::handle uri) {
            const std::string n = textArg(name, "name");
            auto v = optionalTextArg(version, "version");
            auto u = optionalTextArg(uri, "uri");
            locked(*f.owner, File::kWhat,
                   [&] { yox_addheadmodel(f.h, n.c_str(), cstr(v), cstr(u)); });
        },
        py::arg("name"), py::arg("version") = py::none(), py::arg("uri") = py::none(),
        "Appends an entry to the MODELS list.");
    c.def("clear_models",
          [](File &f) { locked(*f.owner, File::kWhat, [&] { yox_clearheadmodels(f.h); }); });
    c.def_property(
        "model",
        [](File &f) {
            return wrapModel(locked(*f.owner, File::kWhat, [&] { return yox_getmodel(f.h); }));
        },
        [](File &f, const Model *model) {
            std::shared_ptr<const Collections> collections;
            // Made before the lock is taken, as the first call walks through the whole model and
            // other threads should not wait for that.
            if (model) collections = model->collections();
            locked(*f.owner, File::kWhat, [&] {
                // Model and collections change under one lock, so attributeValues does not meet
                // the collections of one model in a file that already has another. None clears
                // both.
                yox_setmodel(f.h, model ? model->h : nullptr);
                f.owner->collections = collections;
            });
        },
        "The compiled model (yox.compile) that saving and validating use, or None.");
    c.def("__iter__", [](File &f) {
        yox_iterator it = locked(*f.owner, File::kWhat, [&] { return yox_iteratorbasket(f.h); });
        return wrapIterator(f.owner, it, true);
    });
    c.def(
        "find_basket",
        [](File &f, py::handle bid) {
            std::optional<std::string> id = optionalTextArg(bid, "bid");
            yox_basket b =
                locked(*f.owner, File::kWhat, [&] { return yox_getbasket(f.h, cstr(id)); });
            return wrap(f.owner, b);
        },
        py::arg("bid"), "The first basket with this BID, or None.");
    c.def(
        "new_basket",
        [](File &f, py::handle topic, py::handle bid) {
            const std::string t = textArg(topic, "topic");
            std::optional<std::string> id = optionalTextArg(bid, "bid");
            // Creating, naming and numbering happen under one lock, so another thread iterating
            // over the file does not see a basket still without its topic.
            yox_basket b = locked(*f.owner, File::kWhat, [&] {
                yox_basket nb = yox_newbasket(f.h);
                yox_setbaskettag(nb, t.c_str());
                yox_setbasketoid(nb, cstr(id));
                return nb;
            });
            return wrap(f.owner, b);
        },
        py::arg("topic"), py::arg("bid") = py::none(), "Appends a new, empty basket.");
    c.def(
        "save", [](File &f) { return saveFile(f, std::nullopt); },
        "Writes the file to its path (it needs a model). Returns the problems reported with "
        "what was written; raises SaveError when nothing was written.");
    c.def(
        "save_as", [](File &f, py::handle path) { return saveFile(f, pathArg(path, "path")); },
        py::arg("path"), "As save(), to another path; the file keeps its own path.");
    c.def("validate", &validateFile,
          "Checks the file against its model; returns the problems found (severity "
          "'error'), and the constraints not evaluated (severity 'warning').");
    c.def("close", &closeFile,
          "Closes the file (without saving); its baskets and objects "
          "then raise ClosedError.");
    c.def("__enter__", [](py::object self) { return self; });
    c.def("__exit__", [](File &f, py::args) {
        closeFile(f);
        // False lets an exception from the body of the with statement go on. The file is closed in
        // either case, and changes not saved by then are lost.
        return false;
    });
    c.def("__repr__", [](File &f) {
        return "<yox.File " + std::string(py::repr(pathText(f.path))) +
               (f.owner->closed.load() ? " (closed)>" : ">");
    });
}

// ----------------------------------------------------------------------------- models

// compile's arguments: each element of `files` or `modeldir` a path (or one path alone).
std::vector<std::string> pathList(py::handle value, const char *what) {
    std::vector<std::string> out;
    if (value.is_none()) return out;
    // A single path is recognised before the loop below, because a str is itself iterable: "a.ili"
    // would otherwise be taken as the five paths a, ., i, l and i. None gives an empty list.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        py::hasattr(value, "__fspath__")) {
        out.push_back(pathArg(value, what));
        return out;
    }
    for (py::handle item : value) out.push_back(pathArg(item, what));
    return out;
}

py::object compileModels(py::handle files, py::handle modeldir, py::handle options) {
    std::vector<std::string> args;
    // A str would be iterated letter by letter and pass as a list of one-letter options, so it is
    // refused.
    if (PyUnicode_Check(options.ptr()))
        throw py::type_error("options must be a list of str, not a str");
    if (!options.is_none())
        for (py::handle o : options) args.push_back(textArg(o, "option"));
    std::vector<std::string> dirs = pathList(modeldir, "modeldir");
    // The directories are joined into the one value that follows --modeldir: ["a", "b"] becomes
    // "a;b". Options come first in the arguments, then this pair, and the model files last.
    if (!dirs.empty()) {
        std::string joined;
        for (const std::string &d : dirs) joined += (joined.empty() ? "" : ";") + d;
        args.push_back("--modeldir");
        args.push_back(joined);
    }
    std::vector<std::string> models = pathList(files, "model file");
    if (models.empty()) throw py::value_error("compile needs at least one model file");
    args.insert(args.end(), models.begin(), models.end());
    // The pointers refer to the strings inside args, so they are collected after the last
    // insertion; a later one could move the strings and leave argv pointing at freed memory.
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    Reports reports;
    yox_basket h;
    {
        py::gil_scoped_release nogil;
        h = yox_compileIli(static_cast<int>(argv.size()), argv.data());
    }
    if (!h) fail("compile", reports, models[0], "model compilation failed");
    // Wrapped first, so that the handle already has an owner if handling the reports throws.
    py::object model = wrapModel(h);
    reports.problems();
    return model;
}

// ----------------------------------------------------------------------------- streams

py::object openStream(py::handle path) {
    const std::string p = pathArg(path, "path");
    Reports reports;
    yox_stream h;
    {
        py::gil_scoped_release nogil;
        h = yox_streamopen(p.c_str());
    }
    if (!h) fail("open", reports, p, "cannot open '" + p + "'");
    std::unique_ptr<Stream> s;
    // As in openFile, a handle without a wrapper has to be closed here if the allocation fails.
    try {
        s.reset(new Stream(h, p));
    } catch (...) {
        yox_streamclose(h);
        throw;
    }
    s->problems = reports.problems(p);
    return py::cast(s.release(), py::return_value_policy::take_ownership);
}

// Gives the next object of the file, whichever basket it is in. The locked part just records what
// happened in state, result and o; exceptions and Python objects are made after it, when the lock
// is given back.
py::object streamNext(Stream &s) {
    Reports reports;
    enum { Reading, Closed, Ended } state = Reading;
    int result = YOX_OK;
    yox_object o = lockedWithoutGil(*s.owner, Stream::kWhat, [&]() -> yox_object {
        // Tested under the lock, because another thread may close the stream while this one waits
        // for it.
        if (!s.h) state = Closed;
        else if (s.done) state = Ended;
        if (state != Reading) return nullptr;
        // Goes on until an object or the end is found, which passes over empty baskets. With
        // baskets A (one object), B (none) and C (one), the first call opens A and returns its
        // object; the second finds A finished, opens and leaves B, opens C and returns its object;
        // the third finds no basket and sets done.
        for (;;) {
            if (!s.inBasket) {
                yox_basket b = yox_streamnextbasket(s.h);
                if (!b) {
                    s.done = true;
                    // Running out of baskets may be the proper end or a reading that broke off;
                    // the read result tells them apart.
                    result = yox_streamreadresult(s.h);
                    return nullptr;
                }
                // The handle was needed just to see that a basket follows; the property basket
                // asks the stream for it again.
                yox_releasebasket(b);
                s.inBasket = true;
            }
            if (yox_object next = yox_streamnext(s.h)) return next;
            s.inBasket = false;
        }
    });
    // Holds the object while the problems are turned into Python objects, which can throw; without
    // it the handle would be lost in that case.
    HeldObject held(o);
    if (state == Closed) throw ClosedFailure{Stream::kWhat};
    if (state == Ended) throw py::stop_iteration();
    py::list problems = reports.problems(s.path);
    // Collected before the failure below is raised, so the exception carries the problems of the
    // whole reading and not just those of this call.
    for (py::handle p : problems) s.problems.append(p);
    if (!o) {
        // A broken file raises once. Because done is set, the next call ends with StopIteration.
        if (result != YOX_OK)
            throw LibraryFailure{"read", {}, s.path, "cannot read '" + s.path + "'", s.problems};
        throw py::stop_iteration();
    }
    return wrap(s.owner, held.release());
}

void closeStream(Stream &s) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(s.owner->mutex);
    // Exchanging h for null makes a second close do nothing and keeps the destructor from closing
    // again. The owner's closed flag stays as it is, so objects already given out remain usable.
    if (s.h) yox_streamclose(std::exchange(s.h, nullptr));
}

// The library function is a template argument, so each header text gets a plain function of its
// own that can be bound directly.
template <const char *(*Get)(yox_stream)>
std::optional<std::string> streamText(Stream &s) {
    return locked(*s.owner, Stream::kWhat, [&] {
        // Needed besides the check for a closed owner, since closing a stream is recorded in h
        // alone.
        if (!s.h) throw ClosedFailure{Stream::kWhat};
        return copyText(Get(s.h));
    });
}

void bindStream(py::module_ &m) {
    py::class_<Stream> c(m, "Stream",
                         "Reads a transfer file one object at a time: iterating gives the "
                         "objects of all baskets in file order; `basket` is the basket being "
                         "read. Memory holds only the objects you keep.");
    c.def("__iter__", [](py::object self) { return self; });
    c.def("__next__", &streamNext);
    c.def_property_readonly("path", [](Stream &s) { return pathText(s.path); });
    c.def_property_readonly(
        "basket",
        [](Stream &s) {
            yox_basket b = locked(*s.owner, Stream::kWhat, [&] {
                if (!s.h) throw ClosedFailure{Stream::kWhat};
                // Gives None when the library has no current basket. A closed stream raises
                // instead, before its null handle could be passed on.
                return yox_streambasket(s.h);
            });
            return wrap(s.owner, b);
        },
        "The basket being read (tag, BID, codes; it holds no objects), or None.");
    c.def_property_readonly("version", &streamText<yox_streamheadversion>);
    c.def_property_readonly("sender", &streamText<yox_streamheadsender>);
    c.def_property_readonly("comment", &streamText<yox_streamheadcomment>);
    c.def_property_readonly(
        "problems", [](Stream &s) { return s.problems; }, "The problems reported so far.");
    c.def_property_readonly("closed", [](Stream &s) {
        // The handle is an ordinary pointer that closeStream changes under the lock, so it is read
        // under the lock too and may wait for a read in progress.
        return locked(*s.owner, Stream::kWhat, [&] { return s.h == nullptr; });
    });
    c.def("close", &closeStream, "Closes the stream; the objects it gave stay usable.");
    c.def("__enter__", [](py::object self) { return self; });
    c.def("__exit__", [](Stream &s, py::args) {
        closeStream(s);
        return false;
    });
}

}  // namespace

}  // namespace yoxpy

PYBIND11_MODULE(_yox, m) {
    using namespace yoxpy;
    m.doc() = "Read, change, check and write INTERLIS 2.2 and 2.3 transfer files (XTF).";
    // Must come before the other library calls, so it runs while the module is being imported.
    yox_init();
    installErrorHandling(m);
    m.attr("__version__") = YOX_PYTHON_VERSION;

    // Registered before bindFile and open, whose signatures mention it: pybind11 writes the
    // signatures when a function is defined, and a type not yet known would appear there under its
    // C++ name.
    py::class_<Model>(m, "Model", "A compiled model (yox.compile): set it as File.model.")
        .def("__repr__", [](Model &) { return std::string("<yox.Model>"); });
    bindObject(m);
    bindIterator(m);
    bindBasket(m);
    bindFile(m);
    bindStream(m);

    // None for model arrives in openFile as a null pointer and leaves the file without a model; it
    // can be set later through File.model.
    m.def("open", &openFile, py::arg("path"), py::arg("model") = nullptr,
          py::arg("allow_missing") = false,
          "Reads a transfer file into memory and returns a File. Raises OpenError (no such "
          "file) or ReadError (not a transfer file, or not well-formed up to its end).");
    m.def("compile", &compileModels, py::arg("files"), py::arg("modeldir") = py::none(),
          py::arg("options") = py::none(),
          "Compiles INTERLIS models (.ili files) and returns the Model; `modeldir` lists the "
          "directories where imported models are searched. Raises CompileError.");
    m.def("stream", &openStream, py::arg("path"),
          "Opens a transfer file for reading object by object: a Stream.");
    m.def("_validate_files", &validateFiles, py::arg("files"));

    // The numbers come from the library's own constants, so they can be compared with and assigned
    // to the operation, consistency and kind properties without conversion.
    m.attr("OP_INSERT") = YOX_OP_INSERT;
    m.attr("OP_UPDATE") = YOX_OP_UPDATE;
    m.attr("OP_DELETE") = YOX_OP_DELETE;
    m.attr("CONSISTENCY_COMPLETE") = YOX_CONSISTENCY_COMPLETE;
    m.attr("CONSISTENCY_INCOMPLETE") = YOX_CONSISTENCY_INCOMPLETE;
    m.attr("CONSISTENCY_INCONSISTENT") = YOX_CONSISTENCY_INCONSISTENT;
    m.attr("CONSISTENCY_ADAPTED") = YOX_CONSISTENCY_ADAPTED;
    m.attr("KIND_FULL") = YOX_KIND_FULL;
    m.attr("KIND_UPDATE") = YOX_KIND_UPDATE;
    m.attr("KIND_INITIAL") = YOX_KIND_INITIAL;
}
