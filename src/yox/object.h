// yox_object: one item of a transfer (a class instance, a structure value, a reference,
// a geometry element, an error, a meta-model object) with its tag, identifiers and
// attributes. An attribute's value list holds texts and objects.
#pragma once

#include "array.h"
#include "pool.h"
#include "ptr.h"
#include "text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace yox {

class yox_object;

// One value of an attribute: a text (UTF-8, see text.h) or an object, held in one word (the
// low bit marks a text). The list that holds the value owns it: the text, or one reference
// to the object.
class yox_attrvalue {
public:
    yox_attrvalue() = default;  // trivial: lists set every value they hold
    static yox_attrvalue none() noexcept { return yox_attrvalue(0); }
    const char *prim() const noexcept {
        return (w_ & 1u) ? reinterpret_cast<const char *>(w_ & ~std::uintptr_t(1)) : nullptr;
    }
    yox_object *obj() const noexcept {
        return (w_ & 1u) ? nullptr : reinterpret_cast<yox_object *>(w_);
    }
    static yox_attrvalue text(char *adopted) noexcept {
        return yox_attrvalue(reinterpret_cast<std::uintptr_t>(adopted) | 1u);
    }
    static yox_attrvalue object(yox_object *o) noexcept;  // takes a reference
    void destroy() noexcept;                              // frees the text or drops the reference

private:
    explicit yox_attrvalue(std::uintptr_t w) : w_(w) {}
    std::uintptr_t w_;
};

// The value list of one attribute, with the attribute's tag id. Sixteen bytes: a single
// value is held inline, more in an array of the array helpers (array.h).
class ValueList {
public:
    int tag;

    std::size_t size() const noexcept { return size_ & ~EXACT; }
    bool empty() const noexcept { return size() == 0; }
    yox_attrvalue operator[](std::size_t i) const noexcept { return data()[i]; }
    const yox_attrvalue *begin() const noexcept { return data(); }
    const yox_attrvalue *end() const noexcept { return data() + size(); }

    static ValueList make(int tag) noexcept {
        ValueList v;
        v.tag = tag;
        v.size_ = 0;
        v.one_ = yox_attrvalue::none();
        return v;
    }
    // A list of one value, which it does not own (a view: never cleared).
    static ValueList view(int tag, yox_attrvalue one) noexcept {
        ValueList v;
        v.tag = tag;
        v.size_ = 1;
        v.one_ = one;
        return v;
    }
    void push_back(yox_attrvalue v);
    void insert(std::size_t pos, yox_attrvalue v);
    // Replaces the value at pos and returns the old one (the caller destroys it).
    yox_attrvalue replace(std::size_t pos, yox_attrvalue v) noexcept;
    // Removes the value at pos and returns it (the caller destroys it). Throws only when
    // memory runs out, and then changes nothing.
    yox_attrvalue erase(std::size_t pos);
    // Destroys every value and frees the array.
    void clear() noexcept;
    // Gives the array the size it needs, no more (the reader, when an object ends); the
    // list stays as it is when memory is short.
    void trim() noexcept;

private:
    // Marks an array trimmed to the size: its room is the size, not the array helpers'
    // capacity.
    static constexpr std::uint32_t EXACT = 0x80000000u;
    yox_attrvalue *data() noexcept { return size() <= 1 ? &one_ : heap_; }
    const yox_attrvalue *data() const noexcept { return size() <= 1 ? &one_ : heap_; }
    void spill();  // moves the inline value into an array: called when one value is held
    // Before the array grows or shrinks: a trimmed array gets its usual capacity back.
    // Throws only when memory runs out, and then changes nothing.
    void untrim();

    std::uint32_t size_;  // the count, and EXACT
    union {
        yox_attrvalue one_;
        yox_attrvalue *heap_;
    };
};

class yox_object {
public:
    yox_object() = default;
    static void *operator new(std::size_t size) { return pool::allocate(size); }
    static void operator delete(void *p, std::size_t size) noexcept { pool::deallocate(p, size); }
    yox_object(const yox_object &) = delete;
    yox_object &operator=(const yox_object &) = delete;
    ~yox_object();

    RefCount refcount{0};

    // Tag (class name as a tag id; 0 = none).
    int getTag() const noexcept { return tag_; }
    const char *getTagText() const;  // nullptr when the tag is 0
    void setTag(int tag) noexcept { tag_ = tag; }

    // Identifiers and reference data, UTF-8 (text.h). The setters that take UTF-16 convert
    // what the reader hands over; import* take a caller's text as importText does; adopt*
    // take a newText/importText result.
    const char *getOid() const noexcept { return full() ? full()->oid : nullptr; }
    void setOid(const XMLCh *s) { adoptOid(newText(s)); }
    void importOid(const char *s) { adoptOid(importText(s)); }
    void adoptOid(char *s);

