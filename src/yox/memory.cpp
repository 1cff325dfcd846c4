#include "memory.h"

#include "errors.h"

#include <xercesc/util/OutOfMemoryException.hpp>

#include <atomic>
#include <new>
#include <string>

namespace yox {

namespace {

// Enough for the report: its small allocations and a new slab of the pool (2 MiB aligned to
// its size, which takes up to 4 MiB of address space). Untouched, it costs address space
// only.
constexpr std::size_t kReserve = std::size_t(8) << 20;

// The reserve block; given back at exit.
struct Reserve {
    std::atomic<void *> block{nullptr};
    ~Reserve() { ::operator delete(block.exchange(nullptr)); }
};
Reserve g_reserve;

thread_local unsigned long t_lostReports = 0;

void releaseReserve() noexcept { ::operator delete(g_reserve.block.exchange(nullptr)); }

}  // namespace

void takeReserve() noexcept {
    if (g_reserve.block.load(std::memory_order_relaxed)) return;
    void *p = ::operator new(kReserve, std::nothrow);
    void *none = nullptr;
    if (p && !g_reserve.block.compare_exchange_strong(none, p)) ::operator delete(p);
}

void reportOutOfMemory(const char *what, const char *path) noexcept {
    releaseReserve();
    try {
        std::string msg =
            std::string("out of memory while ") + what + " '" + (path ? path : "") + "'";
        issueError(msg);
    } catch (...) {
        noteLostReport();
    }
    takeReserve();
}

bool handlingOutOfMemory() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return true;
    } catch (const xercesc::OutOfMemoryException &) {
        return true;
    } catch (...) {
        return false;
    }
}

void rethrowIfOutOfMemory() {
    if (handlingOutOfMemory()) throw;
}

unsigned long lostReports() noexcept { return t_lostReports; }

void noteLostReport() noexcept { ++t_lostReports; }

}  // namespace yox
