// Geometry values as numbers and as ISO WKB: reading the object trees of the reader into
// shapes, the circle of an arc and its stroking, the WKB writer, and the flat functions.
#include "geometry.h"

#include "boundary.h"
#include "errors.h"
#include "object.h"
#include "xtf_names.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace yox {
namespace geometry {

namespace {

constexpr double PI = 3.14159265358979323846;

// The four characters XML counts as white space. std::isspace would also take vertical tab and
// form feed, and depends on the locale.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A short quote of a text for a message: at most 40 bytes, whole UTF-8 characters.
std::string quote(const char *text) {
    std::string s(text);
    if (s.size() > 40) {
        // s[n] is the first byte cut off. While it is a continuation byte (10xxxxxx) the cut would
        // split a character, so it moves back. With a two-byte character at 39 and 40, n goes from
        // 40 to 39 and the whole character is dropped.
        std::size_t n = 40;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        s = s.substr(0, n) + "...";
    }
    return "'" + s + "'";
}

// The shortest text of a number, for messages ("1e-09", "0.5").
std::string shortest(double v) {
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

const char *tagName(int tag) {
    const char *n = yox_tags::getNameUtf8(tag);
    return n ? n : "";
}

// What a message calls a value of a tag: "a COORD value", "an ARC value".
std::string valueName(int tag) {
    const char *n = tagName(tag);
    // strchr also finds the terminating NUL, so an empty name would count as a vowel without the
    // second test.
    const bool vowel = std::strchr("AEIOUaeiou", n[0]) != nullptr && n[0] != '\0';
    return std::string(vowel ? "an " : "a ") + n + " value";
}

// The number of the text attribute `part` of o, reported as missing or not a number.
bool ordinate(const yox_object &o, int part, double &v) {
    const char *text = o.peekAttrPrim(part, 0);
    if (!text) {
        issueError(std::string(tagName(part)) + " of " + valueName(o.getTag()) + " is missing");
        return false;
    }
    // v is written only when the text parses; after a failure the callers give up the whole value,
    // so one problem gives one message.
    if (!parseOrdinate(text, v)) {
        issueError(std::string(tagName(part)) + " of " + valueName(o.getTag()) +
                   " is not a number: " + quote(text));
        return false;
    }
    return true;
}

// Reads the parts of a geometry tree into a Shape, reporting the first problem.
class ShapeReader {
public:
    // One reader serves one value: top_ and dims_ are filled on the way and not reset.
    explicit ShapeReader(Shape &shape) : s_(shape), t_(xtf::tags()) {}

    bool read(const yox_object &v) {
        const int tag = v.getTag();
        if (tag != 0 && tag == t_.COORD) {
            s_.kind = Shape::POINT;
            // Set before any part is read, because fail names the outermost value in its messages,
            // however deep the problem lies.
            top_ = tag;
            return point(v, s_.point);
        }
        if (tag != 0 && tag == t_.POLYLINE) {
            s_.kind = Shape::LINE;
            top_ = tag;
            s_.parts.emplace_back();
            if (!line(v, s_.parts.back())) return false;
            // A polyline marked incomplete is written as a multi type even when it has a single
            // run; two or more runs make it one in any case.
            s_.multi =
                v.getConsistency() == YOX_CONSISTENCY_INCOMPLETE || s_.parts.back().size() > 1;
            return true;
        }
        if (tag != 0 && tag == t_.MULTISURFACE) {
            s_.kind = Shape::SURFACE;
            top_ = tag;
            return multiSurface(v);
        }
        if (tag != 0 && tag == t_.SURFACE) {
            s_.kind = Shape::SURFACE;
            top_ = tag;
            s_.parts.emplace_back();
            return surface(v, s_.parts.back());
        }
        issueError(tag ? "a '" + std::string(tagName(tag)) + "' object is not a geometry value"
                       : std::string("an object without tag is not a geometry value"));
        return false;
    }

private:
    Shape &s_;
    const xtf::Tags &t_;
    int top_ = 0;
    // 0 until a point has been read.
    int dims_ = 0;  // of the first point

    bool fail(const std::string &what) {
        issueError(valueName(top_) + " " + what);
        return false;
    }

    // The first point fixes whether the shape has heights, and each later one must agree: a COORD
    // with C3 followed by one without it fails. An n of 0 means that readCoord has already
    // reported the problem, so nothing is added here.
    bool dimension(int n) {
        if (n == 0) return false;
        if (dims_ == 0) {
            dims_ = n;
            s_.z = n == 3;
        } else if (n != dims_) {
            return fail("with points of 2 and 3 ordinates");
        }
        return true;
    }

    bool point(const yox_object &c, Point &p) { return dimension(readCoord(c, p)); }

    // The objects of an attribute; a text among them is reported.
    template <class F>
    bool objects(const yox_object &o, int attr, const char *what, F &&f) {
        // Stops at the first value that f refuses, f having reported why. Without values f is not
        // called and the result is true, so callers that need at least one part check for that
        // themselves.
        const int n = o.getAttrValueCount(attr);
        for (int i = 0; i < n; ++i) {
            const yox_object *v = o.peekAttrObj(attr, i);
            if (!v) return fail(std::string("with a text among its ") + what);
            if (!f(*v)) return false;
        }
        return true;
    }

    // The C1, C2 and optional C3 of an ARC are its end point, read like those of a COORD; A1 and
    // A2 are a point on the way there. The start is the vertex before it in the curve.
    bool arc(const yox_object &a, Vertex &v) {
        v.arc = true;
        if (!point(a, v.p)) return false;
        if (!ordinate(a, t_.A1, v.mid.x) || !ordinate(a, t_.A2, v.mid.y)) return false;
        v.mid.z = v.p.z;  // set from the ends once the start is known
        return true;
    }

    bool segments(const yox_object &seq, Curve &c) {
        if (seq.getTag() != t_.SEGMENTS)
            return fail("with a '" + std::string(tagName(seq.getTag())) +
                        "' object as its segments");
        return objects(seq, t_.segment, "segments", [&](const yox_object &g) {
            Vertex v;
            if (g.getTag() == t_.COORD) {
                if (!point(g, v.p)) return false;
            } else if (g.getTag() == t_.ARC) {
                // An arc begins at the vertex before it, so it cannot come first. For the same
                // reason midHeight is called before v is appended, while c.back() is still the
                // start.
                if (c.empty()) return fail("starting with an ARC");
                if (!arc(g, v)) return false;
                if (s_.z) v.mid.z = midHeight(c.back().p, v.mid, v.p);
            } else {
                return fail("with a segment '" + std::string(tagName(g.getTag())) + "'");
            }
            c.push_back(v);
            return true;
        });
    }

    // The runs of a POLYLINE: one curve each, of two points at least.
    bool line(const yox_object &p, Curves &runs) {
        if (!objects(p, t_.sequence, "runs of segments", [&](const yox_object &seq) {
                // Each sequence gets a curve of its own. segments appends to that curve and not to
                // runs, so the reference to runs.back() stays valid during the call.
                runs.emplace_back();
                return segments(seq, runs.back());
            }))
            return false;
        if (runs.empty()) return fail("without points");
        for (const Curve &c : runs)
            if (c.size() < 2) return fail("with fewer than two points");
        return true;
    }

    // The ring of a BOUNDARY: its lines joined, a point that ends one line and starts the
    // next taken once.
    bool ring(const yox_object &b, Curve &r) {
        if (!objects(b, t_.polyline, "boundary lines", [&](const yox_object &p) {
                if (p.getTag() != t_.POLYLINE)
                    return fail("with a '" + std::string(tagName(p.getTag())) +
                                "' object in a BOUNDARY");
                Curves runs;
                if (!line(p, runs)) return false;
                if (runs.size() > 1) return fail("with a clipped POLYLINE in a BOUNDARY");
                const Curve &c = runs.front();
                // Lines A B C and C D A give the ring A B C D A. Where the points differ both are
                // kept, and a straight segment joins them, since the first vertex of a line is
                // never an arc. A line has at least two points, so something is left after
                // skipping one.
                std::size_t from = 0;
                if (!r.empty() && samePoint(r.back().p, c.front().p)) from = 1;
                r.insert(r.end(), c.begin() + static_cast<std::ptrdiff_t>(from), c.end());
                return true;
            }))
            return false;
        if (r.empty()) return fail("with a BOUNDARY without POLYLINE");
        return true;
    }

    // Compares exactly, without a tolerance. Points without C3 carry NaN as their height, and NaN
    // is not equal to itself, so that case needs its own test.
    static bool samePoint(const Point &a, const Point &b) {
        return a.x == b.x && a.y == b.y && (a.z == b.z || (std::isnan(a.z) && std::isnan(b.z)));
    }

    // The rings keep the order of the BOUNDARY values, and polygon later writes them in that same
    // order.
    bool surface(const yox_object &s, Curves &rings) {
        if (s.getTag() != t_.SURFACE)
            return fail("with a '" + std::string(tagName(s.getTag())) + "' object as its part");
        if (!objects(s, t_.boundary, "boundaries", [&](const yox_object &b) {
                if (b.getTag() != t_.BOUNDARY)
                    return fail("with a '" + std::string(tagName(b.getTag())) +
                                "' object as a boundary");
                rings.emplace_back();
                return ring(b, rings.back());
            }))
            return false;
        if (rings.empty()) return fail("with a SURFACE without BOUNDARY");
        return true;
    }

    bool multiSurface(const yox_object &m) {
        if (!objects(m, t_.surface, "surfaces", [&](const yox_object &s) {
                // surface adds rings to this part but no parts, so the reference to parts.back()
                // holds until the next SURFACE is begun.
                s_.parts.emplace_back();
                return surface(s, s_.parts.back());
            }))
            return false;
        if (s_.parts.empty()) return fail("without SURFACE");
        s_.multi = m.getConsistency() == YOX_CONSISTENCY_INCOMPLETE || s_.parts.size() > 1;
        return true;
    }
};

// ---------------------------------------------------------------------------------------
// WKB writing.

enum WkbType : std::uint32_t {
    POINT = 1,
    LINESTRING = 2,
    POLYGON = 3,
    MULTILINESTRING = 5,
    MULTIPOLYGON = 6,
    CIRCULARSTRING = 8,
    COMPOUNDCURVE = 9,
    CURVEPOLYGON = 10,
    MULTICURVE = 11,
    MULTISURFACE = 12,
};

bool hasArc(const Curve &c) {
    for (const Vertex &v : c)
        if (v.arc) return true;
    return false;
}

bool hasArc(const Curves &cs) {
    for (const Curve &c : cs)
        if (hasArc(c)) return true;
    return false;
}

// Walks a shape and appends its WKB to out. All arcs of the shape draw on the same budget. After
// an overflow the walk goes on and leaves bytes that cannot be used, so overflow() must be asked
// once shape() returns.
class WkbWriter {
public:
    WkbWriter(bool z, bool stroke, double tolerance, std::size_t budget,
              std::vector<unsigned char> &out)
        : z_(z), stroke_(stroke), tolerance_(tolerance), budget_(budget), out_(out) {}

    // Whether stroking stopped at the budget (the WKB is then incomplete).
    bool overflow() const { return overflow_; }

    void shape(const Shape &s, bool forceMulti) {
        switch (s.kind) {
        case Shape::POINT:
            header(POINT);
            point(s.point);
            break;
        // A line keeps all its runs in a single part, so parts must not be empty here. forceMulti
        // can turn one piece into a multi type, but never the reverse.
        case Shape::LINE: lines(s.parts.front(), s.multi || forceMulti); break;
        case Shape::SURFACE: surfaces(s.parts, s.multi || forceMulti); break;
        }
    }

private:
    bool z_, stroke_;
    double tolerance_;
    std::size_t budget_;  // stroked segments still allowed
    bool overflow_ = false;
    std::vector<unsigned char> &out_;

    // Shifting gives the lowest byte first on a machine of any byte order, matching the 1 that
    // header writes: the value 1 becomes 01 00 00 00.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void f64(double d) {
        std::uint64_t v;
        // Copies the bit pattern, since reading a double through an integer pointer would break
        // the aliasing rules.
        std::memcpy(&v, &d, sizeof v);
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }
    void header(std::uint32_t type) {
        out_.push_back(1);  // little endian
        // ISO WKB marks geometries with heights by adding 1000 to the type: a LineString is 2, or
        // 1002 with heights.
        u32(type + (z_ ? 1000u : 0u));
    }
    void point(const Point &p) {
        f64(p.x);
        f64(p.y);
        if (z_) f64(p.z);
    }

    // When stroking, arcs count as absent, so curve, lines, polygon and surfaces choose the
    // straight types, and pointList replaces the arcs by points.
    bool arcs(const Curve &c) const { return !stroke_ && hasArc(c); }
    bool arcs(const Curves &cs) const { return !stroke_ && hasArc(cs); }

    // The points of a curve with its arcs stroked; false when they would be more than
    // the budget left.
    bool straight(const Curve &c, std::vector<Point> &pts) {
        pts.reserve(c.size());
        for (const Vertex &v : c) {
            // The last point so far is the start of the arc. strokeArc appends what follows it, up
            // to and including the arc's end, so no point is doubled.
            if (!v.arc || pts.empty()) pts.push_back(v.p);
            else if (!strokeArc(pts.back(), v.mid, v.p, tolerance_, pts, budget_)) return false;
        }
        return true;
    }

    // The point count and points of a curve without arcs (as stroked).
    void pointList(const Curve &c) {
        // The count stands before the points in WKB, so the stroked points have to be gathered
        // before anything is written. On overflow neither the count nor the points are written.
        if (stroke_ && hasArc(c)) {
            std::vector<Point> pts;
            if (!straight(c, pts)) {
                overflow_ = true;
                return;
            }
            count(pts.size());
            for (const Point &p : pts) point(p);
            return;
        }
        count(c.size());
        for (const Vertex &v : c) point(v.p);
    }

    // The vertices [from, to) of a run of arcs, after its start at c[from - 1].
    void arcPoints(const Curve &c, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            point(c[i].mid);
            point(c[i].p);
        }
    }

