#include "object.h"

#include "guard.h"
#include "tags.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace yox {

yox_object::~yox_object() = default;

const char *yox_object::getTagText() const { return tag_ ? yox_tags::getNameUtf8(tag_) : nullptr; }

yox_object::RefData &yox_object::refData() {
    if (!ref_) ref_ = std::make_unique<RefData>();
    return *ref_;
}

ValueList *yox_object::find(int attr) noexcept {
    auto it = std::lower_bound(attrs_.begin(), attrs_.end(), attr,
                               [](const Attr &a, int t) { return a.tag < t; });
    return it != attrs_.end() && it->tag == attr ? &it->values : nullptr;
}

const ValueList *yox_object::values(int attr) const noexcept {
    return const_cast<yox_object *>(this)->find(attr);
}

ValueList &yox_object::findOrCreate(int attr) {
    auto it = std::lower_bound(attrs_.begin(), attrs_.end(), attr,
                               [](const Attr &a, int t) { return a.tag < t; });
    if (it != attrs_.end() && it->tag == attr) return it->values;
    return attrs_.insert(it, Attr{attr, ValueList()})->values;
}

void yox_object::erase(int attr) noexcept {
    auto it = std::lower_bound(attrs_.begin(), attrs_.end(), attr,
                               [](const Attr &a, int t) { return a.tag < t; });
    if (it != attrs_.end() && it->tag == attr) attrs_.erase(it);
}

static void checkIndex(int index, std::size_t size) {
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw std::out_of_range("index out of range");
}

int yox_object::getAttrId(int index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= attrs_.size()) return 0;
    return attrs_[static_cast<std::size_t>(index)].tag;
}

int yox_object::getAttrValueCount(int attr) const noexcept {
    const ValueList *v = values(attr);
    return v ? static_cast<int>(v->size()) : 0;
}

const XMLCh *yox_object::getAttrValue(int attr) const {
    const ValueList *v = values(attr);
    if (!v) return nullptr;
    checkIndex(0, v->size());
    return (*v)[0].prim;
}

void yox_object::setAttrValue(int attr, const XMLCh *text) {
    if (!text) {
        erase(attr);
        return;
    }
    XMLCh *copy = copyText(text);
    ValueList fresh;
    fresh.emplace_back(copy);
    // The old values die with `fresh` after the new list is in place.
    findOrCreate(attr).swap(fresh);
}

void yox_object::setAttrUndefined(int attr) { erase(attr); }

const XMLCh *yox_object::getAttrPrim(int attr, int index) const {
    const ValueList *v = values(attr);
    if (!v) return nullptr;
    checkIndex(index, v->size());
    return (*v)[static_cast<std::size_t>(index)].prim;
}

yox_ptr<yox_object> yox_object::getAttrObj(int attr, int index) const {
    const ValueList *v = values(attr);
    if (!v) return {};
    checkIndex(index, v->size());
    return (*v)[static_cast<std::size_t>(index)].obj;
}

yox_object *yox_object::peekAttrObj(int attr, int index) const noexcept {
    const ValueList *v = values(attr);
    if (!v || index < 0 || static_cast<std::size_t>(index) >= v->size()) return nullptr;
    return (*v)[static_cast<std::size_t>(index)].obj.get();
}

const XMLCh *yox_object::peekAttrPrim(int attr, int index) const noexcept {
    const ValueList *v = values(attr);
    if (!v || index < 0 || static_cast<std::size_t>(index) >= v->size()) return nullptr;
    return (*v)[static_cast<std::size_t>(index)].prim;
}

void yox_object::changeAttrObj(int attr, int index, yox_object *obj) {
    ValueList *v = find(attr);
    if (!v) {
        findOrCreate(attr).emplace_back(obj);
        return;
    }
    checkIndex(index, v->size());
    yox_attrvalue fresh(obj);
    std::swap((*v)[static_cast<std::size_t>(index)], fresh);  // old value dies with fresh
}

void yox_object::insertAttrObj(int attr, int index, yox_object *obj) {
    ValueList *v = find(attr);
    if (!v) {
        findOrCreate(attr).emplace_back(obj);
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) > v->size())
        throw std::out_of_range("index out of range");
    v->emplace(v->begin() + index, obj);
}

void yox_object::addAttrObj(int attr, yox_object *obj) { findOrCreate(attr).emplace_back(obj); }

void yox_object::deleteAttrObj(int attr, int index) {
    ValueList *v = find(attr);
    if (!v) return;
    checkIndex(index, v->size());
    yox_attrvalue gone(std::move((*v)[static_cast<std::size_t>(index)]));
    v->erase(v->begin() + index);
}

