#include "geometry_ogr.h"

#include "handles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace yoxgdal {

namespace {

struct Vertex {
    double c[3] = {0, 0, 0};
};

// One segment of a line: a straight one to `end`, or an arc through `mid` to `end`.
struct Segment {
    bool arc = false;
    Vertex mid, end;
};

struct Reader {
    int dimension;
    std::string error;
    std::string lost;

    void lose(const std::string &what) {
        if (lost.find(what) == std::string::npos) lost += (lost.empty() ? "" : ", ") + what;
    }

    bool number(yox_object o, const char *name, double &out) {
        const char *t = yox_getattrvalue(o, name);
        if (!t) {
            error = std::string(name) + " missing";
            return false;
        }
        char *end = nullptr;
        errno = 0;
        out = std::strtod(t, &end);
        if (end == t || *end != '\0' || errno == ERANGE) {
            error = std::string(name) + " '" + t + "' is not a number";
            return false;
        }
        return true;
    }

    bool vertex(yox_object o, const char *n1, const char *n2, const char *n3, Vertex &v) {
        if (!number(o, n1, v.c[0]) || !number(o, n2, v.c[1])) return false;
        if (dimension == 3 && !number(o, n3, v.c[2])) return false;
        if (dimension != 3 && yox_getattrvalue(o, n3)) lose("the third ordinate");
        return true;
    }

    // The segments of a POLYLINE's first run; `start` is its first point.
    bool line(yox_object polyline, Vertex &start, std::vector<Segment> &segments) {
        if (yox_getattrvaluecount(polyline, "lineattr") > 0) lose("line attributes");
        const int runs = yox_getattrvaluecount(polyline, "sequence");
        if (runs > 1) lose("the further runs of a clipped line");
        Object run(yox_getattrobj(polyline, "sequence", 0));
        if (!run) {
            error = "POLYLINE without points";
            return false;
        }
        const int n = yox_getattrvaluecount(run.get(), "segment");
        for (int i = 0; i < n; ++i) {
            Object s(yox_getattrobj(run.get(), "segment", i));
            if (!s) continue;
            const std::string tag = text(yox_getobjecttag(s.get()));
            if (i == 0) {
                if (!vertex(s.get(), "C1", "C2", "C3", start)) return false;
                continue;
            }
            Segment seg;
            seg.arc = tag == "ARC";
            if (!vertex(s.get(), "C1", "C2", "C3", seg.end)) return false;
            if (seg.arc) {
                if (!number(s.get(), "A1", seg.mid.c[0]) || !number(s.get(), "A2", seg.mid.c[1]))
                    return false;
                // The arc's middle point has no height of its own: halfway between its ends.
                const Vertex &from = segments.empty() ? start : segments.back().end;
                seg.mid.c[2] = (from.c[2] + seg.end.c[2]) / 2;
                if (yox_getattrvalue(s.get(), "R")) lose("the radius R of arcs");
            } else if (tag != "COORD") {
                lose("segments of kind " + tag);
            }
            segments.push_back(seg);
        }
        if (segments.empty()) {
            error = "a line of one point";
            return false;
        }
        return true;
    }
};

void setPoint(OGRSimpleCurve &c, int i, const Vertex &v, int dimension) {
    if (dimension == 3) c.setPoint(i, v.c[0], v.c[1], v.c[2]);
    else c.setPoint(i, v.c[0], v.c[1]);
}

// The line as a CompoundCurve: runs of straight segments as LineStrings, runs of arcs as
// CircularStrings.
std::unique_ptr<OGRCompoundCurve> compound(const Vertex &start, const std::vector<Segment> &segs,
                                           int dimension) {
    auto curve = std::make_unique<OGRCompoundCurve>();
    Vertex from = start;
    std::size_t i = 0;
    while (i < segs.size()) {
        const bool arc = segs[i].arc;
        std::unique_ptr<OGRSimpleCurve> part;
        if (arc) part = std::make_unique<OGRCircularString>();
        else part = std::make_unique<OGRLineString>();
        int n = 0;
        setPoint(*part, n++, from, dimension);
        for (; i < segs.size() && segs[i].arc == arc; ++i) {
            if (arc) setPoint(*part, n++, segs[i].mid, dimension);
            setPoint(*part, n++, segs[i].end, dimension);
            from = segs[i].end;
        }
        curve->addCurveDirectly(part.release());
    }
    return curve;
}

std::unique_ptr<OGRLineString> straight(const Vertex &start, const std::vector<Segment> &segs,
                                        int dimension, bool ring) {
    std::unique_ptr<OGRLineString> line(ring ? new OGRLinearRing() : new OGRLineString());
    int n = 0;
    setPoint(*line, n++, start, dimension);
    for (const Segment &s : segs) setPoint(*line, n++, s.end, dimension);
    return line;
}

bool hasArc(const std::vector<Segment> &segs) {
    for (const Segment &s : segs)
        if (s.arc) return true;
    return false;
}

// A surface part: its boundaries, each joined from its lines, the first the outer one.
std::unique_ptr<OGRGeometry> surface(Reader &r, yox_object part, bool curves) {
    std::unique_ptr<OGRCurvePolygon> poly(curves ? new OGRCurvePolygon() : new OGRPolygon());
    const int boundaries = yox_getattrvaluecount(part, "boundary");
    for (int b = 0; b < boundaries; ++b) {
        Object boundary(yox_getattrobj(part, "boundary", b));
        if (!boundary) continue;
        const int lines = yox_getattrvaluecount(boundary.get(), "polyline");
        if (lines > 1) r.lose("the lines a boundary is made of");
        Vertex start;
        std::vector<Segment> segs;
        for (int l = 0; l < lines; ++l) {
            Object polyline(yox_getattrobj(boundary.get(), "polyline", l));
            Vertex first;
            std::vector<Segment> more;
            if (!polyline || !r.line(polyline.get(), first, more)) return nullptr;
            if (l == 0) start = first;
            segs.insert(segs.end(), more.begin(), more.end());
        }
        if (segs.empty()) continue;
        if (curves) {
            poly->addRingDirectly(compound(start, segs, r.dimension).release());
        } else if (hasArc(segs)) {
            // Not reached: an element without arcs in its line form has a linear column.
            auto c = compound(start, segs, r.dimension);
            std::unique_ptr<OGRLineString> lin(c->CurveToLine());
            poly->addRingDirectly(OGRCurve::CastToLinearRing(lin.release()));
        } else {
            poly->addRingDirectly(straight(start, segs, r.dimension, true).release());
        }
    }
    if (poly->IsEmpty()) {
        r.error = "a surface without boundary";
        return nullptr;
    }
    return poly;
}

}  // namespace

