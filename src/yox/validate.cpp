// The check of transfer files against their model. Three passes over the objects:
//  1. every identifier into one index (TID -> object, basket, class), BIDs into another;
//  2. each object by itself: its class and topic, its TID, its elements (known, in order,
//     not twice, MANDATORY ones present), its structure values (recursively) and its
//     references (resolved through the index: target present, of the right class, in the
//     right basket), counting the links of every association on the way;
//  3. the role cardinalities, from those counts.
// Each problem is reported once, as a SemanticError with the object's place.
#include "validate.h"

#include "basket.h"
#include "boundary.h"
#include "errors.h"
#include "file.h"
#include "memory.h"
#include "tags.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace yox {

namespace {

using validation::Def;
using validation::ElementUse;
using validation::Kind;
using validation::Role;
using validation::Topic;

// An unknown tag gives "" and not nullptr, so that callers can build a std::string from the result
// or look at its first character without a test.
const char *tagText(int tag) {
    const char *s = yox_tags::getNameUtf8(tag);
    return s ? s : "";
}

// Values shown in messages are cut to 40 characters (whole UTF-8 characters).
std::string shown(const char *value) {
    // nullptr is shown like the empty text.
    std::string s = value ? value : "";
    std::size_t cut = 0, chars = 0;
    // Each round takes one lead byte and then the continuation bytes (10xxxxxx) behind it, so the
    // cut falls between characters. A value of 40 characters ends the loop with cut == size and
    // comes back whole; one of 41 gives its first 40 and "...".
    while (cut < s.size() && chars < 40) {
        ++cut;
        while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
        ++chars;
    }
    return cut < s.size() ? s.substr(0, cut) + "..." : s;
}

// A negative max stands for no upper limit: (0, -1) gives "0 .. *", (1, 1) gives "1" and (1, 3)
// gives "1 .. 3".
std::string bounds(long min, long max) {
    if (max < 0) return std::to_string(min) + " .. *";
    if (min == max) return std::to_string(min);
    return std::to_string(min) + " .. " + std::to_string(max);
}

// Reads max as bounds() does: negative is unlimited, so within(7, 1, -1) holds and within(0, 1,
// -1) does not.
bool within(long n, long min, long max) { return n >= min && (max < 0 || n <= max); }

// An identifier of an object: letters, digits, '_', '-' and '.', and in XTF 2.3 a prefix
// ended by ':'. (XTF 2.2 identifiers are XML IDs, written with the 'x' in front that the
// reader takes away, so their first character is free.)
bool wellFormedId(std::string_view id, bool v23) {
    if (id.empty() || id[0] == ':') return false;
    for (char ch : id) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Tested before isalnum, whose answer for bytes from 0x80 up depends on the process
        // locale.
        if (c >= 0x80) return false;
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || (v23 && c == ':')))
            return false;
    }
    return true;
}

// An object of the transfer that has a TID.
struct Target {
    // The object belongs to its file; the checker only points to it.
    const yox_object *object;
    const Def *def;        // nullptr for an unknown class
    std::uint32_t basket;  // index into the checker's baskets
};

// A TID within one basket.
struct BasketTid {
    // The text is a view of the object's own TID, so the records must stay unchanged as long as a
    // map holds such a key.
    std::uint32_t basket;
    std::string_view tid;
    bool operator==(const BasketTid &o) const { return basket == o.basket && tid == o.tid; }
};
struct BasketTidHash {
    // The basket takes part in the hash because the same TID may stand in many baskets, and those
    // keys would otherwise share a bucket.
    std::size_t operator()(const BasketTid &k) const noexcept {
        return std::hash<std::string_view>()(k.tid) * 31u + k.basket;
    }
};

// Where a basket comes from and which rules hold for it: topic is nullptr when the model has none
// of that name, and v23 selects the stricter uniqueness of TIDs and the wider alphabet of
// identifiers.
struct BasketPlace {
    const yox_file *file;
    const yox_basket *basket;
    const Topic *topic;
    bool v23;
};

class Checker {
public:
    // Lays the baskets of all files end to end. A basket's index in this list is its number
    // everywhere below, and "the first" of two duplicates means first in this order. The files
    // must not contain nullptr; validateFiles takes those out.
    Checker(const validation::Model &model, const std::vector<yox_file *> &files) : model_(model) {
        for (const yox_file *f : files)
            for (std::size_t i = 0; i < f->basketCount(); ++i) {
                const yox_basket *b = f->peekBasket(i);
                baskets_.push_back({f, b, model.topic(b->getTag()), f->getFormat() == Format::V23});
            }
    }

    // The order matters. BIDs come before TIDs, since addTarget compares the two; both come before
    // the objects, since a reference may point forward or into a later file. Cardinalities and
    // existence constraints need the counts and values of every object, so they come last. Gives
    // the number of problems, without the warnings.
    int run() {
        indexBaskets();
        indexObjects();
        for (std::uint32_t b = 0; b < baskets_.size(); ++b) {
            const yox_basket &basket = *baskets_[b].basket;
            for (int i = 0; i < basket.getObjectCount(); ++i)
                checkObject(*basket.peekObject(static_cast<std::size_t>(i)), b);
        }
        checkCardinalities();
        checkExistences();
        warnUnchecked();
        return problems_;
    }

private:
    // ----- reporting ---------------------------------------------------------------------

    // "Class TID[, attribute A]: problem", at the place of `at` (else of the object).
    void report(std::uint32_t b, const yox_object &object, const yox_object *at,
                const std::string &element, const std::string &problem) {
        // `b` must be the basket of `object`: the file name and the BID come from it. `element` is
        // empty for a problem of the object as a whole.
        const BasketPlace &p = baskets_[b];
        const char *cls = tagText(object.getTag());
        const char *tid = object.getOid();
        std::string message = cls;
        if (tid && *tid) message += std::string(" ") + tid;
        if (!element.empty()) message += ", " + element;
        message += ": " + problem;
        // Without class and TID, which the problem carries in fields of its own.
        std::string detail = element.empty() ? problem : element + ": " + problem;
        // A nested value without a line number would point nowhere, so the object's place stands
        // in for it.
        const yox_object *place = at && at->getLine() > 0 ? at : &object;
        // message and detail are locals of this call, so the problem is issued before they go.
        ValidationProblem v;
        v.message = message.c_str();
        v.problem = detail.c_str();
        v.basketOid = p.basket->getOid() ? p.basket->getOid() : "";
        v.objectOid = tid;
        v.file = p.file->getFilename().c_str();
        v.className = cls;
        v.line = place->getLine();
        v.col = place->getCol();
        issueValidationError(v);
        ++problems_;
    }

