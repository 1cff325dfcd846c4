/*
 * Converts the parser's UTF-16 pieces into UTF-8 text and keeps the two stacks that steer the
 * reader through nested elements. A text value goes through append for each piece and ends with
 * take, which hands over the text and leaves the object ready for the next value. Starting an
 * element may push a frame and a return state; its end takes them off again through popOwner and
 * restore. A Mark taken earlier serves as the floor for popping and appending, and as the height
 * to unwind to.
 */
#include "read_machine.h"

#include "text.h"
#include "utf.h"

#include <cstring>

namespace yox {

namespace {

bool isHighSurrogate(XMLCh c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(XMLCh c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A gathered text longer than this gives its buffer back when it is taken.
constexpr std::size_t KEPT_CAPACITY = std::size_t(64) << 10;

}  // namespace

void ValueText::append(const XMLCh *s, std::size_t n) {
    if (n == 0) return;
    if (block_ || several_ || pending_) {
        gather(s, n);
        return;
    }
    // The first piece: its text block, exactly as long as its UTF-8 form.
    if (isHighSurrogate(s[n - 1])) pending_ = s[--n];
    block_ = newTextSpace(utf::measureUtf16(s, n));
    utf::encodeUtf8(s, n, block_);
}

// From the second piece on: what came before moves to the buffer.
void ValueText::startGathering() {
    several_ = true;
    gathered_.clear();
    if (!block_) return;
    gathered_.append(block_, textSize(block_));
    freeText(block_);
    block_ = nullptr;
}

// Needs n > 0, which append ensures, because s[0] and s[n - 1] are read.
void ValueText::gather(const XMLCh *s, std::size_t n) {
    if (!several_) startGathering();
    if (pending_) {  // the surrogate that waited pairs with this piece's first unit, or not
        const XMLCh pair[2] = {pending_, s[0]};
        const bool paired = isLowSurrogate(s[0]);
        pending_ = 0;
        char bytes[4];
        // D83D waiting and DE00 arriving are encoded together as the four bytes F0 9F 98 80. If
        // the new unit is no low surrogate, the waiting one is encoded alone and the new unit
        // stays in the piece.
        gathered_.append(bytes, utf::encodeUtf8(pair, paired ? 2 : 1, bytes));
        if (paired) ++s, --n;
        // The piece was only the low half; going on would read before its start.
        if (n == 0) return;
    }
    if (isHighSurrogate(s[n - 1])) pending_ = s[--n];
    const std::size_t at = gathered_.size();
    gathered_.resize(at + utf::measureUtf16(s, n));
    utf::encodeUtf8(s, n, &gathered_[at]);
}

// Testing single bytes is enough, since the bytes of a multi-byte UTF-8 character are all 0x80 or
// above. A waiting surrogate is never white space.
bool ValueText::blank() const noexcept {
    if (pending_) return false;
    const char *t = several_ ? gathered_.data() : block_;
    const std::size_t n = several_ ? gathered_.size() : block_ ? textSize(block_) : 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!isXmlSpace(t[i])) return false;
    return true;
}

char *ValueText::take() {
    if (pending_) {  // a high surrogate without its pair ends the text: U+FFFD
        if (!several_) startGathering();
        const XMLCh lone = pending_;
        pending_ = 0;
        char bytes[4];
        gathered_.append(bytes, utf::encodeUtf8(&lone, 1, bytes));
    }
    char *t;
    if (several_) {
        t = newTextSpace(gathered_.size());
        std::memcpy(t, gathered_.data(), gathered_.size());
    } else {
        // The block passes to the caller, so block_ must be cleared before reset() would free it.
        t = block_ ? block_ : newTextSpace(0);
        block_ = nullptr;
    }
    reset();
    return t;
}

void ValueText::reset() noexcept {
    freeText(block_);
    block_ = nullptr;
    pending_ = 0;
    if (several_) {
        several_ = false;
        // Swapping with an empty string releases the memory, which clear() would keep.
        if (gathered_.capacity() > KEPT_CAPACITY) std::string().swap(gathered_);
        else gathered_.clear();
    }
}

AttributeFrame::AttributeFrame(AttributeFrame &&o) noexcept
    : owner(std::move(o.owner)),
      attrTag(o.attrTag),
      refOid(o.refOid),
      refBid(o.refBid),
      orderPos(o.orderPos) {
    // The source gives up its texts, or its destructor would free them a second time.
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

// Only shrinks the stacks. The owners of dropped frames get no finishAppends() call, and state is
// left for the caller to set.
void ReadMachine::unwind(const Mark &m) {
    if (frames.size() > m.frames) frames.resize(m.frames);
    if (returnStates.size() > m.returnStates) returnStates.resize(m.returnStates);
}

void ReadMachine::newObject(int tag) {
    current = yox_ptr<yox_object>(new yox_object());
    current->setTag(tag);
}

// Needs at least one frame; appendAbove makes sure of that through its floor test.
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

// With floor.frames at 2, a third frame can be popped, but the second cannot: the call then
// returns false and leaves owner as it was.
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
