/*
 * Converts geometry values of the object model to GDAL geometries and back, with WKB as the
 * carrier in both directions. On the way out, toOgr checks the record's tag against the column,
 * lets an Inspector walk the value to collect what WKB cannot carry, then reads the WKB and forces
 * the result into the column's one type. On the way back, fromOgr checks the geometry type,
 * exports WKB and has the library attach the new value to the owner. Inspection and conversion are
 * independent, so the loss report can be filled even when the conversion fails.
 */
#include "geometry_ogr.h"

#include "handles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace yoxgdal {

namespace {

// What the WKB of a value leaves out: the radius of arcs, line attributes, the further
// parts of a clipped value, the lines a boundary is joined from, a third ordinate where
// the model has two.
class Inspector {
public:
    explicit Inspector(int dimension) : dimension_(dimension) {}

    // Walks each sequence, not just the first, so a radius or an arc in a further clipped part is
    // reported too.
    void line(yox_object polyline) {
        if (yox_getattrvaluecount(polyline, "lineattr") > 0) lose("line attributes");
        if (yox_getattrvaluecount(polyline, "sequence") > 1)
            lose("the further parts of a clipped line");
        for (int r = 0; r < yox_getattrvaluecount(polyline, "sequence"); ++r) {
            Object run(yox_getattrobj(polyline, "sequence", r));
            if (!run) continue;
            for (int i = 0; i < yox_getattrvaluecount(run.get(), "segment"); ++i) {
                Object s(yox_getattrobj(run.get(), "segment", i));
                if (!s) continue;
                point(s.get());
                if (text(yox_getobjecttag(s.get())) == "ARC") arcs_ = true;
            }
        }
    }

    void point(yox_object p) {
        if (yox_getattrvalue(p, "R")) lose("the radius R of arcs");
        if (dimension_ != 3 && yox_getattrvalue(p, "C3")) lose("the third ordinate");
    }

    // Boundary lines go through line(), so arcs and line attributes inside a surface are noted the
    // same way as those of a plain line.
    void surface(yox_object multi) {
        if (yox_getattrvaluecount(multi, "surface") > 1)
            lose("the further parts of a clipped surface");
        for (int s = 0; s < yox_getattrvaluecount(multi, "surface"); ++s) {
            Object part(yox_getattrobj(multi, "surface", s));
            for (int b = 0; part && b < yox_getattrvaluecount(part.get(), "boundary"); ++b) {
                Object boundary(yox_getattrobj(part.get(), "boundary", b));
                if (!boundary) continue;
                const int lines = yox_getattrvaluecount(boundary.get(), "polyline");
                if (lines > 1) lose("the lines a boundary is joined from");
                for (int l = 0; l < lines; ++l) {
                    Object polyline(yox_getattrobj(boundary.get(), "polyline", l));
                    if (polyline) line(polyline.get());
                }
            }
        }
    }

    const std::string &lost() const { return lost_; }
    bool arcs() const { return arcs_; }

private:
    void lose(const std::string &what) {
        // Each label is listed once however often it occurs: two arcs with a radius give one
        // entry. The test is a substring search, so a new label must not be contained in another
        // one.
        if (lost_.find(what) == std::string::npos) lost_ += (lost_.empty() ? "" : ", ") + what;
    }
    int dimension_;
    bool arcs_ = false;
    std::string lost_;
};

// A Line element with arcs and dimension 3 gives CompoundCurve with Z; with stroke set it gives
// LineString with Z.
OGRwkbGeometryType columnType(const Element &e, bool stroke) {
    OGRwkbGeometryType t = e.column == Column::Coord ? wkbPoint
                           : e.column == Column::Line
                               ? (e.arcs && !stroke ? wkbCompoundCurve : wkbLineString)
                               : (e.arcs && !stroke ? wkbCurvePolygon : wkbPolygon);
    return e.dimension == 3 ? OGR_GT_SetZ(t) : t;
}

}  // namespace

