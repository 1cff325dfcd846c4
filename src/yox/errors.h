// Error objects, the error list and the listener.
#pragma once

#include "yox.h"

namespace yox {

// Drops the error list (yox_clearerrors, yox_end).
void dropErrorList() noexcept;
// The number of error objects the list holds.
int errorListSize() noexcept;

}  // namespace yox
