// A small-block allocator for the records and texts that a read builds by the million:
// blocks of one size come from 2 MiB slabs, so a read costs fewer allocator calls and no
// per-block header. A slab whose blocks are all free is given back.
//
// Safe to use from several threads without a lock per block: each thread keeps a short
// list of free blocks per size, refilled from and given back to the shared slabs a batch
// at a time (under a mutex per size), and given back wholly when the thread ends. A block
// may be freed by another thread than the one that allocated it.
//
// Sanitizer builds keep the pool: free blocks are poisoned for AddressSanitizer, so that
// a use after free or a double free of a block is reported. Debug and sanitizer builds
// also check every free (a size of another size class, a pointer that is not a block of
// the pool end the program with a message) and count the blocks handed out, so that tests
// can find leaked records: LeakSanitizer cannot see them inside the slabs.
#pragma once

#include <cstddef>

namespace yox {
namespace pool {

// The largest block size the pool serves; larger requests go to the system allocator.
inline constexpr std::size_t MAX_BLOCK = 256;

// A block of the pool is aligned as its size allows: to 8 bytes when the size is a
// multiple of 8, to 4 otherwise (so any type fits a block of its own size).
void *allocate(std::size_t size);
void deallocate(void *p, std::size_t size) noexcept;
// Moves a block to a block of another size (p may be null with oldSize 0).
void *reallocate(void *p, std::size_t oldSize, std::size_t newSize);

// Gives back to the system the slabs whose blocks are all free, also those that blocks
// are taken from (yox_end).
void trim() noexcept;

// Blocks of at most MAX_BLOCK bytes handed out and not given back, over all threads, in
// debug and sanitizer builds; -1 in other builds (they do not count).
long long liveBlocks() noexcept;

// Tests of running out of memory: in debug and sanitizer builds every allocation first
// asks the hook (when one is set) and throws std::bad_alloc when it answers true. Returns
// false, and sets nothing, in other builds.
using FailureHook = bool (*)(std::size_t size);
bool setFailureHook(FailureHook hook) noexcept;

}  // namespace pool
}  // namespace yox
