#include "object.h"

#include "boundary.h"
#include "tags.h"
#include "xtf_names.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace yox {

// ----- values ----------------------------------------------------------------------------

yox_attrvalue yox_attrvalue::object(yox_object *o) noexcept {
    return yox_attrvalue(reinterpret_cast<std::uintptr_t>(addRef(o)));
}

void yox_attrvalue::destroy() noexcept {
    if (w_ & 1u) freeText(reinterpret_cast<char *>(w_ & ~std::uintptr_t(1)));
    else release(reinterpret_cast<yox_object *>(w_));
    w_ = 0;
}

void ValueList::spill() {
    yox_attrvalue *h = nullptr;
    std::uint32_t n = 0;
    array::insert(h, n, 0, one_);  // an array of two: room for the value to come
    heap_ = h;
}

void ValueList::untrim() {
    if (!(size_ & EXACT)) return;
    const std::uint32_t n = size_ & ~EXACT;
    auto *grown =
        static_cast<yox_attrvalue *>(pool::allocate(array::capacity(n) * sizeof(yox_attrvalue)));
    std::memcpy(static_cast<void *>(grown), heap_, n * sizeof(yox_attrvalue));
    pool::deallocate(heap_, n * sizeof(yox_attrvalue));
    heap_ = grown;
    size_ = n;
}

void ValueList::trim() noexcept {
    const std::uint32_t n = size_;
    if ((n & EXACT) || n < 2 || array::capacity(n) == n) return;
    yox_attrvalue *exact;
    try {
        exact = static_cast<yox_attrvalue *>(pool::allocate(n * sizeof(yox_attrvalue)));
    } catch (...) {
        return;
    }
    std::memcpy(static_cast<void *>(exact), heap_, n * sizeof(yox_attrvalue));
    array::release(heap_, n);
    heap_ = exact;
    size_ = n | EXACT;
}

void ValueList::push_back(yox_attrvalue v) {
    untrim();
    if (size_ == 0) {
        one_ = v;
        size_ = 1;
        return;
    }
    if (size_ == 1) spill();
    array::insert(heap_, size_, size_, v);
}

void ValueList::insert(std::size_t pos, yox_attrvalue v) {
    if (pos >= size()) {
        push_back(v);
        return;
    }
    untrim();
    if (size_ == 1) spill();
    array::insert(heap_, size_, pos, v);
}

yox_attrvalue ValueList::replace(std::size_t pos, yox_attrvalue v) noexcept {
    yox_attrvalue old = data()[pos];
    data()[pos] = v;
    return old;
}

yox_attrvalue ValueList::erase(std::size_t pos) {
    untrim();
    yox_attrvalue old = data()[pos];
    if (size_ == 1) {
        one_ = yox_attrvalue::none();
        size_ = 0;
    } else if (size_ == 2) {  // back to the inline value
        yox_attrvalue only = heap_[1 - pos];
        array::release(heap_, size_);
        one_ = only;
        size_ = 1;
    } else {
        array::erase(heap_, size_, pos);
    }
    return old;
}

void ValueList::clear() noexcept {
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) data()[i].destroy();
    if (size_ & EXACT) pool::deallocate(heap_, n * sizeof(yox_attrvalue));
    else if (n > 1) array::release(heap_, size_);
    size_ = 0;
    one_ = yox_attrvalue::none();
}

// ----- objects ---------------------------------------------------------------------------

static_assert(sizeof(yox_object) <= 32, "objects stay small: a read makes millions of them");

// Below this many attributes an append out of tag order moves the table's tail (at most
// half a kilobyte); from it on, the table stays unsorted with an index until the object
// is complete, so that a hostile object with 10^5 attributes in any order costs O(n).
constexpr std::uint32_t UNSORTED_MIN = 32;

struct yox_object::AppendIndex {
    static void *operator new(std::size_t size) { return pool::allocate(size); }
    static void operator delete(void *p, std::size_t size) noexcept { pool::deallocate(p, size); }
    ValueList *values = nullptr;     // the table, array::capacity(nattrs_) values; not owned
    std::uint32_t *slots = nullptr;  // per entry: slot + 1, or 0 when free
    unsigned bits = 0;               // 2^bits entries, at least twice the slots in use

    AppendIndex() = default;
    AppendIndex(const AppendIndex &) = delete;
    AppendIndex &operator=(const AppendIndex &) = delete;
    ~AppendIndex() { release(slots, bits); }

    static void release(std::uint32_t *s, unsigned b) noexcept {
        if (s) pool::deallocate(s, sizeof(std::uint32_t) << b);
    }
    std::size_t mask() const noexcept { return (std::size_t(1) << bits) - 1; }
    // Fibonacci hashing: consecutive tag ids spread over the whole index.
    std::size_t home(int tag) const noexcept {
        return static_cast<std::size_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(tag)) * 0x9E3779B97F4A7C15ull) >>
            (64 - bits));
    }
    // The entry of a tag: the one that names its slot, or the free entry where it goes.
    std::uint32_t *entry(int tag) const noexcept {
        for (std::size_t i = home(tag);; i = (i + 1) & mask()) {
            std::uint32_t s = slots[i];
            if (s == 0 || values[s - 1].tag == tag) return &slots[i];
        }
    }
    // Makes an index of 2^b entries for the first n slots; on failure the old one stays.
    void rebuild(std::uint32_t n, unsigned b) {
        auto *fresh = static_cast<std::uint32_t *>(pool::allocate(sizeof(std::uint32_t) << b));
        std::memset(fresh, 0, sizeof(std::uint32_t) << b);
        release(slots, bits);
        slots = fresh;
        bits = b;
        for (std::uint32_t s = 0; s < n; ++s) *entry(values[s].tag) = s + 1;
    }
};

yox_object::Ext::~Ext() {
    freeText(oid);
    delete ref;
}

yox_object::~yox_object() {
    delete pos();
    if (compact_) {
        if (compact_ == COMPACT_SINGLE) single_.destroy();
        else textblock::release(block_);
        delete full();
        return;
    }
    for (ValueList *v = attrsBegin(); v != attrsEnd(); ++v) v->clear();
    if (ValueList *table = attrsBegin()) pool::deallocate(table, attrsRoom() * sizeof(ValueList));
    if (unsorted_) delete index_;
    if (full() && xmlMode_ == XML_EXPLICIT)
        array::release(full()->xml.list.entries, full()->xml.list.size);
    delete full();
}