    const char *getBid() const noexcept { return ref() ? ref()->bid.get() : nullptr; }
    void setBid(const XMLCh *s) { adoptRefText(&RefData::bid, newText(s)); }
    const char *getRefOid() const noexcept { return ref() ? ref()->refoid.get() : nullptr; }
    void importRefOid(const char *s) { adoptRefText(&RefData::refoid, importText(s)); }
    void adoptRefOid(char *s) { adoptRefText(&RefData::refoid, s); }
    const char *getRefBid() const noexcept { return ref() ? ref()->refbid.get() : nullptr; }
    void importRefBid(const char *s) { adoptRefText(&RefData::refbid, importText(s)); }
    void adoptRefBid(char *s) { adoptRefText(&RefData::refbid, s); }
    unsigned getRefOrderPos() const noexcept { return ref() ? ref()->orderpos : 0u; }
    void setRefOrderPos(unsigned v) {
        if (v || ref()) refData().orderpos = v;
    }

    // The fields below are 0 for most objects (points, lines, surfaces) and take no
    // memory until set to something else.
    int getOperation() const noexcept { return full() ? full()->operation : 0; }
    void setOperation(int v) {
        if (v || full()) ext().operation = v;
    }
    int getConsistency() const noexcept { return full() ? full()->consistency : 0; }
    void setConsistency(int v) {
        if (v || full()) ext().consistency = v;
    }
    // The position alone takes a part of its own, eight bytes (structures and segments).
    int getLine() const noexcept { return full() ? full()->line : pos() ? pos()->line : 0; }
    void setLine(int v) {
        if (full()) full()->line = v;
        else if (v || pos()) position().line = v;
    }
    int getCol() const noexcept { return full() ? full()->col : pos() ? pos()->col : 0; }
    void setCol(int v) {
        if (full()) full()->col = v;
        else if (v || pos()) position().col = v;
    }

    // Attributes, in ascending order of tag id. Operations that take an index throw
    // std::out_of_range for a bad one and leave the attributes as they were.
    int getAttrCount() const noexcept { return static_cast<int>(attrCount()); }
    int getAttrId(int index) const noexcept;
    int getAttrValueCount(int attr) const noexcept;
    const char *getAttrValue(int attr) const;
    // Makes a text the attribute's only value; nullptr removes the attribute. A caller's
    // UTF-8 is taken as importText takes it.
    void setAttrValue(int attr, const char *text) { adoptAttrValue(attr, importText(text)); }
    void setAttrValue(int attr, const XMLCh *text) { adoptAttrValue(attr, newText(text)); }
    void adoptAttrValue(int attr, char *text);  // takes a newText/importText result
    void setAttrUndefined(int attr);
    const char *getAttrPrim(int attr, int index) const;
    yox_ptr<yox_object> getAttrObj(int attr, int index) const;
    // Borrowed access for the writer: no count is taken, nullptr when out of range.
    yox_object *peekAttrObj(int attr, int index) const noexcept;
    const char *peekAttrPrim(int attr, int index) const noexcept;
    void changeAttrObj(int attr, int index, yox_object *obj);
    void insertAttrObj(int attr, int index, yox_object *obj);
    void addAttrObj(int attr, yox_object *obj);
    void deleteAttrObj(int attr, int index);

    // The reader's appends: the value goes after the attribute's values and the pair
    // (attr, position) is recorded in the xml element list. Each costs O(1) on average,
    // also when an object's attributes come in any order.
    // The text is converted to UTF-8 straight into the record.
    void addXmlElePrim(int attr, const XMLCh *text, std::size_t len);
    void addXmlElePrim(int attr, const XMLCh *text) { addXmlElePrim(attr, text, textLength(text)); }
    // Takes a record's text (text.h), as the reader builds it, as the next value of attr.
    void addXmlEleText(int attr, char *text);
    void addXmlEleObj(int attr, yox_object *obj);
    // Called by the reader at the end of an object: puts attributes that came out of
    // order into their place (any other use of the attributes does it as well) and gives
    // the attribute table the size it needs, no more; a record of one value keeps it
    // without a table (see COMPACT_SINGLE).
    void finishAppends() noexcept;
    // The xml element list by index; walking it in order costs O(1) per step.
    int getXmlEleCount() const noexcept;
    int getXmlEleAttrId(int index) const;
    int getXmlEleValueIdx(int index) const;

    // Writes "id, name" per attribute to standard error.
    void dumpAttrs() const;