void yox_object::addXmlElePrim(int attr, const XMLCh *text, std::size_t len) {
    XMLCh *copy = copyText(text ? text : u"", text ? len : 0);
    ValueList &v = findOrCreate(attr);
    int pos = static_cast<int>(v.size());
    try {
        v.emplace_back(copy);
    } catch (...) {
        freeText(copy);
        throw;
    }
    xmlEles_.emplace_back(attr, pos);
}

void yox_object::addXmlEleObj(int attr, yox_object *obj) {
    ValueList &v = findOrCreate(attr);
    int pos = static_cast<int>(v.size());
    v.emplace_back(obj);
    xmlEles_.emplace_back(attr, pos);
}

int yox_object::getXmlEleAttrId(int index) const {
    checkIndex(index, xmlEles_.size());
    return xmlEles_[static_cast<std::size_t>(index)].first;
}

int yox_object::getXmlEleValueIdx(int index) const {
    checkIndex(index, xmlEles_.size());
    return xmlEles_[static_cast<std::size_t>(index)].second;
}

void yox_object::dumpAttrs() const {
    for (const Attr &a : attrs_) {
        const char *name = yox_tags::getNameUtf8(a.tag);
        std::fprintf(stderr, "%d, %s\n", a.tag, name ? name : "");
        std::fflush(stderr);
    }
}

}  // namespace yox

// ---------------------------------------------------------------------------------------
// The flat object interface.

using yox::addRef;
using yox::guarded;
using yox::handle;
using yox::rec;
using yox::release;
using yox::yox_ptr;
using yox::yox_tags;
using yox::yox_wide_text;
using yox::yox_narrow_text;
using yox::utf8ToText;
using yox::textToUtf8;
using yox::freeUtf8;
using yox::textEquals;
using yox::intToText;

namespace {

// One result buffer per text function: each call frees what the same function returned
// before.
struct ResultBuffer {
    char *text = nullptr;
    const char *set(const XMLCh *s) {
        freeUtf8(text);
        text = nullptr;
        text = textToUtf8(s);
        return text;
    }
    void clear() noexcept {
        freeUtf8(text);
        text = nullptr;
    }
    ~ResultBuffer() { clear(); }
};

ResultBuffer g_attrName, g_attrValue, g_attrPrim, g_xmlEleAttrName, g_xmlElePrim;

template <class F>
yox::yox_object *createValue(::yox_object h, const char *attr, const char *type, F &&apply) {
    yox::yox_object *o = rec(h);
    if (!o || !attr || !type) return nullptr;
    yox_ptr<yox::yox_object> fresh(new yox::yox_object());
    fresh->setTag(yox_tags::getId(type));
    int a = yox_tags::getId(attr);
    apply(o, a, fresh.get());
    return addRef(fresh.get());
}

}  // namespace

extern "C" {

int yox_releaseobject(::yox_object h) {
    return guarded(0, [&] {
        release(rec(h));
        return 0;
    });
}

const char *yox_getobjecttag(::yox_object h) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        return rec(h) ? rec(h)->getTagText() : nullptr;
    });
}

void yox_setobjecttag(::yox_object h, const char *type) {
    guarded([&] {
        if (rec(h) && type) rec(h)->setTag(yox_tags::getId(type));
    });
}

const char *yox_getobjectoid(::yox_object h) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        return rec(h) ? rec(h)->getOidText() : nullptr;
    });
}

void yox_setobjectoid(::yox_object h, const char *oid) {
    guarded([&] {
        if (rec(h)) rec(h)->adoptOid(utf8ToText(oid));
    });
}

int yox_getobjectline(::yox_object h) { return rec(h) ? rec(h)->getLine() : 0; }
int yox_getobjectcol(::yox_object h) { return rec(h) ? rec(h)->getCol() : 0; }

const char *yox_getobjectrefoid(::yox_object h) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        return rec(h) ? rec(h)->getRefOidText() : nullptr;
    });
}

void yox_setobjectrefoid(::yox_object h, const char *oid) {
    guarded([&] {
        if (rec(h)) rec(h)->setRefOid(yox_wide_text(oid).get());
    });
}

const char *yox_getobjectrefbid(::yox_object h) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        return rec(h) ? rec(h)->getRefBidText() : nullptr;
    });
}

void yox_setobjectrefbid(::yox_object h, const char *bid) {
    guarded([&] {
        if (rec(h)) rec(h)->setRefBid(yox_wide_text(bid).get());
    });
}

unsigned int yox_getobjectreforderpos(::yox_object h) {
    return rec(h) ? rec(h)->getRefOrderPos() : 0u;
}

void yox_setobjectreforderpos(::yox_object h, unsigned int v) {
    guarded([&] {
        if (rec(h)) rec(h)->setRefOrderPos(v);
    });
}

