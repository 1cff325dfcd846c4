// Geometry values as numbers: the points and curves of COORD, POLYLINE and MULTISURFACE
// trees (see read_geometry.h for how the reader builds them), their ISO WKB in both
// directions, and the stroking of arcs. The flat functions of yox.h (yox_getcoord,
// yox_getwkb, yox_newgeometry, ...) are thin wrappers around these.
#pragma once

#include "ptr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yox {

class yox_object;

namespace geometry {

struct Point {
    double x = 0, y = 0, z = 0;
};

// One vertex of a curve: the end point of the segment that ends there (the first vertex
// is the start), and whether that segment is an arc through `mid`.
struct Vertex {
    Point p;
    bool arc = false;
    Point mid;
};
using Curve = std::vector<Vertex>;

// A line (one curve, several when clipped) or a surface (rings, the first the outer one).
using Curves = std::vector<Curve>;

// A geometry value read from the object model.
struct Shape {
    enum Kind { POINT, LINE, SURFACE } kind = POINT;
    bool z = false;             // three ordinates
    bool multi = false;         // a clipped line or surface, or a surface of several parts
    Point point;                // POINT
    std::vector<Curves> parts;  // LINE: one part per run; SURFACE: one per SURFACE, its rings
};

// The number of a coordinate text: decimal, optional sign, fraction and exponent, XML
// white space around it. False for anything else (also "inf", "nan", out of range).
bool parseOrdinate(const char *text, double &value) noexcept;

// The ordinates of a COORD (or the end point of an ARC): 2 or 3; 0 when one is missing or
// not a number, reported ("C2 of a COORD value is not a number: 'abc'").
int readCoord(const yox_object &coord, Point &p);

// The shape of a geometry value; false when it is none or cannot be read, reported.
bool readShape(const yox_object &value, Shape &shape);

// The circle through an arc's start, arc point and end. `sweep` is the signed angle from
// the start to the end through the arc point (counter-clockwise positive); false when the
// three points lie on one straight line (or coincide), which makes no circle.
struct Circle {
    double cx, cy, r, start, sweep;
};
bool circleOf(const Point &p0, const Point &mid, const Point &p1, Circle &c) noexcept;

// The number of straight segments stroking gives an arc of radius r and signed sweep
// within `tolerance` (> 0): at least 1, at most YOX_STROKE_MAX_SEGMENTS.
std::size_t strokeCount(double r, double sweep, double tolerance) noexcept;

// Appends the stroked points of the arc from p0 through mid to p1 (not p0, p1 exactly as
// the last) to `out`, which may hold the points passed, and takes their number from
// `budget`; false (nothing appended) when they would be more than the budget.
bool strokeArc(const Point &p0, const Point &mid, const Point &p1, double tolerance,
               std::vector<Point> &out, std::size_t &budget);

// Stroking a value makes at most STROKE_BUDGET_PER_VERTEX segments per vertex of the
// value, or STROKE_BUDGET_LEAST when that is more, so that the cost of the WKB grows with
// the value (an arc may take up to YOX_STROKE_MAX_SEGMENTS of them).
constexpr std::size_t STROKE_BUDGET_LEAST = std::size_t(1) << 20;
constexpr std::size_t STROKE_BUDGET_PER_VERTEX = 64;

// The height of an arc's arc point in 3D: between the ends' heights by its angle.
double midHeight(const Point &p0, const Point &mid, const Point &p1) noexcept;

// The ISO WKB of a shape (flags: YOX_WKB_*), appended to out; false when stroking would
// exceed its budget (reported).
bool writeWkb(const Shape &shape, int flags, double tolerance, std::vector<unsigned char> &out);

// A geometry value made from WKB with the ordinates as texts (decimals < 0: shortest);
// empty when the WKB is refused, reported.
yox_ptr<yox_object> readWkb(const unsigned char *wkb, std::size_t size, int decimals);

// The text of an ordinate as readWkb writes it.
std::string ordinateText(double v, int decimals);

}  // namespace geometry
}  // namespace yox
