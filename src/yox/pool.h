// A small-block allocator for the records and texts that a read builds by the million:
// blocks of one size come from 2 MiB slabs, so a read costs fewer allocator calls and no
// per-block header. A slab whose blocks are all free is given back. Like the whole
// library, it is not thread-safe.
//
// Sanitizer builds use the system allocator, so that every block is checked.
#pragma once

#include <cstddef>

namespace yox {
namespace pool {

// The largest block size the pool serves; larger requests go to the system allocator.
inline constexpr std::size_t MAX_BLOCK = 256;

void *allocate(std::size_t size);
void deallocate(void *p, std::size_t size) noexcept;
// Moves a block to a block of another size (p may be null with oldSize 0).
void *reallocate(void *p, std::size_t oldSize, std::size_t newSize);

}  // namespace pool
}  // namespace yox