    // A curve as LineString, CircularString or CompoundCurve: each run of straight
    // segments or of arcs one piece.
    void curve(const Curve &c) {
        if (!arcs(c)) {
            header(LINESTRING);
            pointList(c);
            return;
        }
        std::vector<std::size_t> starts;  // the first vertex after each piece's start
        // Vertex 0 ends no segment, so its flag does not matter and a piece begins at i = 1. With
        // vertices 0 to 4 of which 2 and 3 end arcs, starts becomes 1, 2, 4: a line through 0 and
        // 1, two arcs from 1 to 3, and a line from 3 to 4.
        for (std::size_t i = 1; i < c.size(); ++i)
            if (i == 1 || c[i].arc != c[i - 1].arc) starts.push_back(i);
        // The curve is known to have an arc, so a single run consists of arcs alone, given that
        // the first vertex is not one. Each arc adds its middle and its end: two arcs make 1 + 2 *
        // 2 = 5 points.
        if (starts.size() == 1) {
            header(CIRCULARSTRING);
            count(1 + 2 * (c.size() - 1));
            point(c[0].p);
            arcPoints(c, 1, c.size());
            return;
        }
        header(COMPOUNDCURVE);
        count(starts.size());
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t from = starts[k];
            const std::size_t to = k + 1 < starts.size() ? starts[k + 1] : c.size();
            if (c[from].arc) {
                header(CIRCULARSTRING);
                count(1 + 2 * (to - from));
                // Each piece repeats the last vertex of the one before as its start, because the
                // pieces of a CompoundCurve must join end to start.
                point(c[from - 1].p);
                arcPoints(c, from, to);
            } else {
                header(LINESTRING);
                count(1 + to - from);
                for (std::size_t i = from - 1; i < to; ++i) point(c[i].p);
            }
        }
    }

