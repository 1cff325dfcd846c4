// WKB to a geometry value: the bytes are read into a Shape (geometry.h), checked, and the
// Shape is built as the object tree the reader makes of the same geometry in a transfer
// file. Every count is checked against the bytes left before anything is allocated for
// it, so hostile input costs no more than its size.
#include "geometry.h"

#include "errors.h"
#include "object.h"
#include "tags.h"
#include "xtf_names.h"

#include <cmath>
#include <cstring>
#include <string>

namespace yox {
namespace geometry {

namespace {

// Converts one WKB geometry to an object tree in two passes, with a Shape between them. WkbReader
// moves a single cursor forward: the outer header fixes the dimension and picks a body method, and
// nested geometries bring headers of their own. The first failure in the bytes is reported with
// its offset and its false is handed up to readWkb, so no tree is built from a half-read value.
// TreeBuilder then walks the finished Shape without checking it, relying on what the reader let
// through.
constexpr int MAX_DECIMALS = 17;

// Also decides which codes are known: header refuses a code that gives nullptr here, which keeps
// the shift in bit() below 32. A code such as 7 has a name but is not in ANY, so it is reported as
// unsupported rather than unknown.
const char *typeName(std::uint32_t base) {
    switch (base) {
    case 1: return "Point";
    case 2: return "LineString";
    case 3: return "Polygon";
    case 4: return "MultiPoint";
    case 5: return "MultiLineString";
    case 6: return "MultiPolygon";
    case 7: return "GeometryCollection";
    case 8: return "CircularString";
    case 9: return "CompoundCurve";
    case 10: return "CurvePolygon";
    case 11: return "MultiCurve";
    case 12: return "MultiSurface";
    case 13: return "Curve";
    case 14: return "Surface";
    case 15: return "PolyhedralSurface";
    case 16: return "TIN";
    case 17: return "Triangle";
    default: return nullptr;
    }
}

// Which geometry types may stand at a place, as bits by type code.
constexpr unsigned bit(unsigned t) { return 1u << t; }
// A type added here needs a case in WkbReader::read as well; without one, read would return false
// with nothing reported.
constexpr unsigned ANY =
    bit(1) | bit(2) | bit(3) | bit(5) | bit(6) | bit(8) | bit(9) | bit(10) | bit(11) | bit(12);
constexpr unsigned CURVES = bit(2) | bit(8) | bit(9);

// Good for one read, as the cursor is never reset. The type masks limit the nesting, at its
// deepest MultiSurface, CurvePolygon, CompoundCurve, CircularString, so the call depth does not
// grow with the input.
class WkbReader {
public:
    WkbReader(const unsigned char *wkb, std::size_t size) : p_(wkb), size_(size) {}

    // Expects an empty Shape, because parts are appended and then addressed as parts[0]. After
    // false the Shape may be partly filled.
    bool read(Shape &s) {
        Header h;
        if (!header(h, ANY, true)) return false;
        s.z = h.z;
        // Must be set before a body is read: the size of a point and the check of each part's
        // dimension depend on it.
        z_ = h.z;
        bool ok = false;
        switch (h.type) {
        case 1:
            s.kind = Shape::POINT;
            ok = point(s.point);
            break;
        case 2:
        case 8:
        case 9:
            s.kind = Shape::LINE;
            s.parts.emplace_back(1);
            ok = curveBody(h.type, s.parts[0][0]);
            break;
        case 5:
        case 11:
            s.kind = Shape::LINE;
            s.parts.emplace_back();
            // The curves of a multi line all go into parts[0], one per run, while a multi surface
            // gets one entry in parts per polygon.
            ok = multi(h.type == 5 ? bit(2) : CURVES, [&](const Header &part) {
                s.parts[0].emplace_back();
                return curveBody(part.type, s.parts[0].back());
            });
            break;
        case 3:
        case 10:
            s.kind = Shape::SURFACE;
            s.parts.emplace_back();
            ok = polygonBody(h.type, s.parts[0]);
            break;
        case 6:
        case 12:
            s.kind = Shape::SURFACE;
            ok = multi(h.type == 6 ? bit(3) : bit(3) | bit(10), [&](const Header &part) {
                s.parts.emplace_back();
                return polygonBody(part.type, s.parts.back());
            });
            break;
        }
        if (!ok) return false;
        if (pos_ != size_)
            return fail(std::to_string(size_ - pos_) + " bytes after the geometry", pos_);
        // Taken from the number of items read, not from the type: a MultiLineString of one line is
        // not multi. A point has no parts and gives false too.
        s.multi = s.kind == Shape::LINE ? s.parts[0].size() > 1 : s.parts.size() > 1;
        return true;
    }

private:
    const unsigned char *p_;
    std::size_t size_, pos_ = 0;
    // Byte order of the header read last. A part may change it and it is not restored, which works
    // because a parent reads its count before its parts and nothing after them.
    bool big_ = false;
    bool z_ = false;

