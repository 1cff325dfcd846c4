/*
 * Boils a compiled model down to a table from qualified class name to elements in transfer order.
 * The constructor first indexes the model basket by TID, because its objects refer to each other
 * by TID, then walks it again and gathers the order entries per class. Those are sorted by
 * position, and describeType follows the references of each attribute to choose its column kind
 * and geometry details. The handles passed around in between are borrowed from the index and are
 * valid just as long as it lives.
 */
#include "model_info.h"

#include "handles.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace yoxgdal {

namespace {

// kindOf strips this from a tag, so "yox04.metamodel.Role" is compared as "Role"; a tag without it
// stays as it is.
const std::string kPrefix = "yox04.metamodel.";

// The model basket's objects by TID.
class Index {
public:
    // Keeps a handle to each object of the basket, so the pointers from get and follow need no
    // release. If a TID occurs twice, the first object stays.
    explicit Index(yox_basket model) {
        Iterator it(yox_iteratorobject(model));
        while (yox_object o = yox_nextobject(it.get())) {
            Object held(o);
            const char *oid = yox_getobjectoid(o);
            if (oid) byOid_.emplace(oid, std::move(held));
            else objects_.push_back(std::move(held));
        }
    }
    yox_object get(const std::string &oid) const {
        auto it = byOid_.find(oid);
        return it == byOid_.end() ? nullptr : it->second.get();
    }
    // The object a reference attribute of `o` points at (value `index`).
    yox_object follow(yox_object o, const char *attr, int index = 0) const {
        // Accepts null, so that lookups can be chained with one check at the end.
        if (!o) return nullptr;
        Object ref(yox_getattrobj(o, attr, index));
        return ref ? get(text(yox_getobjectrefoid(ref.get()))) : nullptr;
    }
    template <class F>
    void each(F f) const {
        for (const auto &entry : byOid_) f(entry.second.get());
    }

private:
    std::unordered_map<std::string, Object> byOid_;
    std::vector<Object> objects_;
};

std::string kindOf(yox_object o) {
    std::string tag = text(yox_getobjecttag(o));
    return tag.compare(0, kPrefix.size(), kPrefix) == 0 ? tag.substr(kPrefix.size()) : tag;
}

// Model.Structure, Model.Topic.Class (a viewable's container is a Topic or a Model).
std::string qualifiedName(const Index &index, yox_object viewable) {
    // A viewable directly in a model needs one step up, one in a topic two. Without a container
    // the bare name is returned.
    yox_object container = index.follow(viewable, "container");
    if (!container) return attr(viewable, "name");
    if (kindOf(container) == "Model") return attr(container, "name") + "." + attr(viewable, "name");
    yox_object model = index.follow(container, "container");
    return attr(model, "name") + "." + attr(container, "name") + "." + attr(viewable, "name");
}

std::vector<std::string> texts(yox_object o, const char *name) {
    std::vector<std::string> all;
    for (int i = 0; i < yox_getattrvaluecount(o, name); ++i)
        all.push_back(text(yox_getattrprim(o, name, i)));
    return all;
}

// Counts the digits between the point and an exponent or the end: "480000.000" has its point at 6
// and a length of 10, so 10 - 6 - 1 = 3. For "1.5E3" it is 3 - 1 - 1 = 1.
int decimals(const std::string &bound) {
    std::size_t dot = bound.find('.');
    if (dot == std::string::npos) return 0;
    std::size_t end = bound.find_first_of("eE", dot);
    return static_cast<int>((end == std::string::npos ? bound.size() : end) - dot - 1);
}

// The vertex type's dimension, decimals per axis and coordinate system.
void describeVertex(const Index &index, yox_object coord, Element &e) {
    if (!coord) return;
    e.dimension = std::atoi(attr(coord, "dimension").c_str());
    if (e.dimension < 2) e.dimension = 2;
    std::vector<double> mins, maxs;
    // The bounds keep the order of the axes, on which wellKnownSrid relies: east first, then
    // north.
    for (const std::string &m : texts(coord, "axisMin")) mins.push_back(std::atof(m.c_str()));
    for (const std::string &m : texts(coord, "axisMax")) {
        maxs.push_back(std::atof(m.c_str()));
        e.axisPrecision.push_back(decimals(m));
    }
    std::string modelName, domainName;
    if (yox_object domain = index.follow(coord, "domain")) {
        domainName = attr(domain, "name");
        yox_object container = index.follow(domain, "container");
        // Climbs from the domain through its containers to the model. The loop also ends on a
        // missing container, and the model name then stays empty.
        while (container && kindOf(container) != "Model")
            container = index.follow(container, "container");
        if (container) modelName = attr(container, "name");
    }
    e.srid = wellKnownSrid(modelName, domainName, mins, maxs);
}

// Kinds without a branch here, and a missing type, keep the default Column::Text. A NUMERIC also
// stays text when it is structured or has no lower bound.
void describeType(const Index &index, yox_object type, Element &e) {
    e.typeKind = type ? attr(type, "kind") : "";
    const std::string &k = e.typeKind;
    if (k == "BOOLEAN") {
        e.column = Column::Boolean;
    } else if (k == "NUMERIC" && attr(type, "structured").empty() && !attr(type, "min").empty()) {
        e.precision = std::atoi(attr(type, "precision").c_str());
        e.column = e.precision == 0 ? Column::Integer : Column::Real;
    } else if (k == "DATE") {
        e.column = Column::Date;
    } else if (k == "DATETIME") {
        e.column = Column::DateTime;
    } else if (k == "TIME") {
        e.column = Column::Time;
    } else if (k == "COORD") {
        e.column = Column::Coord;
        describeVertex(index, type, e);
    } else if (k == "POLYLINE" || k == "SURFACE" || k == "AREA") {
        e.column = k == "POLYLINE" ? Column::Line : Column::Surface;
        std::vector<std::string> forms = texts(type, "lineForm");
        // No line forms listed counts as arcs allowed.
        e.arcs = forms.empty() || std::find(forms.begin(), forms.end(), "ARCS") != forms.end();
        // Lines and surfaces have no axes of their own; these belong to the COORD type that their
        // vertex refers to.
        describeVertex(index, index.follow(type, "vertex"), e);
    } else if (k == "REFERENCE") {
        e.column = Column::Reference;
        if (yox_object target = index.follow(type, "target"))
            e.target = qualifiedName(index, target);
    } else if (k == "STRUCTURE") {
        e.column = Column::Json;
        e.many = !attr(type, "collection").empty();
    }
}

}  // namespace