    void lines(const Curves &runs, bool multi) {
        if (!multi) return curve(runs.front());
        // A MultiLineString holds LineStrings only, so a single run with an arc changes the outer
        // type. Runs without arcs are still written as LineStrings within the MultiCurve.
        header(arcs(runs) ? MULTICURVE : MULTILINESTRING);
        count(runs.size());
        for (const Curve &c : runs) curve(c);
    }

    void polygon(const Curves &rings) {
        // The two forms differ in more than the type number: rings of a Polygon are bare point
        // lists, whereas rings of a CurvePolygon are full geometries, each with its own header.
        if (!arcs(rings)) {
            header(POLYGON);
            count(rings.size());
            for (const Curve &r : rings) pointList(r);
            return;
        }
        header(CURVEPOLYGON);
        count(rings.size());
        for (const Curve &r : rings) curve(r);
    }

    void surfaces(const std::vector<Curves> &parts, bool multi) {
        if (!multi) return polygon(parts.front());
        // One surface with an arc makes the whole value a MultiSurface; those without arcs are
        // still written as Polygons inside it.
        bool any = false;
        for (const Curves &p : parts) any = any || arcs(p);
        header(any ? MULTISURFACE : MULTIPOLYGON);
        count(parts.size());
        for (const Curves &p : parts) polygon(p);
    }
};

}  // namespace