const char *yox_object::getTagText() const { return tag_ ? yox_tags::getNameUtf8(tag_) : nullptr; }

yox_object::Ext &yox_object::ext() {
    if (Ext *e = full()) return *e;
    auto *e = new Ext();
    if (Pos *p = pos()) {
        e->line = p->line;
        e->col = p->col;
        delete p;
    }
    extra_ = reinterpret_cast<std::uintptr_t>(e);
    return *e;
}

yox_object::Pos &yox_object::position() {
    if (!pos()) extra_ = reinterpret_cast<std::uintptr_t>(new Pos()) | 1u;
    return *pos();
}

yox_object::RefData &yox_object::refData() {
    Ext &e = ext();
    if (!e.ref) e.ref = new RefData();
    return *e.ref;
}

void yox_object::adoptOid(char *s) {
    if (!s && !full()) return;
    Ext *e;
    try {
        e = &ext();
    } catch (...) {
        freeText(s);
        throw;
    }
    freeText(e->oid);
    e->oid = s;
}

void yox_object::adoptRefText(Text RefData::*field, char *s) {
    if (!s && !ref()) return;
    RefData *r;
    try {
        r = &refData();
    } catch (...) {
        freeText(s);
        throw;
    }
    (r->*field).adopt(s);
}

// ----- the compact form ------------------------------------------------------------------

namespace {

// The parts of a compact record's kind, in their order; their count.
int partsOf(const xtf::Tags &t, std::uint8_t kind, int (&parts)[6]) noexcept {
    parts[0] = t.C1;
    parts[1] = t.C2;
    parts[2] = t.C3;
    if (!kind) return 3;
    parts[3] = t.A1;
    parts[4] = t.A2;
    parts[5] = t.R;
    return 6;
}

int partsOf(std::uint8_t kind, int (&parts)[6]) noexcept {
    return partsOf(xtf::tags(), kind, parts);
}

}  // namespace

template <class Unit>
bool yox_object::appendCompact(int attr, const Unit *text, std::size_t len) {
    if (compact_ == COMPACT_SINGLE) return false;
    const xtf::Tags &t = xtf::tags();
    std::uint8_t kind;
    if (compact_) {
        kind = compact_ & COMPACT_ARC;
    } else {
        if (nattrs_ || xmlMode_ != XML_NONE || unsorted_ || tag_ == 0) return false;
        if (tag_ == t.COORD) kind = 0;
        else if (tag_ == t.ARC) kind = COMPACT_ARC;
        else return false;
    }
    if (!text || attr <= 0) return false;
    int parts[MAX_PARTS];
    const int n = partsOf(t, kind, parts);
    int p = 0;
    while (p < n && parts[p] != attr) ++p;
    if (p == n) return false;
    const unsigned present = compact_ & ~COMPACT_ARC & 0xFFu;
    if (present >> p) return false;   // a part at or after this one is there already
    for (int i = p - 1; i >= 0; --i)  // the last part present has a smaller tag id
        if (present & (1u << i)) {
            if (parts[i] >= attr) return false;
            break;
        }
    // The first ordinate of a pair (C1 C2, A1 A2) leaves room for the second.
    char *grown = textblock::append(compact_ ? block_ : nullptr, text, len, p == 0 || p == 3);
    if (!grown) return false;
    block_ = grown;
    compact_ = static_cast<std::uint8_t>(kind | present | (1u << p));
    ++nattrs_;
    xmlMode_ = XML_IMPLICIT;
    return true;
}

int yox_object::compactTags(int (&tags)[MAX_PARTS]) const noexcept {
    if (compact_ == COMPACT_SINGLE) {
        tags[0] = static_cast<int>(nattrs_);
        return 1;
    }
    int parts[MAX_PARTS];
    const int n = partsOf(compact_ & COMPACT_ARC, parts);
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (compact_ & (1u << i)) tags[k++] = parts[i];
    return k;
}

int yox_object::compactParts(int (&tags)[PARTS], const char *(&texts)[PARTS]) const noexcept {
    static_assert(PARTS == MAX_PARTS, "one count of parts");
    if (!compact_ || compact_ == COMPACT_SINGLE) return 0;
    const int n = compactTags(tags);
    int k = 0;
    for (const char *t = textblock::first(block_); k < n && t; ++k, t = textblock::next(block_, t))
        texts[k] = t;
    return k;
}

bool yox_object::compactValue(int attr, yox_attrvalue &value, int *at) const noexcept {
    if (compact_ == COMPACT_SINGLE) {
        if (attr != static_cast<int>(nattrs_) || attr == 0) return false;
        value = single_;
        if (at) *at = 0;
        return true;
    }
    int tags[MAX_PARTS];
    const int n = compactTags(tags);
    const char *t = textblock::first(block_);
    for (int i = 0; i < n && t; ++i, t = textblock::next(block_, t)) {
        if (tags[i] != attr) continue;
        if (at) *at = i;
        value = yox_attrvalue::text(const_cast<char *>(t));
        return true;
    }
    return false;
}

void yox_object::expand() {
    if (!compact_) return;
    if (compact_ == COMPACT_SINGLE) {
        auto *table = static_cast<ValueList *>(pool::allocate(sizeof(ValueList)));
        table[0] = ValueList::view(static_cast<int>(nattrs_), single_);  // now its owner
        attrs_ = table;
        nattrs_ = 1;
        exactAttrs_ = true;
        unsorted_ = false;
        compact_ = 0;
        if (full()) full()->xml.cursor = XmlCursor{0, 0, 0, 0};
        return;
    }
    int tags[MAX_PARTS];
    const int n = compactTags(tags);
    auto *table = static_cast<ValueList *>(pool::allocate(n * sizeof(ValueList)));
    int made = 0;
    try {
        for (const char *t = textblock::first(block_); t && made < n;
             t = textblock::next(block_, t), ++made) {
            table[made] = ValueList::make(tags[made]);
            table[made].push_back(yox_attrvalue::text(newText(t, textSize(t))));
        }
    } catch (...) {
        for (int i = 0; i < made; ++i) table[i].clear();
        pool::deallocate(table, n * sizeof(ValueList));
        throw;
    }
    textblock::release(block_);
    attrs_ = table;
    exactAttrs_ = true;
    compact_ = 0;
    if (full()) full()->xml.cursor = XmlCursor{0, 0, 0, 0};
}

