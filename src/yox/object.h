// yox_object: one item of a transfer (a class instance, a structure value, a reference,
// a geometry element, an error, a meta-model object) with its tag, identifiers and
// attributes. An attribute's value list holds texts and objects.
#pragma once

#include "ptr.h"
#include "text.h"

#include <memory>
#include <utility>
#include <vector>

namespace yox {

class yox_object;

// One value of an attribute: a text (prim) or an object (obj), never both.
struct yox_attrvalue {
    XMLCh *prim = nullptr;
    yox_ptr<yox_object> obj;

    yox_attrvalue() = default;
    explicit yox_attrvalue(XMLCh *adoptedText) : prim(adoptedText) {}
    explicit yox_attrvalue(yox_object *o) : obj(o) {}
    yox_attrvalue(yox_attrvalue &&o) noexcept : prim(o.prim), obj(std::move(o.obj)) {
        o.prim = nullptr;
    }
    yox_attrvalue &operator=(yox_attrvalue &&o) noexcept {
        if (this != &o) {
            freeText(prim);
            prim = o.prim;
            o.prim = nullptr;
            obj = std::move(o.obj);
        }
        return *this;
    }
    yox_attrvalue(const yox_attrvalue &) = delete;
    yox_attrvalue &operator=(const yox_attrvalue &) = delete;
    ~yox_attrvalue() { freeText(prim); }
};

using ValueList = std::vector<yox_attrvalue>;

class yox_object {
public:
    yox_object() = default;
    yox_object(const yox_object &) = delete;
    yox_object &operator=(const yox_object &) = delete;
    virtual ~yox_object();

    int refcount = 0;

    // Tag (class name as a tag id; 0 = none).
    int getTag() const noexcept { return tag_; }
    const char *getTagText() const;  // nullptr when the tag is 0
    void setTag(int tag) noexcept { tag_ = tag; }

    const XMLCh *getOid() const noexcept { return oid_.get(); }
    const char *getOidText() { return oid_.utf8(); }
    void setOid(const XMLCh *s) { oid_.set(s); }
    void adoptOid(XMLCh *s) { oid_.adopt(s); }

    const XMLCh *getBid() const noexcept { return ref_ ? ref_->bid.get() : nullptr; }
    void setBid(const XMLCh *s) { refData().bid.set(s); }
    const XMLCh *getRefOid() const noexcept { return ref_ ? ref_->refoid.get() : nullptr; }
    const char *getRefOidText() { return ref_ ? ref_->refoid.utf8() : nullptr; }
    void setRefOid(const XMLCh *s) { refData().refoid.set(s); }
    const XMLCh *getRefBid() const noexcept { return ref_ ? ref_->refbid.get() : nullptr; }
    const char *getRefBidText() { return ref_ ? ref_->refbid.utf8() : nullptr; }
    void setRefBid(const XMLCh *s) { refData().refbid.set(s); }
    unsigned getRefOrderPos() const noexcept { return ref_ ? ref_->orderpos : 0u; }
    void setRefOrderPos(unsigned v) {
        if (v || ref_) refData().orderpos = v;
    }

    int getOperation() const noexcept { return operation_; }
    void setOperation(int v) noexcept { operation_ = v; }
    int getConsistency() const noexcept { return consistency_; }
    void setConsistency(int v) noexcept { consistency_ = v; }
    int getLine() const noexcept { return line_; }
    void setLine(int v) noexcept { line_ = v; }
    int getCol() const noexcept { return col_; }
    void setCol(int v) noexcept { col_ = v; }

    // Attributes, in ascending order of tag id. Operations that take an index throw
    // std::out_of_range for a bad one and leave the attributes as they were.
    int getAttrCount() const noexcept { return static_cast<int>(attrs_.size()); }
    int getAttrId(int index) const noexcept;
    int getAttrValueCount(int attr) const noexcept;
    const XMLCh *getAttrValue(int attr) const;
    void setAttrValue(int attr, const XMLCh *text);
    void setAttrUndefined(int attr);
    const XMLCh *getAttrPrim(int attr, int index) const;
    yox_ptr<yox_object> getAttrObj(int attr, int index) const;
    // Borrowed access for the writer: no count is taken.
    yox_object *peekAttrObj(int attr, int index) const noexcept;
    const XMLCh *peekAttrPrim(int attr, int index) const noexcept;
    void changeAttrObj(int attr, int index, yox_object *obj);
    void insertAttrObj(int attr, int index, yox_object *obj);
    void addAttrObj(int attr, yox_object *obj);
    void deleteAttrObj(int attr, int index);

    // The reader's appends: the value goes after the attribute's values and the pair
    // (attr, position) is recorded in the xml element list.
    void addXmlElePrim(int attr, const XMLCh *text, std::size_t len);
    void addXmlElePrim(int attr, const XMLCh *text) { addXmlElePrim(attr, text, textLength(text)); }
    void addXmlEleObj(int attr, yox_object *obj);
    int getXmlEleCount() const noexcept { return static_cast<int>(xmlEles_.size()); }
    int getXmlEleAttrId(int index) const;
    int getXmlEleValueIdx(int index) const;

    // Writes "id, name" per attribute to standard error.
    void dumpAttrs() const;

    // The value list of an attribute, or nullptr when absent.
    const ValueList *values(int attr) const noexcept;

private:
    struct RefData {
        CachedText bid, refoid, refbid;
        unsigned orderpos = 0;
    };
    struct Attr {
        int tag;
        ValueList values;
    };

    RefData &refData();
    ValueList *find(int attr) noexcept;
    ValueList &findOrCreate(int attr);
    void erase(int attr) noexcept;

    int consistency_ = 0;
    int operation_ = 0;
    int tag_ = 0;
    int line_ = 0;
    int col_ = 0;
    CachedText oid_;
    std::unique_ptr<RefData> ref_;  // bid and reference data, made when first set
    std::vector<std::pair<int, int>> xmlEles_;
    std::vector<Attr> attrs_;  // sorted by tag
};

}  // namespace yox