// Takes the whole text, apart from white space around it, as one finite number, independent of the
// locale. " +1.5 " gives 1.5; "", "1,5", "inf" and "1e999" are refused. text must not be null, and
// value is left untouched on failure.
bool parseOrdinate(const char *text, double &value) noexcept {
    const char *b = text, *e = text + std::strlen(text);
    while (b < e && isXmlSpace(*b)) ++b;
    while (e > b && isXmlSpace(e[-1])) --e;
    // Looks behind one sign only. Without this, "+-5" would lose its plus below and then pass as
    // -5.
    const char *digits = b < e && (*b == '+' || *b == '-') ? b + 1 : b;
    if (b < e && *b == '+') ++b;  // from_chars takes no plus sign
    // from_chars takes "inf" and "nan" as well: a number starts with a digit or a point.
    if (digits >= e || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
        return false;
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Gives the number of ordinates, 2 or 3, or 0 after reporting a problem. An ARC is accepted as
// well and yields its end point. p is assigned only at the end, so a failure leaves it as it was.
int readCoord(const yox_object &c, Point &p) {
    const xtf::Tags &t = xtf::tags();
    if (c.getTag() == 0 || (c.getTag() != t.COORD && c.getTag() != t.ARC)) {
        issueError(c.getTag() ? "a '" + std::string(tagName(c.getTag())) + "' object is not a point"
                              : std::string("an object without tag is not a point"));
        return 0;
    }
    Point q;
    if (!ordinate(c, t.C1, q.x) || !ordinate(c, t.C2, q.y)) return 0;
    // NaN marks a missing height, which samePoint and yox_getcoord rely on. A C3 that is present
    // but not a number fails instead of being read as missing.
    q.z = std::numeric_limits<double>::quiet_NaN();
    int n = 2;
    if (c.peekAttrPrim(t.C3, 0)) {
        if (!ordinate(c, t.C3, q.z)) return 0;
        n = 3;
    }
    p = q;
    return n;
}

bool readShape(const yox_object &value, Shape &shape) {
    // Clears what an earlier read left behind. After a failure the shape may be partly filled.
    shape = Shape();
    return ShapeReader(shape).read(value);
}

// Finds the circle through three points, with the start angle and the signed sweep, positive
// meaning counter-clockwise. For (0,0), (1,1), (2,0) the cross product is -2, giving centre (1,0),
// radius 1, start pi and sweep -pi: a clockwise half circle. False means that no circle fits, and
// the callers here then treat the arc as straight.
bool circleOf(const Point &p0, const Point &mid, const Point &p1, Circle &c) noexcept {
    // Relative to the start, so that large coordinates keep their precision.
    const double bx = mid.x - p0.x, by = mid.y - p0.y;
    const double ex = p1.x - p0.x, ey = p1.y - p0.y;
    const double lb = std::hypot(bx, by), le = std::hypot(ex, ey);
    const double cross = bx * ey - by * ex;
    if (le == 0) {
        // A whole circle: the arc point is opposite the start; counter-clockwise.
        if (lb == 0) return false;
        c.cx = p0.x + bx / 2;
        c.cy = p0.y + by / 2;
        c.r = lb / 2;
        c.start = std::atan2(p0.y - c.cy, p0.x - c.cx);
        c.sweep = 2 * PI;
        return true;
    }
    // cross is lb * le times the sine of the angle between the two vectors, so the limit does not
    // depend on the size of the arc. It also catches an arc point equal to the start or the end,
    // and the negated form catches NaN.
    if (!(std::fabs(cross) > 1e-14 * lb * le)) return false;
    const double d = 2 * cross;
    const double b2 = bx * bx + by * by, e2 = ex * ex + ey * ey;
    const double ux = (ey * b2 - by * e2) / d, uy = (bx * e2 - ex * b2) / d;
    if (!std::isfinite(ux) || !std::isfinite(uy)) return false;
    c.cx = p0.x + ux;
    c.cy = p0.y + uy;
    c.r = std::hypot(ux, uy);
    c.start = std::atan2(-uy, -ux);
    // The difference of two angles can come out on the wrong side of zero. The sign of cross gives
    // the true direction, and whole turns are added until the sweep agrees: -3 pi / 2 on a
    // counter-clockwise arc becomes pi / 2.
    double sweep = std::atan2(ey - uy, ex - ux) - c.start;
    if (cross > 0) {  // counter-clockwise: (0, 2 pi)
        while (sweep <= 0) sweep += 2 * PI;
        while (sweep > 2 * PI) sweep -= 2 * PI;
    } else {
        while (sweep >= 0) sweep -= 2 * PI;
        while (sweep < -2 * PI) sweep += 2 * PI;
    }
    c.sweep = sweep;
    return true;
}

// Gives the number of chords that keep the arc within the tolerance. For radius 1, sweep pi and
// tolerance 0.1 the step is 2 * acos(0.9), about 0.902, and pi / 0.902 is about 3.48, so 4 chords
// are used.
std::size_t strokeCount(double r, double sweep, double tolerance) noexcept {
    constexpr double MAX = YOX_STROKE_MAX_SEGMENTS;
    if (!(r > 0) || !(tolerance > 0)) return 1;
    // Such a circle is no wider than the tolerance, and a larger ratio would take the argument of
    // acos below -1 and give NaN.
    if (tolerance >= 2 * r) return 1;
    // A chord of angle a is at most r (1 - cos(a / 2)) from its arc.
    const double step = 2 * std::acos(1 - tolerance / r);
    // With a tolerance tiny against the radius, 1 - tolerance / r rounds to 1 and the step to 0;
    // the upper limit is then used instead of dividing by zero.
    if (!(step > 0)) return YOX_STROKE_MAX_SEGMENTS;
    const double n = std::ceil(std::fabs(sweep) / step);
    if (!(n >= 1)) return 1;
    // Compared as a double before the cast, because converting a value too large for size_t is
    // undefined.
    return n >= MAX ? YOX_STROKE_MAX_SEGMENTS : static_cast<std::size_t>(n);
}

// Appends the points after the start, up to and including the end; the start must already be in
// out. False means that the arc needs more segments than the budget has left, and then out and
// budget are unchanged.
bool strokeArc(const Point &start, const Point &mid, const Point &end, double tolerance,
               std::vector<Point> &out, std::size_t &budget) {
    const Point p0 = start, p1 = end;  // copies: the ends may be points of `out`
    Circle c;
    if (circleOf(p0, mid, p1, c)) {
        const std::size_t n = strokeCount(c.r, c.sweep, tolerance);
        if (n > budget) return false;
        budget -= n;
        for (std::size_t i = 1; i < n; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(n);
            const double a = c.start + c.sweep * f;
            out.push_back(
                {c.cx + c.r * std::cos(a), c.cy + c.r * std::sin(a), p0.z + (p1.z - p0.z) * f});
        }
    }
    // The end is copied, not computed from the circle, so rounding cannot open a gap to the next
    // segment. Without a circle it is the only point added, and the budget is not charged.
    out.push_back(p1);
    return true;
}

// Gives the arc point a height in proportion to how far along the arc it lies. On the half circle
// from (0,0) through (1,1) to (2,0) the point is pi / 2 into a sweep of pi, so f is 0.5 and ends
// at heights 10 and 20 give 15.
double midHeight(const Point &p0, const Point &mid, const Point &p1) noexcept {
    if (p0.z == p1.z) return p0.z;
    double f;
    Circle c;
    if (circleOf(p0, mid, p1, c)) {
        double d = std::atan2(mid.y - c.cy, mid.x - c.cx) - c.start;
        // Turns the angle into a distance in the direction of travel, so that clockwise arcs are
        // measured like the others.
        if (c.sweep < 0) d = -d;
        while (d < 0) d += 2 * PI;
        while (d >= 2 * PI) d -= 2 * PI;
        f = d / std::fabs(c.sweep);
    } else {
        const double ex = p1.x - p0.x, ey = p1.y - p0.y, e2 = ex * ex + ey * ey;
        // On a straight arc the share is the projection of the point onto the chord, or one half
        // when the ends coincide and there is no chord.
        f = e2 > 0 ? ((mid.x - p0.x) * ex + (mid.y - p0.y) * ey) / e2 : 0.5;
    }
    // The projection may fall outside the chord, and the height must stay between those of the
    // ends.
    f = std::fmin(1.0, std::fmax(0.0, f));
    return p0.z + (p1.z - p0.z) * f;
}

std::size_t vertexCount(const Shape &shape) {
    // Starts at 1 so that a point, which has no parts, does not count as nothing.
    std::size_t n = 1;
    for (const Curves &part : shape.parts)
        for (const Curve &c : part) n += c.size();
    return n;
}

bool writeWkb(const Shape &shape, int flags, double tolerance, std::vector<unsigned char> &out) {
    // The negated test sends NaN, as well as zero and negative values, to the default tolerance.
    if (!(tolerance > 0)) tolerance = YOX_STROKE_TOLERANCE;
    // The limit grows with the size of the shape but has a lower bound, so a small shape with one
    // large arc can still be stroked finely.
    const std::size_t budget =
        std::max<std::size_t>(STROKE_BUDGET_LEAST, STROKE_BUDGET_PER_VERTEX * vertexCount(shape));
    WkbWriter w(shape.z, (flags & YOX_WKB_STROKE) != 0, tolerance, budget, out);
    w.shape(shape, (flags & YOX_WKB_MULTI) != 0);
    if (!w.overflow()) return true;
    issueError(
        "stroking " +
        valueName(shape.kind == Shape::LINE ? xtf::tags().POLYLINE : xtf::tags().MULTISURFACE) +
        " within " + shortest(tolerance) + " gives more than " + std::to_string(budget) +
        " segments: a larger tolerance is needed");
    return false;
}

// A negative decimals asks for the shortest text that reads back as the same number, without an
// exponent: 2.5 gives "2.5", and "2.500" with decimals 3. The result is empty when the text does
// not fit the buffer.
std::string ordinateText(double v, int decimals) {
    char buf[512];
    std::to_chars_result r =
        decimals < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

}  // namespace geometry
}  // namespace yox

// ---------------------------------------------------------------------------------------
// The flat geometry interface.

using namespace yox;

namespace {

// True when `inner` is `outer` or is reached through the object values of `outer`.
bool holds(const yox::yox_object *outer, const yox::yox_object *inner) {
    // Walks with a list of its own instead of recursion, so deep trees do not use up the stack.
    // seen keeps shared objects from being walked twice and ends the walk if there is a loop.
    std::vector<const yox::yox_object *> todo{outer};
    std::unordered_set<const yox::yox_object *> seen{outer};
    while (!todo.empty()) {
        const yox::yox_object *o = todo.back();
        todo.pop_back();
        if (o == inner) return true;
        const int n = o->getAttrCount();
        for (int i = 0; i < n; ++i) {
            const int attr = o->getAttrId(i);
            const int m = o->getAttrValueCount(attr);
            for (int k = 0; k < m; ++k) {
                const yox::yox_object *v = o->peekAttrObj(attr, k);
                if (v && seen.insert(v).second) todo.push_back(v);
            }
        }
    }
    return false;
}

// Makes value the attribute's only value.
void setOnly(yox::yox_object &o, int attr, yox::yox_object *value) {
    // A single value is exchanged in place. With none or several the attribute is cleared first,
    // so that exactly one remains.
    if (o.getAttrValueCount(attr) == 1) {
        o.changeAttrObj(attr, 0, value);
        return;
    }
    o.setAttrUndefined(attr);
    o.addAttrObj(attr, value);
}

}  // namespace

// xyz must have room for three numbers even for a point of two ordinates, whose third is set to
// NaN. On a result of 0 nothing is written.
int yox_getcoord(::yox_object h, double *xyz) {
    return guarded(0, [&] {
        if (!rec(h) || !xyz) return 0;
        geometry::Point p;
        const int n = geometry::readCoord(*rec(h), p);
        if (n == 0) return 0;
        xyz[0] = p.x;
        xyz[1] = p.y;
        xyz[2] = p.z;
        return n;
    });
}

size_t yox_getwkb(::yox_object h, int flags, double tolerance, unsigned char *buf,
                  size_t capacity) {
    return guarded<size_t>(0, [&]() -> size_t {
        if (!rec(h)) return 0;
        geometry::Shape shape;
        if (!geometry::readShape(*rec(h), shape)) return 0;
        std::vector<unsigned char> wkb;
        if (!geometry::writeWkb(shape, flags, tolerance, wkb)) return 0;
        // The size is returned even when buf is null or too small, and nothing is copied then, so
        // a caller can ask first and allocate after. A point without height takes 1 + 4 + 16 = 21
        // bytes. Each call converts the value anew, and 0 means failure.
        if (buf && capacity >= wkb.size()) std::memcpy(buf, wkb.data(), wkb.size());
        return wkb.size();
    });
}

size_t yox_getattrwkb(::yox_object h, const char *attr, int flags, double tolerance,
                      unsigned char *buf, size_t capacity) {
    return guarded<size_t>(0, [&]() -> size_t {
        if (!rec(h) || !attr) return 0;
        // Only the first value of the attribute is converted, and v holds it during the call.
        // Without an object there the result is 0, with no error issued from here.
        yox_ptr<yox::yox_object> v = rec(h)->getAttrObj(yox_tags::getId(attr), 0);
        return v ? yox_getwkb(handle(v.get()), flags, tolerance, buf, capacity) : 0;
    });
}

::yox_object yox_newgeometry(const unsigned char *wkb, size_t size, int decimals) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        if (!wkb) return nullptr;
        yox_ptr<yox::yox_object> g(geometry::readWkb(wkb, size, decimals));
        return g ? ownedHandle(g) : nullptr;
    });
}