// ----- the attribute table ---------------------------------------------------------------

ValueList *yox_object::attrsBegin() const noexcept { return unsorted_ ? index_->values : attrs_; }

void yox_object::finishAppends() noexcept {
    if (compact_) {
        if (compact_ != COMPACT_SINGLE) block_ = textblock::trim(block_);
        return;
    }
    settle();
    if (nattrs_ == 1 && xmlMode_ == XML_IMPLICIT && attrs_[0].size() == 1 && attrs_[0].tag > 0) {
        // One value: the record holds it without a table.
        const yox_attrvalue only = attrs_[0][0];
        const int tag = attrs_[0].tag;
        pool::deallocate(attrs_, attrsRoom() * sizeof(ValueList));
        single_ = only;
        nattrs_ = static_cast<std::uint32_t>(tag);
        compact_ = COMPACT_SINGLE;
        return;
    }
    for (ValueList *v = attrsBegin(); v != attrsEnd(); ++v) v->trim();
    std::size_t room = attrsRoom();
    if (room == nattrs_) return;
    ValueList *exact;
    try {
        exact = static_cast<ValueList *>(pool::allocate(nattrs_ * sizeof(ValueList)));
    } catch (...) {
        return;  // the table keeps its spare room
    }
    std::memcpy(static_cast<void *>(exact), attrs_, nattrs_ * sizeof(ValueList));
    pool::deallocate(attrs_, room * sizeof(ValueList));
    attrs_ = exact;
    exactAttrs_ = true;
}

void yox_object::untrimAttrs() {
    if (!exactAttrs_) return;
    ValueList *&table = unsorted_ ? index_->values : attrs_;
    std::size_t room = array::capacity(nattrs_);
    if (room != nattrs_) {
        auto *grown = static_cast<ValueList *>(pool::allocate(room * sizeof(ValueList)));
        std::memcpy(static_cast<void *>(grown), table, nattrs_ * sizeof(ValueList));
        pool::deallocate(table, nattrs_ * sizeof(ValueList));
        table = grown;
    }
    exactAttrs_ = false;
}

void yox_object::settle() const noexcept {
    if (unsorted_) const_cast<yox_object *>(this)->sortAttrs();
}

// Out of line: the lookups that settle first stay small.
__attribute__((noinline)) void yox_object::sortAttrs() noexcept {
    AppendIndex *ix = index_;
    ValueList *v = ix->values;
    std::sort(v, v + nattrs_, [](const ValueList &a, const ValueList &b) { return a.tag < b.tag; });
    delete ix;
    unsorted_ = false;
    attrs_ = v;
}

void yox_object::startUnsorted() {
    unsigned b = 4;
    while ((std::size_t(1) << b) < 2 * (static_cast<std::size_t>(nattrs_) + 1)) ++b;
    auto *ix = new AppendIndex();
    ix->values = attrs_;
    try {
        ix->rebuild(nattrs_, b);
    } catch (...) {
        delete ix;
        throw;
    }
    index_ = ix;
    unsorted_ = true;
}

ValueList &yox_object::appendUnsorted(int attr) {
    AppendIndex &ix = *index_;
    std::uint32_t *e = ix.entry(attr);
    if (*e) return ix.values[*e - 1];
    if (2 * (static_cast<std::size_t>(nattrs_) + 1) > (std::size_t(1) << ix.bits)) {
        ix.rebuild(nattrs_, ix.bits + 1);
        e = ix.entry(attr);
    }
    untrimAttrs();
    array::insert(ix.values, nattrs_, nattrs_, ValueList::make(attr));
    *e = nattrs_;  // the new last slot, plus one
    return ix.values[nattrs_ - 1];
}

ValueList &yox_object::findOrAppend(int attr) {
    if (unsorted_) return appendUnsorted(attr);
    if (nattrs_ > 0) {
        ValueList &last = attrs_[nattrs_ - 1];
        if (last.tag == attr) return last;
        if (last.tag > attr && nattrs_ >= UNSORTED_MIN) {
            if (ValueList *v = find(attr)) return *v;
            startUnsorted();
            return appendUnsorted(attr);
        }
    }
    return findOrCreate(attr);
}

