// Thread-locals on the hot paths of the interface (the getters' held results, the last
// name a thread asked for) are reached without a call into the dynamic loader.
#pragma once

#if defined(__GNUC__)
#define YOX_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define YOX_FAST_TLS
#endif
