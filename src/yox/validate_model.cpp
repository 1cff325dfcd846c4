// The index of a model basket that the checks use: every topic, class, structure and
// association by tag id, with its base, its topic and its element list, each element
// linked to the attribute or role it stands for.
#include "validate.h"

#include "basket.h"
#include "tags.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

namespace yox {
namespace validation {

namespace {

// The meta-model's names, looked up once per model.
struct MetaTags {
    // The member initialisers do the lookups, so constructing one MetaTags fills them all. Names
    // under yox04.metamodel are compared with getTag() to pick objects out of the basket, while
    // the bare names are attribute tags for peekAttrPrim, peekAttrObj and getAttrValueCount. Both
    // sorts are plain ints, so the compiler does not notice a mix-up.
    int Model = yox_tags::getId("yox04.metamodel.Model");
    int Topic = yox_tags::getId("yox04.metamodel.Topic");
    int Table = yox_tags::getId("yox04.metamodel.Table");
    int AssociationDef = yox_tags::getId("yox04.metamodel.AssociationDef");
    int Role = yox_tags::getId("yox04.metamodel.Role");
    int Attribute = yox_tags::getId("yox04.metamodel.Attribute");
    int Entry = yox_tags::getId("yox04.metamodel.ViewableAttributesAndRoles");
    int name = yox_tags::getId("name");
    int container = yox_tags::getId("container");
    // Shared by several meta classes: it is read from a Table, a Type and a Constraint, with
    // different words in each, such as "STRUCTURE", "NUMERIC" and "UNIQUE".
    int kind = yox_tags::getId("kind");
    int abstract = yox_tags::getId("abstract");
    int extends = yox_tags::getId("extends");
    int embedded = yox_tags::getId("embedded");
    int ownIdentity = yox_tags::getId("ownIdentity");
    int cardinalityMin = yox_tags::getId("cardinalityMin");
    int cardinalityMax = yox_tags::getId("cardinalityMax");
    int target = yox_tags::getId("target");
    int embeddedIn = yox_tags::getId("embeddedIn");
    int external = yox_tags::getId("external");
    int type = yox_tags::getId("type");
    int mandatory = yox_tags::getId("mandatory");
    int collection = yox_tags::getId("collection");
    int typeRef = yox_tags::getId("typeRef");
    int viewable = yox_tags::getId("viewable");
    int attributesAndRoles = yox_tags::getId("attributesAndRoles");
    // Differs from type only in its first letter. Type finds the objects that describe resolved
    // types, while type is the attribute holding an attribute's type as written, which is searched
    // for "{...}" and "(EXTERNAL)".
    int Type = yox_tags::getId("yox04.metamodel.Type");
    int resolvedType = yox_tags::getId("resolvedType");
    int mandatoryResolved = yox_tags::getId("mandatoryResolved");
    int text = yox_tags::getId("text");
    int length = yox_tags::getId("length");
    int min = yox_tags::getId("min");
    int max = yox_tags::getId("max");
    int precision = yox_tags::getId("precision");
    int structured = yox_tags::getId("structured");
    int value = yox_tags::getId("value");
    int oidKind = yox_tags::getId("oidKind");
    int axisMin = yox_tags::getId("axisMin");
    int axisMax = yox_tags::getId("axisMax");
    int axisPrecision = yox_tags::getId("axisPrecision");
    int lineForm = yox_tags::getId("lineForm");
    int vertex = yox_tags::getId("vertex");
    int structure = yox_tags::getId("structure");
    int formatPart = yox_tags::getId("formatPart");
    int Constraint = yox_tags::getId("yox04.metamodel.Constraint");
    int number = yox_tags::getId("number");
    int path = yox_tags::getId("path");
    int local = yox_tags::getId("local");
    int localPath = yox_tags::getId("localPath");
    int where = yox_tags::getId("where");
    int requiredIn = yox_tags::getId("requiredIn");
    int requiredPath = yox_tags::getId("requiredPath");
    int oid = yox_tags::getId("oid");
    int noOid = yox_tags::getId("noOid");
    int domain = yox_tags::getId("domain");
};

// "Nummer->Amt" as the tags of its steps; empty for a path this check does not follow
// (indexes, PARENT, ...).
std::vector<int> pathTags(const std::string &path) {
    // "Nummer->Amt" is 11 characters long: the first pass cuts "Nummer" at 6 and sets start to 8,
    // the second finds no arrow, takes "Amt" up to 11 and sets start to 13, which ends the loop.
    // Two tags result.
    std::vector<int> tags;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find("->", start);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(start, end - start);
        // An empty step comes from an empty path, a leading or trailing arrow, or two arrows in a
        // row. The loop runs while start <= size so that "A->" gets here with start 3 at size 3;
        // with < it would pass as the path "A".
        if (step.empty()) return {};
        for (char c : step)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
        tags.push_back(yox_tags::getId(step.c_str()));
        start = end + 2;
    }
    return tags;
}

// The match is exact, upper case included, and ENUM and ENUMTREE fall together. An unknown word
// becomes Other, a kind for which textProblem and geometryProblems report nothing, so a new kind
// needs a row here before its check can run.
TypeKind kindOf(const std::string &k) {
    static const std::pair<const char *, TypeKind> kinds[] = {{"TEXT", TypeKind::Text},
                                                              {"MTEXT", TypeKind::MText},
                                                              {"NAME", TypeKind::Name},
                                                              {"URI", TypeKind::Uri},
                                                              {"NUMERIC", TypeKind::Numeric},
                                                              {"ENUM", TypeKind::Enum},
                                                              {"ENUMTREE", TypeKind::Enum},
                                                              {"BOOLEAN", TypeKind::Boolean},
                                                              {"FORMAT", TypeKind::Format},
                                                              {"DATE", TypeKind::Date},
                                                              {"DATETIME", TypeKind::DateTime},
                                                              {"TIME", TypeKind::Time},
                                                              {"OID", TypeKind::Oid},
                                                              {"COORD", TypeKind::Coord},
                                                              {"POLYLINE", TypeKind::Polyline},
                                                              {"SURFACE", TypeKind::Surface},
                                                              {"AREA", TypeKind::Area},
                                                              {"BLACKBOX", TypeKind::Blackbox},
                                                              {"REFERENCE", TypeKind::Reference},
                                                              {"STRUCTURE", TypeKind::Structure}};
    for (const auto &p : kinds)
        if (k == p.first) return p.second;
    return TypeKind::Other;
}

int number(const std::string &s, int absent) {
    // The caller's fallback is returned for an empty string, trailing characters ("2 m"), a
    // negative number and anything from 1000000000 up. The upper limit keeps the cast from long to
    // int in range.
    if (s.empty()) return absent;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0 && v >= 0 && v < 1000000000L ? static_cast<int>(v) : absent;
}

std::string text(const yox_object *o, int attr) {
    // A null object and a missing value both give "", so the result of Oids::target can be passed
    // in without a test. Callers that must tell a missing value from an empty one use
    // getAttrValueCount first.
    const char *v = o ? o->peekAttrPrim(attr, 0) : nullptr;
    return v ? v : "";
}

bool flag(const yox_object *o, int attr) { return text(o, attr) == "true"; }

// "constraint 2 Name (MANDATORY CONSTRAINT Start < End)" for messages.
std::string constraintLabel(const yox_object *o, const MetaTags &t) {
    const std::string kind = text(o, t.kind);
    const std::string name = text(o, t.name);
    // Matches the way each kind is written: a plausibility constraint opens with plain CONSTRAINT
    // and a uniqueness one with UNIQUE, while the others put their kind in front, as in "EXISTENCE
    // CONSTRAINT".
    const std::string keyword = kind == "PLAUSIBILITY" ? "CONSTRAINT"
                                : kind == "UNIQUE"     ? "UNIQUE"
                                                       : kind + " CONSTRAINT";
    std::string body = text(o, t.text);
    if (body.size() > 60) {  // cut at a whole UTF-8 character
        // 57 bytes plus the three dots make 60. If the byte at 57 is a UTF-8 continuation byte
        // (10xxxxxx), the cut moves back to the lead byte of that character, so the whole
        // character is dropped instead of being split.
        std::size_t cut = 57;
        while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
        body = body.substr(0, cut) + "...";
    }
    std::string label = "constraint " + text(o, t.number);
    if (!name.empty()) label += " " + name;
    return label + " (" + keyword + " " + body + ")";
}

// A cardinality bound: a number, or -1 for "*" (and for what is not a number).
long bound(const std::string &s) {
    // -1 stands for "no limit" and suits a maximum. A minimum has no such meaning, so the callers
    // raise it to 0.
    if (s.empty() || s == "*") return -1;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0 && v >= 0 ? v : -1;
}

// The {min..max} of "BAG {1..*} OF S" ({0..*} when none is written).
void collectionBounds(const std::string &type, long &min, long &max) {
    // These defaults stay in force when the braces are missing or not closed. For "BAG {1..*} OF
    // S" the inner text is "1..*", which gives min 1 and max -1, that is, no upper limit.
    min = 0;
    max = -1;
    std::size_t open = type.find('{');
    std::size_t close = type.find('}', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return;
    std::string inner;
    for (char c : type.substr(open + 1, close - open - 1))
        if (c != ' ') inner += c;
    std::size_t dots = inner.find("..");
    if (dots == std::string::npos) {
        // A single number sets both ends: "{3}" gives 3 and 3. For "{*}" both become -1 and the
        // next line lifts min to 0, which leaves 0 to unlimited.
        min = max = bound(inner);
        if (min < 0) min = 0;
        return;
    }
    min = std::max(0L, bound(inner.substr(0, dots)));
    max = bound(inner.substr(dots + 2));
}

// Resolves the model's references by oid.
class Oids {
public:
    explicit Oids(const yox_basket &model) {
        for (int i = 0; i < model.getObjectCount(); ++i) {
            const yox_object *o = model.peekObject(static_cast<std::size_t>(i));
            // The keys are views of the basket's own strings, not copies, so the basket must stay
            // unchanged while this map is in use; it lives no longer than the Model constructor.
            // emplace keeps the first object when an oid occurs twice.
            if (o->getOid()) map_.emplace(std::string_view(o->getOid()), o);
        }
    }
    const yox_object *target(const yox_object *o, int attr, int index = 0) const {
        // Null comes back for a null object, a missing reference, one without an oid, and an oid
        // that is not in the basket. The maps in the constructor hold no null key, so looking up
        // such a result simply finds nothing.
        const yox_object *ref = o ? o->peekAttrObj(attr, index) : nullptr;
        if (!ref || !ref->getRefOid()) return nullptr;
        auto it = map_.find(std::string_view(ref->getRefOid()));
        return it == map_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const yox_object *> map_;
};

}  // namespace

// Built in passes, since basket order says nothing about which object refers to which: topics,
// definitions, their bases, types, OID types, then roles and attributes, list entries,
// constraints, and last the ordering and merging of each element list. Each pass looks up what
// earlier ones put into the local maps, so moving one forward loses links without an error. The
// unique_ptr vectors own the objects; the maps and the links between objects hold raw pointers,
// which stay valid while those vectors grow.
Model::Model(const yox_basket &model) {
    const MetaTags t;
    const Oids oids(model);
    std::unordered_map<const yox_object *, Topic *> topics;
    std::unordered_map<const yox_object *, Def *> defs;
    std::unordered_map<const yox_object *, Role *> roles;
    std::unordered_map<const yox_object *, Attribute *> attributes;
    // (definition, attribute name) -> the attribute defined there, and whether any
    // definition of that level says MANDATORY.
    std::map<std::pair<const Def *, std::string>, std::pair<const Attribute *, bool>> defined;
    const std::size_t n = static_cast<std::size_t>(model.getObjectCount());

    // Topics and definitions first: every other object refers to them.
    for (std::size_t i = 0; i < n; ++i) {
        const yox_object *o = model.peekObject(i);
        const int tag = o->getTag();
        if (tag == t.Topic) {
            const yox_object *m = oids.target(o, t.container);
            topics_.push_back(std::make_unique<Topic>());
            topics_.back()->name = text(m, t.name) + "." + text(o, t.name);
            topics[o] = topics_.back().get();
            // The key is the tag of the qualified name "Model.Topic". If two topics share a name,
            // the later one in the basket takes the entry.
            topicsByTag_[yox_tags::getId(topics_.back()->name.c_str())] = topics_.back().get();
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const yox_object *o = model.peekObject(i);
        const int tag = o->getTag();
        if (tag != t.Table && tag != t.AssociationDef) continue;
        auto d = std::make_unique<Def>();
        const yox_object *c = oids.target(o, t.container);
        auto topic = topics.find(c);
        if (topic != topics.end()) {
            d->topic = topic->second;
            d->name = topic->second->name + "." + text(o, t.name);
        } else {
            // The container is not a known topic here, so the name has two parts,
            // "Container.Name", and the topic link is not set. Inside a topic it has three,
            // "Model.Topic.Name".
            d->name = text(c, t.name) + "." + text(o, t.name);
        }
        d->tag = yox_tags::getId(d->name.c_str());
        d->abstract = flag(o, t.abstract);
        if (tag == t.AssociationDef) {
            d->kind = Kind::Association;
            d->embedded = flag(o, t.embedded);
            d->ownIdentity = flag(o, t.ownIdentity);
        } else {
            d->kind = text(o, t.kind) == "STRUCTURE" ? Kind::Structure : Kind::Class;
        }
        defs[o] = d.get();
        defsByTag_[d->tag] = d.get();
        defs_.push_back(std::move(d));
    }
    for (auto &entry : topics) {
        // Runs after all topics are in the map, as a base may come later in the basket than what
        // extends it. A reference to itself is ignored; longer cycles are cut below.
        auto base = topics.find(oids.target(entry.first, t.extends));
        if (base != topics.end() && base->second != entry.second) entry.second->base = base->second;
    }
    for (auto &entry : defs) {
        auto base = defs.find(oids.target(entry.first, t.extends));
        if (base != defs.end() && base->second != entry.second) entry.second->base = base->second;
    }
    // A broken model could make an EXTENDS cycle: cut it, so that every walk ends.
    for (auto &d : defs_) {
        // A chain without a cycle has fewer links than there are definitions, so counting past
        // defs_.size() proves a repeat. With A and B extending each other, the walk from A counts
        // A, B, A; the third step exceeds 2 and A loses its base, leaving B -> A. By then x lies
        // on the cycle itself, so a definition that merely leads into it keeps its own link.
        std::size_t steps = 0;
        for (Def *x = d.get(); x && x->base; x = const_cast<Def *>(x->base))
            if (++steps > defs_.size()) {
                x->base = nullptr;
                break;
            }
    }
    for (auto &tp : topics_) {
        std::size_t steps = 0;
        for (Topic *x = tp.get(); x && x->base; x = const_cast<Topic *>(x->base))
            if (++steps > topics_.size()) {
                x->base = nullptr;
                break;
            }
    }

    // The resolved types (their vertex types and format structures refer to other objects).
    std::unordered_map<const yox_object *, Type *> types;
    for (std::size_t i = 0; i < n; ++i) {
        const yox_object *o = model.peekObject(i);
        if (o->getTag() != t.Type) continue;
        auto ty = std::make_unique<Type>();
        ty->kind = kindOf(text(o, t.kind));
        ty->text = text(o, t.text);
        // A missing length becomes -1, which the text checks read as "no limit" through their test
        // length >= 0.
        ty->length = bound(text(o, t.length));
        ty->min = text(o, t.min);
        ty->max = text(o, t.max);
        ty->precision = number(text(o, t.precision), 0);
        ty->structured = flag(o, t.structured);
        // The bounds are rounded to the type's precision once here, so that the check of each
        // value can compare digits without parsing min and max again.
        ty->range = prepareRange(ty->min, ty->max, ty->precision);
        for (int k = 0; k < o->getAttrValueCount(t.value); ++k)
            if (const char *v = o->peekAttrPrim(t.value, k)) ty->values.insert(v);
        ty->oidKind = text(o, t.oidKind);
        // The values of axisMin set the number of axes, and axisMax and axisPrecision are matched
        // to them by index. A missing limit becomes "", which leaves that axis without a range.
        const int axes = o->getAttrValueCount(t.axisMin);
        for (int k = 0; k < axes; ++k) {
            Axis a;
            const char *mn = o->peekAttrPrim(t.axisMin, k);
            const char *mx = o->peekAttrPrim(t.axisMax, k);
            const char *pr = o->peekAttrPrim(t.axisPrecision, k);
            a.min = mn ? mn : "";
            a.max = mx ? mx : "";
            a.precision = number(pr ? pr : "", 0);
            a.range = prepareRange(a.min, a.max, a.precision);
            ty->axes.push_back(a);
        }
        const int forms = o->getAttrValueCount(t.lineForm);
        if (forms > 0) {
            // Tells "no line form stated" from "stated, without ARCS": checkLine objects to an arc
            // only if formsGiven is set and arcs is not.
            ty->formsGiven = true;
            ty->arcs = false;
            for (int k = 0; k < forms; ++k) {
                const char *f = o->peekAttrPrim(t.lineForm, k);
                if (f && std::string_view(f) == "ARCS") ty->arcs = true;
            }
        }
        for (int k = 0; k < o->getAttrValueCount(t.formatPart); ++k)
            if (const char *v = o->peekAttrPrim(t.formatPart, k)) ty->formatParts.push_back(v);
        types[o] = ty.get();
        types_.push_back(std::move(ty));
    }
    for (auto &entry : types) {
        // A second pass, because the vertex type may come after the line type in the basket. Only
        // a COORD type is accepted, so code that reads vertex->axes can count on that kind.
        auto v = types.find(oids.target(entry.first, t.vertex));
        if (v != types.end() && v->second->kind == TypeKind::Coord)
            entry.second->vertex = v->second;
        auto st = defs.find(oids.target(entry.first, t.structure));
        if (st != defs.end() && entry.second->kind == TypeKind::Format)
            entry.second->formatStructure = st->second;
    }

    // OID AS of topics, classes and associations: the type and the domain's name.
    auto oidOf = [&](const yox_object *o, const Type *&type, std::string &name) {
        const yox_object *to = oids.target(o, t.oid);
        auto ty = types.find(to);
        // A reference that is missing or leads to a type of another kind leaves type and name as
        // they were. Only the object's own OID AS is read; nothing is taken from its base here.
        if (ty == types.end() || ty->second->kind != TypeKind::Oid) return;
        type = ty->second;
        const yox_object *d = oids.target(to, t.domain);
        name = d ? text(oids.target(d, t.container), t.name) + "." + text(d, t.name)
                 : ty->second->text;
    };
    for (auto &entry : topics) oidOf(entry.first, entry.second->oid, entry.second->oidName);
    for (auto &entry : defs) {
        oidOf(entry.first, entry.second->oid, entry.second->oidName);
        entry.second->noOid = flag(entry.first, t.noOid);
    }

    for (std::size_t i = 0; i < n; ++i) {
        const yox_object *o = model.peekObject(i);
        const int tag = o->getTag();
        if (tag == t.Role) {
            auto r = std::make_unique<Role>();
            r->name = text(o, t.name);
            auto a = defs.find(oids.target(o, t.container));
            // A role whose association is unknown is dropped before it is stored anywhere, so each
            // stored role has its association set.
            if (a == defs.end()) continue;
            r->association = a->second;
            r->min = std::max(0L, bound(text(o, t.cardinalityMin)));
            r->max = bound(text(o, t.cardinalityMax));
            const int targets = o->getAttrValueCount(t.target);
            for (int k = 0; k < targets; ++k) {
                auto d = defs.find(oids.target(o, t.target, k));
                if (d != defs.end()) r->targets.push_back(d->second);
            }
            const int holders = o->getAttrValueCount(t.embeddedIn);
            for (int k = 0; k < holders; ++k) {
                auto d = defs.find(oids.target(o, t.embeddedIn, k));
                if (d != defs.end()) r->embeddedIn.push_back(d->second);
            }
            r->external = flag(o, t.external);
            a->second->roles.push_back(r.get());
            roleList_.push_back(r.get());
            roles[o] = r.get();
            roleStore_.push_back(std::move(r));
        } else if (tag == t.Attribute) {
            auto a = std::make_unique<Attribute>();
            a->name = text(o, t.name);
            a->type = text(o, t.type);
            auto ref = defs.find(oids.target(o, t.typeRef));
            if (ref != defs.end()) {
                if (ref->second->kind == Kind::Structure) a->structure = ref->second;
                else a->refClass = ref->second;
            }
            a->collection = o->getAttrValueCount(t.collection) > 0;
            if (a->collection) collectionBounds(a->type, a->min, a->max);
            a->external = a->refClass && a->type.find("(EXTERNAL)") != std::string::npos;
            auto ty = types.find(oids.target(o, t.resolvedType));
            if (ty != types.end()) a->resolved = ty->second;
            // An explicit mandatoryResolved wins even when it is false. Its presence is tested by
            // the count, since flag() gives false both for "false" and for no value.
            const bool mandatory = o->getAttrValueCount(t.mandatoryResolved) > 0
                                       ? flag(o, t.mandatoryResolved)
                                       : flag(o, t.mandatory);
            auto c = defs.find(oids.target(o, t.container));
            if (c != defs.end()) {
                // Several attributes of one name in one definition share a slot: the last one
                // supplies the definition, while mandatory stays true once any of them set it.
                auto &slot = defined[{c->second, a->name}];
                slot.first = a.get();
                slot.second = slot.second || mandatory;
            }
            attributes[o] = a.get();
            attributes_.push_back(std::move(a));
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        const yox_object *o = model.peekObject(i);
        if (o->getTag() != t.Entry) continue;
        auto d = defs.find(oids.target(o, t.viewable));
        const yox_object *element = oids.target(o, t.attributesAndRoles);
        const yox_object *ref = o->peekAttrObj(t.attributesAndRoles, 0);
        if (d == defs.end() || !element || !ref) continue;
        ElementUse use;
        // The position belongs to the reference, that is, to this pairing of definition and
        // element, not to the element itself.
        use.position = static_cast<int>(ref->getRefOrderPos());
        auto a = attributes.find(element);
        auto r = roles.find(element);
        if (a != attributes.end()) use.attribute = a->second;
        else if (r != roles.end()) use.role = r->second;
        else continue;
        // Made from the bare name, like the tags from pathTags and the key textProblem passes to
        // element(), so that all of them can be compared.
        use.tag =
            yox_tags::getId(use.attribute ? use.attribute->name.c_str() : use.role->name.c_str());
        d->second->elements.push_back(use);
    }

    // EXISTENCE constraints whose paths go through attributes and structures.
    for (std::size_t i = 0; i < n; ++i) {
        const yox_object *o = model.peekObject(i);
        if (o->getTag() != t.Constraint || text(o, t.kind) != "EXISTENCE") continue;
        auto c = defs.find(oids.target(o, t.container));
        if (c == defs.end()) continue;
        auto e = std::make_unique<Existence>();
        e->text = text(o, t.text);
        e->container = c->second;
        e->path = pathTags(text(o, t.path));
        bool usable = !e->path.empty();
        const int alternatives = o->getAttrValueCount(t.requiredIn);
        for (int k = 0; k < alternatives; ++k) {
            auto in = defs.find(oids.target(o, t.requiredIn, k));
            const char *p = o->peekAttrPrim(t.requiredPath, k);
            std::vector<int> tags = pathTags(p ? p : "");
            // One bad alternative sets the whole constraint aside. Checking with the remaining
            // ones would report values that may exist in the one left out. requiredIn and
            // requiredPath are filled together and stay matched by index.
            if (in == defs.end() || tags.empty()) usable = false;
            else {
                e->requiredIn.push_back(in->second);
                e->requiredPath.push_back(std::move(tags));
            }
        }
        if (usable && !e->requiredIn.empty()) existences_.push_back(std::move(e));
        else
            unchecked_.push_back({c->second, constraintLabel(o, t),
                                  "a path it names is not of attribute and structure names"});
    }

    // UNIQUE constraints without WHERE: their paths through attributes and structures.
    // What is not evaluated (MANDATORY, SET, plausibility, UNIQUE with WHERE) is noted.
    for (std::size_t i = 0; i < n; ++i) {
        const yox_object *o = model.peekObject(i);
        if (o->getTag() != t.Constraint) continue;
        const std::string kind = text(o, t.kind);
        if (kind == "EXISTENCE") continue;
        auto c = defs.find(oids.target(o, t.container));
        if (c == defs.end()) continue;
        if (kind != "UNIQUE" || o->getAttrValueCount(t.where) > 0) {
            const char *reason = kind == "MANDATORY" ? "MANDATORY constraints are not evaluated"
                                 : kind == "SET"     ? "SET constraints are not evaluated"
                                 : kind == "PLAUSIBILITY"
                                     ? "plausibility constraints are not evaluated"
                                 : kind == "UNIQUE" ? "UNIQUE with WHERE is not evaluated"
                                                    : "constraints of this kind are not evaluated";
            unchecked_.push_back({c->second, constraintLabel(o, t), reason});
            continue;
        }
        auto u = std::make_unique<Unique>();
        u->text = text(o, t.text);
        u->number = number(text(o, t.number), 0);
        bool usable = true;
        for (int k = 0; k < o->getAttrValueCount(t.path); ++k) {
            const char *p = o->peekAttrPrim(t.path, k);
            std::vector<int> tags = pathTags(p ? p : "");
            if (tags.empty()) usable = false;
            u->paths.push_back(std::move(tags));
        }
        if (flag(o, t.local)) {
            u->localPath = pathTags(text(o, t.localPath));
            if (u->localPath.empty()) usable = false;
        }
        // A constraint is evaluated whole or not at all: leaving out one path would compare fewer
        // values and find duplicates that are none. It goes to unchecked_ with its label instead.
        if (!usable || u->paths.empty()) {
            unchecked_.push_back({c->second, constraintLabel(o, t),
                                  "a path it names is not of attribute and structure names"});
            continue;
        }
        // The definition gets a plain pointer and uniques_ the ownership. The pointer has to be
        // taken first, as u is null after the move.
        c->second->uniques.push_back(u.get());
        uniques_.push_back(std::move(u));
    }

    for (auto &d : defs_) {
        auto &list = d->elements;
        std::stable_sort(list.begin(), list.end(), [](const ElementUse &x, const ElementUse &y) {
            return x.position < y.position;
        });
        for (std::size_t k = 0; k < list.size(); ++k) {
            ElementUse &use = list[k];
            // emplace fails for a tag already seen, so the first position wins and the duplicate
            // is left unprocessed for the removal below. The list must be sorted before this, or
            // "first" would mean basket order.
            if (!d->byTag.emplace(use.tag, k).second) continue;
            if (use.role) {
                // A link object carries every role of its association.
                use.mandatory = d->kind == Kind::Association;
                continue;
            }
            // The class sees the most derived definition; MANDATORY at any level holds.
            bool found = false;
            // Walks from the definition itself up through its bases. The first hit replaces the
            // attribute, and later hits can add only MANDATORY. If a base says MANDATORY and the
            // extending class does not repeat it, the use points to the class's attribute and is
            // still mandatory. The walk relies on the cycles having been cut above.
            for (const Def *x = d.get(); x; x = x->base) {
                auto it = defined.find({x, use.attribute->name});
                if (it == defined.end()) continue;
                if (!found) use.attribute = it->second.first;
                found = true;
                use.mandatory = use.mandatory || it->second.second;
            }
        }
        // Duplicates (a broken model) are dropped, keeping the first position.
        std::vector<ElementUse> kept;
        for (std::size_t k = 0; k < list.size(); ++k)
            if (d->byTag[list[k].tag] == k) kept.push_back(list[k]);
        list.swap(kept);
        // Dropping entries shifts the indexes, so byTag is built anew. For the tags A, B, A, C it
        // held A 0, B 1, C 3; the kept list is A, B, C, and C must now map to 2.
        d->byTag.clear();
        for (std::size_t k = 0; k < list.size(); ++k) d->byTag.emplace(list[k].tag, k);
    }
}

}  // namespace validation
}  // namespace yox