static ValueList *lowerBound(ValueList *lo, ValueList *hi, int attr) {
    while (lo < hi) {
        ValueList *mid = lo + (hi - lo) / 2;
        if (mid->tag < attr) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Up to this many attributes a lookup walks the table from its start: most objects have
// a handful, for which the walk is shorter than a binary search.
constexpr std::uint32_t WALK_MAX = 8;

ValueList *yox_object::find(int attr) noexcept {
    settle();
    ValueList *it;
    if (nattrs_ <= WALK_MAX) {
        for (it = attrs_; it != attrs_ + nattrs_ && it->tag < attr;) ++it;
    } else {
        it = lowerBound(attrs_, attrs_ + nattrs_, attr);
    }
    return it != attrs_ + nattrs_ && it->tag == attr ? it : nullptr;
}

const ValueList *yox_object::values(int attr) const noexcept {
    if (compact_) {
        // One list per place, so that the lists of one record's parts can be held at once.
        thread_local ValueList views[MAX_PARTS];
        int at = 0;
        yox_attrvalue v;
        if (!compactValue(attr, v, &at)) return nullptr;
        views[at] = ValueList::view(attr, v);
        return &views[at];
    }
    return const_cast<yox_object *>(this)->find(attr);
}

const ValueList *yox_object::attrTable() const noexcept {
    return unsorted_ || compact_ ? nullptr : attrs_;
}

ValueList &yox_object::findOrCreate(int attr) {
    settle();
    ValueList *it = nattrs_ > 0 && attrs_[nattrs_ - 1].tag < attr  // the reader's usual case
                        ? attrsEnd()
                        : lowerBound(attrsBegin(), attrsEnd(), attr);
    if (it != attrsEnd() && it->tag == attr) return *it;
    std::size_t at = static_cast<std::size_t>(it - attrs_);
    untrimAttrs();
    return *array::insert(attrs_, nattrs_, at, ValueList::make(attr));
}

void yox_object::erase(int attr) {
    ValueList *it = find(attr);
    if (!it) return;
    ValueList gone = *it;
    std::size_t at = static_cast<std::size_t>(it - attrs_);
    untrimAttrs();
    array::erase(attrs_, nattrs_, at);
    gone.clear();  // after the table no longer names it
}

static void checkIndex(int index, std::size_t size) {
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw std::out_of_range("index out of range");
}

int yox_object::getAttrId(int index) const noexcept {
    if (index < 0 || static_cast<std::uint32_t>(index) >= attrCount()) return 0;
    if (compact_) {
        int tags[MAX_PARTS];
        compactTags(tags);
        return tags[index];
    }
    settle();
    return attrs_[index].tag;
}

int yox_object::getAttrValueCount(int attr) const noexcept {
    yox_attrvalue one;
    if (compact_) return compactValue(attr, one) ? 1 : 0;
    const ValueList *v = values(attr);
    return v ? static_cast<int>(v->size()) : 0;
}

const char *yox_object::getAttrValue(int attr) const {
    yox_attrvalue one;
    if (compact_) return compactValue(attr, one) ? one.prim() : nullptr;
    const ValueList *v = values(attr);
    if (!v) return nullptr;
    checkIndex(0, v->size());
    return (*v)[0].prim();
}

void yox_object::adoptAttrValue(int attr, char *text) {
    yox_attrvalue fresh = yox_attrvalue::text(text);
    try {
        expand();
        freezeXml();
    } catch (...) {
        fresh.destroy();
        throw;
    }
    if (!text) {
        erase(attr);
        return;
    }
    ValueList *found;
    try {
        found = &findOrCreate(attr);
    } catch (...) {
        fresh.destroy();
        throw;
    }
    ValueList &v = *found;
    ValueList old = v;  // the old values die after the new one is in place
    v = ValueList::make(attr);
    v.push_back(fresh);
    old.clear();
}

void yox_object::setAttrUndefined(int attr) {
    expand();
    freezeXml();
    erase(attr);
}

const char *yox_object::getAttrPrim(int attr, int index) const {
    if (compact_) {
        yox_attrvalue one;
        if (!compactValue(attr, one)) return nullptr;
        checkIndex(index, 1);
        return one.prim();
    }
    const ValueList *v = values(attr);
    if (!v) return nullptr;
    checkIndex(index, v->size());
    return (*v)[static_cast<std::size_t>(index)].prim();
}

yox_ptr<yox_object> yox_object::getAttrObj(int attr, int index) const {
    if (compact_) {
        yox_attrvalue one;
        if (!compactValue(attr, one)) return {};
        checkIndex(index, 1);
        return yox_ptr<yox_object>(one.obj());
    }
    const ValueList *v = values(attr);
    if (!v) return {};
    checkIndex(index, v->size());
    return yox_ptr<yox_object>((*v)[static_cast<std::size_t>(index)].obj());
}

yox_object *yox_object::peekAttrObj(int attr, int index) const noexcept {
    yox_attrvalue one;
    if (compact_) return index == 0 && compactValue(attr, one) ? one.obj() : nullptr;
    const ValueList *v = values(attr);
    if (!v || index < 0 || static_cast<std::size_t>(index) >= v->size()) return nullptr;
    return (*v)[static_cast<std::size_t>(index)].obj();
}

const char *yox_object::peekAttrPrim(int attr, int index) const noexcept {
    yox_attrvalue one;
    if (compact_) return index == 0 && compactValue(attr, one) ? one.prim() : nullptr;
    const ValueList *v = values(attr);
    if (!v || index < 0 || static_cast<std::size_t>(index) >= v->size()) return nullptr;
    return (*v)[static_cast<std::size_t>(index)].prim();
}

void yox_object::changeAttrObj(int attr, int index, yox_object *obj) {
    expand();
    ValueList *v = find(attr);
    if (v) checkIndex(index, v->size());
    freezeXml();
    if (!v) {
        findOrCreate(attr).push_back(yox_attrvalue::object(obj));
        return;
    }
    yox_attrvalue old = v->replace(static_cast<std::size_t>(index), yox_attrvalue::object(obj));
    old.destroy();
}

void yox_object::insertAttrObj(int attr, int index, yox_object *obj) {
    expand();
    ValueList *v = find(attr);
    if (v && (index < 0 || static_cast<std::size_t>(index) > v->size()))
        throw std::out_of_range("index out of range");
    freezeXml();
    if (!v) {
        findOrCreate(attr).push_back(yox_attrvalue::object(obj));
        return;
    }
    yox_attrvalue value = yox_attrvalue::object(obj);
    try {
        v->insert(static_cast<std::size_t>(index), value);
    } catch (...) {
        value.destroy();
        throw;
    }
}

void yox_object::addAttrObj(int attr, yox_object *obj) {
    expand();
    freezeXml();
    ValueList &v = findOrCreate(attr);
    yox_attrvalue value = yox_attrvalue::object(obj);
    try {
        v.push_back(value);
    } catch (...) {
        value.destroy();
        throw;
    }
}

void yox_object::deleteAttrObj(int attr, int index) {
    expand();
    ValueList *v = find(attr);
    if (!v) return;
    checkIndex(index, v->size());
    freezeXml();
    v = find(attr);
    yox_attrvalue gone = v->erase(static_cast<std::size_t>(index));
    gone.destroy();
}

// ----- the xml element list --------------------------------------------------------------

void yox_object::appendXml(int attr, std::size_t pos) {
    if (xmlMode_ == XML_NONE && nattrs_ == 1 && pos == 0) {
        if (full()) full()->xml.cursor = XmlCursor{0, 0, 0, 0};
        xmlMode_ = XML_IMPLICIT;  // the first value of an object
        return;
    }
    if (xmlMode_ == XML_IMPLICIT && !unsorted_ && attrs_[nattrs_ - 1].tag == attr)
        return;  // still ascending
    if (xmlMode_ == XML_IMPLICIT) {
        // The value just appended breaks the ascending order: record the list read so far
        // (in ascending order, without that value), then go on explicitly.
        if (full()) full()->xml.list = XmlList{nullptr, 0};
        try {
            for (const ValueList *v = attrsBegin(); v != attrsEnd(); ++v) {
                std::size_t n = v->size() - (v->tag == attr ? 1 : 0);
                for (std::size_t i = 0; i < n; ++i) pushXml(v->tag, i);
            }
        } catch (...) {
            dropXml();
            throw;
        }
    }
    xmlMode_ = XML_EXPLICIT;
    pushXml(attr, pos);
}

void yox_object::pushXml(int attr, std::size_t pos) {
    XmlList &l = ext().xml.list;
    array::insert(l.entries, l.size, l.size, XmlEntry{attr, static_cast<int>(pos)});
}

void yox_object::freezeXml() {
    if (xmlMode_ != XML_IMPLICIT) return;
    settle();
    if (full()) full()->xml.list = XmlList{nullptr, 0};
    try {
        for (const ValueList *v = attrsBegin(); v != attrsEnd(); ++v)
            for (std::size_t i = 0; i < v->size(); ++i) pushXml(v->tag, i);
    } catch (...) {
        dropXml();  // still implicit, as before the call
        throw;
    }
    xmlMode_ = XML_EXPLICIT;
}

// Frees a list that was being made; the cursor it leaves is the one of a fresh list.
void yox_object::dropXml() noexcept {
    if (!full()) return;
    array::release(full()->xml.list.entries, full()->xml.list.size);
    full()->xml.cursor = XmlCursor{0, 0, 0, 0};
}

void yox_object::addXmlElePrim(int attr, const XMLCh *text, std::size_t len) {
    if (appendCompact(attr, text, len)) return;
    expand();  // a value the compact form cannot hold
    appendValue(attr, yox_attrvalue::text(text ? newText(text, len) : newText("", 0)));
}

void yox_object::addXmlEleText(int attr, char *text) {
    try {
        if (text && appendCompact(attr, static_cast<const char *>(text), textSize(text))) {
            freeText(text);  // copied into the record's block
            return;
        }
        expand();  // a value the compact form cannot hold
    } catch (...) {
        freeText(text);
        throw;
    }
    appendValue(attr, yox_attrvalue::text(text));
}

void yox_object::addXmlEleObj(int attr, yox_object *obj) {
    expand();
    appendValue(attr, yox_attrvalue::object(obj));
}

// Takes the value: when memory runs out it is destroyed and nothing else changes.
void yox_object::appendValue(int attr, yox_attrvalue value) {
    ValueList *v;
    try {
        v = &findOrAppend(attr);
        v->push_back(value);
    } catch (...) {
        value.destroy();
        throw;
    }
    appendXml(attr, v->size() - 1);
}

// While the list is implicit, the reader only appends to the last attribute or adds a new
// last one, and any other change makes the list explicit first: a place once found in
// the table stays true, so lookups go on from where the last ones ended.

// Below this many attributes an object without the extra part walks from the first slot.
constexpr std::uint32_t CURSOR_MIN = 8;

yox_object::XmlCursor *yox_object::cursor() const noexcept {
    if (!full()) {
        if (nattrs_ < CURSOR_MIN) return nullptr;
        try {
            const_cast<yox_object *>(this)->ext();
        } catch (...) {
            return nullptr;  // a walk from the first slot gives the same answer
        }
    }
    return &full()->xml.cursor;
}

std::size_t yox_object::implicitCount() const noexcept {
    settle();
    if (nattrs_ == 0) return 0;
    const ValueList *v = attrsBegin();
    XmlCursor *c = cursor();
    if (!c) {
        std::size_t n = 0;
        for (std::uint32_t s = 0; s < nattrs_; ++s) n += v[s].size();
        return n;
    }
    while (c->lastSlot + 1 < nattrs_) {
        c->lastBase += static_cast<std::uint32_t>(v[c->lastSlot].size());
        ++c->lastSlot;
    }
    return c->lastBase + v[c->lastSlot].size();
}

yox_object::XmlEntry yox_object::implicitEntry(std::size_t i) const {
    settle();
    const ValueList *v = attrsBegin();
    XmlCursor fromStart{0, 0, 0, 0};
    XmlCursor *c = cursor();
    XmlCursor &at = c ? *c : fromStart;
    std::uint32_t slot = at.slot;
    std::size_t base = at.base;
    if (i < base) {
        if (i < base - i) {
            slot = 0;
            base = 0;
        } else {
            while (i < base) base -= v[--slot].size();
        }
    }
    while (slot < nattrs_ && i >= base + v[slot].size()) base += v[slot++].size();
    at.slot = slot;
    at.base = static_cast<std::uint32_t>(base);
    if (slot >= nattrs_) throw std::out_of_range("index out of range");
    return {v[slot].tag, static_cast<int>(i - base)};
}

int yox_object::getXmlEleCount() const noexcept {
    if (compact_) return static_cast<int>(attrCount());
    if (xmlMode_ == XML_EXPLICIT) return full() ? static_cast<int>(full()->xml.list.size) : 0;
    if (xmlMode_ == XML_NONE) return 0;
    return static_cast<int>(implicitCount());
}

yox_object::XmlEntry yox_object::xmlEntry(int index) const {
    if (index < 0) throw std::out_of_range("index out of range");
    auto i = static_cast<std::size_t>(index);
    if (compact_) {
        checkIndex(index, attrCount());
        int tags[MAX_PARTS];
        compactTags(tags);
        return {tags[i], 0};
    }
    if (xmlMode_ == XML_EXPLICIT) {
        checkIndex(index, full() ? full()->xml.list.size : 0);
        return full()->xml.list.entries[i];
    }
    if (xmlMode_ == XML_IMPLICIT) return implicitEntry(i);
    throw std::out_of_range("index out of range");
}

int yox_object::getXmlEleAttrId(int index) const { return xmlEntry(index).attr; }
int yox_object::getXmlEleValueIdx(int index) const { return xmlEntry(index).idx; }

void yox_object::dumpAttrs() const {
    if (compact_) {
        int tags[MAX_PARTS];
        const int n = compactTags(tags);
        for (int i = 0; i < n; ++i) {
            const char *name = yox_tags::getNameUtf8(tags[i]);
            std::fprintf(stderr, "%d, %s\n", tags[i], name ? name : "");
        }
        std::fflush(stderr);
        return;
    }
    settle();
    for (const ValueList *a = attrsBegin(); a != attrsEnd(); ++a) {
        const char *name = yox_tags::getNameUtf8(a->tag);
        std::fprintf(stderr, "%d, %s\n", a->tag, name ? name : "");
        std::fflush(stderr);
    }
}

}  // namespace yox

// ---------------------------------------------------------------------------------------
// The flat object interface.

using namespace yox;

namespace {

// Makes an object of `type` that apply(record, attribute tag, new object) puts into an
// attribute value of the object behind h; its handle, or nullptr.
template <class F>
::yox_object newValue(::yox_object h, const char *attr, const char *type, F &&apply) noexcept {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        yox::yox_object *o = rec(h);
        if (!o || !attr || !type) return nullptr;
        yox_ptr<yox::yox_object> fresh(new yox::yox_object());
        fresh->setTag(yox_tags::getId(type));
        apply(*o, yox_tags::getId(attr), fresh.get());
        return ownedHandle(fresh);
    });
}

}  // namespace

