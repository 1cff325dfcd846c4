// Library-wide state of the frame: whether the XML library is started, the progress
// callback. Safe to read from several threads.
#pragma once

#include "yox.h"

namespace yox {

// True between yox_init and yox_end.
bool started() noexcept;

// Reports progress to the installed callback, if any, in the calling thread.
void reportProgress(long long done, long long total, bool writing) noexcept;
bool progressInstalled() noexcept;

}  // namespace yox
