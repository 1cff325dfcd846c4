// Geometry values in Python: WKB (bytes) and __geo_interface__ of COORD, POLYLINE,
// MULTISURFACE and SURFACE objects, and attributes set from WKB.
#pragma once

#include "support.h"

namespace yoxpy {

void bindGeometry(py::class_<Object> &c);

}  // namespace yoxpy