// The getter by tag id runs in the callers' innermost loops: the lookup of the attribute
// is compiled into it.
#define YOX_FLAT __attribute__((flatten))

namespace yox {

// Up to this many attributes, a caller's name is compared with the texts of the object's
// attribute tags before it is turned into an id: a walk over a few attributes costs less
// than hashing the name, and most objects have a few.
constexpr std::uint32_t COMPARE_MAX = 8;

// The values of one attribute as the getters find them: `size` values at `data` (which may
// be `one`, for a value the record holds in no list). Valid while the record is unchanged.
struct ValueSpan {
    const yox_attrvalue *data;
    std::size_t size;
    yox_attrvalue one;
    yox_attrvalue at(std::size_t i) const noexcept { return data[i]; }
};

// A text getter's finding: the text (nullptr for none at that index, or an object value),
// and whether the name was found this way at all (if not, it is to be turned into an id).
// Returned in two registers.
struct FoundText {
    const char *text;
    bool found;
};

// The getters' lookup of a caller's name (not nullptr): compares it with the names of the
// record's attributes in the form the record has. Calls nothing but the walk of a block's
// texts, throws nothing, makes nothing.
struct NameLookup {
    // The values of the attribute the name names, when the record has a few attributes and
    // the name is the UTF-8 text of one's tag; else false, and the name is to be turned
    // into an id (it may be absent, new, or not UTF-8).
    __attribute__((always_inline)) static bool find(const yox_object &o, const char *name,
                                                    ValueSpan &out) noexcept {
        if (o.compact_) return findCompact(o, name, out);
        const ValueList *v = listed(o, name);
        if (!v) return false;
        out.data = v->begin();
        out.size = v->size();
        return true;
    }

