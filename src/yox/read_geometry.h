// The geometry rules of the transfer-file reader: COORD, ARC and the other segments,
// POLYLINE with LINEATTR and CLIPPED, SURFACE with CLIPPED and BOUNDARY. They build the
// geometry objects of an attribute value on the reader's machine (read_machine.h); the
// core rules (reader.cpp) call them in the states a geometry value brings.
#pragma once

#include "read_machine.h"

#include <string>

namespace yox {
namespace geometry {

// The start rule for the element `tag` in the machine's state: a geometry value of an
// attribute element (in IN_ATTR) or an element inside one. False when no rule applies.
bool start(ReadMachine &m, int tag);

// The end rule of the machine's state. floor marks the open attribute element's value:
// the frames at or below it are not the geometry's. False when the machine is out of step
// with the document: a geometry element that lacks a required child (a POLYLINE without
// COORD, a COORD without C1, a BOUNDARY without POLYLINE, a SURFACE without BOUNDARY).
bool end(ReadMachine &m, const Mark &floor);

// The end of an object read inside a geometry, once the machine is back in the state it
// returns to: a segment other than COORD (ARC) or the structure of a LINEATTR. False when
// that state is not one of these.
bool objectEnd(ReadMachine &m);

// Where a geometry holds no text, what a message calls text there ("Text in COORD");
// nullptr for the states outside geometry.
const char *textNote(ReadState state);

// What an element that no rule takes is, by the state it comes in ("C3 without C2").
std::string dropDescription(ReadState state, int tag, const std::string &name);

}  // namespace geometry
}  // namespace yox