    // For problems of the basket itself: no object and no class are given, and the place is the
    // basket's own.
    void reportBasket(std::uint32_t b, const std::string &problem) {
        const BasketPlace &p = baskets_[b];
        const char *bid = p.basket->getOid() ? p.basket->getOid() : "";
        std::string message =
            "basket " + std::string(bid) + " (" + tagText(p.basket->getTag()) + "): " + problem;
        ValidationProblem v;
        v.message = message.c_str();
        v.problem = problem.c_str();
        v.basketOid = bid;
        v.file = p.file->getFilename().c_str();
        v.line = p.basket->getLine();
        v.col = p.basket->getCol();
        issueValidationError(v);
        ++problems_;
    }

    // A constraint that is not evaluated, once, when the data has objects or structure
    // values of its class (or an extension): a warning, not counted as a problem.
    void warnUnchecked() {
        // The classes met and everything they extend, so that a constraint of a base class is
        // named even when the data holds only objects of an extension. The climb stops at the
        // first class already present, because its bases went in together with it: after A, a
        // class B extending A adds B and stops at A.
        std::unordered_set<const Def *> present;
        for (const Def *d : seen_)
            for (const Def *x = d; x && present.insert(x).second; x = x->base) {
            }
        for (const validation::Unchecked &u : model_.unchecked()) {
            if (!present.count(u.container)) continue;
            const std::string problem = u.label + ": not checked: " + u.reason;
            const std::string message = u.container->name + ", " + problem;
            ValidationProblem v;
            v.message = message.c_str();
            v.problem = problem.c_str();
            v.className = u.container->name.c_str();
            v.severity = "warning";
            issueValidationError(v);
        }
    }

    // ----- pass 1: identifiers -------------------------------------------------------------

    void indexBaskets() {
        // Fills bids_, which addTarget, pathValue and resolve read later.
        for (std::uint32_t b = 0; b < baskets_.size(); ++b) {
            const yox_basket &basket = *baskets_[b].basket;
            // The basket goes on into the index all the same, so that references to its objects
            // still resolve.
            if (!baskets_[b].topic)
                reportBasket(b, "the model has no topic " + std::string(tagText(basket.getTag())));
            const char *bid = basket.getOid();
            // Such a basket cannot be named by a reference with BID, but its objects are still
            // found from inside it, as they are indexed by basket number.
            if (!bid || !*bid) {
                reportBasket(b, "the basket has no BID");
                continue;
            }
            // emplace leaves an existing entry alone, so a BID used twice keeps leading to the
            // first basket. The key is a view of the basket's own text.
            auto known = bids_.emplace(std::string_view(bid), b);
            if (!known.second)
                reportBasket(b,
                             "BID " + shown(bid) + " is used twice: also by the basket at line " +
                                 std::to_string(baskets_[known.first->second].basket->getLine()));
        }
    }

    void indexObjects() {
        for (std::uint32_t b = 0; b < baskets_.size(); ++b) {
            const yox_basket &basket = *baskets_[b].basket;
            for (int i = 0; i < basket.getObjectCount(); ++i) {
                const yox_object &o = *basket.peekObject(static_cast<std::size_t>(i));
                const char *tid = o.getOid();
                // An object without a TID cannot be the target of a reference and gets no entry in
                // targets_, so checkCardinalities passes it by as well. checkObject reports the
                // missing TID where one is needed.
                if (!tid || !*tid) continue;
                addTarget(o, b, tid);
            }
        }
    }

    // Enters one object in both TID indexes and reports a clash. Of several objects with one TID
    // the first stays findable.
    void addTarget(const yox_object &o, std::uint32_t b, const char *tid) {
        const std::uint32_t self = static_cast<std::uint32_t>(targets_.size());
        const std::string_view id(tid);
        // A duplicate is kept here too, under its own index, so its cardinalities are checked like
        // those of any other object. The maps hold indexes and not pointers because this vector
        // still grows.
        targets_.push_back({&o, model_.def(o.getTag()), b});
        auto local = inBasket_.emplace(BasketTid{b, id}, self);
        auto global = byTid_.emplace(id, self);
        const Target *other = nullptr;
        // The test within the basket comes first, as a TID repeated there fails in both maps. With
        // TID 5 in baskets 0 and 1, only the second map refuses it, and that is wrong in XTF 2.3
        // alone.
        if (!local.second) other = &targets_[local.first->second];  // in one basket: wrong
        else if (!global.second && baskets_[b].v23) other = &targets_[global.first->second];
        if (other) {
            const std::string where =
                other->basket == b
                    ? ""
                    : " in basket " + shown(baskets_[other->basket].basket->getOid());
            report(b, o, nullptr, "",
                   "TID " + shown(tid) + " is used twice: also by " +
                       tagText(other->object->getTag()) + " at line " +
                       std::to_string(other->object->getLine()) + where);
            return;
        }
        // Asked only for the first object of a TID, so a repeated TID that equals a BID is not
        // reported for this a second time.
        if (global.second && baskets_[b].v23 && bids_.count(id))
            report(b, o, nullptr, "", "TID " + shown(tid) + " is also the BID of a basket");
    }

    // The object with the TID in basket b (the first one), or nullptr.
    const Target *find(std::string_view tid, std::uint32_t b) const {
        // The pointer stays good once indexObjects has finished, since targets_ does not grow
        // after that.
        auto it = inBasket_.find(BasketTid{b, tid});
        return it == inBasket_.end() ? nullptr : &targets_[it->second];
    }
    // The first object with the TID in any basket. In XTF 2.2 there may be more, so this serves
    // resolve only after the search in the reference's own basket has failed.
    const Target *findAnywhere(std::string_view tid) const {
        auto it = byTid_.find(tid);
        return it == byTid_.end() ? nullptr : &targets_[it->second];
    }