GeometryResult toOgr(yox_object value, const Element &element) {
    GeometryResult result;
    Reader r{element.dimension, {}, {}};
    const std::string tag = text(yox_getobjecttag(value));
    if (element.column == Column::Coord && tag == "COORD") {
        Vertex v;
        if (r.vertex(value, "C1", "C2", "C3", v))
            result.geometry = element.dimension == 3
                                  ? std::make_unique<OGRPoint>(v.c[0], v.c[1], v.c[2])
                                  : std::make_unique<OGRPoint>(v.c[0], v.c[1]);
    } else if (element.column == Column::Line && tag == "POLYLINE") {
        Vertex start;
        std::vector<Segment> segs;
        if (r.line(value, start, segs)) {
            if (element.arcs) result.geometry = compound(start, segs, r.dimension);
            else if (!hasArc(segs)) result.geometry = straight(start, segs, r.dimension, false);
            else result.geometry.reset(compound(start, segs, r.dimension)->CurveToLine());
        }
    } else if (element.column == Column::Surface && tag == "MULTISURFACE") {
        const int parts = yox_getattrvaluecount(value, "surface");
        if (parts > 1) r.lose("the further parts of a clipped surface");
        Object part(yox_getattrobj(value, "surface", 0));
        if (part) result.geometry = surface(r, part.get(), element.arcs);
        else r.error = "a surface without parts";
    } else {
        r.error = "a " + (tag.empty() ? std::string("value") : tag) + " where the model has a " +
                  element.typeKind;
    }
    if (!result.geometry && r.error.empty()) r.error = "no geometry";
    if (!result.geometry) result.error = r.error;
    result.lost = r.lost;
    return result;
}