int yox_setattrobj(::yox_object h, const char *attr, ::yox_object value) {
    return guarded(YOX_ERR_VALUE, [&] {
        if (!rec(h) || !attr) return YOX_ERR_VALUE;
        const int a = yox_tags::getId(attr);
        if (!value) {
            rec(h)->setAttrUndefined(a);
            return YOX_OK;
        }
        // Setting such a value would close a loop in the object tree. An object set on itself is
        // caught too, since holds compares the outer object first.
        if (holds(rec(value), rec(h))) {
            issueError("yox_setattrobj: the value holds the object it is set on");
            return YOX_ERR_VALUE;
        }
        setOnly(*rec(h), a, rec(value));
        return YOX_OK;
    });
}

int yox_setattrwkb(::yox_object h, const char *attr, const unsigned char *wkb, size_t size,
                   int decimals) {
    return guarded(YOX_ERR_VALUE, [&] {
        if (!rec(h) || !attr || !wkb) return YOX_ERR_VALUE;
        // Read in full before h is touched, so WKB that cannot be read leaves the old value in
        // place. The object is newly made and cannot hold h, which is why the test of
        // yox_setattrobj is not needed.
        yox_ptr<yox::yox_object> g(geometry::readWkb(wkb, size, decimals));
        if (!g) return YOX_ERR_VALUE;
        setOnly(*rec(h), yox_tags::getId(attr), g.get());
        return YOX_OK;
    });
}
