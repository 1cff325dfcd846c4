/*
 * Walks an open file from baskets to objects to nested structures and turns it into comparable
 * text or into attribute orders per tag. The two dumps read the values from different sides: one
 * asks for attributes by name, the other follows the xml element list. Iterators and nested values
 * sit in reference holders, while baskets and objects from the next calls are released by hand at
 * the end of each pass.
 */
#include "roundtrip_support.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace yoxtest {

namespace {

using Order = std::map<std::string, std::vector<std::string>>;

// Inserts `name` into `order` after `after` (keeping first appearances).
void merge(std::vector<std::string> &order, const std::vector<std::string> &seen) {
    // Position just behind the last name placed or found. With order {A, C} and seen {A, B, C}, A
    // moves it to 1, B is inserted there, and C, now at 2, moves it to 3.
    std::size_t at = 0;
    for (const auto &name : seen) {
        auto it = std::find(order.begin(), order.end(), name);
        if (it == order.end()) {
            order.insert(order.begin() + static_cast<long>(at), name);
            ++at;
        } else {
            // The maximum keeps the position from going back: for order {A, B} and seen {B, A, X},
            // X still lands behind B.
            at = std::max(at, static_cast<std::size_t>(it - order.begin()) + 1);
        }
    }
}

void collect(yox_object o, Order &order) {
    std::vector<std::string> seen;
    for (int i = 0; i < yox_getxmlelecount(o); ++i) {
        std::string name = str(yox_getxmleleattrname(o, i));
        // Several values of one attribute in a row count once. A name that returns after another
        // is kept, and merge then finds it already placed.
        if (seen.empty() || seen.back() != name) seen.push_back(name);
        ObjectRef v(yox_getxmleleobj(o, i));
        if (v.h) collect(v, order);
    }
    const char *tag = yox_getobjecttag(o);
    // Even an object without elements gets an entry, with an empty list. An untagged one gets
    // none, though its nested values were collected above.
    if (tag) merge(order[tag], seen);
}

}  // namespace

void describeObject(yox_object o, std::ostringstream &out, int level) {
    std::string pad(static_cast<std::size_t>(level) * 2, ' ');
    out << pad << str(yox_getobjecttag(o)) << " oid=" << str(yox_getobjectoid(o))
        << " ref=" << str(yox_getobjectrefoid(o)) << "/" << str(yox_getobjectrefbid(o)) << "/"
        << yox_getobjectreforderpos(o) << " op=" << yox_getobjectoperation(o)
        << " cons=" << yox_getobjectconsistency(o) << "\n";
    for (int i = 0; i < yox_getattrcount(o); ++i) {
        std::string name = str(yox_getattrname(o, i));
        for (int k = 0; k < yox_getattrvaluecount(o, name.c_str()); ++k) {
            const char *prim = yox_getattrprim(o, name.c_str(), k);
            if (prim) {
                // The brackets make empty texts and outer spaces visible in a comparison.
                out << pad << "  " << name << "=[" << prim << "]\n";
            } else {
                out << pad << "  " << name << ":\n";
                ObjectRef v(yox_getattrobj(o, name.c_str(), k));
                // Two levels deeper, because the attribute name already takes one: from level 1
                // the name has 4 spaces and the nested object 6.
                describeObject(v, out, level + 2);
            }
        }
    }
}

std::vector<std::pair<std::string, std::vector<std::string>>> observedOrder(yox_file f) {
    Order order;
    IterRef it(yox_iteratorbasket(f));
    while (yox_basket b = yox_nextbasket(it)) {
        IterRef io(yox_iteratorobject(b));
        while (yox_object o = yox_nextobject(io)) {
            collect(o, order);
            yox_releaseobject(o);
        }
        yox_releasebasket(b);
    }
    // The map sorts the result by tag; only the attribute names follow the file.
    return {order.begin(), order.end()};
}

std::string describe(yox_file f) {
    std::ostringstream out;
    out << "sender=" << str(yox_getheadsender(f)) << " comment=" << str(yox_getheadcomment(f))
        << "\n";
    IterRef it(yox_iteratorbasket(f));
    while (yox_basket b = yox_nextbasket(it)) {
        out << "basket " << str(yox_getbaskettag(b)) << " bid=" << str(yox_getbasketoid(b))
            << " cons=" << yox_getbasketconsistency(b) << "\n";
        IterRef io(yox_iteratorobject(b));
        while (yox_object o = yox_nextobject(io)) {
            describeObject(o, out, 1);
            yox_releaseobject(o);
        }
        yox_releasebasket(b);
    }
    return out.str();
}

}  // namespace yoxtest

namespace yoxtest {

namespace {

void describeDocOrder(yox_object o, std::ostringstream &out, int level) {
    std::string pad(static_cast<std::size_t>(level) * 2, ' ');
    out << pad << str(yox_getobjecttag(o)) << " oid=" << str(yox_getobjectoid(o))
        << " ref=" << str(yox_getobjectrefoid(o)) << "/" << str(yox_getobjectrefbid(o)) << "/"
        << yox_getobjectreforderpos(o) << "\n";
    // One line per element, so values of different attributes that alternate in the file also
    // alternate here.
    for (int i = 0; i < yox_getxmlelecount(o); ++i) {
        std::string name = str(yox_getxmleleattrname(o, i));
        const char *prim = yox_getxmleleprim(o, i);
        if (prim) {
            out << pad << "  " << name << "=[" << prim << "]\n";
        } else {
            out << pad << "  " << name << ":\n";
            ObjectRef v(yox_getxmleleobj(o, i));
            // An element with neither text nor object leaves just its name line.
            if (v.h) describeDocOrder(v, out, level + 2);
        }
    }
}

}  // namespace

std::string describeInDocumentOrder(yox_file f) {
    std::ostringstream out;
    IterRef it(yox_iteratorbasket(f));
    while (yox_basket b = yox_nextbasket(it)) {
        out << "basket " << str(yox_getbaskettag(b)) << " bid=" << str(yox_getbasketoid(b)) << "\n";
        IterRef io(yox_iteratorobject(b));
        while (yox_object o = yox_nextobject(io)) {
            describeDocOrder(o, out, 1);
            yox_releaseobject(o);
        }
        yox_releasebasket(b);
    }
    return out.str();
}

}  // namespace yoxtest
