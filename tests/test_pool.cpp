// The small-block pool: blocks of every size class keep their contents, frees are checked
// in debug builds, and free blocks are poisoned under AddressSanitizer.
#include "pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif

namespace pool = yox::pool;

namespace {

// Blocks of all sizes, filled with a pattern of their own, freed in an interleaved order
// and made again: no block overlaps another, and the count of live blocks comes back.
TEST(PoolTest, BlocksOfEverySizeKeepTheirContentsAndComeBack) {
    long long before = pool::liveBlocks();
    struct Block {
        unsigned char *p;
        std::size_t size;
    };
    std::vector<Block> blocks;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size = 1; size <= pool::MAX_BLOCK + 8; ++size)
            for (int k = 0; k < 40; ++k) {
                auto *p = static_cast<unsigned char *>(pool::allocate(size));
                std::memset(p, static_cast<int>((size + k) & 0xFF), size);
                blocks.push_back({p, size});
            }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Block &b = blocks[i];
            for (std::size_t j = 0; j < b.size; ++j)
                ASSERT_EQ(b.p[j], static_cast<unsigned char>((b.size + (i % 40)) & 0xFF));
        }
        // Every second block goes back now, the others after the next round is made.
        std::vector<Block> kept;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i % 2 == 0) pool::deallocate(blocks[i].p, blocks[i].size);
            else kept.push_back(blocks[i]);
        }
        for (const Block &b : kept) pool::deallocate(b.p, b.size);
        blocks.clear();
    }
    if (before >= 0) EXPECT_EQ(pool::liveBlocks(), before);
}

TEST(PoolTest, ReallocateKeepsThePrefixAcrossSizeClassesAndTheSystemAllocator) {
    auto *p = static_cast<char *>(pool::allocate(10));
    std::memcpy(p, "0123456789", 10);
    p = static_cast<char *>(pool::reallocate(p, 10, 200));
    EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
    p = static_cast<char *>(pool::reallocate(p, 200, 4000));
    EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
    p = static_cast<char *>(pool::reallocate(p, 4000, 5));
    EXPECT_EQ(std::memcmp(p, "01234", 5), 0);
    pool::deallocate(p, 5);
}

#ifndef NDEBUG
// Debug builds check every free.
TEST(PoolDeathTest, AFreeWithTheSizeOfAnotherClassIsCaught) {
    void *p = pool::allocate(24);
    EXPECT_DEATH(pool::deallocate(p, 200), "block freed with the size of another size class");
    pool::deallocate(p, 24);
}

TEST(PoolDeathTest, AFreeOfAPointerNotFromThePoolIsCaught) {
    void *p = std::malloc(16);
    EXPECT_DEATH(pool::deallocate(p, 16), "free of a pointer that is not from the pool");
    std::free(p);
}

TEST(PoolDeathTest, AFreeIntoTheMiddleOfABlockIsCaught) {
    auto *p = static_cast<char *>(pool::allocate(64));
    EXPECT_DEATH(pool::deallocate(p + 8, 56), "not from the pool|another size class|middle");
    pool::deallocate(p, 64);
}

TEST(PoolTest, LiveBlocksCountsWhatIsHandedOut) {
    long long before = pool::liveBlocks();
    void *a = pool::allocate(8), *b = pool::allocate(100);
    EXPECT_EQ(pool::liveBlocks(), before + 2);
    void *big = pool::allocate(pool::MAX_BLOCK + 1);  // not a pool block
    EXPECT_EQ(pool::liveBlocks(), before + 2);
    pool::deallocate(big, pool::MAX_BLOCK + 1);
    pool::deallocate(a, 8);
    pool::deallocate(b, 100);
    EXPECT_EQ(pool::liveBlocks(), before);
}
#endif

#ifdef POOL_TEST_ASAN
// Under AddressSanitizer a free block is poisoned: using it or freeing it again is
// reported.
TEST(PoolDeathTest, AUseAfterFreeOfAPoolBlockIsReportedByAddressSanitizer) {
    EXPECT_DEATH(
        {
            auto *p = static_cast<volatile char *>(pool::allocate(32));
            p[0] = 'x';
            pool::deallocate(const_cast<char *>(p), 32);
            p[5] = 'y';
        },
        "use-after-poison");
}

TEST(PoolDeathTest, ADoubleFreeOfAPoolBlockIsCaughtUnderAddressSanitizer) {
    EXPECT_DEATH(
        {
            void *p = pool::allocate(48);
            pool::deallocate(p, 48);
            pool::deallocate(p, 48);
        },
        "double free of a pool block");
}
#endif

}  // namespace
