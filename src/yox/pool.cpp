#include "pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define YOX_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YOX_POOL_OFF 1
#endif
#endif

namespace yox {
namespace pool {

#ifdef YOX_POOL_OFF

void *allocate(std::size_t size) {
    void *p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void deallocate(void *p, std::size_t) noexcept { std::free(p); }

#else

namespace {

constexpr std::size_t SLAB = std::size_t(2) << 20;  // 2 MiB, aligned to its size
constexpr std::size_t GRAIN = 8;
constexpr std::size_t CLASSES = MAX_BLOCK / GRAIN;

struct FreeBlock {
    FreeBlock *next;
};

// Slab header, at the start of the slab; the blocks follow it.
struct Slab {
    FreeBlock *free = nullptr;  // freed blocks of this slab
    char *bump;                 // next never-used block
    char *limit;
    std::size_t live = 0;       // blocks handed out
    std::size_t cls;
    bool listed = false;        // in its class's list of slabs with room
};

struct SizeClass {
    Slab *current = nullptr;     // the slab blocks are taken from
    std::vector<Slab *> withRoom;  // other slabs that have free blocks
};

// Never destroyed: records still alive at exit (say, in the error list) give their blocks
// back after other statics are gone.
SizeClass *const g_classes = new SizeClass[CLASSES];

Slab *slabOf(void *p) {
    return reinterpret_cast<Slab *>(reinterpret_cast<std::uintptr_t>(p) & ~(SLAB - 1));
}

Slab *newSlab(std::size_t cls) {
    void *mem = std::aligned_alloc(SLAB, SLAB);
    if (!mem) throw std::bad_alloc();
    Slab *s = new (mem) Slab();
    std::size_t size = (cls + 1) * GRAIN;
    std::size_t header = (sizeof(Slab) + 15) & ~std::size_t(15);
    s->bump = static_cast<char *>(mem) + header;
    s->limit = static_cast<char *>(mem) + SLAB - size + 1;
    s->cls = cls;
    return s;
}

bool hasRoom(const Slab *s) { return s->free || s->bump < s->limit; }

}  // namespace

void *allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (size > MAX_BLOCK) {
        void *p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    std::size_t cls = (size - 1) / GRAIN;
    SizeClass &c = g_classes[cls];
    Slab *s = c.current;
    if (!s || !hasRoom(s)) {
        while (!c.withRoom.empty() && !hasRoom(c.withRoom.back())) {
            c.withRoom.back()->listed = false;
            c.withRoom.pop_back();
        }
        if (!c.withRoom.empty()) {
            s = c.withRoom.back();
            c.withRoom.pop_back();
            s->listed = false;
        } else {
            s = newSlab(cls);
        }
        c.current = s;
    }
    void *p;
    if (s->free) {
        p = s->free;
        s->free = s->free->next;
    } else {
        p = s->bump;
        s->bump += (cls + 1) * GRAIN;
    }
    ++s->live;
    return p;
}

void deallocate(void *p, std::size_t size) noexcept {
    if (!p) return;
    if (size == 0) size = 1;
    if (size > MAX_BLOCK) {
        std::free(p);
        return;
    }
    Slab *s = slabOf(p);
    SizeClass &c = g_classes[s->cls];
    auto *b = static_cast<FreeBlock *>(p);
    b->next = s->free;
    s->free = b;
    --s->live;
    if (s->live == 0 && s != c.current) {
        // Every block is free again: the slab goes back to the system.
        if (s->listed) {
            for (std::size_t i = 0; i < c.withRoom.size(); ++i)
                if (c.withRoom[i] == s) {
                    c.withRoom[i] = c.withRoom.back();
                    c.withRoom.pop_back();
                    break;
                }
        }
        s->~Slab();
        std::free(s);
        return;
    }
    if (!s->listed && s != c.current) {
        try {
            c.withRoom.push_back(s);
            s->listed = true;
        } catch (...) {
            // Without room in the list the slab's free blocks wait for a later release.
        }
    }
}

#endif

void *reallocate(void *p, std::size_t oldSize, std::size_t newSize) {
    if (!p) return allocate(newSize);
#ifndef YOX_POOL_OFF
    if (oldSize > MAX_BLOCK && newSize > MAX_BLOCK) {
#endif
        void *q = std::realloc(p, newSize ? newSize : 1);
        if (!q) throw std::bad_alloc();
        return q;
#ifndef YOX_POOL_OFF
    }
    void *q = allocate(newSize);
    std::memcpy(q, p, oldSize < newSize ? oldSize : newSize);
    deallocate(p, oldSize);
    return q;
#endif
}

}  // namespace pool
}  // namespace yox
