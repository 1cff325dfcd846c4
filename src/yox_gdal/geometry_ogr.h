// Geometry values of the object model (COORD, POLYLINE, MULTISURFACE records) as GDAL
// geometries and back, through the library's WKB (yox_getwkb, yox_newgeometry): arcs stay
// arcs (CircularString, CompoundCurve, CurvePolygon) unless the format holds no curves.
#pragma once

#include "model_info.h"

#include <ogr_geometry.h>

#include <memory>
#include <string>

namespace yoxgdal {

struct GeometryResult {
    std::unique_ptr<OGRGeometry> geometry;  // nullptr: the value is not a geometry
    // What the geometry does not hold of the value (the radius R of an arc, line
    // attributes, a clipped line's or surface's further parts, the lines a boundary is
    // made of); empty when the value can be rebuilt from the geometry alone.
    std::string lost;
    bool stroked = false;  // arcs became straight segments
    std::string error;     // why there is no geometry (yox_getwkb reports the details)
};

// The geometry of a COORD, POLYLINE or MULTISURFACE value (borrowed), in the type the
// element's column has: curve types for lines and surfaces whose line form allows arcs;
// `stroke`: arcs as straight segments (for formats without curves).
GeometryResult toOgr(yox_object value, const Element &element, bool stroke);

// Builds the value of `element` from `geometry` as a new value of `owner`'s attribute:
// ordinates written with the decimals of the element's coordinate domain. False (and
// nothing added) when the geometry does not fit the element (a polygon for a line).
bool fromOgr(const OGRGeometry &geometry, const Element &element, yox_object owner);

// An ordinate as text: `decimals` places when known (>= 0), else the shortest text that
// reads back as the same double.
std::string formatNumber(double value, int decimals);

}  // namespace yoxgdal