std::string formatNumber(double value, int decimals) {
    char buf[64];
    if (decimals >= 0 && decimals < 20) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        return buf;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

namespace {

struct Builder {
    const Element &e;

    void ordinates(yox_object o, const char *n1, const char *n2, const char *n3, double x, double y,
                   double z) {
        auto put = [&](const char *name, double v, std::size_t axis) {
            const int d = axis < e.axisPrecision.size() ? e.axisPrecision[axis] : -1;
            yox_setattrvalue(o, name, formatNumber(v, d).c_str());
        };
        put(n1, x, 0);
        put(n2, y, 1);
        if (n3 && e.dimension == 3) put(n3, z, 2);
    }

    void point(yox_object run, const OGRSimpleCurve &c, int i) {
        Object p(yox_addattrobj(run, "segment", "COORD"));
        ordinates(p.get(), "C1", "C2", "C3", c.getX(i), c.getY(i), c.getZ(i));
    }

    // Appends the curve's segments to the run; `first`: also its first point.
    bool append(yox_object run, const OGRCurve &curve, bool first) {
        const OGRwkbGeometryType type = wkbFlatten(curve.getGeometryType());
        if (type == wkbCompoundCurve) {
            const auto &cc = *curve.toCompoundCurve();
            for (int i = 0; i < cc.getNumCurves(); ++i)
                if (!append(run, *cc.getCurve(i), first && i == 0)) return false;
            return true;
        }
        if (type == wkbCircularString) {
            const auto &cs = *curve.toCircularString();
            if (first) point(run, cs, 0);
            for (int i = 1; i + 1 < cs.getNumPoints(); i += 2) {
                Object arc(yox_addattrobj(run, "segment", "ARC"));
                ordinates(arc.get(), "A1", "A2", nullptr, cs.getX(i), cs.getY(i), 0);
                ordinates(arc.get(), "C1", "C2", "C3", cs.getX(i + 1), cs.getY(i + 1), cs.getZ(i + 1));
            }
            return true;
        }
        if (type == wkbLineString || type == wkbLinearRing) {
            const auto &ls = *curve.toSimpleCurve();
            for (int i = first ? 0 : 1; i < ls.getNumPoints(); ++i) point(run, ls, i);
            return true;
        }
        return false;
    }

    bool line(yox_object owner, const char *attr, const OGRCurve &curve) {
        Object polyline(yox_addattrobj(owner, attr, "POLYLINE"));
        Object run(yox_addattrobj(polyline.get(), "sequence", "SEGMENTS"));
        return append(run.get(), curve, true);
    }

    bool surfacePart(yox_object multi, const OGRCurvePolygon &poly) {
        Object part(yox_addattrobj(multi, "surface", "SURFACE"));
        for (int i = 0; i <= poly.getNumInteriorRings(); ++i) {
            const OGRCurve *ring = i == 0 ? poly.getExteriorRingCurve() : poly.getInteriorRingCurve(i - 1);
            if (!ring) continue;
            Object boundary(yox_addattrobj(part.get(), "boundary", "BOUNDARY"));
            if (!line(boundary.get(), "polyline", *ring)) return false;
        }
        return true;
    }
};

}  // namespace

bool fromOgr(const OGRGeometry &geometry, const Element &element, yox_object owner) {
    Builder b{element};
    const char *attrName = element.name.c_str();
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (element.column == Column::Coord && type == wkbPoint) {
        const OGRPoint &p = *geometry.toPoint();
        Object coord(yox_addattrobj(owner, attrName, "COORD"));
        b.ordinates(coord.get(), "C1", "C2", "C3", p.getX(), p.getY(), p.getZ());
        return true;
    }
    if (element.column == Column::Line && OGR_GT_IsCurve(type)) {
        if (b.line(owner, attrName, *geometry.toCurve())) return true;
        yox_setattrundefined(owner, attrName);
        return false;
    }
    if (element.column == Column::Surface && OGR_GT_IsSurface(type)) {
        Object multi(yox_addattrobj(owner, attrName, "MULTISURFACE"));
        if (b.surfacePart(multi.get(), *geometry.toCurvePolygon())) return true;
        yox_setattrundefined(owner, attrName);
        return false;
    }
    if (element.column == Column::Surface && OGR_GT_IsSubClassOf(type, wkbMultiSurface)) {
        const auto &ms = *geometry.toMultiSurface();
        if (ms.getNumGeometries() < 1) return false;
        Object multi(yox_addattrobj(owner, attrName, "MULTISURFACE"));
        for (int i = 0; i < ms.getNumGeometries(); ++i) {
            const OGRGeometry *g = ms.getGeometryRef(i);
            if (!OGR_GT_IsSurface(wkbFlatten(g->getGeometryType())) ||
                !b.surfacePart(multi.get(), *g->toCurvePolygon())) {
                yox_setattrundefined(owner, attrName);
                return false;
            }
        }
        if (ms.getNumGeometries() > 1) yox_setobjectconsistency(multi.get(), YOX_CONSISTENCY_INCOMPLETE);
        return true;
    }
    return false;
}

}  // namespace yoxgdal
