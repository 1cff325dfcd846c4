#include "xtf_names.h"

#include "tags.h"
#include "text.h"

#include <atomic>
#include <mutex>

namespace yox {
namespace xtf {

template <int N>
int codeOf(const XMLCh *const (&table)[N], const XMLCh *value) {
    for (int i = 0; i < N; ++i)
        if (textEquals(table[i], value)) return i;
    return -1;
}

template int codeOf<3>(const XMLCh *const (&)[3], const XMLCh *);
template int codeOf<4>(const XMLCh *const (&)[4], const XMLCh *);

const Tags &tags() {
    // Filled by the first thread that asks in a registry generation; the others wait for
    // it at the mutex.
    static Tags t{};
    static std::atomic<unsigned> filled{0};
    static std::mutex mutex;
    unsigned current = yox_tags::generation();
    if (filled.load(std::memory_order_acquire) == current) return t;
    std::lock_guard<std::mutex> lock(mutex);
    if (filled.load(std::memory_order_relaxed) != current) {
        auto id = [](const char *n) { return yox_tags::getId(n); };
        t.TRANSFER = id("TRANSFER");
        t.HEADERSECTION = id("HEADERSECTION");
        t.ALIAS = id("ALIAS");
        t.COMMENT = id("COMMENT");
        t.DATASECTION = id("DATASECTION");
        t.COORD = id("COORD");
        t.C1 = id("C1");
        t.C2 = id("C2");
        t.C3 = id("C3");
        t.ARC = id("ARC");
        t.A1 = id("A1");
        t.A2 = id("A2");
        t.R = id("R");
        t.POLYLINE = id("POLYLINE");
        t.LINEATTR = id("LINEATTR");
        t.lineattr = id("lineattr");
        t.sequence = id("sequence");
        t.SEGMENTS = id("SEGMENTS");
        t.segment = id("segment");
        t.CLIPPED = id("CLIPPED");
        t.SURFACE = id("SURFACE");
        t.MULTISURFACE = id("MULTISURFACE");
        t.surface = id("surface");
        t.BOUNDARY = id("BOUNDARY");
        t.boundary = id("boundary");
        t.polyline = id("polyline");
        t.ViewableAttributesAndRoles = id("yox04.metamodel.ViewableAttributesAndRoles");
        t.TransferDescription = id("yox04.metamodel.TransferDescription");
        t.viewable = id("viewable");
        t.attributesAndRoles = id("attributesAndRoles");
        t.container = id("container");
        t.name = id("name");
        // Only a started library has a registry; until then the ids stay 0 and are
        // looked up again at the next use.
        if (t.TRANSFER != 0) filled.store(current, std::memory_order_release);
    }
    return t;
}

}  // namespace xtf
}  // namespace yox