    struct Header {
        std::uint32_t type = 0;
        bool z = false;
        std::size_t at = 0;
    };

    bool fail(const std::string &what, std::size_t at) {
        issueError("WKB: " + what + " at byte " + std::to_string(at));
        return false;
    }
    // Reads are preceded by need, so pos_ never passes size_; if it did, this unsigned subtraction
    // would wrap to a huge number.
    std::size_t left() const { return size_ - pos_; }
    bool need(std::size_t n, const char *what) {
        if (left() >= n) return true;
        return fail(std::string("cut short in ") + what, pos_);
    }

    // Does no bounds check, so need must have succeeded first. Big-endian 00 00 03 E9 and
    // little-endian E9 03 00 00 both give 1001.
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t b = p_[pos_ + static_cast<std::size_t>(i)];
            v |= big_ ? b << (8 * (3 - i)) : b << (8 * i);
        }
        pos_ += 4;
        return v;
    }
    double f64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            const std::uint64_t b = p_[pos_ + static_cast<std::size_t>(i)];
            v |= big_ ? b << (8 * (7 - i)) : b << (8 * i);
        }
        pos_ += 8;
        double d;
        // The bits are copied because reading an integer through a double pointer is undefined;
        // this takes double to be the 8-byte IEEE 754 format.
        std::memcpy(&d, &v, sizeof d);
        return d;
    }

    // Byte order and type of a geometry, checked against the types allowed at its place
    // and the dimension of the whole.
    bool header(Header &h, unsigned allowed, bool top) {
        h.at = pos_;
        if (!need(5, "a geometry header")) return false;
        const unsigned char order = p_[pos_++];
        if (order > 1) return fail("byte order " + std::to_string(order) + " (not 0 or 1)", h.at);
        big_ = order == 0;
        std::uint32_t code = u32();
        bool z = (code & 0x80000000u) != 0, m = (code & 0x40000000u) != 0;
        const bool srid = (code & 0x20000000u) != 0;
        code &= 0x0FFFFFFFu;
        // The thousands carry the dimension: 1003 gives variant 1 and base 3, a Polygon with z.
        // The high bits are the other way to say it, so 0x80000003 means the same, and a code that
        // uses both ways is refused.
        const std::uint32_t variant = code / 1000;
        const std::uint32_t base = code % 1000;
        if (variant > 3 || (variant != 0 && (z || m)) || !typeName(base))
            return fail("unknown geometry type " + std::to_string(code), h.at);
        z = z || variant == 1 || variant == 3;
        m = m || variant == 2 || variant == 3;
        if (m)
            return fail(std::string("M ordinates are not supported (") + typeName(base) + ")",
                        h.at);
        // The SRID stands between the type and the body. Its value is stepped over and not kept.
        if (srid) {
            if (!top) return fail("an SRID inside a geometry", h.at);
            if (!need(4, "an SRID")) return false;
            pos_ += 4;
        }
        if (!(allowed & bit(base)))
            return fail("unsupported geometry type " + std::to_string(base) + " (" +
                            typeName(base) + ")" + (top ? "" : " in this place"),
                        h.at);
        // Compares the resulting z, so a part may state its dimension in the other style than the
        // whole. The outermost header is exempt because z_ is not set yet.
        if (!top && z != z_) return fail("a part of another dimension than the whole", h.at);
        h.type = base;
        h.z = z;
        return true;
    }

    std::size_t pointSize() const { return z_ ? 24 : 16; }

    bool point(Point &p) {
        const std::size_t at = pos_;
        if (!need(pointSize(), "a point")) return false;
        p.x = f64();
        p.y = f64();
        // A 2D point gets NaN as its height, which same() relies on.
        p.z = z_ ? f64() : std::nan("");
        // WKB writes an empty Point as NaN ordinates; testing this before the finite check gives
        // it a message of its own.
        if (std::isnan(p.x) && std::isnan(p.y)) return fail("an empty Point", at);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || (z_ && !std::isfinite(p.z)))
            return fail("an ordinate that is not a finite number", at);
        return true;
    }

    // A count of items of at least `each` bytes, checked against the bytes left.
    bool count(std::size_t each, std::size_t least, const char *what, std::uint32_t &n) {
        const std::size_t at = pos_;
        if (!need(4, what)) return false;
        n = u32();
        if (n == 0) return fail(std::string("an empty ") + what, at);
        if (n < least)
            return fail(std::string("a ") + what + " of " + std::to_string(n) + " points", at);
        // Dividing avoids the overflow that n * each could have. With 40 bytes left and 16 per
        // point, 40 / 16 is 2, so a count of 3 is refused.
        if (n > left() / each)
            return fail(std::string("a ") + what + " of " + std::to_string(n) +
                            " items, more than the " + std::to_string(left()) +
                            " bytes left can hold",
                        at);
        return true;
    }

    // The points of a LineString (or a ring of a Polygon) as straight vertices.
    bool lineString(const char *what, Curve &c) {
        std::uint32_t n;
        if (!count(pointSize(), 2, what, n)) return false;
        c.reserve(c.size() + n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Vertex v;
            if (!point(v.p)) return false;
            c.push_back(v);
        }
        return true;
    }

    // After the start, points come in pairs of arc point and end, so the number must be odd. Five
    // points make three vertices: the start, an arc through the second to the third, and an arc
    // through the fourth to the fifth.
    bool circularString(Curve &c) {
        const std::size_t at = pos_;
        std::uint32_t n;
        if (!count(pointSize(), 3, "CircularString", n)) return false;
        if (n % 2 == 0)
            return fail("a CircularString of an even number of points (" + std::to_string(n) + ")",
                        at);
        c.reserve(c.size() + n / 2 + 1);
        Vertex start;
        if (!point(start.p)) return false;
        c.push_back(start);
        for (std::uint32_t i = 1; i < n; i += 2) {
            Vertex v;
            v.arc = true;
            if (!point(v.mid) || !point(v.p)) return false;
            c.push_back(v);
        }
        return true;
    }

    // Exact, without tolerance. NaN is unequal to itself, so without the NaN test the pieces of a
    // 2D CompoundCurve would never join.
    static bool same(const Point &a, const Point &b) {
        return a.x == b.x && a.y == b.y && (std::isnan(a.z) ? std::isnan(b.z) : a.z == b.z);
    }

    bool compoundCurve(Curve &c) {
        std::uint32_t n;
        // The smallest piece is 9 bytes: 5 of header and 4 of count.
        if (!count(9, 1, "CompoundCurve", n)) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            Header h;
            if (!header(h, bit(2) | bit(8), false)) return false;
            Curve piece;
            if (!(h.type == 2 ? lineString("LineString", piece) : circularString(piece)))
                return false;
            if (!c.empty()) {
                if (!same(c.back().p, piece.front().p))
                    return fail("CompoundCurve piece " + std::to_string(i + 1) +
                                    " does not start where the piece before ends",
                                h.at);
                // The joint is already in c as the end of the piece before. A first vertex is
                // never an arc, so no segment is lost: a line of 3 points and a CircularString of
                // 3 give 3 + 1 = 4 vertices.
                piece.erase(piece.begin());
            }
            c.insert(c.end(), piece.begin(), piece.end());
        }
        return true;
    }

    // Any type other than 2 and 8 is read as a CompoundCurve, so callers must have checked the
    // type against a mask first.
    bool curveBody(std::uint32_t type, Curve &c) {
        if (type == 2) return lineString("LineString", c);
        if (type == 8) return circularString(c);
        return compoundCurve(c);
    }

    // Rings of a Polygon are bare point lists in the polygon's byte order, at least a 4-byte count
    // each; rings of a CurvePolygon are whole geometries with headers.
    bool polygonBody(std::uint32_t type, Curves &rings) {
        std::uint32_t n;
        if (type == 3) {
            if (!count(4, 1, "Polygon", n)) return false;
            rings.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                rings.emplace_back();
                if (!lineString("ring", rings.back())) return false;
            }
            return true;
        }
        if (!count(9, 1, "CurvePolygon", n)) return false;
        rings.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Header h;
            if (!header(h, CURVES, false)) return false;
            rings.emplace_back();
            if (!curveBody(h.type, rings.back())) return false;
        }
        return true;
    }

    // `part` is called with the cursor just behind the part's header and must consume exactly its
    // body, or the next header is read from the wrong place.
    template <class F>
    bool multi(unsigned allowed, F &&part) {
        std::uint32_t n;
        if (!count(9, 1, "multi geometry", n)) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            Header h;
            if (!header(h, allowed, false)) return false;
            if (!part(h)) return false;
        }
        return true;
    }
};