    // The value list of an attribute, or nullptr when absent. Of a compact record (below)
    // the list is made for the call, a list of one value: it stays valid until a call in
    // the same thread gives the list of a compact record's value at the same place (the
    // first place for a record of one value, so a nested call may reuse it).
    const ValueList *values(int attr) const noexcept;
    // The attribute table, getAttrCount() value lists in ascending order of tag id;
    // nullptr while the reader keeps it out of order, for a compact record (or when there
    // is none).
    const ValueList *attrTable() const noexcept;
    // The same, put in order first when the reader left it out of order (a walk over all
    // of them, the writer's); nullptr for a compact record. Valid until the attributes
    // change.
    const ValueList *orderedAttrTable() const noexcept {
        if (compact_) return nullptr;
        if (unsorted_) settle();
        return attrs_;
    }

    // The parts of a compact COORD or ARC in their order, their tags and texts; their count
    // (0 for any other record). For the writer's walk over millions of them.
    static constexpr int PARTS = 6;
    int compactParts(int (&tags)[PARTS], const char *(&texts)[PARTS]) const noexcept;

    // Inline reads for the writer's walk, without a list made for the call:
    // - Of a compact COORD (kind of compact_ not ARC), the texts of C1, C2 and C3 in that
    //   order, nullptr for a part absent; false, and texts untouched, for any other record.
    bool coordTexts(const char *(&texts)[3]) const noexcept {
        if (compact_ == 0 || (compact_ & (COMPACT_ARC | COMPACT_SINGLE))) return false;
        const char *t = textblock::first(block_);
        for (unsigned i = 0; i < 3; ++i) {
            const bool present = (compact_ & (1u << i)) && t;
            texts[i] = present ? t : nullptr;
            if (present) t = textblock::following(t);
        }
        return true;
    }
    // - Of a record of one value (COMPACT_SINGLE), its attribute's tag, and the value in
    //   `value`; 0, and value untouched, for any other record.
    int singleValue(yox_attrvalue &value) const noexcept {
        if (compact_ != COMPACT_SINGLE) return 0;
        value = single_;
        return static_cast<int>(nattrs_);
    }

    // Whether the record is held in the compact form (for tests: callers see no difference).
    bool isCompact() const noexcept { return compact_ != 0; }

private:
    // The getters' lookup by a caller's name (object.cpp) reads the record's forms as they
    // are, without making lists.
    friend struct NameLookup;
    // Reference data and the object's own basket id.
    struct RefData {
        static void *operator new(std::size_t size) { return pool::allocate(size); }
        static void operator delete(void *p, std::size_t size) noexcept {
            pool::deallocate(p, size);
        }
        Text bid, refoid, refbid;
        unsigned orderpos = 0;
    };
    struct XmlEntry {
        int attr;
        int idx;
    };
    struct XmlList {
        XmlEntry *entries;
        std::uint32_t size;
    };
    // Two places in the attribute table, each a slot and the number of values in the
    // slots before it: where the last lookup by index ended, and the last slot seen.
    struct XmlCursor {
        std::uint32_t slot, base, lastSlot, lastBase;
    };
    // The attribute table while the reader appends attributes out of tag order: the
    // values in the order they came, with a hash index from tag to slot.
    struct AppendIndex;
    // What most objects do not have, made when first set: the identifier, the codes and
    // position, the explicit xml element list, the reference data.
    struct Ext {
        static void *operator new(std::size_t size) { return pool::allocate(size); }
        static void operator delete(void *p, std::size_t size) noexcept {
            pool::deallocate(p, size);
        }
        char *oid = nullptr;
        int consistency = 0;
        int operation = 0;
        int line = 0;
        int col = 0;
        // The explicit xml element list; while the list is implicit, the places of the
        // last lookups by index in the attribute table instead. Zero is valid for both.
        union {
            XmlList list;
            XmlCursor cursor;
        } xml{};
        RefData *ref = nullptr;
        ~Ext();  // the object frees an explicit list: only it knows which one is held
    };
    // The line and column of an object that has no other extra field set.
    struct Pos {
        static void *operator new(std::size_t size) { return pool::allocate(size); }
        static void operator delete(void *p, std::size_t size) noexcept {
            pool::deallocate(p, size);
        }
        int line = 0;
        int col = 0;
    };
    Ext *full() const noexcept { return extra_ & 1u ? nullptr : reinterpret_cast<Ext *>(extra_); }
    Pos *pos() const noexcept {
        return extra_ & 1u ? reinterpret_cast<Pos *>(extra_ & ~std::uintptr_t(1)) : nullptr;
    }
    Pos &position();  // made when absent
    const RefData *ref() const noexcept { return full() ? full()->ref : nullptr; }
    RefData &refData();
    // Sets a text of the reference data (nullptr: absent); frees s when it fails.
    void adoptRefText(Text RefData::*field, char *s);
    // How the xml element list is held: an object built through the interface has none;
    // while the reader appends in ascending attribute order (the usual case) the list is
    // the attribute table itself and takes no memory; otherwise it is kept explicitly.
    enum XmlMode : std::uint8_t { XML_NONE, XML_IMPLICIT, XML_EXPLICIT };

