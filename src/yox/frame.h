// Library-wide state of the frame: whether the XML library is started, the shared UTF-8
// transcoder, the progress callback.
#pragma once

#include "yox.h"

#include <xercesc/util/TransService.hpp>

namespace yox {

// True between yox_init and yox_end.
bool started() noexcept;

// The UTF-8 transcoder of the XML library, made at yox_init; nullptr when not started.
xercesc::XMLTranscoder *utf8Transcoder() noexcept;

// Reports progress to the installed callback, if any.
void reportProgress(long long done, long long total, bool writing) noexcept;
bool progressInstalled() noexcept;

}  // namespace yox
