// Running out of memory: a reserve that lets the library still report it, and a count of
// the error reports that could not be made.
#pragma once

#include <new>

namespace yox {

// Sets memory aside (8 MiB) unless it is set aside already. Never throws.
void takeReserve() noexcept;

// Reports "out of memory while WHAT 'PATH'" (WHAT: "reading", "saving", ...): the reserve
// is given back for the report and taken again after it.
void reportOutOfMemory(const char *what, const char *path) noexcept;

// Called in a handler: whether the exception being handled says that memory ran out
// (std::bad_alloc or the XML library's OutOfMemoryException).
bool handlingOutOfMemory() noexcept;

// Called in a handler: rethrows the exception being handled when it says that memory ran
// out, else returns.
void rethrowIfOutOfMemory();

// The number of error reports this thread could not make (say, for lack of memory). An
// operation that sees it grow has lost a report and must not claim success.
unsigned long lostReports() noexcept;
void noteLostReport() noexcept;

// Runs f, an operation that reports running out of memory itself (open, save, compile),
// with the reserve taken. Returns false when memory ran out in f or a report f made was
// lost: the caller then drops what f left and calls reportOutOfMemory. Other exceptions
// pass.
template <class F>
inline bool withinMemory(F &&f) {
    takeReserve();
    const unsigned long lost = lostReports();
    try {
        f();
    } catch (...) {
        if (!handlingOutOfMemory()) throw;
        return false;
    }
    return lostReports() == lost;
}

// Runs f, an error report; a report that fails is counted as lost.
template <class F>
inline void guardedReport(F &&f) noexcept {
    try {
        f();
    } catch (...) {
        noteLostReport();
    }
}

}  // namespace yox