ModelInfo::ModelInfo(yox_basket model) {
    // Must be complete before the walk below, since an entry may refer to an object that comes
    // later in the basket.
    Index index(model);
    // The entries of the order table in the basket's order; sorted by position below.
    std::map<std::string, std::vector<std::pair<unsigned, yox_object>>> entries;
    std::map<std::string, yox_object> viewables;
    Iterator it(yox_iteratorobject(model));
    while (yox_object o = yox_nextobject(it.get())) {
        Object held(o);
        const std::string kind = kindOf(o);
        if (kind == "Model") {
            models_.push_back({attr(o, "name"), attr(o, "version"), attr(o, "at")});
            continue;
        }
        if (kind != "ViewableAttributesAndRoles") continue;
        yox_object viewable = index.follow(o, "viewable");
        // The reference itself is fetched, and not just its target, because it carries the
        // position of the element as well as the TID.
        Object ref(yox_getattrobj(o, "attributesAndRoles", 0));
        if (!viewable || !ref) continue;
        yox_object element = index.get(text(yox_getobjectrefoid(ref.get())));
        const std::string name = qualifiedName(index, viewable);
        entries[name].emplace_back(yox_getobjectreforderpos(ref.get()), element);
    }
    for (auto &entry : entries) {
        // Elements with equal positions keep the order of the basket.
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        ClassInfo info;
        info.name = entry.first;
        for (const auto &p : entry.second) {
            // The TID of this entry was not found in the basket, so there is nothing to describe.
            if (!p.second) continue;
            Element e;
            e.name = attr(p.second, "name");
            // A role names its target class directly, while an attribute is described through its
            // resolved type.
            if (kindOf(p.second) == "Role") {
                e.column = Column::Reference;
                e.typeKind = "ROLE";
                if (yox_object target = index.follow(p.second, "target"))
                    e.target = qualifiedName(index, target);
            } else {
                describeType(index, index.follow(p.second, "resolvedType"), e);
            }
            info.elements.push_back(std::move(e));
        }
        classes_.emplace(entry.first, std::move(info));
    }
}

// The pointer leads into the map and is valid as long as this ModelInfo.
const ClassInfo *ModelInfo::find(const std::string &tag) const {
    auto it = classes_.find(tag);
    return it == classes_.end() ? nullptr : &it->second;
}

// The model name decides first and the axis ranges are the fallback. Ranges of 2480000 to 2840000
// east and 1070000 to 1300000 north lie within the first box and give 2056. Fewer than two axes
// give 0.
int wellKnownSrid(const std::string &modelName, const std::string &domainName,
                  const std::vector<double> &axisMin, const std::vector<double> &axisMax) {
    if (modelName.find("LV95") != std::string::npos) return 2056;
    if (modelName.find("LV03") != std::string::npos) return 21781;
    (void)domainName;
    if (axisMin.size() < 2 || axisMax.size() < 2) return 0;
    // The whole range must lie inside the box, limits included; an overlap is not enough.
    auto within = [&](double e0, double e1, double n0, double n1) {
        return axisMin[0] >= e0 && axisMax[0] <= e1 && axisMin[1] >= n0 && axisMax[1] <= n1;
    };
    // The extents of the Swiss national grids (east, north), with some margin.
    if (within(2400000, 2900000, 1000000, 1400000)) return 2056;
    if (within(400000, 900000, 0, 400000)) return 21781;
    return 0;
}

}  // namespace yoxgdal
