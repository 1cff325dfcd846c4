#include "tags.h"

#include "frame.h"
#include "text.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/StringPool.hpp>

#include <vector>

using namespace xercesc;

namespace yox {

namespace {

XMLStringPool *g_pool = nullptr;
std::vector<char *> *g_utf8 = nullptr;  // cached UTF-8 names, indexed by id
unsigned g_generation = 1;

XMLStringPool *pool() {
    if (!g_pool) {
        if (!started()) return nullptr;
        g_pool = new XMLStringPool(109, XMLPlatformUtils::fgMemoryManager);
    }
    return g_pool;
}

}  // namespace

int yox_tags::getId(const char *utf8Name) {
    if (!utf8Name || !pool()) return 0;
    yox_wide_text w(utf8Name);
    return static_cast<int>(g_pool->addOrFind(w.get()));
}

int yox_tags::getId(const XMLCh *name) {
    if (!name || !pool()) return 0;
    return static_cast<int>(g_pool->addOrFind(name));
}

const XMLCh *yox_tags::getName(int id) {
    if (id <= 0 || !pool() || !g_pool->exists(static_cast<unsigned>(id))) return nullptr;
    return g_pool->getValueForId(static_cast<unsigned>(id));
}

const char *yox_tags::getNameUtf8(int id) {
    const XMLCh *name = getName(id);
    if (!name) return nullptr;
    if (!g_utf8) g_utf8 = new std::vector<char *>();
    auto idx = static_cast<std::size_t>(id);
    if (g_utf8->size() <= idx) g_utf8->resize(idx + 1, nullptr);
    char *&slot = (*g_utf8)[idx];
    if (!slot) slot = textToUtf8(name);
    return slot;
}

void yox_tags::clear() noexcept {
    if (g_utf8) {
        for (char *s : *g_utf8) freeUtf8(s);
        delete g_utf8;
        g_utf8 = nullptr;
    }
    delete g_pool;
    g_pool = nullptr;
    ++g_generation;
}

unsigned yox_tags::generation() noexcept { return g_generation; }

}  // namespace yox
