/*
 * Keeps a basket's objects in the order they were added and offers baskets to C callers. The
 * member functions work on counted references, while the extern "C" functions turn a handle into
 * its record and delegate to it. Work that may throw runs inside guarded or recordText, so a C
 * caller sees an absent value or an error code instead of an exception.
 */
#include "basket.h"

#include "boundary.h"
#include "errors.h"
#include "iterator.h"
#include "tags.h"

#include <string>

namespace yox {

const char *yox_basket::getTagText() const { return tag_ ? yox_tags::getNameUtf8(tag_) : nullptr; }

// The basket takes a reference of its own here; the caller keeps the one it has.
bool yox_basket::addObject(yox_object *obj) {
    if (!obj || obj->getTag() == 0) return false;  // "tag!=0"
    objects_.emplace_back(obj);
    return true;
}

bool yox_basket::addObject(yox_ptr<yox_object> &&obj) {
    // The check comes before the move, so a refused object stays with the caller.
    if (!obj || obj->getTag() == 0) return false;
    objects_.push_back(std::move(obj));
    return true;
}

// A linear search, so its cost grows with the basket. Oids are not checked for uniqueness when
// objects are added; a later duplicate is reachable only by index.
yox_ptr<yox_object> yox_basket::findObject(const char *oid) const {
    for (const auto &o : objects_)
        if (textEquals(o->getOid(), oid)) return o;
    return {};
}

// An index out of range gives an empty pointer, whereas peekObject does not check its index.
yox_ptr<yox_object> yox_basket::getObject(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= objects_.size()) return {};
    return objects_[static_cast<std::size_t>(index)];
}

}  // namespace yox

using namespace yox;

extern "C" {

int yox_releasebasket(::yox_basket h) {
    // The guard's fallback is 0 as well, so the result never signals a failure.
    return guarded(0, [&] {
        release(rec(h));
        return 0;
    });
}

const char *yox_getbasketoid(::yox_basket h) { return recordText(h, &yox::yox_basket::getOid); }

void yox_setbasketoid(::yox_basket h, const char *oid) {
    guarded([&] {
        if (rec(h)) rec(h)->importOid(oid);
    });
}

// Needs no guard, since the record's accessors are noexcept.
int yox_getbasketconsistency(::yox_basket h) { return rec(h) ? rec(h)->getConsistency() : 0; }

void yox_setbasketconsistency(::yox_basket h, int v) {
    if (rec(h)) rec(h)->setConsistency(v);
}

const char *yox_getbaskettag(::yox_basket h) { return recordText(h, &yox::yox_basket::getTagText); }

void yox_setbaskettag(::yox_basket h, const char *topic) {
    guarded([&] {
        // A null topic leaves the tag as it was, unlike the text setters, which pass null on to
        // the record.
        if (rec(h) && topic) rec(h)->setTag(yox_tags::getId(topic));
    });
}

int yox_getbasketkind(::yox_basket h) { return rec(h) ? rec(h)->getKind() : 0; }

int yox_setbasketkind(::yox_basket h, int kind) {
    // An exception, such as memory running out while the message is built, also gives
    // YOX_ERR_VALUE. A null handle gives it without issuing an error.
    return guarded(YOX_ERR_VALUE, [&] {
        if (!rec(h)) return YOX_ERR_VALUE;
        // Relies on the accepted kinds lying between these two constants. setKind checks nothing
        // itself, so this is where a new kind has to be admitted.
        if (kind < YOX_KIND_FULL || kind > YOX_KIND_INITIAL) {
            issueError(
                "yox_setbasketkind: the kind must be YOX_KIND_FULL, YOX_KIND_UPDATE or "
                "YOX_KIND_INITIAL, not " +
                std::to_string(kind));
            return YOX_ERR_VALUE;
        }
        rec(h)->setKind(kind);
        return YOX_OK;
    });
}

const char *yox_getbaskettopics(::yox_basket h) {
    return recordText(h, &yox::yox_basket::getTopics);
}

void yox_setbaskettopics(::yox_basket h, const char *topics) {
    guarded([&] {
        if (rec(h)) rec(h)->importTopics(topics);
    });
}

const char *yox_getbasketstartstate(::yox_basket h) {
    return recordText(h, &yox::yox_basket::getStartState);
}

void yox_setbasketstartstate(::yox_basket h, const char *state) {
    guarded([&] {
        if (rec(h)) rec(h)->importStartState(state);
    });
}

const char *yox_getbasketendstate(::yox_basket h) {
    return recordText(h, &yox::yox_basket::getEndState);
}

void yox_setbasketendstate(::yox_basket h, const char *state) {
    guarded([&] {
        if (rec(h)) rec(h)->importEndState(state);
    });
}

int yox_getbasketline(::yox_basket h) { return rec(h) ? rec(h)->getLine() : 0; }
int yox_getbasketcol(::yox_basket h) { return rec(h) ? rec(h)->getCol() : 0; }

::yox_object yox_newobject(::yox_basket h, const char *type, const char *oid) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        if (!rec(h) || !type) return nullptr;
        // Owned from the start, so the object is freed if a later step throws or the basket
        // refuses it.
        yox_ptr<yox::yox_object> o(new yox::yox_object());
        o->importOid(oid);
        // The tag must be set before addObject, which refuses an object whose tag is 0.
        o->setTag(yox_tags::getId(type));
        // On success two references exist: the basket's and the one handed to the caller, who must
        // release it.
        return rec(h)->addObject(o.get()) ? ownedHandle(o) : nullptr;
    });
}

::yox_object yox_getobject(::yox_basket h, const char *oid) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        // The temporary Imported lives until the whole expression ends, so its text stays valid
        // during the search.
        return rec(h) ? ownedHandle(rec(h)->findObject(Imported(oid).get())) : nullptr;
    });
}

}  // extern "C"