    // The list of the attribute the name names, of a record in the ordinary form (not
    // isCompact) with a few attributes in tag order, when the name is the UTF-8 text of
    // its tag; nullptr when the name is to be turned into an id. The text getters' path:
    // no span in memory.
    __attribute__((always_inline)) static const ValueList *listed(const yox_object &o,
                                                                  const char *name) noexcept {
        const std::uint32_t n = o.nattrs_;
        if (o.unsorted_ || n - 1 >= COMPARE_MAX) return nullptr;
        std::uint32_t count;
        const TagText *texts = yox_tags::texts(count);
        const ValueList *v = o.attrs_, *end = v + n;
        // The tags ascend: when the first and the last are ids of the array, so is every
        // one between (an id the registry never gave, say after yox_end, is found by id).
        const auto low = static_cast<std::uint32_t>(v->tag),
                   high = static_cast<std::uint32_t>(end[-1].tag);
        if (high - 1 >= count || low > high) return nullptr;
        // The first byte and the exact flag in one compare: only the first byte of a tag
        // whose text is exact is tried further (see TagText).
        const std::uint16_t key =
            static_cast<std::uint16_t>(static_cast<unsigned char>(name[0]) | (1u << 8));
        for (; v != end; ++v) {
            const TagText &t = texts[v->tag];
            if (firstAndExact(t) == key && restSpells(name, t.utf8, t.len)) return v;
        }
        return nullptr;
    }
    // ... and for a compact one.
    __attribute__((noinline)) static FoundText compactText(const yox_object &o, const char *name,
                                                           std::size_t index) noexcept {
        ValueSpan v;
        if (!findCompact(o, name, v)) return {nullptr, false};
        return {index < v.size ? v.at(index).prim() : nullptr, true};
    }
    static bool isCompact(const yox_object &o) noexcept { return o.compact_ != 0; }