    // ----- pass 2: each object -------------------------------------------------------------

    static bool inTopic(const Def &d, const Topic *topic) {
        // Climbs from the basket's topic to the topics it extends: a class of a base topic may
        // stand in a basket of the extending topic, but not the other way round.
        for (const Topic *t = topic; t; t = t->base)
            if (d.topic == t) return true;
        return false;
    }

    // The partners a link object names, by role position.
    struct Link {
        // partner[k] belongs to roles[k] of the association. It stays nullptr when that role is
        // missing or its reference leads to no object.
        const yox_object *partner[2] = {nullptr, nullptr};
    };

    // Runs the checks of one object and feeds the collections (counts_, pending_, offered_, seen_)
    // that the closing passes of run() use. Most problems do not end it, so one wrong object can
    // give several reports.
    void checkObject(const yox_object &o, std::uint32_t b) {
        const BasketPlace &p = baskets_[b];
        const Def *d = model_.def(o.getTag());
        // Without a class there is nothing to compare the elements with. References to the object
        // still resolve, with an unknown class.
        if (!d) {
            report(b, o, nullptr, "",
                   "the model has no class or association " + std::string(tagText(o.getTag())));
            return;
        }
        if (d->kind == Kind::Structure) {
            report(
                b, o, nullptr, "",
                d->name + " is a structure: it has values inside objects, no objects of its own");
            return;
        }
        // A basket whose topic is unknown was reported by indexBaskets; naming each of its objects
        // again would only repeat that.
        if (p.topic && !inTopic(*d, p.topic))
            report(b, o, nullptr, "",
                   d->name + " does not belong to the basket's topic " + p.topic->name +
                       (p.topic->base ? " or the topics it extends" : ""));
        if (d->abstract)
            report(b, o, nullptr, "", d->name + " is abstract: it has no objects of its own");
        // The content is still checked after this report, and the link still counts, so that its
        // partners do not seem to lack one.
        if (d->kind == Kind::Association && embeddedRoot(*d)) {
            const Role *holder = embeddingRole(*d);
            report(b, o, nullptr, "",
                   "the links of " + d->name + " are written inside the objects of " +
                       (holder && !holder->embeddedIn.empty() ? holder->embeddedIn[0]->name
                                                              : std::string("its partner")) +
                       (holder ? " as element " + holder->name : std::string()) +
                       ", not as objects of their own");
        }
        const char *tid = o.getOid();
        // Link objects may do without a TID, so only objects of classes are asked for one.
        if (d->kind == Kind::Class) {
            if (!tid) report(b, o, nullptr, "", "the object has no TID");
            else if (!*tid) report(b, o, nullptr, "", "the TID is empty");
        }
        // The OID type is looked at only when the identifier is well-formed, so a bad TID gets one
        // report and not two.
        if (tid && *tid && !wellFormedId(tid, p.v23))
            report(b, o, nullptr, "",
                   "TID '" + shown(tid) + "' is not an identifier (" +
                       (p.v23 ? "letters, digits, '_', '-', '.', a prefix ending in ':'"
                              : "letters, digits, '_', '-', '.'") +
                       ")");
        else if (tid && *tid) checkOidType(o, *d, b, tid);
        // checkContent passes the link down to checkRole, which enters the partners it resolves.
        Link link;
        checkContent(o, o, *d, b, "", &link);
        checkUniques(o, *d, b);
        noteExistences(o, *d, b);
        // A link counts only when both ends were found; a broken reference has its own report.
        if (d->kind == Kind::Association && d->roles.size() == 2 && link.partner[0] &&
            link.partner[1]) {
            // A repeated link was reported by newLink and is not counted again.
            if (!d->ownIdentity && !newLink(*d, link, o, b)) return;
            // The cardinality of a role says how many objects of that role an object at the other
            // end has, hence the crossing. For roles house and owner, a link from H to O adds one
            // house to O and one owner to H.
            count(d->roles[0], link.partner[1]);
            count(d->roles[1], link.partner[0]);
        }
    }

    // The TID against the OID type of `OID AS D`: the nearest along the class's EXTENDS
    // chain (NO OID ends the search), else along its topic's. Link objects only for an
    // association with its own identity.
    void checkOidType(const yox_object &o, const Def &d, std::uint32_t b, const char *tid) {
        const validation::Type *type = nullptr;
        std::string from;
        // The nearest class with an OID type wins over its bases, as the loop ends once type is
        // set. NO OID returns at once, so the topic's type does not apply either.
        for (const Def *x = &d; x && !type; x = x->base) {
            if (x->oid) {
                type = x->oid;
                from = "OID AS " + x->oidName + " of " + x->name;
            }
            if (x->noOid) return;
        }
        // The topic is that of the class, not that of the basket, and its nearest OID type along
        // the extended topics counts.
        if (!type && (d.kind == Kind::Class || d.ownIdentity))
            for (const Topic *t = d.topic; t && !type; t = t->base)
                if (t->oid) {
                    type = t->oid;
                    from = "OID AS " + t->oidName + " of the topic " + t->name;
                }
        // Neither the class nor a topic names a type, so any well-formed TID will do.
        if (!type) return;
        const std::string problem = validation::oidProblem(*type, tid, "TID ");
        if (!problem.empty()) report(b, o, nullptr, "", problem + ", which " + from + " asks for");
    }