int yox_getobjectoperation(::yox_object h) { return rec(h) ? rec(h)->getOperation() : 0; }

void yox_setobjectoperation(::yox_object h, int v) {
    if (rec(h)) rec(h)->setOperation(v);
}

int yox_getobjectconsistency(::yox_object h) { return rec(h) ? rec(h)->getConsistency() : 0; }

void yox_setobjectconsistency(::yox_object h, int v) {
    if (rec(h)) rec(h)->setConsistency(v);
}

int yox_getattrcount(::yox_object h) { return rec(h) ? rec(h)->getAttrCount() : 0; }

const char *yox_getattrname(::yox_object h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        g_attrName.clear();
        if (!rec(h)) return nullptr;
        return g_attrName.set(yox_tags::getName(rec(h)->getAttrId(index)));
    });
}

int yox_getattrvaluecount(::yox_object h, const char *attr) {
    return guarded(0, [&] {
        if (!rec(h) || !attr) return 0;
        return rec(h)->getAttrValueCount(yox_tags::getId(attr));
    });
}

const char *yox_getattrvalue(::yox_object h, const char *attr) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        g_attrValue.clear();
        if (!rec(h) || !attr) return nullptr;
        return g_attrValue.set(rec(h)->getAttrValue(yox_tags::getId(attr)));
    });
}

void yox_setattrvalue(::yox_object h, const char *attr, const char *value) {
    guarded([&] {
        if (!rec(h) || !attr) return;
        int a = yox_tags::getId(attr);
        rec(h)->setAttrValue(a, yox_wide_text(value).get());
    });
}

void yox_setattrundefined(::yox_object h, const char *attr) {
    guarded([&] {
        if (rec(h) && attr) rec(h)->setAttrUndefined(yox_tags::getId(attr));
    });
}

const char *yox_getattrprim(::yox_object h, const char *attr, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        g_attrPrim.clear();
        if (!rec(h) || !attr) return nullptr;
        return g_attrPrim.set(rec(h)->getAttrPrim(yox_tags::getId(attr), index));
    });
}

::yox_object yox_getattrobj(::yox_object h, const char *attr, int index) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        if (!rec(h) || !attr) return nullptr;
        return handle(rec(h)->getAttrObj(yox_tags::getId(attr), index).detach());
    });
}

::yox_object yox_changeattrobj(::yox_object h, const char *attr, int index, const char *type) {
    return guarded<::yox_object>(nullptr, [&] {
        return handle(createValue(h, attr, type, [&](yox::yox_object *o, int a, yox::yox_object *n) {
            o->changeAttrObj(a, index, n);
        }));
    });
}

::yox_object yox_insertattrobj(::yox_object h, const char *attr, int index, const char *type) {
    return guarded<::yox_object>(nullptr, [&] {
        return handle(createValue(h, attr, type, [&](yox::yox_object *o, int a, yox::yox_object *n) {
            o->insertAttrObj(a, index, n);
        }));
    });
}

::yox_object yox_addattrobj(::yox_object h, const char *attr, const char *type) {
    return guarded<::yox_object>(nullptr, [&] {
        return handle(createValue(
            h, attr, type, [&](yox::yox_object *o, int a, yox::yox_object *n) { o->addAttrObj(a, n); }));
    });
}

void yox_deleteattrobj(::yox_object h, const char *attr, int index) {
    guarded([&] {
        if (rec(h) && attr) rec(h)->deleteAttrObj(yox_tags::getId(attr), index);
    });
}

int yox_getxmlelecount(::yox_object h) { return rec(h) ? rec(h)->getXmlEleCount() : 0; }

const char *yox_getxmleleattrname(::yox_object h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        g_xmlEleAttrName.clear();
        if (!rec(h)) return nullptr;
        return g_xmlEleAttrName.set(yox_tags::getName(rec(h)->getXmlEleAttrId(index)));
    });
}

int yox_getxmlelevalueidx(::yox_object h, int index) {
    return guarded(0, [&] { return rec(h) ? rec(h)->getXmlEleValueIdx(index) : 0; });
}

const char *yox_getxmleleprim(::yox_object h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        g_xmlElePrim.clear();
        yox::yox_object *o = rec(h);
        if (!o) return nullptr;
        return g_xmlElePrim.set(
            o->getAttrPrim(o->getXmlEleAttrId(index), o->getXmlEleValueIdx(index)));
    });
}

::yox_object yox_getxmleleobj(::yox_object h, int index) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        yox::yox_object *o = rec(h);
        if (!o) return nullptr;
        return handle(
            o->getAttrObj(o->getXmlEleAttrId(index), o->getXmlEleValueIdx(index)).detach());
    });
}

}  // extern "C"