// Builds the object tree of a Shape.
class TreeBuilder {
public:
    explicit TreeBuilder(int decimals) : decimals_(decimals), t_(xtf::tags()) {}

    yox_ptr<yox_object> build(const Shape &s) {
        if (s.kind == Shape::POINT) return coord(s.point, s.z);
        if (s.kind == Shape::LINE) return line(s.parts[0], s.z);
        yox_ptr<yox_object> m = make(t_.MULTISURFACE);
        for (const Curves &rings : s.parts) {
            yox_ptr<yox_object> part = make(t_.SURFACE);
            for (const Curve &r : rings) {
                yox_ptr<yox_object> b = make(t_.BOUNDARY);
                // Each ring is passed as a single run, so its polyline is never marked incomplete.
                b->addAttrObj(t_.polyline, line(Curves{r}, s.z).get());
                part->addAttrObj(t_.boundary, b.get());
            }
            m->addAttrObj(t_.surface, part.get());
        }
        if (s.parts.size() > 1) m->setConsistency(YOX_CONSISTENCY_INCOMPLETE);
        return m;
    }

private:
    int decimals_;
    const xtf::Tags &t_;

    static yox_ptr<yox_object> make(int tag) {
        yox_ptr<yox_object> o(new yox_object());
        o->setTag(tag);
        return o;
    }
    void text(yox_object &o, int attr, double v) {
        o.setAttrValue(attr, ordinateText(v, decimals_).c_str());
    }
    // Shared by COORD and ARC, which both hold their end point in C1 to C3. In 2D the height is
    // NaN and must not be written.
    void ends(yox_object &o, const Point &p, bool z) {
        text(o, t_.C1, p.x);
        text(o, t_.C2, p.y);
        if (z) text(o, t_.C3, p.z);
    }
    yox_ptr<yox_object> coord(const Point &p, bool z) {
        yox_ptr<yox_object> c = make(t_.COORD);
        ends(*c, p, z);
        return c;
    }
    yox_ptr<yox_object> line(const Curves &runs, bool z) {
        yox_ptr<yox_object> l = make(t_.POLYLINE);
        for (const Curve &c : runs) {
            yox_ptr<yox_object> seq = make(t_.SEGMENTS);
            for (const Vertex &v : c) {
                if (!v.arc) {
                    seq->addAttrObj(t_.segment, coord(v.p, z).get());
                    continue;
                }
                // The arc's start is the end of the segment before it. Only x and y of the arc
                // point are written; its height does not reach the tree.
                yox_ptr<yox_object> a = make(t_.ARC);
                ends(*a, v.p, z);
                text(*a, t_.A1, v.mid.x);
                text(*a, t_.A2, v.mid.y);
                seq->addAttrObj(t_.segment, a.get());
            }
            l->addAttrObj(t_.sequence, seq.get());
        }
        if (runs.size() > 1) l->setConsistency(YOX_CONSISTENCY_INCOMPLETE);
        return l;
    }
};

}  // namespace

yox_ptr<yox_object> readWkb(const unsigned char *wkb, std::size_t size, int decimals) {
    // Refused before any byte is read; negative values pass, as they ask for the shortest text.
    if (decimals > MAX_DECIMALS) {
        issueError("WKB: " + std::to_string(decimals) + " decimals asked for, at most " +
                   std::to_string(MAX_DECIMALS) + " are written");
        return nullptr;
    }
    Shape s;
    if (!WkbReader(wkb, size).read(s)) return nullptr;
    return TreeBuilder(decimals).build(s);
}

}  // namespace geometry
}  // namespace yox
