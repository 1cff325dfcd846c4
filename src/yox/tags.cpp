#include "tags.h"

#include "boundary.h"
#include "text.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace yox {

namespace {

// One registered name, made once and never changed or moved until the registry is
// destroyed. The UTF-8 form is found by its own bytes when it turns back into exactly
// the name (it does unless the name holds an unpaired surrogate, which becomes U+FFFD).
struct Entry {
    XMLCh *name;
    char *utf8;
    std::size_t len;
    std::uint32_t hash;
    std::size_t utf8Len;
    std::uint32_t utf8Hash;
    bool utf8Found;
};

// Hash and length of a name in one pass.
std::uint32_t hashOf(const XMLCh *s, std::size_t &len) noexcept {
    std::uint32_t h = 2166136261u;
    std::size_t i = 0;
    for (; s[i]; ++i) h = (h ^ s[i]) * 16777619u;
    len = i;
    return h;
}

std::uint64_t load8(const char *p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t load4(const char *p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t mix(std::uint64_t h) noexcept {
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// The hash of n bytes of a UTF-8 name, eight at a time: most names are short, and a
// caller's name is hashed at every call that takes one.
inline __attribute__((always_inline)) std::uint32_t hashBytes(const char *s,
                                                              std::size_t n) noexcept {
    std::uint64_t h = mix(n + 1);
    if (n >= 8) {
        const char *last = s + n - 8;
        for (; s < last; s += 8) h = mix(h ^ load8(s));
        h = mix(h ^ load8(last));  // the last eight, overlapping the ones before
    } else if (n >= 4) {
        h = mix(h ^ (load4(s) | std::uint64_t(load4(s + n - 4)) << 32));
    } else if (n > 0) {
        const auto *u = reinterpret_cast<const unsigned char *>(s);
        h = mix(h ^ (u[0] | std::uint32_t(u[n / 2]) << 8 | std::uint32_t(u[n - 1]) << 16));
    }
    return static_cast<std::uint32_t>(h);
}

// Whether n bytes are the same, for short names without a call.
inline __attribute__((always_inline)) bool sameBytes(const char *a, const char *b,
                                                     std::size_t n) noexcept {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (load8(a + i) != load8(b + i)) return false;
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// True when the UTF-8 form turns back into the name itself.
bool roundTrips(const XMLCh *name, const char *utf8) {
    XMLCh *back = utf8ToText(utf8);
    const bool same = textEquals(back, name);
    freeText(back);
    return same;
}

bool sameText(const XMLCh *a, const XMLCh *b, std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// An open-addressing table of ids, at most half full. Readers probe it without a lock:
// a slot goes from 0 to an id once and never changes again; a full table is replaced by
// a bigger one and kept until the registry is destroyed, so that a reader still probing
// it stays safe (the replaced tables together are smaller than the current one). A slot
// holds the name's hash beside its id and its entry, so that a probe reads an entry only
// when the hashes agree, and then without a detour through the directory.
struct Slot {
    std::atomic<std::uint64_t> key;  // hash << 32 | id, 0 while free; set after entry
    std::atomic<const Entry *> entry;

    static std::uint64_t keyOf(std::uint32_t id, std::uint32_t h) noexcept {
        return std::uint64_t(h) << 32 | id;
    }
    static std::uint32_t idOf(std::uint64_t key) noexcept {
        return static_cast<std::uint32_t>(key);
    }
    static std::uint32_t hashOf(std::uint64_t key) noexcept {
        return static_cast<std::uint32_t>(key >> 32);
    }
};

struct Table {
    std::size_t mask;
    Slot slots[1];  // mask + 1 of them

    static Table *make(std::size_t capacity) {
        void *mem = std::calloc(1, sizeof(Table) + (capacity - 1) * sizeof(slots[0]));
        if (!mem) throw std::bad_alloc();
        auto *t = static_cast<Table *>(mem);
        t->mask = capacity - 1;
        return t;
    }
};

// The registry. Lookups of known names (nearly all of them: a read meets each element
// name again and again, a caller asks for the same attribute names again and again) take
// no lock and allocate nothing; registering a new name takes the mutex. Two tables lead to
// the same ids: one by the UTF-16 units, one by the UTF-8 bytes, filled together.
//
// Ids index the entries through a directory of chunks: chunk k holds the ids 2^k to
// 2^(k+1)-1, so entries never move while the directory grows.
class Registry {
public:
    int find(const XMLCh *s, std::size_t len, std::uint32_t h) const noexcept {
        const Table *t = table_.load(std::memory_order_acquire);
        if (!t) return 0;
        for (std::size_t i = h & t->mask;; i = (i + 1) & t->mask) {
            const Slot &slot = t->slots[i];
            const std::uint64_t key = slot.key.load(std::memory_order_acquire);
            if (key == 0) return 0;
            if (Slot::hashOf(key) != h) continue;
            const Entry &e = *slot.entry.load(std::memory_order_relaxed);
            if (e.len == len && sameText(e.name, s, len)) return static_cast<int>(Slot::idOf(key));
        }
    }

    // The id of a known name given as UTF-8, 0 when it is not (yet) found this way; its
    // entry in *found.
    int findUtf8(const char *s, std::size_t len, std::uint32_t h,
                 const Entry **found) const noexcept {
        const Table *t = utf8Table_.load(std::memory_order_acquire);
        if (!t) return 0;
        for (std::size_t i = h & t->mask;; i = (i + 1) & t->mask) {
            const Slot &slot = t->slots[i];
            const std::uint64_t key = slot.key.load(std::memory_order_acquire);
            if (key == 0) return 0;
            if (Slot::hashOf(key) != h) continue;
            const Entry &e = *slot.entry.load(std::memory_order_relaxed);
            if (e.utf8Len == len && sameBytes(e.utf8, s, len)) {
                *found = &e;
                return static_cast<int>(Slot::idOf(key));
            }
        }
    }

    int addOrFind(const XMLCh *s) {
        std::size_t len;
        std::uint32_t h = hashOf(s, len);
        int id = find(s, len, h);
        if (id) return id;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_.load(std::memory_order_relaxed)) return 0;
        id = find(s, len, h);
        return id ? id : add(s, len, h);
    }

    const Entry *get(int id) const noexcept {
        if (id <= 0 || static_cast<std::uint32_t>(id) > count_.load(std::memory_order_acquire))
            return nullptr;
        return &entry(static_cast<std::uint32_t>(id));
    }

    bool isOpen() const noexcept { return open_.load(std::memory_order_acquire); }

    void open() noexcept { open_.store(true, std::memory_order_release); }

    // Not concurrently with any other use (yox_end).
    void destroy() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.store(false, std::memory_order_release);
        std::uint32_t n = count_.load(std::memory_order_relaxed);
        for (std::uint32_t id = 1; id <= n; ++id) {
            Entry &e = entry(id);
            std::free(e.name);
            freeUtf8(e.utf8);
        }
        g_tagCount.store(0, std::memory_order_relaxed);
        for (auto &c : chunks_) {
            std::free(c.load(std::memory_order_relaxed));
            c.store(nullptr, std::memory_order_relaxed);
        }
        std::free(g_tagTexts.load(std::memory_order_relaxed));
        g_tagTexts.store(nullptr, std::memory_order_relaxed);
        textsRoom_ = 0;
        std::free(table_.load(std::memory_order_relaxed));
        table_.store(nullptr, std::memory_order_relaxed);
        std::free(utf8Table_.load(std::memory_order_relaxed));
        utf8Table_.store(nullptr, std::memory_order_relaxed);
        for (Table *t : retired_) std::free(t);
        retired_.clear();
        retired_.shrink_to_fit();
        for (TagText *t : retiredTexts_) std::free(t);
        retiredTexts_.clear();
        retiredTexts_.shrink_to_fit();
        count_.store(0, std::memory_order_relaxed);
    }

private:
    static unsigned chunkOf(std::uint32_t id) noexcept {
        return 31u - static_cast<unsigned>(__builtin_clz(id));
    }

    Entry &entry(std::uint32_t id) const noexcept {
        unsigned k = chunkOf(id);
        return chunks_[k].load(std::memory_order_acquire)[id - (std::uint32_t(1) << k)];
    }

    // Under the mutex: a new entry and its id in the table.
    int add(const XMLCh *s, std::size_t len, std::uint32_t h) {
        std::uint32_t id = count_.load(std::memory_order_relaxed) + 1;
        if (id >= (std::uint32_t(1) << 31)) throw std::bad_alloc();
        unsigned k = chunkOf(id);
        if (!chunks_[k].load(std::memory_order_relaxed)) {
            void *mem = std::calloc(std::size_t(1) << k, sizeof(Entry));
            if (!mem) throw std::bad_alloc();
            chunks_[k].store(static_cast<Entry *>(mem), std::memory_order_release);
        }
        if (id >= textsRoom_) growTexts();
        Table *t = table_.load(std::memory_order_relaxed);
        Table *u = utf8Table_.load(std::memory_order_relaxed);
        if (!t || 2 * (id + 1) > t->mask + 1) {
            retired_.reserve(retired_.size() + 2);
            Table *bigger = makeBigger(t);
            try {
                u = grow(utf8Table_, u, true);
            } catch (...) {
                std::free(bigger);
                throw;
            }
            t = grow(table_, t, false, bigger);
        }
        auto *name = static_cast<XMLCh *>(std::malloc((len + 1) * sizeof(XMLCh)));
        if (!name) throw std::bad_alloc();
        std::memcpy(name, s, len * sizeof(XMLCh));
        name[len] = 0;
        char *utf8 = nullptr;
        bool utf8Found;
        try {
            utf8 = textToUtf8(name);
            utf8Found = roundTrips(name, utf8);
        } catch (...) {
            freeUtf8(utf8);
            std::free(name);
            throw;
        }
        const std::size_t utf8Len = std::strlen(utf8);
        const std::uint32_t utf8Hash = hashBytes(utf8, utf8Len);
        Entry &e = chunks_[k].load(std::memory_order_relaxed)[id - (std::uint32_t(1) << k)];
        e = Entry{name, utf8, len, h, utf8Len, utf8Hash, utf8Found};
        g_tagTexts.load(std::memory_order_relaxed)[id] =
            TagText{utf8, static_cast<std::uint32_t>(utf8Len), utf8[0], utf8Found && utf8Len > 0};
        count_.store(id, std::memory_order_release);
        g_tagCount.store(id, std::memory_order_release);
        insert(t, id, h);
        if (utf8Found) insert(u, id, utf8Hash);
        return static_cast<int>(id);
    }

    void insert(Table *t, std::uint32_t id, std::uint32_t h) const noexcept {
        std::size_t i = h & t->mask;
        while (t->slots[i].key.load(std::memory_order_relaxed) != 0) i = (i + 1) & t->mask;
        t->slots[i].entry.store(&entry(id), std::memory_order_relaxed);
        t->slots[i].key.store(Slot::keyOf(id, h), std::memory_order_release);
    }

    // Under the mutex: the texts by id in an array twice as large; the one it replaces is
    // kept with the retired tables, for readers still in it.
    void growTexts() {
        const std::uint32_t room = textsRoom_ ? 2 * textsRoom_ : 256;
        auto *bigger = static_cast<TagText *>(std::calloc(room, sizeof(TagText)));
        if (!bigger) throw std::bad_alloc();
        TagText *old = g_tagTexts.load(std::memory_order_relaxed);
        if (old) {
            try {
                retiredTexts_.push_back(old);
            } catch (...) {
                std::free(bigger);
                throw;
            }
            std::memcpy(static_cast<void *>(bigger), old, textsRoom_ * sizeof(TagText));
        }
        g_tagTexts.store(bigger, std::memory_order_release);
        textsRoom_ = room;
    }

    static Table *makeBigger(const Table *old) {
        return Table::make(old ? 2 * (old->mask + 1) : 256);
    }

    // Under the mutex, with room for one more retired table: replaces the table in slot
    // by a bigger one (made here unless given) holding every id so far.
    Table *grow(std::atomic<Table *> &slot, Table *old, bool byUtf8, Table *t = nullptr) {
        if (!t) t = makeBigger(old);
        std::uint32_t n = count_.load(std::memory_order_relaxed);
        for (std::uint32_t id = 1; id <= n; ++id) {
            const Entry &e = entry(id);
            if (!byUtf8) insert(t, id, e.hash);
            else if (e.utf8Found) insert(t, id, e.utf8Hash);
        }
        if (old) retired_.push_back(old);
        slot.store(t, std::memory_order_release);
        return t;
    }

    std::mutex mutex_;
    std::atomic<bool> open_{false};
    std::atomic<std::uint32_t> count_{0};
    std::atomic<Table *> table_{nullptr};
    std::atomic<Table *> utf8Table_{nullptr};
    mutable std::atomic<Entry *> chunks_[32] = {};
    std::vector<Table *> retired_;  // under the mutex, of both tables
    std::vector<TagText *> retiredTexts_;
    std::uint32_t textsRoom_ = 0;  // of g_tagTexts
};

Registry g_registry;

// The length of a caller's name, four bytes a step (never a byte beyond its zero).
inline __attribute__((always_inline)) std::size_t nameLength(const char *s) noexcept {
    const char *p = s;
    for (;; p += 4) {
        if (!p[0]) return std::size_t(p - s);
        if (!p[1]) return std::size_t(p - s) + 1;
        if (!p[2]) return std::size_t(p - s) + 2;
        if (!p[3]) return std::size_t(p - s) + 3;
    }
}

// The id of a known caller's name found by its bytes, 0 when it is not found this way;
// it becomes the thread's last name. Calls nothing, so that it needs no frame.
inline __attribute__((always_inline)) int probeUtf8(const char *utf8Name, LastName &last) noexcept {
    if (!g_registry.isOpen()) return 0;
    const std::size_t len = nameLength(utf8Name);
    const Entry *entry = nullptr;
    const int id = g_registry.findUtf8(utf8Name, len, hashBytes(utf8Name, len), &entry);
    if (id)
        last = LastName{utf8Name, entry->utf8, entry->utf8Len,
                        g_tagGeneration.load(std::memory_order_relaxed), id};
    return id;
}

// A new name, or one whose UTF-8 form differs from these bytes (invalid UTF-8).
__attribute__((noinline)) int addUtf8(const char *utf8Name) {
    if (!g_registry.isOpen()) return 0;
    yox_wide_text w(utf8Name);
    return g_registry.addOrFind(w.get());
}

}  // namespace

void yox_tags::open() noexcept { g_registry.open(); }

std::atomic<unsigned> g_tagGeneration{1};
std::atomic<std::uint32_t> g_tagCount{0};
std::atomic<TagText *> g_tagTexts{nullptr};

int yox_tags::findId(const char *utf8Name, LastName &last) {
    if (int id = probeUtf8(utf8Name, last)) return id;
    return addUtf8(utf8Name);
}

int yox_tags::getId(const char *utf8Name) {
    return utf8Name ? getId(utf8Name, threadState().lastName) : 0;
}

int yox_tags::getId(const XMLCh *name) {
    if (!name || !g_registry.isOpen()) return 0;
    return g_registry.addOrFind(name);
}

const XMLCh *yox_tags::getName(int id) {
    const Entry *e = g_registry.get(id);
    return e ? e->name : nullptr;
}

const char *yox_tags::getNameUtf8(int id) {
    const Entry *e = g_registry.get(id);
    return e ? e->utf8 : nullptr;
}

void yox_tags::clear() noexcept {
    g_registry.destroy();
    g_tagGeneration.fetch_add(1, std::memory_order_acq_rel);
}

unsigned yox_tags::generation() noexcept { return g_tagGeneration.load(std::memory_order_acquire); }

}  // namespace yox
