// libFuzzer target for the writer: the input bytes choose an object tree that is built
// through the interface (names and texts of every kind, control characters, "]]>",
// invalid UTF-8, structures, references, geometry), a model that lists some of its
// classes and attributes, and the tree is saved, read back and compared. Every saved file
// must read back without an error, and what the writer writes must come back equal:
// the comparison describes both trees by what the writer writes of them (attributes the
// model does not list, names XML does not allow and characters XML cannot carry are left
// out; where the format has room for one value only the first counts). What the writer
// leaves out of a value (a line or area the reader would drop, a line, area or reference
// among structure values, the TID of a structure value) must have been reported at save:
// the description notes the report it expects and the save's reports must hold it.
//   build-fuzz/tests/fuzz_writer -max_total_time=300 tests/fuzz/corpus_writer
#include "fuzz_support.h"
#include "yox.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <xercesc/util/XMLChar.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using fuzz::g_errors;
using fuzz::g_firstError;

[[noreturn]] void fail(const std::string &what, const std::string &detail) {
    fuzz::fail("fuzz_writer", what, detail);
}

std::string str(const char *s) { return s ? s : ""; }

std::vector<std::string> g_saveReports;  // the messages of the save

void collectReports(yox_object e) {
    const char *m = yox_getattrvalue(e, "message");
    g_saveReports.push_back(m ? m : "");
}

// ----- what the writer writes ---------------------------------------------------------

// Decodes one UTF-8 sequence at s[i] (the interface gives well-formed UTF-8, unpaired
// surrogates encoded like other characters); returns the code point and advances i.
unsigned decode(const std::string &s, std::size_t &i) {
    auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned c = b(i);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    i += n;
    return cp;
}

bool xmlChar(unsigned c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The text without the characters XML cannot carry.
std::string carried(const char *text) {
    std::string s = str(text), out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t from = i;
        if (xmlChar(decode(s, i))) out.append(s, from, i - from);
    }
    return out;
}

// Whether a name can be written as an element name (an XML name without a colon).
bool writableName(const char *name) {
    std::string s = str(name);
    std::u16string w;
    for (std::size_t i = 0; i < s.size();) {
        unsigned c = decode(s, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            w += static_cast<char16_t>(0xD800 + (c >> 10));
            w += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            w += static_cast<char16_t>(c);
        }
    }
    return !w.empty() && xercesc::XMLChar1_0::isValidNCName(w.c_str(), w.size());
}

