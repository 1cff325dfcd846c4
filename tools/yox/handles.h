// The handle wrappers and text helpers of the tool (the wrappers are shared with the
// GDAL bridge).
#ifndef YOX_TOOL_HANDLES_H
#define YOX_TOOL_HANDLES_H

#include "yox_handles.h"

#include <string>

namespace yoxtool {

using namespace yoxhandles;

// The identifier a reference attribute points at (its first value's refoid), "" when the
// attribute is absent or holds no object value.
inline std::string refOid(yox_object o, const char *name) {
    Object value(yox_getattrobj(o, name, 0));
    return value ? text(yox_getobjectrefoid(value.get())) : std::string();
}

}  // namespace yoxtool

#endif
