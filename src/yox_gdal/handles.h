// The handle wrappers (shared with the tool) and the text helpers of the export and the
// import.
#pragma once

#include "yox_handles.h"

#include <cstdio>
#include <string>

namespace yoxgdal {

using namespace yoxhandles;

// The canonical texts of date and time columns. The export keeps the original text in
// yox_extra when it differs from these, so that the import gives back the same text.
inline std::string dateText(int y, int m, int d) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}
inline std::string timeText(int h, int mi, float s) {
    char b[40];
    const int whole = static_cast<int>(s);
    if (s == static_cast<float>(whole)) std::snprintf(b, sizeof b, "%02d:%02d:%02d", h, mi, whole);
    else std::snprintf(b, sizeof b, "%02d:%02d:%06.3f", h, mi, s);
    return b;
}

}  // namespace yoxgdal
