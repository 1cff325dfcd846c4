// The process-wide tag registry: every name the object model deals in (class, topic,
// attribute and element names) becomes a small integer id, handed out 1, 2, 3, ... in
// order of first registration. 0 means "no tag". Names compare by id.
//
// Safe to use from several threads: finding a known name takes no lock, registering a
// new one takes a mutex. Open and clear are called only by yox_init and yox_end.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace yox {

// The name a thread asked for last, so that a caller who asks for the same attribute
// again and again (in a loop over objects, say) pays a pointer compare and a compare of
// the bytes. The bytes are compared with the registry's own up to the caller's zero,
// byte by byte, so that a different name at the same address is noticed and no byte
// beyond that zero is read; the generation tells the name of a destroyed registry.
struct LastName {
    const char *name;  // the caller's
    const char *utf8;  // the registry's text of id, len bytes
    std::size_t len;
    unsigned generation;
    int id;
};

// A tag's UTF-8 text as the registry keeps it, for compares without a call: exact when a
// caller's name of these bytes gives this id (it does unless the name holds an unpaired
// surrogate, whose UTF-8 form is U+FFFD) and the text is not empty (the compares read a
// name's second byte once its first matched; an empty name is found by its id).
struct TagText {
    const char *utf8;
    std::uint32_t len;
    char first;  // utf8[0]
    bool exact;
};

extern std::atomic<unsigned> g_tagGeneration;  // see generation()
// The tags' texts by id, and how many there are: an array that grows by replacement (the
// one replaced is kept until the registry is destroyed).
extern std::atomic<std::uint32_t> g_tagCount;
extern std::atomic<TagText *> g_tagTexts;

struct yox_tags {
    // Opens the registry (yox_init); until then every name gives 0.
    static void open() noexcept;
    // Finds or registers a name and returns its id; 0 for nullptr (or before yox_init).
    static int getId(const char *utf8Name);
    static int getId(const XMLCh *name);
    // The same for a caller's name (not nullptr), through the thread's last name.
    static int getId(const char *utf8Name, LastName &last) {
        if (last.name == utf8Name &&
            last.generation == g_tagGeneration.load(std::memory_order_relaxed) &&
            spells(utf8Name, last.utf8, last.len))
            return last.id;
        return findId(utf8Name, last);
    }
    // The registry's text for an id; nullptr for 0 or an id it never gave.
    static const XMLCh *getName(int id);
    // The same as UTF-8, made at registration and kept for the life of the registry.
    static const char *getNameUtf8(int id);
    // The same with its length, inline, by id: the ids 1 to count (count as given, 0
    // before the first) are valid indexes of the array; it stays valid until yox_end.
    static const TagText *texts(std::uint32_t &count) noexcept {
        count = g_tagCount.load(std::memory_order_acquire);
        return g_tagTexts.load(std::memory_order_acquire);
    }
    // Whether a caller's name (not nullptr) is a tag's text and gives its id.
    static bool names(const char *utf8Name, const TagText &t) noexcept {
        return t.exact && spells(utf8Name, t.utf8, t.len);
    }
    // Destroys the registry (yox_end); after the next open it counts from 1 again.
    static void clear() noexcept;
    // Changes at every clear, so that kept ids can tell that they are void.
    static unsigned generation() noexcept;

private:
    static int findId(const char *utf8Name, LastName &last);  // and remembers it
    // Whether a caller's name is the n bytes of utf8 (and its zero): the bytes are compared
    // in ascending order and a byte that differs ends the compare, so that none beyond the
    // caller's zero is read (utf8 holds no zero before its end). Up to sixteen bytes in a
    // row without a loop.
    static bool spells(const char *name, const char *utf8, std::size_t n) noexcept {
        const std::size_t m = n + 1;  // with the zero
        if (m > 16) {
            for (std::size_t i = 0; i < m; ++i)
                if (name[i] != utf8[i]) return false;
            return true;
        }
        // clang-format off
#define YOX_SAME(k)                                   \
    case k:                                           \
        if (name[m - k] != utf8[m - k]) return false; \
        [[fallthrough]];
        switch (m) {
            YOX_SAME(16) YOX_SAME(15) YOX_SAME(14) YOX_SAME(13) YOX_SAME(12) YOX_SAME(11)
            YOX_SAME(10) YOX_SAME(9) YOX_SAME(8) YOX_SAME(7) YOX_SAME(6) YOX_SAME(5)
            YOX_SAME(4) YOX_SAME(3) YOX_SAME(2) YOX_SAME(1)
            default: break;
        }
#undef YOX_SAME
        // clang-format on
        return true;
    }
};

}  // namespace yox