    // A link of an association without the OID property joins two objects once: false
    // (reported) for a second link between the same two.
    bool newLink(const Def &d, const Link &link, const yox_object &o, std::uint32_t b) {
        // Links are compared under the root association, so a link of an extension and one of its
        // base between the same two objects count as a repetition.
        const Def *root = &d;
        while (root->base) root = root->base;
        // Both partners must be present. The key keeps the order of the roles: a link from A to B
        // and one from B to A are two different links. A third link is again compared with the
        // first.
        auto first = links_[root].emplace(LinkKey{link.partner[0], link.partner[1]}, &o);
        if (first.second) return true;
        const yox_object &other = *first.first->second;
        report(b, o, nullptr, "",
               "a second link between the same two objects (the first at line " +
                   std::to_string(other.getLine()) +
                   "), which only an association with OID allows");
        return false;
    }

    // ----- UNIQUE ------------------------------------------------------------------------

    // The text at the end of an attribute path from `o` (structure values and references
    // followed through their first value), or nullptr when a part is undefined.
    const char *pathValue(const yox_object *o, const std::vector<int> &path, std::uint32_t b) {
        for (std::size_t k = 0; o && k < path.size(); ++k) {
            const ValueList *values = o->values(path[k]);
            // A missing element anywhere on the path makes the value undefined, which the
            // constraints treat as nothing to compare.
            if (!values || values->empty()) return nullptr;
            const yox_attrvalue v = (*values)[0];
            // The last step must yield a text; an object there gives nullptr.
            if (k + 1 == path.size()) return v.prim();
            o = v.obj();
            // The basket is the one the reference names, or `b` when it names none. A target that
            // cannot be found counts as undefined here without a report, as checkContent reports
            // broken references.
            if (o && o->getRefOid()) {  // a reference: on to its target
                const char *bid = o->getRefBid();
                std::uint32_t in = b;
                if (bid && *bid) {
                    auto basket = bids_.find(std::string_view(bid));
                    if (basket == bids_.end()) return nullptr;
                    in = basket->second;
                }
                const Target *t = find(o->getRefOid(), in);
                o = t ? t->object : nullptr;
            }
        }
        // Reached when a step led to no object, or for an empty path.
        return nullptr;
    }

    // The key of a UNIQUE constraint from `o`: the lengths and values of its parts; false
    // when a part is undefined (the object is then left out).
    bool uniqueKey(const yox_object *o, const validation::Unique &u, std::uint32_t b,
                   std::string &key) {
        // The lengths keep the parts apart: "ab" and "c" give "2:ab1:c", while "a" and "bc" give
        // "1:a2:bc". Joined without them, both would be "abc" and two different objects would seem
        // equal.
        key.clear();
        for (const std::vector<int> &path : u.paths) {
            const char *v = pathValue(o, path, b);
            // The key may already hold earlier parts at this point, so it must not be used after
            // false.
            if (!v) return false;
            key += std::to_string(std::strlen(v));
            key += ':';
            key += v;
        }
        return true;
    }

    std::string uniqueLabel(const validation::Unique &u) {
        return "UNIQUE " + u.text;  // the text says (LOCAL) itself
    }

    void checkUniques(const yox_object &o, const Def &d, std::uint32_t b) {
        // Constraints of base classes hold for extensions too. Because the values are stored by
        // constraint and not by class, objects of different extensions are compared with each
        // other, across all baskets and files.
        for (const Def *x = &d; x; x = x->base)
            for (const validation::Unique *u : x->uniques) {
                if (!u->localPath.empty()) {
                    checkLocalUnique(o, *u, b);
                    continue;
                }
                // key_ is one buffer for all objects; emplace stores a copy of it.
                if (!uniqueKey(&o, *u, b, key_)) continue;
                // The first object with the values stays as the holder, so every later one is
                // reported against that same object.
                auto seen = uniqueSeen_[u].emplace(key_, UniqueHolder{&o, b});
                if (seen.second) continue;
                const UniqueHolder &first = seen.first->second;
                // A link object may have no TID; the line number then has to identify it.
                const char *tid = first.object->getOid();
                report(b, o, nullptr, "",
                       uniqueLabel(*u) + ": the same values as " + tagText(first.object->getTag()) +
                           (tid ? std::string(" ") + tid : "") + " at line " +
                           std::to_string(first.object->getLine()));
            }
    }

    // ----- EXISTENCE CONSTRAINT -----------------------------------------------------------

    // The values an EXISTENCE CONSTRAINT requires (pending) and those its target classes
    // offer, collected object by object and compared at the end.
    struct Pending {
        // One value waiting for the comparison. It is a copy, and `constraint` is the position in
        // the model's list of existence constraints.
        const yox_object *object;
        std::uint32_t basket;
        std::size_t constraint;
        std::string value;
    };

    // One object can be on both sides: it may need a value and also offer one. Nothing is decided
    // here, since the object that offers a value may come much later in the files.
    void noteExistences(const yox_object &o, const Def &d, std::uint32_t b) {
        const auto &all = model_.existences();
        for (std::size_t e = 0; e < all.size(); ++e) {
            const validation::Existence &x = *all[e];
            // An undefined value requires nothing. isA includes extensions, so they are bound by
            // the constraint of their base.
            if (d.isA(x.container))
                if (const char *v = pathValue(&o, x.path, b)) pending_.push_back({&o, b, e, v});
            // requiredIn and requiredPath run in parallel: the path at k is followed from objects
            // of the class at k, and the values from all these classes go into one set.
            for (std::size_t k = 0; k < x.requiredIn.size(); ++k)
                if (d.isA(x.requiredIn[k]))
                    if (const char *v = pathValue(&o, x.requiredPath[k], b)) offered_[e].insert(v);
        }
    }

    void checkExistences() {
        const auto &all = model_.existences();
        for (const Pending &p : pending_) {
            auto offered = offered_.find(p.constraint);
            // No entry at all means that no object offered a value for this constraint, so the
            // value is missing just the same.
            if (offered != offered_.end() && offered->second.count(p.value)) continue;
            report(p.basket, *p.object, nullptr, "",
                   "EXISTENCE CONSTRAINT " + all[p.constraint]->text +
                       ": no object has '" + shown(p.value.c_str()) + "'");
        }
    }

