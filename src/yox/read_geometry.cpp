// The geometry rules of the reader, one small function per construct. The value objects:
//   COORD       C1, C2, C3 as texts
//   POLYLINE    lineattr (a structure), sequence: one SEGMENTS per run (two or more runs
//               when CLIPPED), each with its segments (COORD, ARC, ...) in `segment`
//   MULTISURFACE  surface: one SURFACE per part (more when CLIPPED), each with its
//               BOUNDARY objects in `boundary`, each with its POLYLINE objects in `polyline`
// A frame on the machine is kept for every object whose parts are still being read.
#include "read_geometry.h"

#include "xtf_names.h"

namespace yox {
namespace geometry {

namespace {

using S = ReadState;

// The parts of a COORD in their order: the state before the part, while in it, after it.
struct CoordPart {
    S before, in, after;
    int xtf::Tags::*tag;
};
constexpr CoordPart COORD_PARTS[] = {
    {S::COORD_START, S::IN_C1, S::AFTER_C1, &xtf::Tags::C1},
    {S::AFTER_C1, S::IN_C2, S::AFTER_C2, &xtf::Tags::C2},
    {S::AFTER_C2, S::IN_C3, S::AFTER_C3, &xtf::Tags::C3},
};

const CoordPart *partBefore(S state) {
    for (const CoordPart &p : COORD_PARTS)
        if (p.before == state) return &p;
    return nullptr;
}

const CoordPart *partIn(S state) {
    for (const CoordPart &p : COORD_PARTS)
        if (p.in == state) return &p;
    return nullptr;
}

// ----- COORD -------------------------------------------------------------------------------

void coordStart(ReadMachine &m, S returnTo) {
    m.newObject(m.tags.COORD);
    m.call(returnTo, S::COORD_START);
}

// <C1>, <C2>, <C3>, each in its turn.
bool coordPartStart(ReadMachine &m, int T) {
    const CoordPart *p = partBefore(m.state);
    if (!p || T != m.tags.*(p->tag)) return false;
    m.text.reset();
    m.state = p->in;
    return true;
}

// </C1>, </C2>, </C3>
bool coordPartEnd(ReadMachine &m, const CoordPart &p) {
    if (!m.current) return false;
    m.current->addXmlElePrim(m.tags.*(p.tag), m.text.getRawBuffer(), m.text.getLen());
    m.text.reset();
    m.state = p.after;
    return true;
}

// </COORD>: a value, or a segment of the run being read.
bool coordEnd(ReadMachine &m, const Mark &floor) {
    if (!m.restore()) return false;
    if (m.current) m.current->finishAppends();  // its parts are all read
    if (m.state == S::IN_SEGMENTS) {
        if (!m.appendAbove(floor, m.current.get())) return false;
        m.current = yox_ptr<yox_object>();
    }
    return true;
}

// ----- POLYLINE ----------------------------------------------------------------------------

void polylineStart(ReadMachine &m, S returnTo) {
    const xtf::Tags &t = m.tags;
    m.newObject(t.POLYLINE);
    m.pushFrame(m.current.get(), t.sequence);
    m.call(returnTo, S::POLYLINE_START);
}

// <COORD> that starts a run: a new SEGMENTS with the COORD as its first segment.
void runStart(ReadMachine &m) {
    const xtf::Tags &t = m.tags;
    m.newObject(t.SEGMENTS);
    m.pushFrame(m.current.get(), t.segment);
    coordStart(m, S::IN_SEGMENTS);
}

// In a POLYLINE: <LINEATTR> first, then <CLIPPED> runs or the one run.
bool polylineChildStart(ReadMachine &m, int T) {
    const xtf::Tags &t = m.tags;
    if (m.state == S::POLYLINE_START && T == t.LINEATTR) {
        m.state = S::IN_LINEATTR;
        return true;
    }
    if (m.state != S::POLYLINE_CLIPPED_START && T == t.CLIPPED) {
        // The top frame is the line's: its lineattr structure, if any, is read already.
        m.returnStates.back() = S::AFTER_POLYLINE_CLIPPED;
        m.frames.back().owner->setConsistency(1);
        m.state = S::POLYLINE_CLIPPED_START;
        return true;
    }
    if (T != t.COORD) return false;
    runStart(m);
    return true;
}

// </CLIPPED><CLIPPED>: the next run of a clipped line.
bool clippedRunStart(ReadMachine &m, int T) {
    if (T != m.tags.CLIPPED) return false;
    m.call(S::AFTER_POLYLINE_CLIPPED, S::POLYLINE_CLIPPED_START);
    return true;
}

// <COORD> or <ARC> (any other segment, read as an object) in a run.
void segmentStart(ReadMachine &m, int T) {
    m.newObject(T);
    m.call(S::IN_SEGMENTS, T == m.tags.COORD ? S::COORD_START : S::IN_OBJECT);
}

// </POLYLINE> of a line with one run, or </CLIPPED> of a run: the run goes to its line.
bool runEnd(ReadMachine &m, const Mark &floor) {
    if (!m.restore()) return false;
    yox_ptr<yox_object> segments, line;
    if (m.state == S::AFTER_POLYLINE_VALUE || m.state == S::AFTER_BOUNDARY_POLYLINE) {
        if (!m.popOwner(floor, segments) || !m.popOwner(floor, line)) return false;
        line->addXmlEleObj(m.tags.sequence, segments.get());
        line->finishAppends();  // the run was its last value
        if (m.state == S::AFTER_POLYLINE_VALUE) {
            m.current = line;
            return true;
        }
        if (!m.appendAbove(floor, line.get())) return false;  // to its BOUNDARY
        m.current = yox_ptr<yox_object>();
    } else if (m.state == S::AFTER_POLYLINE_CLIPPED) {
        if (!m.popOwner(floor, segments) || !m.appendAbove(floor, segments.get())) return false;
        m.current = yox_ptr<yox_object>();
    }
    return true;
}

// </POLYLINE> of a clipped line: the line is the value.
bool clippedLineEnd(ReadMachine &m, const Mark &floor) {
    if (!m.popOwner(floor, m.current)) return false;
    m.state = S::AFTER_POLYLINE_VALUE;
    return true;
}

// ----- SURFACE and BOUNDARY ---------------------------------------------------------------

// A new SURFACE, one part of the area being read.
void areaPartStart(ReadMachine &m, S returnTo, S next) {
    const xtf::Tags &t = m.tags;
    m.newObject(t.SURFACE);
    m.pushFrame(m.current.get(), t.boundary);
    m.call(returnTo, next);
}

void surfaceStart(ReadMachine &m) {
    const xtf::Tags &t = m.tags;
    m.newObject(t.MULTISURFACE);
    m.pushFrame(m.current.get(), t.surface);
    areaPartStart(m, S::AFTER_SURFACE_VALUE, S::SURFACE_START);
}

// In a SURFACE: <CLIPPED> parts or the one part, each with its <BOUNDARY> elements.
bool surfaceChildStart(ReadMachine &m, int T) {
    const xtf::Tags &t = m.tags;
    if (m.state == S::SURFACE_START && T == t.CLIPPED) {
        m.returnStates.back() = S::AFTER_SURFACE_CLIPPED;
        m.frames[m.frames.size() - 2].owner->setConsistency(1);  // the area, below its part
        m.state = S::SURFACE_CLIPPED_START;
        return true;
    }
    if (T != t.BOUNDARY) return false;
    m.newObject(t.BOUNDARY);
    m.pushFrame(m.current.get(), t.polyline);
    m.state = S::BOUNDARY_START;
    return true;
}

// </CLIPPED><CLIPPED>: the next part of a clipped area.
bool clippedPartStart(ReadMachine &m, int T) {
    if (T != m.tags.CLIPPED) return false;
    areaPartStart(m, S::AFTER_SURFACE_CLIPPED, S::SURFACE_CLIPPED_START);
    return true;
}

// <BOUNDARY><POLYLINE>
bool boundaryChildStart(ReadMachine &m, int T) {
    if (T != m.tags.POLYLINE) return false;
    polylineStart(m, S::AFTER_BOUNDARY_POLYLINE);
    return true;
}

// </BOUNDARY>: the boundary goes to its part.
bool boundaryEnd(ReadMachine &m, const Mark &floor) {
    yox_ptr<yox_object> boundary;
    if (!m.popOwner(floor, boundary) || !m.appendAbove(floor, boundary.get())) return false;
    m.current = yox_ptr<yox_object>();
    m.state = S::AFTER_BOUNDARY;
    return true;
}

// The end of the area: the area is the value.
bool areaEnd(ReadMachine &m, const Mark &floor) {
    if (!m.popOwner(floor, m.current)) return false;
    m.state = S::AFTER_SURFACE_VALUE;
    return true;
}

// </SURFACE> of an area with one part, or </CLIPPED> of a part: the part goes to its area.
bool areaPartEnd(ReadMachine &m, const Mark &floor) {
    if (!m.restore()) return false;
    if (m.state != S::AFTER_SURFACE_VALUE && m.state != S::AFTER_SURFACE_CLIPPED) return true;
    yox_ptr<yox_object> part;
    if (!m.popOwner(floor, part) || !m.appendAbove(floor, part.get())) return false;
    m.current = part;
    if (m.state == S::AFTER_SURFACE_CLIPPED) return true;  // more parts may follow
    return areaEnd(m, floor);
}

// <Attr><COORD>, <Attr><POLYLINE>, <Attr><SURFACE>
bool valueStart(ReadMachine &m, int T) {
    const xtf::Tags &t = m.tags;
    if (T == t.COORD) coordStart(m, S::AFTER_COORD_VALUE);
    else if (T == t.POLYLINE) polylineStart(m, S::AFTER_POLYLINE_VALUE);
    else if (T == t.SURFACE) surfaceStart(m);
    else return false;
    return true;
}

}  // namespace

bool start(ReadMachine &m, int T) {
    switch (m.state) {
    case S::IN_ATTR: return valueStart(m, T);
    case S::COORD_START:
    case S::AFTER_C1:
    case S::AFTER_C2: return coordPartStart(m, T);
    case S::POLYLINE_START:
    case S::AFTER_LINEATTR:
    case S::POLYLINE_CLIPPED_START: return polylineChildStart(m, T);
    case S::AFTER_POLYLINE_CLIPPED: return clippedRunStart(m, T);
    case S::IN_SEGMENTS: segmentStart(m, T); return true;
    case S::SURFACE_START:
    case S::SURFACE_CLIPPED_START:
    case S::AFTER_BOUNDARY: return surfaceChildStart(m, T);
    case S::AFTER_SURFACE_CLIPPED: return clippedPartStart(m, T);
    case S::BOUNDARY_START:
    case S::AFTER_BOUNDARY_POLYLINE: return boundaryChildStart(m, T);
    default: return false;
    }
}

bool end(ReadMachine &m, const Mark &floor) {
    if (const CoordPart *p = partIn(m.state)) return coordPartEnd(m, *p);
    switch (m.state) {
    case S::AFTER_C1:
    case S::AFTER_C2:
    case S::AFTER_C3: return coordEnd(m, floor);
    case S::IN_SEGMENTS: return runEnd(m, floor);
    case S::AFTER_POLYLINE_CLIPPED: return clippedLineEnd(m, floor);
    case S::AFTER_LINEATTR_STRUCT:  // </LINEATTR>
        m.state = S::AFTER_LINEATTR;
        return true;
    case S::AFTER_BOUNDARY_POLYLINE: return boundaryEnd(m, floor);
    case S::AFTER_BOUNDARY: return areaPartEnd(m, floor);
    case S::AFTER_SURFACE_CLIPPED: return areaEnd(m, floor);  // </SURFACE> of a clipped area
    default: return false;
    }
}

bool objectEnd(ReadMachine &m) {
    switch (m.state) {
    case S::IN_SEGMENTS:  // </ARC>: a segment other than COORD
        m.appendToTopFrame(m.current.get());
        break;
    case S::AFTER_LINEATTR_STRUCT:  // </LINEATTR>'s structure: the line's lineattr
        m.frames.back().owner->addXmlEleObj(m.tags.lineattr, m.current.get());
        break;
    default: return false;
    }
    m.current = yox_ptr<yox_object>();
    return true;
}

const char *textNote(ReadState state) {
    switch (state) {
    case S::AFTER_COORD_VALUE: return "Text beside the COORD value";
    case S::AFTER_POLYLINE_VALUE: return "Text beside the POLYLINE value";
    case S::AFTER_SURFACE_VALUE: return "Text beside the SURFACE value";
    case S::COORD_START:
    case S::AFTER_C1:
    case S::AFTER_C2:
    case S::AFTER_C3: return "Text in COORD";
    case S::POLYLINE_START:
    case S::IN_LINEATTR:
    case S::AFTER_LINEATTR_STRUCT:
    case S::AFTER_LINEATTR:
    case S::POLYLINE_CLIPPED_START:
    case S::AFTER_POLYLINE_CLIPPED:
    case S::IN_SEGMENTS: return "Text in POLYLINE";
    case S::SURFACE_START:
    case S::SURFACE_CLIPPED_START:
    case S::AFTER_SURFACE_CLIPPED:
    case S::AFTER_BOUNDARY: return "Text in SURFACE";
    case S::BOUNDARY_START:
    case S::AFTER_BOUNDARY_POLYLINE: return "Text in BOUNDARY";
    default: return nullptr;
    }
}

namespace {

// An element in COORD that no rule takes.
std::string coordDrop(S state, int T, const std::string &name) {
    const xtf::Tags &t = xtf::tags();
    const bool part = T == t.C1 || T == t.C2 || T == t.C3;
    if (state == S::COORD_START) {
        if (T == t.C2 || T == t.C3) return name + " before C1";
        return "Element " + name + " in COORD";
    }
    if (state == S::AFTER_C1 && T == t.C3) return "C3 without C2";
    if (part) return "Second " + name + " in COORD";
    return "Element " + name + " in COORD";
}

}  // namespace

std::string dropDescription(ReadState state, int T, const std::string &name) {
    auto second = [&](const char *kind) {
        if (name == kind) return "Second " + name;
        return "Element " + name + " after the " + kind + " value";
    };
    switch (state) {
    case S::AFTER_COORD_VALUE: return second("COORD");
    case S::AFTER_POLYLINE_VALUE: return second("POLYLINE");
    case S::AFTER_SURFACE_VALUE: return second("SURFACE");
    case S::COORD_START:
    case S::AFTER_C1:
    case S::AFTER_C2:
    case S::AFTER_C3: return coordDrop(state, T, name);
    case S::IN_C1:
    case S::IN_C2:
    case S::IN_C3: return "Element " + name + " in a coordinate";
    case S::POLYLINE_START:
    case S::POLYLINE_CLIPPED_START:
        if (T == xtf::tags().ARC) return "ARC before the first COORD";
        return "Element " + name + " in POLYLINE";
    case S::AFTER_LINEATTR_STRUCT: return "Second LINEATTR structure " + name;
    case S::AFTER_LINEATTR:
    case S::AFTER_POLYLINE_CLIPPED: return "Element " + name + " in POLYLINE";
    case S::SURFACE_START:
    case S::SURFACE_CLIPPED_START:
    case S::AFTER_BOUNDARY:
    case S::AFTER_SURFACE_CLIPPED: return "Element " + name + " in SURFACE";
    case S::BOUNDARY_START:
    case S::AFTER_BOUNDARY_POLYLINE: return "Element " + name + " in BOUNDARY";
    default: return "Element " + name;
    }
}

}  // namespace geometry
}  // namespace yox
