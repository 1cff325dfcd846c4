// yox_basket: the objects of one transfer unit (a basket of a transfer file), of a model
// basket, or of the error list, in the order they were added.
#pragma once

#include "object.h"
#include "ptr.h"
#include "text.h"

#include <vector>

namespace yox {

class yox_basket {
public:
    yox_basket() = default;
    yox_basket(const yox_basket &) = delete;
    yox_basket &operator=(const yox_basket &) = delete;

    RefCount refcount{0};

    int getTag() const noexcept { return tag_; }
    const char *getTagText() const;
    void setTag(int tag) noexcept { tag_ = tag; }
    int getLine() const noexcept { return line_; }
    void setLine(int v) noexcept { line_ = v; }
    int getCol() const noexcept { return col_; }
    void setCol(int v) noexcept { col_ = v; }
    int getConsistency() const noexcept { return consistency_; }
    void setConsistency(int v) noexcept { consistency_ = v; }
    int getKind() const noexcept { return kind_; }
    void setKind(int v) noexcept { kind_ = v; }

    // Texts, UTF-8 (text.h); the UTF-16 setters convert what the reader hands over.
    const char *getOid() const noexcept { return oid_.get(); }
    void setOid(const XMLCh *s) { oid_.set(s); }
    void importOid(const char *s) { oid_.import(s); }
    const char *getStartState() const noexcept { return startState_.get(); }
    void setStartState(const XMLCh *s) { startState_.set(s); }
    void importStartState(const char *s) { startState_.import(s); }
    const char *getEndState() const noexcept { return endState_.get(); }
    void setEndState(const XMLCh *s) { endState_.set(s); }
    void importEndState(const char *s) { endState_.import(s); }
    const char *getTopics() const noexcept { return topics_.get(); }
    void setTopics(const XMLCh *s) { topics_.set(s); }
    void importTopics(const char *s) { topics_.import(s); }

    // Appends an object; an object without tag is refused (returns false): a basket only
    // holds named objects.
    bool addObject(yox_object *obj);
    // The same, taking the caller's reference when the object is taken.
    bool addObject(yox_ptr<yox_object> &&obj);
    // The first object whose oid equals `oid` (nullptr equals the empty text).
    yox_ptr<yox_object> findObject(const char *oid) const;
    int getObjectCount() const noexcept { return static_cast<int>(objects_.size()); }
    yox_ptr<yox_object> getObject(int index) const;
    yox_object *peekObject(std::size_t index) const noexcept { return objects_[index].get(); }

private:
    int tag_ = 0;
    int line_ = 0;
    int col_ = 0;
    int consistency_ = 0;
    int kind_ = 0;
    Text oid_, startState_, endState_, topics_;
    std::vector<yox_ptr<yox_object>> objects_;
};

}  // namespace yox