    // The name of the attribute at index of a compact COORD or ARC, a text that lives as
    // long as the process; nullptr for any other record or index.
    static const char *partName(const yox_object &o, int index) noexcept {
        static const char *const names[] = {"C1", "C2", "C3", "A1", "A2", "R"};
        if (!o.compact_ || o.compact_ == yox_object::COMPACT_SINGLE || index < 0) return nullptr;
        // The index-th part present.
        for (unsigned present = o.compact_ & 0x3Fu; present; present &= present - 1)
            if (index-- == 0) return names[__builtin_ctz(present)];
        return nullptr;
    }

private:
    static_assert(offsetof(TagText, exact) == offsetof(TagText, first) + 1 && sizeof(bool) == 1,
                  "a tag text's first byte and exact flag are read as one 16-bit word");
    static std::uint16_t firstAndExact(const TagText &t) noexcept {
        std::uint16_t w;
        std::memcpy(&w, &t.first, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = static_cast<std::uint16_t>((w >> 8) | (w << 8));
#endif
        return w;
    }

    // Whether a name whose first byte is that of a tag's text of len bytes (its zero at
    // u[len]; not empty, as the text of an exact tag) is the text: bytes 1 to len are
    // compared in ascending order and the first that differs ends the compare, so that no
    // byte beyond the name's zero is read (the text holds no zero before its end). Up to
    // seventeen bytes without a loop.
    __attribute__((always_inline)) static bool restSpells(const char *name, const char *u,
                                                          std::uint32_t len) noexcept {
        // The second byte first, before the jump into the compares below: names that share
        // their first byte mostly differ in it.
        if (name[1] != u[1]) return false;
        // Bytes 2 to len: case k compares byte len + 2 - k, and falls through to the next.
        const char *a = name + len, *b = u + len;
        // clang-format off
#define YOX_SAME(k)                                   \
    case k:                                           \
        if (a[2 - k] != b[2 - k]) return false;       \
        [[fallthrough]];
        switch (len) {
            YOX_SAME(17) YOX_SAME(16) YOX_SAME(15) YOX_SAME(14) YOX_SAME(13) YOX_SAME(12)
            YOX_SAME(11) YOX_SAME(10) YOX_SAME(9) YOX_SAME(8) YOX_SAME(7) YOX_SAME(6)
            YOX_SAME(5) YOX_SAME(4) YOX_SAME(3) YOX_SAME(2)
            case 1: return true;
            default:
                for (std::uint32_t i = 2; i <= len; ++i)
                    if (name[i] != u[i]) return false;
                return true;
        }
#undef YOX_SAME
        // clang-format on
    }

    __attribute__((always_inline)) static bool names(const TagText *texts, std::uint32_t count,
                                                     int tag, char first,
                                                     const char *name) noexcept {
        const auto id = static_cast<std::uint32_t>(tag);
        if (id - 1 >= count) return false;
        const TagText &t = texts[id];
        if (t.first != first || !t.exact) return false;
        return restSpells(name, t.utf8, t.len);
    }

    // The part of a compact COORD (or ARC, with arc set) that a name names, as its bit in
    // the record's compact_ (see partsOf: C1 C2 C3 A1 A2 R); -1 for none.
    static int partNamed(const char *name, bool arc) noexcept {
        const char c = name[0];
        if (c == 'R') return arc && !name[1] ? 5 : -1;
        if (c != 'C' && !(c == 'A' && arc)) return -1;
        const char d = name[1];
        if (d < '1' || d > (c == 'C' ? '3' : '2') || name[2]) return -1;
        return (c == 'C' ? 0 : 3) + (d - '1');
    }

    // Out of line: the getters' usual path stays small.
    __attribute__((noinline)) static bool findCompact(const yox_object &o, const char *name,
                                                      ValueSpan &out) noexcept {
        if (o.compact_ == yox_object::COMPACT_SINGLE) {
            std::uint32_t count;
            const TagText *texts = yox_tags::texts(count);
            if (!names(texts, count, static_cast<int>(o.nattrs_), name[0], name)) return false;
            out.data = &o.single_;
            out.size = 1;
            return true;
        }
        const int p = partNamed(name, o.compact_ & yox_object::COMPACT_ARC);
        if (p < 0 || !(o.compact_ & (1u << p))) return false;
        // The parts present before this one come first in the block.
        const char *t = textblock::first(o.block_);
        for (unsigned before = o.compact_ & ((1u << p) - 1); before; before &= before - 1)
            t = textblock::next(o.block_, t);
        out.one = yox_attrvalue::text(const_cast<char *>(t));
        out.data = &out.one;
        out.size = 1;
        return true;
    }
};

namespace {

inline const char *textAt(const ValueSpan &v, int index) noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < v.size
               ? v.at(static_cast<std::size_t>(index)).prim()
               : nullptr;
}

inline const char *textAt(const ValueList *v, int index) noexcept {
    return v && index >= 0 && static_cast<std::size_t>(index) < v->size()
               ? (*v)[static_cast<std::size_t>(index)].prim()
               : nullptr;
}

// The name of a tag for one call, copied into a buffer of its own per function and thread
// that is kept and grown as needed: valid until the next call of the same function in the
// same thread or the thread's end, also across yox_end.
class NameResult {
public:
    NameResult() = default;
    NameResult(const NameResult &) = delete;
    NameResult &operator=(const NameResult &) = delete;
    ~NameResult() { std::free(buf_); }

    // The name of tag id; nullptr for 0, an id the registry never gave, or when memory is
    // short.
    const char *give(int id) noexcept {
        std::uint32_t count;
        const TagText *texts = yox_tags::texts(count);
        const auto k = static_cast<std::uint32_t>(id);
        if (k - 1 >= count) return nullptr;
        const TagText &t = texts[k];
        if (t.len >= room_) {
            const std::size_t room = t.len + 1 < 64 ? 64 : 2 * (std::size_t(t.len) + 1);
            char *grown = static_cast<char *>(std::malloc(room));
            if (!grown) return nullptr;
            std::free(buf_);
            buf_ = grown;
            room_ = room;
        }
        std::memcpy(buf_, t.utf8, std::size_t(t.len) + 1);
        return buf_;
    }

private:
    char *buf_ = nullptr;
    std::size_t room_ = 0;
};

// A getter's text by attribute name through the name's id, held as holdResult holds it.
__attribute__((noinline)) const char *heldTextById(HeldResult which, ::yox_object h,
                                                   const char *attr, int index) noexcept {
    ThreadState &ts = threadState();
    return holdResult(ts, which, guarded<const char *>(nullptr, [&]() -> const char * {
                          yox_object *o = rec(h);
                          return o && attr
                                     ? textAt(o->values(yox_tags::getId(attr, ts.lastName)), index)
                                     : nullptr;
                      }));
}

// The same on a compact record: by the names of its parts, else by the name's id.
__attribute__((noinline)) const char *compactTextByName(HeldResult which, ::yox_object h,
                                                        const char *attr, int index) noexcept {
    const FoundText f = NameLookup::compactText(*rec(h), attr, static_cast<std::size_t>(index));
    return f.found ? holdResult(which, f.text) : heldTextById(which, h, attr, index);
}

// A getter's text by attribute name: the record's own names first. Every call out of the
// usual path is a jump, so that the path needs no frame.
__attribute__((always_inline)) inline const char *heldTextByName(HeldResult which, ::yox_object h,
                                                                 const char *attr,
                                                                 int index) noexcept {
    if (h && attr && index >= 0) {
        const yox_object &o = *rec(h);
        if (NameLookup::isCompact(o)) return compactTextByName(which, h, attr, index);
        if (const ValueList *v = NameLookup::listed(o, attr))
            return holdResult(which, textAt(v, index));
    }
    return heldTextById(which, h, attr, index);
}

}  // namespace
}  // namespace yox

