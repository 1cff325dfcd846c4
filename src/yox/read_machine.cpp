#include "read_machine.h"

#include "text.h"

namespace yox {

AttributeFrame::AttributeFrame(AttributeFrame &&o) noexcept
    : owner(std::move(o.owner)),
      attrTag(o.attrTag),
      refOid(o.refOid),
      refBid(o.refBid),
      orderPos(o.orderPos) {
    o.refOid = o.refBid = nullptr;
}

AttributeFrame &AttributeFrame::operator=(AttributeFrame &&o) noexcept {
    if (this != &o) {
        freeText(refOid);
        freeText(refBid);
        owner = std::move(o.owner);
        attrTag = o.attrTag;
        refOid = o.refOid;
        refBid = o.refBid;
        orderPos = o.orderPos;
        o.refOid = o.refBid = nullptr;
    }
    return *this;
}

AttributeFrame::~AttributeFrame() {
    freeText(refOid);
    freeText(refBid);
}

ReadMachine::ReadMachine() : text(1023), tags(xtf::tags()) {
    frames.reserve(32);
    returnStates.reserve(32);
}

void ReadMachine::unwind(const Mark &m) {
    if (frames.size() > m.frames) frames.resize(m.frames);
    if (returnStates.size() > m.returnStates) returnStates.resize(m.returnStates);
}

void ReadMachine::newObject(int tag) {
    current = yox_ptr<yox_object>(new yox_object());
    current->setTag(tag);
}

void ReadMachine::appendToTopFrame(yox_object *value) {
    AttributeFrame &f = frames.back();
    f.owner->addXmlEleObj(f.attrTag, value);
}

bool ReadMachine::restore() {
    if (returnStates.empty()) return false;
    state = returnStates.back();
    returnStates.pop_back();
    return true;
}

bool ReadMachine::popOwner(const Mark &floor, yox_ptr<yox_object> &owner) {
    if (frames.size() <= floor.frames) return false;
    owner = frames.back().owner;
    frames.pop_back();
    if (owner) owner->finishAppends();  // its values are all read
    return true;
}

bool ReadMachine::appendAbove(const Mark &floor, yox_object *value) {
    if (frames.size() <= floor.frames) return false;
    appendToTopFrame(value);
    return true;
}

}  // namespace yox
