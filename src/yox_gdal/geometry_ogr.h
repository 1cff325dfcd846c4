// Geometry values of the object model (COORD, POLYLINE, MULTISURFACE records) as GDAL
// geometries and back. Arcs stay arcs: a line with ARC segments is a CompoundCurve of
// LineStrings and CircularStrings (start, ARC's A1/A2 as the middle point, ARC's C1/C2 as
// the end), a surface with arcs a CurvePolygon.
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
    std::string error;  // why there is no geometry ("C1 '2.6e' is not a number")
};

// The geometry of a COORD, POLYLINE or MULTISURFACE value (borrowed), in the type the
// element's column has: curve types for lines and surfaces whose line form allows arcs.
GeometryResult toOgr(yox_object value, const Element &element);

// Builds the value of `element` from `geometry` as a new value of `owner`'s attribute:
// ordinates written with the decimals of the element's coordinate domain. False (and
// nothing added) when the geometry does not fit the element (a polygon for a line).
bool fromOgr(const OGRGeometry &geometry, const Element &element, yox_object owner);

// An ordinate as text: `decimals` places when known (>= 0), else the shortest text that
// reads back as the same double.
std::string formatNumber(double value, int decimals);

}  // namespace yoxgdal
