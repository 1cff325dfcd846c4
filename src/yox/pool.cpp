#include "pool.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define YOX_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YOX_POOL_ASAN 1
#endif
#endif

#ifdef YOX_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

#if !defined(NDEBUG) || defined(YOX_POOL_ASAN)
#define YOX_POOL_CHECKS 1
#endif

namespace yox {
namespace pool {

namespace {

constexpr std::size_t SLAB = std::size_t(2) << 20;  // 2 MiB, aligned to its size
// Size classes four bytes apart: most texts are a few bytes long, and a class for every
// fourth size keeps their blocks close to their size. A block is aligned as its size
// allows (to 8 bytes when the size is a multiple of 8), and holds at least the link of a
// free block.
//
// AddressSanitizer keeps one shadow byte per eight bytes: blocks four bytes apart would
// share a shadow byte with their neighbour, and two threads poisoning neighbours at once
// would each overwrite the other's mark (a false use-after-poison). Its builds use classes
// eight bytes apart, so that no two blocks share a shadow byte.
#ifdef YOX_POOL_ASAN
constexpr std::size_t GRAIN = 8;
#else
constexpr std::size_t GRAIN = 4;
#endif
constexpr std::size_t MIN_BLOCK = 8;
constexpr std::size_t CLASSES = MAX_BLOCK / GRAIN;
// The shared slabs are split into shards, each with its own slabs and mutexes; a thread
// takes its blocks from one shard (threads are spread over them in turn), and blocks go
// back to the shard of their slab. Threads that read files of their own so rarely meet
// at a mutex.
constexpr std::size_t SHARDS = 16;

constexpr std::size_t blockSize(std::size_t cls) { return (cls + 1) * GRAIN; }

// Blocks a thread takes from its size class at a time, and gives back at a time.
constexpr std::uint32_t batchOf(std::size_t cls) {
    std::uint32_t n = static_cast<std::uint32_t>(8192 / blockSize(cls));
    return n < 16 ? 16 : n > 64 ? 64 : n;
}

// ----- checks and poisoning ---------------------------------------------------------------

// Free blocks are poisoned in AddressSanitizer builds: a use after free or a double free
// of a block is reported there. The pool unpoisons a free block's first word to follow its
// link.
inline void poison(void *p, std::size_t n) {
#ifdef YOX_POOL_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

inline void unpoison(void *p, std::size_t n) {
#ifdef YOX_POOL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

#ifdef YOX_POOL_CHECKS
[[noreturn]] void die(const char *what, const void *p, std::size_t size) noexcept {
    std::fprintf(stderr, "yox pool: %s (block %p, size %zu)\n", what, p, size);
    std::fflush(stderr);
    std::abort();
}

std::atomic<long long> g_live{0};

// The slabs of the pool, to tell a pointer that is not from it. Never destroyed, like the
// size classes.
std::mutex *const g_slabsMutex = new std::mutex();
std::set<std::uintptr_t> *const g_slabs = new std::set<std::uintptr_t>();
#endif

struct FreeBlock {
    FreeBlock *next;
};

// Writes a free block's link and poisons the block.
// A block of a size that is not a multiple of 8 holds its link unaligned.
inline void setLink(FreeBlock *b, FreeBlock *next, std::size_t size) {
    unpoison(b, sizeof(FreeBlock));
    std::memcpy(static_cast<void *>(b), &next, sizeof next);
    poison(b, size);
}

// Unpoisons a free block (it is being handed out) and returns its link.
inline FreeBlock *takeLink(FreeBlock *b, std::size_t size) {
    unpoison(b, size);
    FreeBlock *next;
    std::memcpy(&next, static_cast<const void *>(b), sizeof next);
    return next;
}

// ----- slabs and size classes ---------------------------------------------------------------

// Slab header, at the start of the slab; the blocks follow it.
struct Slab {
    FreeBlock *free = nullptr;  // freed blocks of this slab
    char *bump;                 // next never-used block
    char *limit;
    char *first;           // the first block
    std::size_t live = 0;  // blocks out of the slab (with the threads or their callers)
    std::size_t cls;
    std::size_t shard;
    bool listed = false;  // in its class's list of slabs with room
};

// The shared part of a size class in a shard, guarded by its mutex: threads come here
// only once per batch of blocks.
struct SizeClass {
    std::mutex mutex;
    Slab *current = nullptr;       // the slab blocks are taken from
    std::vector<Slab *> withRoom;  // other slabs that have free blocks
};

// Never destroyed: records still alive at exit (say, in the error list) give their blocks
// back after other statics are gone.
SizeClass *const g_classes = new SizeClass[SHARDS * CLASSES];
std::atomic<std::size_t> g_nextShard{0};

SizeClass &sizeClass(std::size_t shard, std::size_t cls) {
    return g_classes[shard * CLASSES + cls];
}

Slab *slabOf(void *p) {
    return reinterpret_cast<Slab *>(reinterpret_cast<std::uintptr_t>(p) & ~(SLAB - 1));
}

Slab *newSlab(std::size_t shard, std::size_t cls) {
    void *mem = std::aligned_alloc(SLAB, SLAB);
    if (!mem) throw std::bad_alloc();
#ifdef YOX_POOL_CHECKS
    try {
        std::lock_guard<std::mutex> lock(*g_slabsMutex);
        g_slabs->insert(reinterpret_cast<std::uintptr_t>(mem));
    } catch (...) {
        std::free(mem);
        throw;
    }
#endif
    Slab *s = new (mem) Slab();
    std::size_t header = (sizeof(Slab) + 15) & ~std::size_t(15);
    s->first = s->bump = static_cast<char *>(mem) + header;
    s->limit = static_cast<char *>(mem) + SLAB - blockSize(cls) + 1;
    s->cls = cls;
    s->shard = shard;
    poison(s->first, SLAB - header);
    return s;
}

void freeSlab(Slab *s) {
#ifdef YOX_POOL_CHECKS
    {
        std::lock_guard<std::mutex> lock(*g_slabsMutex);
        g_slabs->erase(reinterpret_cast<std::uintptr_t>(s));
    }
#endif
    unpoison(s, SLAB);
    s->~Slab();
    std::free(s);
}

bool hasRoom(const Slab *s) { return s->free || s->bump < s->limit; }

// Under the class's mutex: the slab blocks are taken from, with room.
Slab *slabWithRoom(SizeClass &c, std::size_t shard, std::size_t cls) {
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
            s = newSlab(shard, cls);
        }
        c.current = s;
    }
    return s;
}

// Under the class's mutex: one block out of the class's slabs (unpoisoned).
void *takeBlock(SizeClass &c, std::size_t shard, std::size_t cls) {
    Slab *s = slabWithRoom(c, shard, cls);
    void *p;
    if (s->free) {
        p = s->free;
        s->free = takeLink(s->free, blockSize(cls));
    } else {
        p = s->bump;
        s->bump += blockSize(cls);
        unpoison(p, blockSize(cls));
    }
    ++s->live;
    return p;
}

// Under the class's mutex: a block back to its slab; a slab whose blocks are all free
// again goes back to the system.
void giveBlock(SizeClass &c, void *p) {
    Slab *s = slabOf(p);
    auto *b = static_cast<FreeBlock *>(p);
    setLink(b, s->free, blockSize(s->cls));
    s->free = b;
    --s->live;
    if (s->live == 0 && s != c.current) {
        if (s->listed) {
            for (std::size_t i = 0; i < c.withRoom.size(); ++i)
                if (c.withRoom[i] == s) {
                    c.withRoom[i] = c.withRoom.back();
                    c.withRoom.pop_back();
                    break;
                }
        }
        freeSlab(s);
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

// ----- thread caches ------------------------------------------------------------------------

// Each thread keeps a short list of free blocks per size class (poisoned, linked through
// their first word) and a run of never-used blocks cut from a slab. Blocks freed by a
// thread join its own list whatever thread allocated them; the lists go back to the
// shards in batches, and wholly (with the runs) when the thread ends.
enum CacheState : int { CACHE_NONE = 0, CACHE_ACTIVE = 1, CACHE_GONE = 2 };

struct ThreadCache {
    FreeBlock *head[CLASSES];
    std::uint32_t count[CLASSES];
    char *run[CLASSES];  // the run: [run, runEnd), poisoned
    char *runEnd[CLASSES];
    int state;
    std::size_t shard;  // where the thread takes its blocks from
};

// Zero-initialised and trivially destructible: the fast paths need no guard.
thread_local ThreadCache t_cache;

// Moves up to n blocks of a class from the thread's list to the shards of their slabs,
// holding each shard's mutex while consecutive blocks go there.
void flush(ThreadCache &tc, std::size_t cls, std::uint32_t n) {
    std::size_t held = SHARDS;
    while (n-- > 0 && tc.head[cls]) {
        FreeBlock *b = tc.head[cls];
        std::size_t shard = slabOf(b)->shard;
        if (shard != held) {
            if (held != SHARDS) sizeClass(held, cls).mutex.unlock();
            sizeClass(shard, cls).mutex.lock();
            held = shard;
        }
        tc.head[cls] = takeLink(b, blockSize(cls));
        --tc.count[cls];
        giveBlock(sizeClass(shard, cls), b);
    }
    if (held != SHARDS) sizeClass(held, cls).mutex.unlock();
}

// Gives the slabs that blocks are taken from back to the system when all their blocks are
// free (the others are given back as soon as they are).
void trimShard(std::size_t shard) noexcept {
    for (std::size_t cls = 0; cls < CLASSES; ++cls) {
        SizeClass &c = sizeClass(shard, cls);
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.current && c.current->live == 0) {
            freeSlab(c.current);
            c.current = nullptr;
        }
    }
}

// Gives the rest of a thread's run back to its slab.
void returnRun(ThreadCache &tc, std::size_t cls) {
    if (tc.run[cls] == tc.runEnd[cls]) return;
    SizeClass &c = sizeClass(slabOf(tc.run[cls])->shard, cls);
    std::lock_guard<std::mutex> lock(c.mutex);
    for (; tc.run[cls] != tc.runEnd[cls]; tc.run[cls] += blockSize(cls)) giveBlock(c, tc.run[cls]);
}

struct CacheOwner {
    ~CacheOwner() {
        ThreadCache &tc = t_cache;
        for (std::size_t cls = 0; cls < CLASSES; ++cls) {
            flush(tc, cls, tc.count[cls]);
            returnRun(tc, cls);
        }
        trimShard(tc.shard);
        tc.state = CACHE_GONE;  // later frees of this thread (other thread-local
                                // destructors) go straight to the size classes
    }
};

// Makes sure the thread's list is given back when the thread ends.
void adopt(ThreadCache &tc) {
    thread_local CacheOwner owner;
    (void)owner;
    tc.shard = g_nextShard.fetch_add(1, std::memory_order_relaxed) % SHARDS;
    tc.state = CACHE_ACTIVE;
}

void *allocateSlow(ThreadCache &tc, std::size_t cls) {
    if (tc.state == CACHE_NONE) adopt(tc);
    SizeClass &c = sizeClass(tc.shard, cls);
    std::lock_guard<std::mutex> lock(c.mutex);
    if (tc.state == CACHE_GONE) return takeBlock(c, tc.shard, cls);
    std::size_t size = blockSize(cls);
    Slab *s = slabWithRoom(c, tc.shard, cls);
    if (!s->free) {
        // A run of never-used blocks: handed out one by one without touching the others.
        std::size_t left = static_cast<std::size_t>(s->limit - s->bump + size - 1) / size;
        std::size_t n = left < batchOf(cls) ? left : batchOf(cls);
        char *p = s->bump;
        s->bump += n * size;
        s->live += n;
        tc.run[cls] = p + size;
        tc.runEnd[cls] = s->bump;
        unpoison(p, size);
        return p;
    }
    for (std::uint32_t i = 1; i < batchOf(cls); ++i) {
        FreeBlock *b;
        try {
            b = static_cast<FreeBlock *>(takeBlock(c, tc.shard, cls));
        } catch (...) {
            break;  // the one block below may still fit
        }
        setLink(b, tc.head[cls], size);
        tc.head[cls] = b;
        ++tc.count[cls];
    }
    return takeBlock(c, tc.shard, cls);
}

void deallocateSlow(ThreadCache &tc, std::size_t cls, void *p) {
    if (tc.state == CACHE_NONE) adopt(tc);
    if (tc.state == CACHE_GONE) {
        SizeClass &c = sizeClass(slabOf(p)->shard, cls);
        std::lock_guard<std::mutex> lock(c.mutex);
        giveBlock(c, p);
        return;
    }
    auto *b = static_cast<FreeBlock *>(p);
    setLink(b, tc.head[cls], blockSize(cls));
    tc.head[cls] = b;
    if (++tc.count[cls] > 2 * batchOf(cls)) flush(tc, cls, batchOf(cls));
}

#ifdef YOX_POOL_CHECKS
// A block freed with a size of another class, a pointer that is not a block of the pool
// and (under AddressSanitizer) a block that is already free end the program here.
void checkFree(void *p, std::size_t size) noexcept {
    auto base = reinterpret_cast<std::uintptr_t>(p) & ~(SLAB - 1);
    {
        std::lock_guard<std::mutex> lock(*g_slabsMutex);
        if (!g_slabs->count(base)) die("free of a pointer that is not from the pool", p, size);
    }
    const Slab *s = slabOf(p);
    std::size_t cls = (size - 1) / GRAIN;
    if (s->cls != cls) die("block freed with the size of another size class", p, size);
    auto offset = static_cast<std::size_t>(static_cast<char *>(p) - s->first);
    if (static_cast<char *>(p) < s->first || offset % blockSize(cls) != 0)
        die("free of a pointer into the middle of a pool block", p, size);
#ifdef YOX_POOL_ASAN
    if (__asan_address_is_poisoned(p)) die("double free of a pool block", p, size);
#endif
}
#endif

#ifdef YOX_POOL_CHECKS
std::atomic<FailureHook> g_failureHook{nullptr};
#endif

void failIfHookSaysSo(std::size_t size) {
#ifdef YOX_POOL_CHECKS
    FailureHook hook = g_failureHook.load(std::memory_order_relaxed);
    if (hook && hook(size)) throw std::bad_alloc();
#else
    (void)size;
#endif
}

}  // namespace

void *allocate(std::size_t size) {
    failIfHookSaysSo(size);
    if (size < MIN_BLOCK) size = MIN_BLOCK;
    if (size > MAX_BLOCK) {
        void *p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    std::size_t cls = (size - 1) / GRAIN;
    ThreadCache &tc = t_cache;
    void *p;
    if (FreeBlock *b = tc.head[cls]) {
        tc.head[cls] = takeLink(b, blockSize(cls));
        --tc.count[cls];
        p = b;
    } else if (tc.run[cls] != tc.runEnd[cls]) {
        p = tc.run[cls];
        tc.run[cls] += blockSize(cls);
        unpoison(p, blockSize(cls));
    } else {
        p = allocateSlow(tc, cls);
    }
#ifdef YOX_POOL_CHECKS
    g_live.fetch_add(1, std::memory_order_relaxed);
#endif
    return p;
}

void deallocate(void *p, std::size_t size) noexcept {
    if (!p) return;
    if (size < MIN_BLOCK) size = MIN_BLOCK;
    if (size > MAX_BLOCK) {
        std::free(p);
        return;
    }
#ifdef YOX_POOL_CHECKS
    checkFree(p, size);
    g_live.fetch_sub(1, std::memory_order_relaxed);
#endif
    std::size_t cls = (size - 1) / GRAIN;
    ThreadCache &tc = t_cache;
    if (tc.state == CACHE_ACTIVE && tc.count[cls] < 2 * batchOf(cls)) {
        auto *b = static_cast<FreeBlock *>(p);
        setLink(b, tc.head[cls], blockSize(cls));
        tc.head[cls] = b;
        ++tc.count[cls];
        return;
    }
    deallocateSlow(tc, cls, p);
}

void *reallocate(void *p, std::size_t oldSize, std::size_t newSize) {
    if (!p) return allocate(newSize);
    if (oldSize > MAX_BLOCK && newSize > MAX_BLOCK) {
        failIfHookSaysSo(newSize);
        void *q = std::realloc(p, newSize ? newSize : 1);
        if (!q) throw std::bad_alloc();
        return q;
    }
    void *q = allocate(newSize);
    std::memcpy(q, p, oldSize < newSize ? oldSize : newSize);
    deallocate(p, oldSize);
    return q;
}

void trim() noexcept {
    for (std::size_t shard = 0; shard < SHARDS; ++shard) trimShard(shard);
}

bool setFailureHook(FailureHook hook) noexcept {
#ifdef YOX_POOL_CHECKS
    g_failureHook.store(hook, std::memory_order_relaxed);
    return true;
#else
    (void)hook;
    return false;
#endif
}

long long liveBlocks() noexcept {
#ifdef YOX_POOL_CHECKS
    return g_live.load(std::memory_order_relaxed);
#else
    return -1;
#endif
}

}  // namespace pool
}  // namespace yox