GeometryResult toOgr(yox_object value, const Element &element, bool stroke) {
    GeometryResult result;
    const std::string tag = text(yox_getobjecttag(value));
    const bool fits =
        (element.column == Column::Coord && tag == "COORD") ||
        (element.column == Column::Line && tag == "POLYLINE") ||
        (element.column == Column::Surface && (tag == "MULTISURFACE" || tag == "SURFACE"));
    if (!fits) {
        result.error = "a " + (tag.empty() ? std::string("value") : tag) +
                       " where the model has a " + element.typeKind;
        return result;
    }
    Inspector inspect(element.dimension);
    if (tag == "COORD") inspect.point(value);
    else if (tag == "POLYLINE") inspect.line(value);
    else inspect.surface(value);
    result.lost = inspect.lost();
    result.stroked = inspect.arcs() && (stroke || !element.arcs);

    // An element without arcs in its line form gets a linear column: arcs in its values
    // are stroked as well.
    const int flags = stroke || !element.arcs ? YOX_WKB_STROKE : 0;
    // The call without a buffer only asks for the size; the flags must be the same in both calls,
    // or the sizes would not match.
    const std::size_t size = yox_getwkb(value, flags, 0, nullptr, 0);
    if (size == 0) {
        result.error = "no WKB";  // the reason is reported by yox_getwkb
        return result;
    }
    std::vector<unsigned char> wkb(size);
    if (yox_getwkb(value, flags, 0, wkb.data(), size) != size) {
        result.error = "no WKB";
        return result;
    }
    OGRGeometry *g = nullptr;
    if (OGRGeometryFactory::createFromWkb(wkb.data(), nullptr, &g, wkb.size(), wkbVariantIso) !=
            OGRERR_NONE ||
        !g) {
        result.error = "WKB that GDAL does not read";
        return result;
    }
    // Takes ownership at once, so the early returns below free the geometry.
    std::unique_ptr<OGRGeometry> geometry(g);
    // A clipped value: its first part (the others are kept in yox_extra).
    if (OGR_GT_IsSubClassOf(wkbFlatten(geometry->getGeometryType()), wkbGeometryCollection)) {
        auto *collection = geometry->toGeometryCollection();
        if (collection->getNumGeometries() < 1) {
            result.error = "an empty geometry";
            return result;
        }
        // The clone is needed because the collection owns its parts and is destroyed by reset.
        geometry.reset(collection->getGeometryRef(0)->clone());
    }
    if (element.dimension != 3 && geometry->Is3D()) geometry->flattenTo2D();
    // The column's one type: a line without arcs as a CompoundCurve where arcs may occur.
    const OGRwkbGeometryType want = columnType(element, stroke);
    // Types are compared without Z, since the dimension is settled separately before and after.
    // forceTo consumes its argument, hence release().
    if (wkbFlatten(geometry->getGeometryType()) != wkbFlatten(want))
        geometry.reset(OGRGeometryFactory::forceTo(geometry.release(), wkbFlatten(want)));
    if (!geometry) {
        result.error = "a geometry that does not fit the column";
        return result;
    }
    // Makes the dimension match a Z column when the WKB came without a third ordinate; set3D fills
    // in 0.
    if (element.dimension == 3 && !geometry->Is3D()) geometry->set3D(TRUE);
    result.geometry = std::move(geometry);
    return result;
}

std::string formatNumber(double value, int decimals) {
    char buf[64];
    if (decimals >= 0 && decimals < 20) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        return buf;
    }
    // Tries rising precision until the text reads back equal; 17 digits suffice for any finite
    // double. 0.1 stops at one digit, and 2600000 stops at two as 2.6e+06, so exponent notation
    // can occur. NaN never compares equal and leaves the loop after the last pass.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

bool fromOgr(const OGRGeometry &geometry, const Element &element, yox_object owner) {
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    const bool fits = (element.column == Column::Coord && type == wkbPoint) ||
                      (element.column == Column::Line &&
                       (OGR_GT_IsCurve(type) || OGR_GT_IsSubClassOf(type, wkbMultiCurve))) ||
                      (element.column == Column::Surface &&
                       (OGR_GT_IsSurface(type) || OGR_GT_IsSubClassOf(type, wkbMultiSurface)));
    if (!fits) return false;
    std::vector<unsigned char> wkb(geometry.WkbSize());
    if (geometry.exportToWkb(wkbNDR, wkb.data(), wkbVariantIso) != OGRERR_NONE) return false;
    // The decimals of the coordinate domain, when its axes agree on them.
    int decimals = element.axisPrecision.empty() ? -1 : element.axisPrecision[0];
    // Precisions 3, 3 give 3; 3, 3, 1 give -1, and once -1 is set no later axis can undo it.
    for (int d : element.axisPrecision)
        if (d != decimals) decimals = -1;
    return yox_setattrwkb(owner, element.name.c_str(), wkb.data(), wkb.size(), decimals) == YOX_OK;
}

}  // namespace yoxgdal
