// The attribute order table: for every class of the model, the order in which its
// attributes and roles are written. It is derived from the model basket's
// "yox04.metamodel.ViewableAttributesAndRoles" entries: each names a viewable (class,
// structure or association) and one of its attributes or roles with its ORDER_POS.
// Every attribute appears once in its class's list.
#include "file.h"
#include "writer.h"
#include "xtf_names.h"

#include "tags.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace yox {

namespace {

// Resolves references of the model by oid: the first object of the basket with that oid.
class OidIndex {
public:
    explicit OidIndex(const yox_basket &model) {
        index_.reserve(static_cast<std::size_t>(model.getObjectCount()));
        for (std::size_t i = 0; i < static_cast<std::size_t>(model.getObjectCount()); ++i) {
            yox_object *o = model.peekObject(i);
            const char *oid = o->getOid();
            index_.emplace(std::string_view(oid ? oid : ""), o);  // keeps the first
        }
    }
    // The object that the first value of `attr` of `o` refers to, or nullptr.
    yox_object *target(const yox_object *o, int attr) const {
        if (!o) return nullptr;
        const yox_object *ref = o->peekAttrObj(attr, 0);
        if (!ref || !ref->getRefOid()) return nullptr;
        auto it = index_.find(std::string_view(ref->getRefOid()));
        return it == index_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, yox_object *> index_;  // the texts of the model's objects
};

const char *nameOf(const yox_object *o, int nameTag) {
    return o ? o->peekAttrPrim(nameTag, 0) : nullptr;
}

}  // namespace

void buildAttrOrder(yox_file &file) {
    AttrOrderTable &table = file.attrOrder();
    table.clear();
    const yox_basket *model = file.getModel().get();
    if (!model) return;
    const xtf::Tags &t = xtf::tags();
    OidIndex index(*model);
    std::string qname;
    for (std::size_t i = 0; i < static_cast<std::size_t>(model->getObjectCount()); ++i) {
        const yox_object *entry = model->peekObject(i);
        if (entry->getTag() != t.ViewableAttributesAndRoles) continue;
        // A model that does not resolve is skipped entry by entry, never dereferenced.
        yox_object *viewable = index.target(entry, t.viewable);
        yox_object *c1 = index.target(viewable, t.container);
        yox_object *c2 = index.target(c1, t.container);
        const yox_object *roleRef = entry->peekAttrObj(t.attributesAndRoles, 0);
        yox_object *attr = index.target(entry, t.attributesAndRoles);
        const char *vName = nameOf(viewable, t.name), *c1Name = nameOf(c1, t.name),
                   *aName = nameOf(attr, t.name);
        if (!c2 || !vName || !c1Name || !aName) continue;
        qname.clear();
        if (c2->getTag() != t.TransferDescription) {
            const char *c2Name = nameOf(c2, t.name);
            if (!c2Name) continue;
            qname += c2Name;
            qname += '.';
        }
        qname += c1Name;
        qname += '.';
        qname += vName;
        int classTag = yox_tags::getId(qname.c_str());
        int attrTag = yox_tags::getId(aName);
        int position = static_cast<int>(roleRef->getRefOrderPos()) - 1;
        table[classTag].emplace_back(position, attrTag);
    }
    // An attribute listed twice for a class is written once, at its first position.
    std::vector<int> seen;
    for (auto &entry : table) {
        auto &list = entry.second;
        std::sort(list.begin(), list.end());
        seen.clear();
        for (const auto &p : list) seen.push_back(p.second);
        std::sort(seen.begin(), seen.end());
        if (std::adjacent_find(seen.begin(), seen.end()) == seen.end()) continue;
        std::unordered_map<int, bool> kept;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const std::pair<int, int> &p) {
                                      return !kept.emplace(p.second, true).second;
                                  }),
                   list.end());
    }
}

}  // namespace yox
