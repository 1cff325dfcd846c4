// The state of the transfer-file reader, shared by its core rules (reader.cpp) and its
// geometry rules (read_geometry.cpp): the state, the object being read, the frames that
// say where finished values go, and the states to return to when an element ends.
#pragma once

#include "object.h"
#include "ptr.h"
#include "xtf_names.h"

#include <xercesc/framework/XMLBuffer.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace yox {

// The states of the reader. The numbers are those of the documented state machine: the
// core states count from 1, each geometry construct has its own block.
enum class ReadState : int {
    BEFORE_TRANSFER = 1,
    IN_TRANSFER = 2,
    IN_DATASECTION = 3,
    IN_BASKET = 4,
    IN_OBJECT = 5,
    AFTER_STRUCT_VALUE = 6,
    IN_REF_ATTR = 7,
    IN_ATTR = 8,
    AFTER_COORD_VALUE = 9,
    AFTER_POLYLINE_VALUE = 10,
    AFTER_SURFACE_VALUE = 11,
    COORD_START = 20,
    IN_C1 = 21,
    AFTER_C1 = 22,
    IN_C2 = 23,
    AFTER_C2 = 24,
    IN_C3 = 25,
    AFTER_C3 = 26,
    POLYLINE_START = 40,
    IN_LINEATTR = 41,
    AFTER_LINEATTR_STRUCT = 42,
    AFTER_LINEATTR = 43,
    POLYLINE_CLIPPED_START = 44,
    AFTER_POLYLINE_CLIPPED = 45,
    IN_SEGMENTS = 60,
    SURFACE_START = 80,
    SURFACE_CLIPPED_START = 81,
    AFTER_SURFACE_CLIPPED = 82,
    BOUNDARY_START = 100,
    AFTER_BOUNDARY_POLYLINE = 101,
    AFTER_BOUNDARY = 102,
    IN_HEADERSECTION = 200,
    IN_COMMENT = 201,
    IN_MODELS = 202,
    IN_MODEL = 203,
};

// Where a finished value goes: an attribute of an object, with the reference data of a
// reference attribute.
struct AttributeFrame {
    yox_ptr<yox_object> owner;
    int attrTag = 0;
    char *refOid = nullptr;  // UTF-8 (text.h)
    char *refBid = nullptr;
    unsigned orderPos = 0;
    AttributeFrame() = default;
    AttributeFrame(yox_object *o, int tag) : owner(o), attrTag(tag) {}
    AttributeFrame(yox_ptr<yox_object> &&o, int tag) : owner(std::move(o)), attrTag(tag) {}
    AttributeFrame(AttributeFrame &&o) noexcept;
    AttributeFrame &operator=(AttributeFrame &&o) noexcept;
    AttributeFrame(const AttributeFrame &) = delete;
    ~AttributeFrame();
};

// The character data of a text value, turned into the record's UTF-8 text as it arrives. A
// text that comes in one piece, as most do, is written once, straight into its own text
// block; one that comes in several (around entity and character references, CDATA
// sections, or beyond the parser's buffer) gathers in a buffer that grows by doubling
// and is copied once at its end. A high surrogate at the end of a piece waits for the
// next one. The parser never hands over a zero: no XML text holds one.
class ValueText {
public:
    ValueText() = default;
    ValueText(const ValueText &) = delete;
    ValueText &operator=(const ValueText &) = delete;
    ~ValueText() { reset(); }

    void append(const XMLCh *s, std::size_t n);
    // True while the text holds only XML white space (or nothing).
    bool blank() const noexcept;
    // The text as a record's text (text.h); empties this.
    char *take();
    void reset() noexcept;

private:
    void startGathering();
    void gather(const XMLCh *s, std::size_t n);

    char *block_ = nullptr;  // the text of the one piece so far
    bool several_ = false;   // more than one piece came: they are in gathered_
    std::string gathered_;
    XMLCh pending_ = 0;  // a high surrogate that ended the last piece
};

// The heights of the frame and return-state stacks at one moment: an open attribute
// element marks where its value starts, checks at its end that the value brought the
// stacks back there, and unwinds them to it when the value is malformed.
struct Mark {
    std::size_t frames = 0;
    std::size_t returnStates = 0;
};

// Frames and return states come and go with the elements: what the elements of a value
// push, end tags within the value take off again, so a complete value leaves both stacks
// at the mark of its attribute element.
struct ReadMachine {
    ReadState state = ReadState::BEFORE_TRANSFER;
    yox_ptr<yox_object> current;  // the object or value being read
    std::vector<AttributeFrame> frames;
    std::vector<ReadState> returnStates;
    xercesc::XMLBuffer text;  // the character data of the open geometry value or comment
    ValueText value;          // the character data of the open text value
    const xtf::Tags tags;     // the fixed tag ids, fetched once for the read

    ReadMachine();

    Mark mark() const noexcept { return {frames.size(), returnStates.size()}; }
    // True when both stacks are as high as at m.
    bool at(const Mark &m) const noexcept {
        return frames.size() == m.frames && returnStates.size() == m.returnStates;
    }
    // Drops what both stacks hold above m.
    void unwind(const Mark &m);

    // Makes a new object with the tag the current one.
    void newObject(int tag);
    void pushFrame(yox_object *owner, int attr) { frames.emplace_back(owner, attr); }
    // Adds value to the attribute of the top frame.
    void appendToTopFrame(yox_object *value);
    // Goes back to the state saved last; false when none is saved.
    bool restore();
    // Enters next, to come back to returnTo when the element it starts ends.
    void call(ReadState returnTo, ReadState next) {
        returnStates.push_back(returnTo);
        state = next;
    }

    // The frames above floor, the mark of the open attribute element's value, belong to
    // the value being read; those at or below it are not the geometry rules' to take.
    // Pops the top frame and gives its owner, when it is above floor.
    bool popOwner(const Mark &floor, yox_ptr<yox_object> &owner);
    // appendToTopFrame, when the top frame is above floor.
    bool appendAbove(const Mark &floor, yox_object *value);
};

}  // namespace yox