    // UNIQUE (LOCAL) Items : Code: the elements of Items within one object.
    void checkLocalUnique(const yox_object &o, const validation::Unique &u, std::uint32_t b) {
        // For a path of A and B, the loop goes to the first value of A and the elements compared
        // are those of B in it. For a path of one part the loop does nothing and the object itself
        // is the holder.
        const yox_object *holder = &o;
        for (std::size_t k = 0; holder && k + 1 < u.localPath.size(); ++k)
            holder = holder->peekAttrObj(u.localPath[k], 0);
        const ValueList *items = holder ? holder->values(u.localPath.back()) : nullptr;
        // Fewer than two elements cannot repeat each other.
        if (!items || items->size() < 2) return;
        // A new map for each object, as values may well recur in another one. The paths of the key
        // start at the element here, not at the object.
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < items->size(); ++i) {
            const yox_object *item = (*items)[i].obj();
            if (!item || !uniqueKey(item, u, b, key_)) continue;
            auto first = seen.emplace(key_, i);
            if (first.second) continue;
            // Elements are numbered from 0, as in the attribute names that checkContent builds.
            report(b, o, item, "",
                   uniqueLabel(u) + ": element " + std::to_string(i) +
                       " has the same values as element " + std::to_string(first.first->second));
        }
    }

    static bool embeddedRoot(const Def &d) { return d.embedded; }
    // The first role that is written as an element of the partner's objects, or nullptr when there
    // is none.
    static const Role *embeddingRole(const Def &d) {
        for (const Role *r : d.roles)
            if (!r->embeddedIn.empty()) return r;
        return nullptr;
    }

    // The elements of `value` (the object itself or a structure value inside `top`) against
    // the element list of `d`. `path` is the attribute path of a structure value.
    void checkContent(const yox_object &top, const yox_object &value, const Def &d, std::uint32_t b,
                      const std::string &path, Link *link, bool payload = false) {
        // Noted for warnUnchecked, structures and associations included.
        seen_.insert(&d);
        checkElementOrder(top, value, d, b, path);
        // Goes by the model's elements and not by those written, so that missing ones are noticed.
        // Written elements the model does not know are left to checkElementOrder.
        for (const ElementUse &use : d.elements) {
            const ValueList *values = value.values(use.tag);
            const long n = values ? static_cast<long>(values->size()) : 0;
            const std::string name = path + tagText(use.tag);
            // Inside the attributes of an embedded link the holder and the reference already stand
            // for the two roles. A role is therefore an error when written and no error when
            // absent.
            if (use.role && payload) {
                if (n > 0)
                    report(b, top, &value, "element " + name,
                           "a role inside the attributes of an embedded link");
                continue;
            }
            if (use.role) {
                checkRole(top, value, d, use, values, n, b, name, link);
                continue;
            }
            const validation::Attribute &a = *use.attribute;
            const std::string label = "attribute " + name;
            if (n == 0) {
                if (use.mandatory) {
                    // A mandatory collection that is empty gets this report only, not a second one
                    // about the number of its values.
                    report(b, top, &value, label, "MANDATORY, but missing");
                } else if (a.collection && a.min > 0) {
                    report(b, top, &value, label,
                           "0 structure values, expected " + bounds(a.min, a.max));
                }
                continue;
            }
            if (a.collection) {
                // A wrong number does not end the checks: each value present is still looked at
                // below.
                if (!within(n, a.min, a.max))
                    report(
                        b, top, &value, label,
                        std::to_string(n) + " structure values, expected " + bounds(a.min, a.max));
            } else if (n > 1) {
                report(b, top, &value, label, std::to_string(n) + " values, expected one");
            }
            // The index goes into the name only for collections: the second value of Items is
            // "Items[1]", and its element Code becomes "Items[1]->Code".
            if (a.structure) {
                for (long i = 0; i < n; ++i)
                    checkStructureValue(top, value, a, (*values)[static_cast<std::size_t>(i)], b,
                                        name + (a.collection ? "[" + std::to_string(i) + "]" : ""));
            } else if (a.refClass) {
                for (long i = 0; i < n; ++i) {
                    const yox_object *ref = (*values)[static_cast<std::size_t>(i)].obj();
                    if (!ref || !ref->getRefOid()) {
                        report(b, top, &value, label,
                               "expected a reference (REF) to " + a.refClass->name);
                        continue;
                    }
                    // resolve expects the list of allowed classes a role has; a reference
                    // attribute has just the one.
                    std::vector<const Def *> targets{a.refClass};
                    // The object found is not needed: a reference attribute is no link and counts
                    // for no cardinality.
                    resolve(top, value, *ref, targets, a.external, b, label);
                }
            } else if (a.resolved) {
                for (yox_attrvalue v : *values) checkValue(top, value, *a.resolved, v, b, label);
            }
        }
    }

    // The kinds whose value is a text and goes to validation::textProblem. A kind that is neither
    // here nor in geometryKind passes checkValue without a report.
    static bool textKind(validation::TypeKind k) {
        using validation::TypeKind;
        switch (k) {
        case TypeKind::Text:
        case TypeKind::MText:
        case TypeKind::Name:
        case TypeKind::Uri:
        case TypeKind::Numeric:
        case TypeKind::Enum:
        case TypeKind::Boolean:
        case TypeKind::Format:
        case TypeKind::Date:
        case TypeKind::DateTime:
        case TypeKind::Time:
        case TypeKind::Oid: return true;
        default: return false;
        }
    }

    static bool geometryKind(validation::TypeKind k) {
        using validation::TypeKind;
        return k == TypeKind::Coord || k == TypeKind::Polyline || k == TypeKind::Surface ||
               k == TypeKind::Area;
    }

    // One value of an attribute of a simple or geometry type.
    void checkValue(const yox_object &top, const yox_object &holder, const validation::Type &t,
                    yox_attrvalue v, std::uint32_t b, const std::string &label) {
        if (textKind(t.kind)) {
            const char *text = v.prim();
            if (!text) {
                // The value is an element where a text belongs. Its place is more exact than the
                // holder's, and with nullptr report falls back to the object.
                const yox_object *o = v.obj();
                const char *found = o && o->getRefOid() ? "a reference"
                                    : o                 ? tagText(o->getTag())
                                                        : "";
                report(
                    b, top, o, label,
                    std::string("expected a text value, found ") + (*found ? found : "an element"));
                return;
            }
            // An empty string means that the text fits its type.
            const std::string problem = validation::textProblem(t, model_, text);
            if (!problem.empty()) report(b, top, &holder, label, problem);
            return;
        }
        // Kinds with neither a text nor a geometry end here unreported.
        if (!geometryKind(t.kind)) return;
        const yox_object *o = v.obj();
        if (!o) {
            // Surfaces and areas are both asked for as SURFACE, so they share the last case.
            report(b, top, &holder, label,
                   "text '" + shown(v.prim()) + "', expected a " +
                       (t.kind == validation::TypeKind::Coord      ? "COORD"
                        : t.kind == validation::TypeKind::Polyline ? "POLYLINE"
                                                                   : "SURFACE") +
                       " value");
            return;
        }
        // found_ is one buffer for all geometry values and is emptied first, so that the problems
        // of the previous value are not reported again.
        found_.clear();
        validation::geometryProblems(t, *o, found_);
        for (const std::string &p : found_) report(b, top, &holder, label, p);
    }

    // Unknown elements, elements out of the model's order, an element written twice.
    void checkElementOrder(const yox_object &top, const yox_object &value, const Def &d,
                           std::uint32_t b, const std::string &path) {
        const int n = value.getXmlEleCount();
        // Without a written order the attributes are still compared with the model, by name only.
        if (n == 0) {  // built through the interface: no order to check
            for (int i = 0; i < value.getAttrCount(); ++i) {
                const int tag = value.getAttrId(i);
                if (!d.element(tag))
                    report(b, top, &value, "element " + path + tagText(tag),
                           "not an attribute or role of " + d.name);
            }
            return;
        }
        // Position -1 lies before every element of the model, so the first known element is not
        // out of order.
        int lastTag = 0, lastPosition = -1;
        const char *lastName = nullptr;
        // What this walk has seen: known elements by a stamp per index, unknown ones in a set,
        // so that an object with many elements costs linear time.
        if (stamps_.size() < d.elements.size()) stamps_.resize(d.elements.size(), 0);
        // A new walk number makes the old stamps void without clearing them. When the number wraps
        // to 0 the stamps are cleared, or one left from an early walk could match again; 0 itself
        // stays reserved for "not seen". The stamps are shared, so this walk must not descend into
        // structure values; checkContent does that after it has ended.
        if (++walk_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), 0);
            walk_ = 1;
        }
        if (!unknownSeen_.empty()) unknownSeen_.clear();
        for (int i = 0; i < n; ++i) {
            const int tag = value.getXmlEleAttrId(i);
            // Several values of one collection stand in a row and count as one occurrence. In A A
            // B A the second A is skipped here, while the last one is found again by its stamp.
            if (tag == lastTag) continue;  // the next value of the same element
            lastTag = tag;
            const ElementUse *use = d.element(tag);
            if (!use) {
                // An unknown element is named once per value, however often it is written, and
                // leaves the expected position as it was.
                if (unknownSeen_.insert(tag).second)
                    report(b, top, &value, "element " + path + tagText(tag),
                           "not an attribute or role of " + d.name);
                continue;
            }
            // element() points into d.elements, so the difference is the index of the element and
            // of its stamp.
            std::uint32_t &stamp = stamps_[static_cast<std::size_t>(use - d.elements.data())];
            const bool again = stamp == walk_;
            stamp = walk_;
            if (again) {
                // A single value given twice is reported with the attribute's values.
                if (use->attribute && !use->attribute->collection) continue;
                // A collection whose values are split by another element; this replaces the report
                // about the order.
                report(b, top, &value, "element " + path + tagText(tag), "written more than once");
            } else if (use->position < lastPosition) {
                // With the model order A, B, C and the data A, C, B, the element B has position 1
                // after 2 and is reported as belonging before C.
                report(b, top, &value, "element " + path + tagText(tag),
                       std::string("out of order: the model puts it before ") + lastName);
            }
            // The position only moves forward, so one misplaced element does not put those after
            // it out of order as well.
            if (use->position > lastPosition) {
                lastPosition = use->position;
                lastName = tagText(tag);
            }
        }
    }

    void checkStructureValue(const yox_object &top, const yox_object &holder,
                             const validation::Attribute &a, yox_attrvalue v, std::uint32_t b,
                             const std::string &name) {
        const std::string label = "attribute " + name;
        const yox_object *s = v.obj();
        // A text where a structure belongs has no place of its own, so the holder's is used.
        if (!s) {
            report(
                b, top, &holder, label,
                "text '" + shown(v.prim()) + "', expected a structure value " + a.structure->name);
            return;
        }
        const Def *sd = model_.def(s->getTag());
        // The value may be of the structure asked for or of an extension of it. A reference has no
        // place here, and the message says so instead of giving its element name.
        if (!sd || !sd->isA(a.structure) || sd->kind != Kind::Structure) {
            const char *found = s->getRefOid() ? "a reference" : tagText(s->getTag());
            report(b, top, s, label,
                   std::string(*found ? found : "an element without name") +
                       ", expected a structure value " + a.structure->name +
                       " or of an extension of it");
            return;
        }
        // Its elements are not checked, as the concrete structure that was meant is unknown.
        if (sd->abstract) {
            report(b, top, s, label, "structure " + sd->name + " is abstract");
            return;
        }
        // Back to checkContent for the nested value: `top` stays the object, so that messages name
        // its TID, and the path grows by "->". No link is passed, as a structure value has no
        // partners.
        checkContent(top, *s, *sd, b, name + "->", nullptr);
    }

    // Handles both forms of a link: a role of a link object, whose partner is noted in `link` and
    // counted by checkObject, and a role embedded in an object of a class, which is counted here.
    void checkRole(const yox_object &top, const yox_object &value, const Def &d,
                   const ElementUse &use, const ValueList *values, long n, std::uint32_t b,
                   const std::string &name, Link *link) {
        const Role &r = *use.role;
        const std::string label = "role " + name;
        if (n == 0) {
            // For an embedded role a missing element means zero links, so the lower limit is
            // checked here; rolesToMeet leaves that side out in turn.
            if (use.mandatory) report(b, top, &value, label, "missing: a link names every role");
            else if (r.min > 0)
                report(b, top, &value, label,
                       "missing: each " + d.name + " has " + bounds(r.min, r.max) + " " + r.name +
                           " (association " + r.association->name + ")");
            return;
        }
        // Only the first of several references is followed.
        if (n > 1) report(b, top, &value, label, std::to_string(n) + " references, expected one");
        const yox_object *ref = (*values)[0].obj();
        if (!ref || !ref->getRefOid()) {
            report(b, top, &value, label, "expected a reference (REF)");
            return;
        }
        const yox_object *partner = resolve(top, value, *ref, r.targets, r.external, b, label);
        // resolve has reported why there is no object; the link is neither counted nor its
        // attributes checked.
        if (!partner) return;
        // The kind decides, since checkObject passes a link for objects of classes too. Link has
        // two places, so further roles of an association are resolved but not kept.
        if (link && d.kind == Kind::Association) {
            for (std::size_t k = 0; k < 2 && k < d.roles.size(); ++k)
                if (d.roles[k] == &r) link->partner[k] = partner;
            return;
        }
        // An embedded link: the holder's side is checked above, the partner's counted.
        if (const Role *other = otherRole(r)) count(other, partner);
        checkPayload(top, *ref, *r.association, b, name);
    }

    // The attributes of an embedded link: one element named by the association (or an
    // extension of it) inside the reference, checked like a structure value of the
    // association; no element is a payload without attributes (its MANDATORY ones missing).
    void checkPayload(const yox_object &top, const yox_object &ref, const Def &association,
                      std::uint32_t b, const std::string &name) {
        // Tag 0 means a reference without an element inside; it is then checked as the association
        // itself.
        const int tag = ref.getTag();
        const Def *d = tag ? model_.def(tag) : &association;
        if (!d || d->kind != Kind::Association || !d->isA(&association)) {
            report(b, top, &ref, "role " + name,
                   std::string(tagText(tag)) + " inside the reference, expected the attributes " +
                       "of the link as " + association.name);
            return;
        }
        // With no elements beyond the roles, the association has no attributes that could be
        // missing.
        if (!tag && d->elements.size() <= d->roles.size()) return;  // nothing to miss
        checkContent(top, ref, *d, b, name + "->", nullptr, true);
    }

    static const Role *otherRole(const Role &r) {
        const auto &roles = r.association->roles;
        // Cardinalities are followed only between two roles; for any other number nullptr makes
        // the callers pass the role by.
        if (roles.size() != 2) return nullptr;
        return roles[0] == &r ? roles[1] : roles[0];
    }

    // The object a reference names, checked for basket and class; nullptr when it names
    // none (reported).
    const yox_object *resolve(const yox_object &top, const yox_object &value, const yox_object &ref,
                              const std::vector<const Def *> &targets, bool external,
                              std::uint32_t b, const std::string &label) {
        // The caller has made sure that there is a REF; a string_view must not be made from
        // nullptr.
        const std::string_view oid(ref.getRefOid());
        const char *bid = ref.getRefBid();
        const std::string said = "REF " + shown(ref.getRefOid());
        const Target *target = nullptr;
        if (bid && *bid) {
            auto basket = bids_.find(std::string_view(bid));
            const std::string with = said + " BID " + shown(bid);
            if (basket == bids_.end()) {
                report(b, top, &value, label,
                       with + ": no basket " + shown(bid) + " in the files checked");
                return nullptr;
            }
            // No return here: the object is looked up and counted all the same, so that this
            // mistake does not bring a second report about a missing link.
            if (basket->second != b && !external)
                report(b, top, &value, label,
                       with + ": the target is in another basket, which only an EXTERNAL " +
                           (label.compare(0, 4, "role") == 0 ? "role" : "reference") + " allows");
            target = find(oid, basket->second);
            if (!target) {
                report(b, top, &value, label,
                       with + ": no object " + shown(ref.getRefOid()) + " in basket " + shown(bid));
                return nullptr;
            }
        } else {
            // Without a BID the reference means its own basket. An object found elsewhere is
            // reported, yet used as the target, so that its class is checked and the link counts.
            target = find(oid, b);
            if (!target) {
                const Target *elsewhere = findAnywhere(oid);
                if (!elsewhere) {
                    report(
                        b, top, &value, label,
                        said + ": no object " + shown(ref.getRefOid()) + " in the files checked");
                    return nullptr;
                }
                const char *other = baskets_[elsewhere->basket].basket->getOid();
                report(b, top, &value, label,
                       said + ": the object is in basket " + shown(other) +
                           ", and a reference into another basket needs BID" +
                           (external ? "" : " and an EXTERNAL role or reference"));
                target = elsewhere;
            }
        }
        // An object of an unknown class has its own report from checkObject and cannot be compared
        // here.
        if (target->def && !targets.empty()) {
            bool fits = false;
            // One fitting class is enough, and an extension fits as its base does.
            for (const Def *t : targets) fits = fits || target->def->isA(t);
            if (!fits) {
                std::string expected;
                for (const Def *t : targets) expected += (expected.empty() ? "" : " or ") + t->name;
                report(b, top, &value, label,
                       said + ": the object is a " + target->def->name + ", expected " + expected +
                           " or an extension");
            }
        }
        // Also given when the class does not fit, so the link is still counted.
        return target->object;
    }

    // ----- pass 3: role cardinalities ------------------------------------------------------

    // One more link in which `partner` has a partner through role r.
    void count(const Role *r, const yox_object *partner) {
        // Such a role cannot be violated, so it costs no entries. rolesToMeet leaves out the same
        // roles.
        if (r->min == 0 && r->max < 0) return;  // {0..*}: nothing to count
        ++counts_[r][partner];
    }

    // For each class: the roles whose cardinality its objects must meet (roles r whose
    // opposite role targets the class), not counting the holder side of embedded links,
    // which the holder's own element shows.
    const std::vector<const Role *> &rolesToMeet(const Def *d) {
        // Worked out once per class; an empty list is kept as well, so classes without such roles
        // are not searched again.
        auto it = meet_.find(d);
        if (it != meet_.end()) return it->second;
        // References to the elements of an unordered_map outlive later insertions, so the list
        // given out stays valid.
        std::vector<const Role *> &list = meet_[d];
        for (const Role *r : model_.roles()) {
            if (r->min == 0 && r->max < 0) continue;
            const Role *other = otherRole(*r);
            // A role written inside objects has its limits checked by checkRole at the element
            // itself; taking it up here would report a missing link twice.
            if (!other || !r->embeddedIn.empty()) continue;
            bool fits = false;
            // For roles house and owner, an object that can be an owner must meet the cardinality
            // of house: the limits of r bind the objects at the opposite end.
            for (const Def *t : other->targets) fits = fits || d->isA(t);
            if (fits) list.push_back(r);
        }
        return list;
    }

    void checkCardinalities() {
        for (const Target &t : targets_) {
            // Associations and objects of unknown classes have no cardinalities to meet.
            if (!t.def || t.def->kind != Kind::Class) continue;
            for (const Role *r : rolesToMeet(t.def)) {
                // An object without an entry has no links at all. That is a count of 0 and not a
                // reason to skip it: with a minimum of 1 it is the very case to report.
                auto c = counts_.find(r);
                long n = 0;
                if (c != counts_.end()) {
                    auto k = c->second.find(t.object);
                    if (k != c->second.end()) n = k->second;
                }
                if (within(n, r->min, r->max)) continue;
                report(t.basket, *t.object, nullptr, "role " + r->name,
                       std::to_string(n) + (n == 1 ? " link" : " links") + " to " +
                           (r->targets.empty() ? r->name : r->targets[0]->name) + ", expected " +
                           bounds(r->min, r->max) + " (association " + r->association->name + ")");
            }
        }
    }

    // Not owned; the model must outlive the checker, which keeps pointers into it in several maps.
    const validation::Model &model_;
    // Complete after the constructor; basket numbers and references into it stay valid from then
    // on.
    std::vector<BasketPlace> baskets_;
    std::vector<Target> targets_;
    std::unordered_map<std::string_view, std::uint32_t> byTid_;  // the first object of a TID
    // The first object of a TID in each basket, as an index into targets_.
    std::unordered_map<BasketTid, std::uint32_t, BasketTidHash> inBasket_;
    std::vector<std::uint32_t> stamps_;  // per element index: the walk that saw it
    std::uint32_t walk_ = 0;
    std::unordered_set<int> unknownSeen_;
    // The first basket of each BID, as an index into baskets_.
    std::unordered_map<std::string_view, std::uint32_t> bids_;
    // By role and then by object: how many links give that object a partner in that role.
    std::unordered_map<const Role *, std::unordered_map<const yox_object *, long>> counts_;
    std::unordered_map<const Def *, std::vector<const Role *>> meet_;
    std::vector<std::string> found_;
    std::unordered_set<const Def *> seen_;  // classes, structures, associations checked
    struct UniqueHolder {
        const yox_object *object;
        std::uint32_t basket;
    };
    std::unordered_map<const validation::Unique *, std::unordered_map<std::string, UniqueHolder>>
        uniqueSeen_;
    std::string key_;
    std::vector<Pending> pending_;
    // By the position of the constraint: the values found in the classes it names.
    std::unordered_map<std::size_t, std::unordered_set<std::string>> offered_;
    struct LinkKey {
        // The partners in the order of the association's roles, compared by identity.
        const yox_object *a, *b;
        bool operator==(const LinkKey &o) const { return a == o.a && b == o.b; }
    };
    struct LinkKeyHash {
        std::size_t operator()(const LinkKey &k) const noexcept {
            // The factor keeps the two places apart, so that (a, b) and (b, a) do not generally
            // share a hash.
            return std::hash<const void *>()(k.a) * 31u ^ std::hash<const void *>()(k.b);
        }
    };
    // By root association: the first link between two objects.
    std::unordered_map<const Def *, std::unordered_map<LinkKey, const yox_object *, LinkKeyHash>>
        links_;
    int problems_ = 0;
};

}  // namespace