    Ext &ext();  // made when absent, from the Pos when there is one
    // The table's room in values: its size once trimmed, else the array helpers' capacity.
    std::size_t attrsRoom() const noexcept {
        return exactAttrs_ ? nattrs_ : array::capacity(nattrs_);
    }
    // Before the table grows or shrinks: a trimmed table gets its usual capacity back, so
    // that the array helpers can work on it. Throws only when memory runs out, and then
    // changes nothing.
    void untrimAttrs();
    ValueList *find(int attr) noexcept;
    ValueList *attrsBegin() const noexcept;
    ValueList *attrsEnd() const noexcept { return attrsBegin() + nattrs_; }
    ValueList &findOrCreate(int attr);
    // The reader's lookup: keeps the table unsorted (with an index) when the attributes
    // of a large object come out of order, so that each append costs O(1).
    ValueList &findOrAppend(int attr);
    ValueList &appendUnsorted(int attr);
    // The reader's append of one value (see addXmlEleObj).
    void appendValue(int attr, yox_attrvalue value);
    void startUnsorted();
    // Sorts an unsorted table and drops its index; never fails.
    void settle() const noexcept;
    void sortAttrs() noexcept;
    void erase(int attr);
    void appendXml(int attr, std::size_t pos);
    // Before any change other than the reader's appends: an implicit list becomes explicit,
    // so that it keeps recording what was read.
    void freezeXml();
    void pushXml(int attr, std::size_t pos);
    void dropXml() noexcept;
    XmlEntry xmlEntry(int index) const;
    // The compact form of a COORD or ARC as read: each attribute one text of the parts of
    // its kind, in the order listed (COORD: C1 C2 C3; ARC: C1 C2 C3 A1 A2 R), which must
    // also be ascending tag order; the texts share one block (textblock in text.h) and the
    // attribute table is implied. compact_ has a bit per part present, and COMPACT_ARC for
    // the kind; 0 for the ordinary form. The xml element list is the parts in their order.
    static constexpr std::uint8_t COMPACT_ARC = 0x80;
    static constexpr int MAX_PARTS = 6;
    // A record with one attribute of one value, as the reader leaves most structures and
    // the parts of lines and areas: compact_ is COMPACT_SINGLE, the value is single_ and
    // nattrs_ holds the attribute's tag, no table is needed.
    static constexpr std::uint8_t COMPACT_SINGLE = 0x40;
    std::uint32_t attrCount() const noexcept { return compact_ == COMPACT_SINGLE ? 1 : nattrs_; }
    // The value of an attribute of a compact record: false when absent; its place in *at.
    bool compactValue(int attr, yox_attrvalue &value, int *at = nullptr) const noexcept;
    // The reader's append of a text to a compact record (or an empty COORD or ARC): false,
    // and nothing changed, when the value does not fit the form.
    template <class Unit>
    bool appendCompact(int attr, const Unit *text, std::size_t len);
    // The tags of the parts present, in their order; their count.
    int compactTags(int (&tags)[MAX_PARTS]) const noexcept;
    // Before any change but the reader's appends that fit: a compact record takes the
    // ordinary form, as the reader would have made it. Throws only when memory runs out,
    // and then changes nothing.
    void expand();

    // The implicit list: the cursor of the object (made for large objects), or nullptr
    // when a walk from the first slot is cheap or memory is short.
    XmlCursor *cursor() const noexcept;
    XmlEntry implicitEntry(std::size_t index) const;
    std::size_t implicitCount() const noexcept;

    // Thirty-two bytes: a read makes millions of objects, most of them points.
    int tag_ = 0;
    std::uint32_t nattrs_ = 0;
    XmlMode xmlMode_ = XML_NONE;
    bool unsorted_ = false;     // the table is held by index_
    bool exactAttrs_ = false;   // the table holds nattrs_ values, no spare room
    std::uint8_t compact_ = 0;  // 0, or the compact form (see appendCompact)
    union {
        ValueList *attrs_ = nullptr;  // sorted by tag
        AppendIndex *index_;
        char *block_;           // of a compact COORD or ARC
        yox_attrvalue single_;  // of a record of one value
    };
    // The extra part: an Ext, or with the low bit set a Pos; 0 for none.
    std::uintptr_t extra_ = 0;
};

}  // namespace yox