extern "C" {

int yox_releaseobject(::yox_object h) {
    return guarded(0, [&] {
        release(rec(h));
        return 0;
    });
}

const char *yox_getobjecttag(::yox_object h) { return recordText(h, &yox::yox_object::getTagText); }

void yox_setobjecttag(::yox_object h, const char *type) {
    guarded([&] {
        if (rec(h) && type) rec(h)->setTag(yox_tags::getId(type));
    });
}

const char *yox_getobjectoid(::yox_object h) { return recordText(h, &yox::yox_object::getOid); }

void yox_setobjectoid(::yox_object h, const char *oid) {
    guarded([&] {
        if (rec(h)) rec(h)->importOid(oid);
    });
}

int yox_getobjectline(::yox_object h) { return rec(h) ? rec(h)->getLine() : 0; }
int yox_getobjectcol(::yox_object h) { return rec(h) ? rec(h)->getCol() : 0; }

const char *yox_getobjectrefoid(::yox_object h) {
    return recordText(h, &yox::yox_object::getRefOid);
}

void yox_setobjectrefoid(::yox_object h, const char *oid) {
    guarded([&] {
        if (rec(h)) rec(h)->importRefOid(oid);
    });
}

const char *yox_getobjectrefbid(::yox_object h) {
    return recordText(h, &yox::yox_object::getRefBid);
}

void yox_setobjectrefbid(::yox_object h, const char *bid) {
    guarded([&] {
        if (rec(h)) rec(h)->importRefBid(bid);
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
    guarded([&] {
        if (rec(h)) rec(h)->setOperation(v);
    });
}

int yox_getobjectconsistency(::yox_object h) { return rec(h) ? rec(h)->getConsistency() : 0; }

void yox_setobjectconsistency(::yox_object h, int v) {
    guarded([&] {
        if (rec(h)) rec(h)->setConsistency(v);
    });
}

int yox_getattrcount(::yox_object h) { return rec(h) ? rec(h)->getAttrCount() : 0; }

const char *yox_getattrname(::yox_object h, int index) {
    if (!h) return nullptr;
    if (const char *part = NameLookup::partName(*rec(h), index)) return part;
    thread_local NameResult result;
    return result.give(rec(h)->getAttrId(index));
}

int yox_getattrvaluecount(::yox_object h, const char *attr) {
    ValueSpan v;
    if (h && attr && NameLookup::find(*rec(h), attr, v)) return static_cast<int>(v.size);
    return guarded(0, [&] {
        if (!rec(h) || !attr) return 0;
        return rec(h)->getAttrValueCount(yox_tags::getId(attr));
    });
}

const char *yox_getattrvalue(::yox_object h, const char *attr) {
    return heldTextByName(HeldResult::AttrValue, h, attr, 0);
}

void yox_setattrvalue(::yox_object h, const char *attr, const char *value) {
    guarded([&] {
        if (!rec(h) || !attr) return;
        int a = yox_tags::getId(attr);
        rec(h)->setAttrValue(a, value);
    });
}

void yox_setattrundefined(::yox_object h, const char *attr) {
    guarded([&] {
        if (rec(h) && attr) rec(h)->setAttrUndefined(yox_tags::getId(attr));
    });
}

const char *yox_getattrprim(::yox_object h, const char *attr, int index) {
    return heldTextByName(HeldResult::AttrPrim, h, attr, index);
}

::yox_object yox_getattrobj(::yox_object h, const char *attr, int index) {
    ValueSpan v;
    if (h && attr && NameLookup::find(*rec(h), attr, v))
        return index >= 0 && static_cast<std::size_t>(index) < v.size
                   ? ownedHandle(v.at(static_cast<std::size_t>(index)).obj())
                   : nullptr;
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        if (!rec(h) || !attr) return nullptr;
        return ownedHandle(rec(h)->getAttrObj(yox_tags::getId(attr), index));
    });
}

::yox_object yox_changeattrobj(::yox_object h, const char *attr, int index, const char *type) {
    return newValue(h, attr, type, [&](yox::yox_object &o, int a, yox::yox_object *fresh) {
        o.changeAttrObj(a, index, fresh);
    });
}

::yox_object yox_insertattrobj(::yox_object h, const char *attr, int index, const char *type) {
    return newValue(h, attr, type, [&](yox::yox_object &o, int a, yox::yox_object *fresh) {
        o.insertAttrObj(a, index, fresh);
    });
}

::yox_object yox_addattrobj(::yox_object h, const char *attr, const char *type) {
    return newValue(h, attr, type, [](yox::yox_object &o, int a, yox::yox_object *fresh) {
        o.addAttrObj(a, fresh);
    });
}

void yox_deleteattrobj(::yox_object h, const char *attr, int index) {
    guarded([&] {
        if (rec(h) && attr) rec(h)->deleteAttrObj(yox_tags::getId(attr), index);
    });
}

int yox_getxmlelecount(::yox_object h) { return rec(h) ? rec(h)->getXmlEleCount() : 0; }

const char *yox_getxmleleattrname(::yox_object h, int index) {
    thread_local NameResult result;
    return guarded<const char *>(nullptr, [&]() -> const char * {
        return rec(h) ? result.give(rec(h)->getXmlEleAttrId(index)) : nullptr;
    });
}

int yox_getxmlelevalueidx(::yox_object h, int index) {
    return guarded(0, [&] { return rec(h) ? rec(h)->getXmlEleValueIdx(index) : 0; });
}

const char *yox_getxmleleprim(::yox_object h, int index) {
    return holdResult(HeldResult::XmlElePrim, guarded<const char *>(nullptr, [&]() -> const char * {
                          yox::yox_object *o = rec(h);
                          return o ? o->getAttrPrim(o->getXmlEleAttrId(index),
                                                    o->getXmlEleValueIdx(index))
                                   : nullptr;
                      }));
}

::yox_object yox_getxmleleobj(::yox_object h, int index) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        yox::yox_object *o = rec(h);
        if (!o) return nullptr;
        return ownedHandle(o->getAttrObj(o->getXmlEleAttrId(index), o->getXmlEleValueIdx(index)));
    });
}

// Tag ids

unsigned int yox_gettaggeneration(void) { return yox_tags::generation(); }

const char *yox_gettagname(int tag) {
    return guarded<const char *>(nullptr, [&] { return yox_tags::getNameUtf8(tag); });
}

int yox_getobjecttagid(::yox_object h) { return rec(h) ? rec(h)->getTag() : 0; }

int yox_getattrtagid(::yox_object h, int index) { return rec(h) ? rec(h)->getAttrId(index) : 0; }

int yox_getattrvaluecountbyid(::yox_object h, int tag) {
    return guarded(0, [&] { return rec(h) && tag > 0 ? rec(h)->getAttrValueCount(tag) : 0; });
}

YOX_FLAT const char *yox_getattrprimbyid(::yox_object h, int tag, int index) {
    return holdResult(HeldResult::AttrPrimById,
                      guarded<const char *>(nullptr, [&]() -> const char * {
                          return rec(h) && tag > 0 ? rec(h)->peekAttrPrim(tag, index) : nullptr;
                      }));
}

::yox_object yox_getattrobjbyid(::yox_object h, int tag, int index) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        if (!rec(h) || tag <= 0) return nullptr;
        return ownedHandle(rec(h)->getAttrObj(tag, index));
    });
}

}  // extern "C"
