// Error objects, the error list and the listener.
#pragma once

#include "yox.h"

namespace yox {

// Drops the error list (yox_end).
void dropErrorList() noexcept;

}  // namespace yox