// A name as the library keeps it: UTF-8 as given, other bytes taken as Latin-1.
std::string asKept(const std::string &s) {
    auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    bool valid = true;
    for (std::size_t i = 0; i < s.size() && valid;) {
        const unsigned c = b(i);
        std::size_t n = c < 0x80                  ? 1
                        : (c >= 0xC2 && c < 0xE0) ? 2
                        : (c >= 0xE0 && c < 0xF0) ? 3
                        : (c >= 0xF0 && c < 0xF5) ? 4
                                                  : 0;
        if (n == 0 || i + n > s.size()) valid = false;
        for (std::size_t k = 1; valid && k < n; ++k) valid = (b(i + k) & 0xC0) == 0x80;
        if (valid && n == 3) {
            const unsigned cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6);
            valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (valid && n == 4) {
            const unsigned cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12);
            valid = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        i += n;
    }
    if (valid) return s;
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Per class, the attribute names its model lists (as the library keeps them).
using Model = std::map<std::string, std::vector<std::string>>;

// Describes objects as the writer writes them; applied to a tree read back from a saved
// file it changes nothing, so the description of a tree and of its saved copy must match.
class Describer {
public:
    explicit Describer(const Model &model) : model_(model) {}

    // Parts of the reports the save must give for what it leaves out of the values.
    const std::set<std::string> &expectedReports() const { return reports_; }

    std::string file(yox_file f) {
        out_.clear();
        out_ += "sender=" + carried(yox_getheadsender(f)) +
                " comment=" + carried(yox_getheadcomment(f)) + "\n";
        yox_iterator baskets = yox_iteratorbasket(f);
        while (yox_basket b = yox_nextbasket(baskets)) {
            basket(b);
            yox_releasebasket(b);
        }
        yox_releaseiterator(baskets);
        return out_;
    }

private:
    void basket(yox_basket b) {
        if (!writableName(yox_getbaskettag(b))) return;
        int cons = yox_getbasketconsistency(b);
        out_ += "basket " + str(yox_getbaskettag(b)) + " bid=" + carried(yox_getbasketoid(b)) +
                " cons=" + std::to_string(cons >= 1 && cons <= 3 ? cons : 0) + "\n";
        yox_iterator objects = yox_iteratorobject(b);
        while (yox_object o = yox_nextobject(objects)) {
            if (writableName(yox_getobjecttag(o))) {
                int op = yox_getobjectoperation(o), c = yox_getobjectconsistency(o);
                out_ += " " + str(yox_getobjecttag(o)) + " tid=" + carried(yox_getobjectoid(o)) +
                        " op=" + std::to_string(op >= 1 && op <= 2 ? op : 0) +
                        " cons=" + std::to_string(c >= 1 && c <= 3 ? c : 0) + "\n";
                attributes(o, 2);
            }
            yox_releaseobject(o);
        }
        yox_releaseiterator(objects);
    }

    void line(int level, const std::string &s) {
        out_ += std::string(static_cast<std::size_t>(level), ' ') + s + "\n";
    }

    // The attributes that the writer writes, by name.
    void attributes(yox_object o, int level) {
        std::vector<std::string> names;
        auto listed = model_.find(str(yox_getobjecttag(o)));
        if (listed != model_.end()) {
            names = listed->second;
        } else {
            for (int i = 0; i < yox_getattrcount(o); ++i)
                names.push_back(str(yox_getattrname(o, i)));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const std::string &n : names) {
            if (yox_getattrvaluecount(o, n.c_str()) <= 0 || !writableName(n.c_str())) continue;
            attribute(o, n, level);
        }
    }

    void attribute(yox_object o, const std::string &name, int level) {
        const char *a = name.c_str();
        const int n = yox_getattrvaluecount(o, a);
        if (const char *prim = yox_getattrprim(o, a, 0)) {
            line(level, name + "=[" + carried(prim) + "]");
            return;
        }
        yox_object v = yox_getattrobj(o, a, 0);
        const std::string tag = str(yox_getobjecttag(v));
        const std::string where = "attribute '" + name + "' of " + str(yox_getobjecttag(o));
        if ((tag == "POLYLINE" && !lineReadsBack(v, false)) ||
            (tag == "MULTISURFACE" && !areaReadsBack(v))) {
            reports_.insert(where + " holds incomplete geometry");
        } else if (tag == "COORD") {
            line(level, name + ": " + coord(v));
        } else if (tag == "POLYLINE") {
            if (has(v, "lineattr"))
                reports_.insert("line attributes of the POLYLINE in " + where + " not written");
            line(level, name + ": polyline");
            polyline(v, false, level + 1);
        } else if (tag == "MULTISURFACE") {
            line(level, name + ": surface");
            surface(v, level + 1);
        } else if (yox_getobjectrefoid(v)) {
            std::string ref = "ref " + carried(yox_getobjectrefoid(v));
            ref += " bid=" + carried(yox_getobjectrefbid(v));
            ref += " pos=" + std::to_string(yox_getobjectreforderpos(v));
            line(level, name + ": " + ref);
            // The link payload: its tag is written only together with attributes.
            if (yox_getattrcount(v) > 0 && writableName(yox_getobjecttag(v))) {
                tid(v, "TID of structure value " + str(yox_getobjecttag(v)) + " in " + where);
                attributes(v, level + 1);
            } else if (yox_getattrcount(v) == 0) {
                tid(v, "TID of reference value in " + where);
            }
        } else {
            std::string items;
            std::string saved = out_;
            out_.clear();
            bool any = false;
            for (int i = 0; i < n; ++i) {
                yox_object s = yox_getattrobj(o, a, i);
                const std::string t = str(yox_getobjecttag(s));
                // Read back, what follows the first structure is a structure, and the first
                // element can be the attribute's geometry.
                if (s && (yox_getobjectrefoid(s) || t == "POLYLINE" || t == "MULTISURFACE" ||
                          (!any && (t == "COORD" || t == "SURFACE")))) {
                    reports_.insert(" value among structure values of " + where + " not written");
                } else if (s && writableName(t.c_str())) {
                    any = true;
                    tid(s, "TID of structure value " + t + " in " + where);
                    line(level + 1, t);
                    attributes(s, level + 2);
                }
                yox_releaseobject(s);
            }
            items = out_;
            out_ = saved;
            // An attribute element without content reads back as an empty text.
            if (any) line(level, name + ":"), out_ += items;
            else line(level, name + "=[]");
        }
        yox_releaseobject(v);
    }

    // A TID the format has no place for is reported.
    void tid(yox_object s, const std::string &report) {
        if (yox_getobjectoid(s)) reports_.insert(report + " not written");
    }

    // The first object value of an attribute (released by the caller), or null.
    static yox_object firstObject(yox_object o, const char *attr) {
        for (int i = 0; i < yox_getattrvaluecount(o, attr); ++i)
            if (yox_object v = yox_getattrobj(o, attr, i)) return v;
        return nullptr;
    }

    // Whether the reader takes a line back as written: each piece written starts with a
    // COORD; a line of a boundary is not clipped.
    static bool lineReadsBack(yox_object p, bool inBoundary) {
        const bool clipped = yox_getobjectconsistency(p) == 1;
        if (clipped && inBoundary) return false;
        if (yox_object first = firstObject(p, "sequence")) yox_releaseobject(first);
        else return false;
        bool ok = true;
        each(p, "sequence", clipped, [&](yox_object s) {
            yox_object g = firstObject(s, "segment");
            ok = ok && g && str(yox_getobjecttag(g)) == "COORD";
            yox_releaseobject(g);
        });
        return ok;
    }

    // Whether the reader takes an area back: every surface written has a boundary, every
    // boundary a line, every line reads back.
    static bool areaReadsBack(yox_object m) {
        if (yox_object first = firstObject(m, "surface")) yox_releaseobject(first);
        else return false;
        bool ok = true;
        each(m, "surface", yox_getobjectconsistency(m) == 1, [&](yox_object s) {
            ok = ok && has(s, "boundary");
            each(s, "boundary", true, [&](yox_object b) {
                yox_object q = firstObject(b, "polyline");
                ok = ok && q;
                yox_releaseobject(q);
                each(b, "polyline", true, [&](yox_object l) { ok = ok && lineReadsBack(l, true); });
            });
        });
        return ok;
    }

    static std::string part(yox_object c, const char *name) {
        return carried(yox_getattrprim(c, name, 0));
    }
    static bool has(yox_object c, const char *name) { return yox_getattrvaluecount(c, name) > 0; }

    static std::string coord(yox_object c) {
        std::string s = "coord " + part(c, "C1");
        if (has(c, "C2")) {
            s += " " + part(c, "C2");
            if (has(c, "C3")) s += " " + part(c, "C3");
        }
        return s;
    }

    static std::string arc(yox_object a) {
        std::string s = "arc " + part(a, "C1") + " " + part(a, "C2");
        if (has(a, "C3")) s += " " + part(a, "C3");
        s += " / " + part(a, "A1") + " " + part(a, "A2");
        if (has(a, "R")) s += " r " + part(a, "R");
        return s;
    }

    // Calls f with each object value of an attribute (only the first when `all` is false).
    template <class F>
    static void each(yox_object o, const char *attr, bool all, F f) {
        const int n = yox_getattrvaluecount(o, attr);
        for (int i = 0; i < (all ? n : std::min(n, 1)); ++i) {
            yox_object v = yox_getattrobj(o, attr, i);
            if (v) f(v);
            yox_releaseobject(v);
        }
    }

    void polyline(yox_object p, bool lineAttrs, int level) {
        if (lineAttrs) {
            yox_object l = has(p, "lineattr") ? yox_getattrobj(p, "lineattr", 0) : nullptr;
            if (l && writableName(yox_getobjecttag(l))) {
                tid(l, "TID of structure value " + str(yox_getobjecttag(l)) +
                           " in attribute 'lineattr' of POLYLINE");
                line(level, "lineattr " + str(yox_getobjecttag(l)));
                attributes(l, level + 1);
            }
            yox_releaseobject(l);
        }
        const bool clipped = yox_getobjectconsistency(p) == 1;
        each(p, "sequence", clipped, [&](yox_object s) {
            line(level, clipped ? "clipped" : "piece");
            each(s, "segment", true, [&](yox_object g) {
                const std::string tag = str(yox_getobjecttag(g));
                if (tag == "COORD") line(level + 1, coord(g));
                else if (tag == "ARC") line(level + 1, arc(g));
                else if (writableName(tag.c_str())) {
                    tid(g, "TID of structure value " + tag + " in attribute 'segment' of SEGMENTS");
                    line(level + 1, tag), attributes(g, level + 2);
                }
            });
        });
    }

    void surface(yox_object m, int level) {
        const bool clipped = yox_getobjectconsistency(m) == 1;
        each(m, "surface", clipped, [&](yox_object s) {
            line(level, clipped ? "clipped" : "piece");
            each(s, "boundary", true, [&](yox_object b) {
                line(level + 1, "boundary");
                each(b, "polyline", true, [&](yox_object q) {
                    line(level + 2, "polyline");
                    polyline(q, true, level + 3);
                });
            });
        });
    }

    const Model &model_;
    std::string out_;
    std::set<std::string> reports_;
};

// ----- the model ----------------------------------------------------------------------

// A model basket of meta-model objects listing, for every class ("Model.Topic.Class" or
// "Model.Struct"), its attributes in transfer order. The basket is made in a file record
// of its own (never saved), so that it is not one of the data baskets.
yox_basket buildModel(const std::string &scratchPath, const Model &classes) {
    yox_file scratch =
        yox_open(scratchPath.c_str(), YOX_OPEN_ALLOW_MISSING | YOX_OPEN_SKIP_READ, nullptr);
    if (!scratch) fail("cannot make a file record", scratchPath);
    yox_basket model = yox_newbasket(scratch);
    yox_close(scratch);
    yox_setbaskettag(model, "yox04.metamodel");
    int next = 1;
    auto newObj = [&](const char *tag, const std::string &name, std::string &oid) {
        oid = "m" + std::to_string(next++);
        yox_object o = yox_newobject(model, tag, oid.c_str());
        if (!name.empty()) yox_setattrvalue(o, "name", name.c_str());
        return o;
    };
    auto ref = [](yox_object o, const char *attr, const std::string &oid, unsigned pos) {
        yox_object r = yox_addattrobj(o, attr, "REF");
        yox_setobjectrefoid(r, oid.c_str());
        yox_setobjectreforderpos(r, pos);
        yox_releaseobject(r);
    };
    std::string td;
    yox_releaseobject(newObj("yox04.metamodel.TransferDescription", "", td));
    std::map<std::string, std::string> containers;
    auto container = [&](const std::string &qname, const std::string &parent,
                         const std::string &name, const char *tag) {
        auto it = containers.find(qname);
        if (it != containers.end()) return it->second;
        std::string oid;
        yox_object c = newObj(tag, name, oid);
        ref(c, "container", parent, 0);
        yox_releaseobject(c);
        return containers[qname] = oid;
    };
    for (const auto &[qname, attrs] : classes) {
        std::vector<std::string> parts;
        for (std::size_t from = 0;;) {
            std::size_t dot = qname.find('.', from);
            parts.push_back(qname.substr(from, dot - from));
            if (dot == std::string::npos) break;
            from = dot + 1;
        }
        std::string owner = container(parts[0], td, parts[0], "yox04.metamodel.Model");
        if (parts.size() == 3)
            owner = container(parts[0] + "." + parts[1], owner, parts[1], "yox04.metamodel.Topic");
        std::string cls;
        yox_object c = newObj("yox04.metamodel.Table", parts.back(), cls);
        ref(c, "container", owner, 0);
        yox_releaseobject(c);
        unsigned pos = 1;
        for (const auto &a : attrs) {
            std::string attrOid, entryOid;
            yox_object at = newObj("yox04.metamodel.Attribute", a, attrOid);
            ref(at, "container", cls, 0);
            yox_object entry = newObj("yox04.metamodel.ViewableAttributesAndRoles", "", entryOid);
            ref(entry, "viewable", cls, 0);
            ref(entry, "attributesAndRoles", attrOid, pos++);
            yox_releaseobject(entry);
            yox_releaseobject(at);
        }
    }
    return model;
}

// ----- the tree the input chooses -------------------------------------------------------

const char *const kClasses[] = {"M.T.A", "M.T.B", "M.T.Ü", "M.U.C"};
const char *const kStructs[] = {"M.S", "M.R", "M.Ω-x"};
const char *const kAttrs[] = {"a", "b", "Name", "ä_1", "x-y.z", "C1", "sequence", "COORD"};
const char *const kOddNames[] = {"a:b", "1a", "",        "x y", "a<b",
                                 ".x",  "-x", "xmlns:p", ":a",  "M.T:C"};
const char *const kPieces[] = {"]]>",
                               "]]",
                               "]",
                               ">",
                               "\x01",
                               "\x1f",
                               "&",
                               "<",
                               "\"",
                               "'",
                               "\t",
                               "\n",
                               "\r",
                               "\r\n",
                               " ",
                               "  ",
                               "\xC3\xA4",
                               "\xF0\x9F\x8F\x94",
                               "\xEF\xBF\xBE",
                               "\xEF\xBF\xBF",
                               "\xED\xA0\x80",
                               "\xED\xB0\x80",
                               "\xC3",
                               "\x80",
                               "\xFF",
                               "&amp;",
                               "&#1;",
                               "<![CDATA[",
                               "x",
                               "1.5",
                               "\xEF\xBB\xBF"};

class Builder {
public:
    explicit Builder(FuzzedDataProvider &p) : p_(p) {}

    std::string text() {
        std::string s;
        const int n = p_.ConsumeIntegralInRange(0, 6);
        for (int i = 0; i < n; ++i) {
            if (p_.ConsumeIntegralInRange(0, 3) == 0)
                s += p_.ConsumeBytesAsString(p_.ConsumeIntegralInRange(0, 4));
            else s += p_.PickValueInArray(kPieces);
        }
        return s;
    }

    // A name: mostly from the tables, sometimes odd or made of input bytes.
    std::string name(const char *const *table, std::size_t size) {
        switch (p_.ConsumeIntegralInRange(0, 9)) {
        case 0: return p_.PickValueInArray(kOddNames);
        case 1: return p_.ConsumeBytesAsString(p_.ConsumeIntegralInRange(1, 6));
        default: return table[p_.ConsumeIntegralInRange<std::size_t>(0, size - 1)];
        }
    }
    template <std::size_t N>
    std::string name(const char *const (&table)[N]) {
        return name(table, N);
    }

    Model model() {
        Model m;
        for (const char *c : kClasses)
            if (p_.ConsumeBool()) m[c] = attrList();
        for (const char *s : kStructs)
            if (p_.ConsumeBool()) m[s] = attrList();
        return m;
    }

    void file(yox_file f) {
        if (p_.ConsumeBool()) yox_setheadsender(f, text().c_str());
        if (p_.ConsumeBool()) yox_setheadcomment(f, text().c_str());
        const int baskets = p_.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < baskets && p_.remaining_bytes() > 0; ++i) {
            yox_basket b = yox_newbasket(f);
            yox_setbaskettag(
                b, p_.ConsumeIntegralInRange(0, 7) == 0 ? name(kOddNames).c_str() : "M.T");
            if (p_.ConsumeBool()) yox_setbasketoid(b, text().c_str());
            yox_setbasketconsistency(b, p_.ConsumeIntegralInRange(0, 4));
            const int objects = p_.ConsumeIntegralInRange(0, 6);
            for (int k = 0; k < objects && p_.remaining_bytes() > 0; ++k) {
                const std::string oid = p_.ConsumeBool() ? text() : std::to_string(k);
                yox_object o = yox_newobject(b, name(kClasses).c_str(), oid.c_str());
                yox_setobjectoperation(o, p_.ConsumeIntegralInRange(0, 3));
                yox_setobjectconsistency(o, p_.ConsumeIntegralInRange(0, 4));
                attributes(o, 0);
                yox_releaseobject(o);
            }
            yox_releasebasket(b);
        }
    }

private:
    std::vector<std::string> attrList() {
        std::vector<std::string> list;
        const int n = p_.ConsumeIntegralInRange(0, 5);
        for (int i = 0; i < n; ++i) list.push_back(asKept(name(kAttrs)));
        return list;
    }

    void attributes(yox_object o, int depth) {
        const int n = p_.ConsumeIntegralInRange(0, 5);
        for (int i = 0; i < n && p_.remaining_bytes() > 0; ++i) {
            // A text replaces the values of an attribute; object values of other kinds may
            // follow the first.
            const std::string attr = name(kAttrs);
            const char *a = attr.c_str();
            if (yox_getattrvaluecount(o, a) == 0) value(o, attr, depth, false);
            else if (!yox_getattrprim(o, a, 0)) value(o, attr, depth, true);
        }
    }

    // A structure's attributes, now and then a TID (which the format has no place for).
    void structure(yox_object s, int depth) {
        if (p_.ConsumeIntegralInRange(0, 7) == 0) yox_setobjectoid(s, text().c_str());
        attributes(s, depth + 1);
    }

    void value(yox_object o, const std::string &attr, int depth, bool objectsOnly) {
        const char *a = attr.c_str();
        const int lowest = objectsOnly ? 2 : 0;
        switch (p_.ConsumeIntegralInRange(lowest, depth >= 3 ? std::max(lowest, 1) : 6)) {
        case 0:
        case 1: yox_setattrvalue(o, a, text().c_str()); break;
        case 2: {  // a list of structures
            const int n = p_.ConsumeIntegralInRange(1, 3);
            for (int i = 0; i < n; ++i) {
                yox_object s = yox_addattrobj(o, a, name(kStructs).c_str());
                structure(s, depth);
                yox_releaseobject(s);
            }
            break;
        }
        case 3: {  // a reference, maybe with link attributes
            yox_object r = yox_addattrobj(o, a, p_.ConsumeBool() ? "REF" : name(kStructs).c_str());
            yox_setobjectrefoid(r, (p_.ConsumeBool() ? std::string("1") : text()).c_str());
            if (p_.ConsumeBool()) yox_setobjectrefbid(r, text().c_str());
            yox_setobjectreforderpos(r, p_.ConsumeBool() ? 0u : p_.ConsumeIntegral<unsigned>());
            if (p_.ConsumeBool()) structure(r, depth);
            yox_releaseobject(r);
            break;
        }
        case 4: {
            yox_object c = yox_addattrobj(o, a, "COORD");
            coord(c);
            yox_releaseobject(c);
            break;
        }
        case 5: {
            yox_object p = yox_addattrobj(o, a, "POLYLINE");
            polyline(p, depth, false);
            yox_releaseobject(p);
            break;
        }
        default: {
            yox_object m = yox_addattrobj(o, a, "MULTISURFACE");
            surface(m, depth);
            yox_releaseobject(m);
        }
        }
    }

    std::string number() {
        return p_.ConsumeBool() ? std::to_string(p_.ConsumeIntegral<int>()) : text();
    }

    void coord(yox_object c) {
        if (p_.ConsumeIntegralInRange(0, 7)) yox_setattrvalue(c, "C1", number().c_str());
        if (p_.ConsumeBool()) yox_setattrvalue(c, "C2", number().c_str());
        if (p_.ConsumeBool()) yox_setattrvalue(c, "C3", number().c_str());
    }

    void arc(yox_object a) {
        for (const char *part : {"C1", "C2", "A1", "A2"})
            if (p_.ConsumeIntegralInRange(0, 7)) yox_setattrvalue(a, part, number().c_str());
        if (p_.ConsumeBool()) yox_setattrvalue(a, "C3", number().c_str());
        if (p_.ConsumeBool()) yox_setattrvalue(a, "R", number().c_str());
    }

    // Lines and areas, mostly of the shapes the reader takes (a line piece starts with a
    // COORD, an area has a boundary with a line, the lines of a boundary are not clipped);
    // now and then one of another shape, which the writer reports and leaves out.
    bool odd() { return p_.ConsumeIntegralInRange(0, 15) == 0; }

    void polyline(yox_object p, int depth, bool inBoundary) {
        const bool clipped = (!inBoundary || odd()) && p_.ConsumeBool();
        if (clipped) yox_setobjectconsistency(p, 1);
        if (p_.ConsumeIntegralInRange(0, 3) == 0) {
            yox_object l = yox_addattrobj(p, "lineattr", name(kStructs).c_str());
            structure(l, depth);
            yox_releaseobject(l);
        }
        const int pieces = odd()     ? p_.ConsumeIntegralInRange(0, 2)
                           : clipped ? p_.ConsumeIntegralInRange(1, 3)
                                     : 1;
        for (int i = 0; i < pieces; ++i) {
            yox_object s = yox_addattrobj(p, "sequence", "SEGMENTS");
            const bool oddPiece = odd();
            const int segments = p_.ConsumeIntegralInRange(oddPiece ? 0 : 1, 4);
            for (int k = 0; k < segments; ++k) {
                const int kind = k == 0 && !oddPiece ? 2 : p_.ConsumeIntegralInRange(0, 4);
                yox_object g = yox_addattrobj(s, "segment",
                                              kind == 0   ? "ARC"
                                              : kind == 1 ? "M.S"
                                                          : "COORD");
                if (kind == 0) arc(g);
                else if (kind == 1) structure(g, depth);
                else coord(g);
                yox_releaseobject(g);
            }
            yox_releaseobject(s);
        }
    }

    void surface(yox_object m, int depth) {
        const bool clipped = p_.ConsumeBool();
        if (clipped) yox_setobjectconsistency(m, 1);
        const int pieces = odd()     ? p_.ConsumeIntegralInRange(0, 2)
                           : clipped ? p_.ConsumeIntegralInRange(1, 2)
                                     : 1;
        for (int i = 0; i < pieces; ++i) {
            yox_object s = yox_addattrobj(m, "surface", "SURFACE");
            const int boundaries = p_.ConsumeIntegralInRange(odd() ? 0 : 1, 2);
            for (int k = 0; k < boundaries; ++k) {
                yox_object b = yox_addattrobj(s, "boundary", "BOUNDARY");
                const int lines = p_.ConsumeIntegralInRange(odd() ? 0 : 1, 2);
                for (int j = 0; j < lines; ++j) {
                    yox_object q = yox_addattrobj(b, "polyline", "POLYLINE");
                    polyline(q, depth, true);
                    yox_releaseobject(q);
                }
                yox_releaseobject(b);
            }
            yox_releaseobject(s);
        }
    }

    FuzzedDataProvider &p_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static fuzz::Library library("fuzz-writer");
    library.renew();
    FuzzedDataProvider input(data, size);
    Builder build(input);
    const Model model = build.model();
    std::remove(library.path.c_str());
    yox_file file = yox_open(library.path.c_str(), YOX_OPEN_ALLOW_MISSING, nullptr);
    if (!file) fail("cannot make a file record", library.path);
    build.file(file);
    yox_basket m = buildModel(library.path + ".model", model);
    yox_setmodel(file, m);
    yox_releasebasket(m);
    Describer describer(model);
    const std::string expected = describer.file(file);
    g_saveReports.clear();
    yox_listener previous = yox_seterrlistener(&collectReports);
    const int saved = yox_save(file);
    yox_seterrlistener(previous);
    if (saved != 0) fail("save failed", expected);
    yox_close(file);
    for (const std::string &report : describer.expectedReports()) {
        bool found = false;
        for (const std::string &m : g_saveReports)
            found = found || m.find(report) != std::string::npos;
        if (!found) {
            std::string all;
            for (const std::string &m : g_saveReports) all += m + "\n";
            fail("a value was left out without a report: " + report,
                 "reports:\n" + all + "tree:\n" + expected);
        }
    }

    g_errors = 0;
    yox_file back = yox_open(library.path.c_str(), 0, nullptr);
    if (!back || g_errors != 0 || yox_getreadresult(back) != 0) {
        std::FILE *f = std::fopen(library.path.c_str(), "rb");
        std::string doc;
        if (f) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) doc.append(buf, n);
            std::fclose(f);
        }
        fail("the saved file does not read back: " + g_firstError, doc);
    }
    const std::string actual = Describer(model).file(back);
    yox_close(back);
    if (actual != expected)
        fail("the saved file reads back differently",
             "expected:\n" + expected + "read:\n" + actual);
    return 0;
}
