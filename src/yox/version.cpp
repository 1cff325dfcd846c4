// The version of the library, from the header the build made from the project's version.
#include "yox.h"

extern "C" {

const char *yox_version(void) { return YOX_VERSION_STRING; }

}  // extern "C"