// Gives the number of problems found, or YOX_ERR_NOMODEL when no file has a model.
int validateFiles(const std::vector<yox_file *> &files) {
    const yox_basket *modelBasket = nullptr;
    // The first model found serves for all files, including those that have none or another one
    // attached.
    for (const yox_file *f : files)
        if (f && f->getModel()) {
            modelBasket = f->getModel().get();
            break;
        }
    if (!modelBasket) return YOX_ERR_NOMODEL;
    // The checker dereferences each file, so null entries are dropped here.
    std::vector<yox_file *> given;
    for (yox_file *f : files)
        if (f) given.push_back(f);
    const validation::Model model(*modelBasket);
    Checker checker(model, given);
    return checker.run();
}

}  // namespace yox

extern "C" {

// The address of the parameter serves as an array of one file; errors are handled in the function
// called.
int yox_validate(::yox_file file) { return yox_validatefiles(&file, 1); }

int yox_validatefiles(const ::yox_file *files, int count) {
    try {
        // Without files there is no model either, hence the same error code.
        if (!files || count <= 0) return YOX_ERR_NOMODEL;
        std::vector<yox::yox_file *> list;
        for (int i = 0; i < count; ++i) list.push_back(yox::rec(files[i]));
        // Null handles need no test here, as validateFiles passes over null files.
        return yox::validateFiles(list);
    } catch (...) {
        // No exception may leave a function with C linkage that C callers use, so everything ends
        // here as an error code. Problems issued before the failure have already reached the
        // caller. Lack of memory is told apart because it has a report of its own.
        if (yox::handlingOutOfMemory()) yox::reportOutOfMemory("validating", "");
        else yox::issueError("the check of the files stopped on an internal error");
        return YOX_ERR_VALIDATE;
    }
}

}  // extern "C"
