// The transfer-file writer. It streams the document: markup and escaped text are
// gathered as UTF-8, the form the records hold their texts in, in a block that goes to the
// output file in large pieces; there is no document tree.
//
// Whatever a caller stored, the output is well-formed XML that reads back to the stored
// values: text escapes "&", "<", the ">" of "]]>" and CR; attribute values escape "&",
// "<", '"', TAB, LF and CR; characters XML cannot carry are left out and reported;
// baskets, objects and attributes without a valid name are reported and not written.
// Classes and attributes that the model does not list are reported once each, with the
// number of objects concerned; so are the values the format cannot carry or the reader
// would not take back: a line or area that is not complete, a line, area or reference among
// the structure values of an attribute, the TID of a structure value, line attributes of a
// line that is not a surface boundary. These are not written.
//
// The file is written to a new file created exclusively in the target's directory and
// renamed over the target only when everything was written: a failed save leaves the old
// file as it was.
#include "writer.h"

#include "errors.h"
#include "file.h"
#include "frame.h"
#include "xtf23.h"
#include "iterator.h"
#include "memory.h"
#include "save_target.h"
#include "tags.h"
#include "utf.h"
#include "xtf_names.h"

#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace xercesc;

namespace yox {

namespace {

const char *const MSG_NO_MODEL = "model required to save data";
const char *const MSG_MAX_ONE_PRIM = "max one primitive-type value allowed";
const char *const MSG_MAX_ONE_COORD = "max one COORD value allowed";
const char *const MSG_MAX_ONE_POLYLINE = "max one POLYLINE value allowed";
const char *const MSG_MAX_ONE_SURFACE = "max one MULTISURFACE value allowed";
const char *const MSG_MAX_ONE_REF = "max one reference value allowed";
const char *const MSG_UNCLIPPED_POLYLINE = "unclipped polyline with multi 'sequence' elements";
const char *const MSG_UNCLIPPED_SURFACE = "unclipped surface with multi 'surface' elements";
const char *const MSG_BAD_CHAR = "character not allowed in XML left out of a value";
const char *const MSG_NO_TAG_BASKET = "basket without tag not written";
const char *const MSG_NO_TAG_OBJECT = "object without tag not written";
const char *const MSG_BAD_NAME = "element name not allowed in XML, element not written: ";
const char *const MSG_TEXT_AMONG_OBJECTS = "text value among object values not written";

// The output file: a buffered writer on a descriptor that remembers the first failure.
class OutputTarget : public XMLFormatTarget {
public:
    explicit OutputTarget(int fd) : fd_(fd) { buf_.reserve(kSize); }
    void writeChars(const XMLByte *const bytes, const XMLSize_t count, XMLFormatter *) override {
        if (buf_.size() + count > kSize) drain();
        if (count > kSize) {
            put(reinterpret_cast<const char *>(bytes), count);
            return;
        }
        buf_.insert(buf_.end(), bytes, bytes + count);
    }
    void flush() override { drain(); }
    // Writes a large piece as it is, after what is buffered.
    void write(const char *p, std::size_t n) {
        drain();
        put(p, n);
    }
    bool failed() const noexcept { return error_ != 0; }
    int error() const noexcept { return error_; }

private:
    static constexpr std::size_t kSize = 1 << 18;
    void drain() {
        if (!buf_.empty()) put(buf_.data(), buf_.size());
        buf_.clear();
    }
    void put(const char *p, std::size_t n) {
        while (n > 0 && !error_) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
            written_ += w;
        }
        if (progressInstalled() && written_ >= nextReport_) {
            reportProgress(written_, -1, true);
            nextReport_ = written_ + (1 << 20);  // about once per MiB
        }
    }
    int fd_;
    int error_ = 0;
    long long written_ = 0;
    long long nextReport_ = 0;
    std::vector<char> buf_;
};

// One attribute of a start tag; an item without name is not written. Its value is a text
// of a record (UTF-8), or a word of the format.
struct Item {
    const XMLCh *name = nullptr;
    const char *value = nullptr;
    bool prefixed = false;
    const XMLCh *word = nullptr;
};

// How the escaping sees a byte: most bytes are written as they are.
enum ByteClass : unsigned char {
    B_PLAIN,
    B_SPECIAL,  // asked of the escape: for element text "&", "<", ">", CR; for attribute
                // values "&", "<", '"', TAB, LF, CR
    B_BAD,      // a control character XML cannot carry
    B_END,      // the zero after the text
    B_MULTI,    // the first byte of a character beyond ASCII
};

struct ByteClasses {
    unsigned char of[256];
    constexpr explicit ByteClasses(bool attribute) : of() {
        for (int c = 0; c < 256; ++c) {
            const bool special = c == '&' || c == '<' || c == '\r' ||
                                 (attribute ? c == '"' || c == '\t' || c == '\n' : c == '>');
            const bool plainControl = !attribute && (c == '\t' || c == '\n');
            of[c] = c == 0                      ? B_END
                    : special                   ? B_SPECIAL
                    : c < 0x20 && !plainControl ? B_BAD
                    : c >= 0x80                 ? B_MULTI
                                                : B_PLAIN;
        }
    }
};
constexpr ByteClasses TEXT_CLASSES(false);
constexpr ByteClasses ATTR_CLASSES(true);

// Eight bytes at a time: whether any of them is below 0x20, beyond ASCII or one of three
// characters. Exact: no byte that is none of these is taken for one.
inline bool needsLook(std::uint64_t x, std::uint64_t a, std::uint64_t b, std::uint64_t c) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // The high bit of a byte of each term marks (at least the first of) the bytes found:
    // beyond ASCII, below 0x20, equal to a, b or c. One test for all of them.
    auto zero = [](std::uint64_t v) { return (v - ones) & ~v; };
    return ((x | ((x - 0x20 * ones) & ~x) | zero(x ^ a) | zero(x ^ b) | zero(x ^ c)) & highs) != 0;
}

// Copies n bytes; short pieces (names, numbers) inline, in two overlapping moves.
inline void copy(char *d, const char *s, std::size_t n) noexcept {
    if (n >= 8 && n <= 16) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
    } else {
        std::memcpy(d, s, n);
    }
}

// Bytes gathered for the output: appends that are inline and check the room once.
class Block {
public:
    Block() = default;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    ~Block() { std::free(data_); }

    void reserve(std::size_t n) {
        if (n <= cap_) return;
        auto *p = static_cast<char *>(std::realloc(data_, n));
        if (!p) throw std::bad_alloc();
        data_ = p;
        cap_ = n;
    }
    void append(const char *s, std::size_t n) {
        if (size_ + n > cap_) more(n);
        copy(data_ + size_, s, n);
        size_ += n;
    }
    void append(const char *s) {
        const std::size_t n = std::strlen(s);
        if (size_ + n > cap_) reserve(std::max(2 * cap_, size_ + n));
        std::memcpy(data_ + size_, s, n);
        size_ += n;
    }
    void append(std::size_t n, char c) {
        if (size_ + n > cap_) reserve(std::max(2 * cap_, size_ + n));
        std::memset(data_ + size_, c, n);
        size_ += n;
    }
    // Room for n more bytes at the end, which the caller fills, and `slack` bytes beyond
    // them that the caller may write over.
    char *grow(std::size_t n, std::size_t slack = 0) {
        if (size_ + n + slack > cap_) more(n + slack);
        char *d = data_ + size_;
        size_ += n;
        return d;
    }
    void push_back(char c) {
        if (size_ == cap_) reserve(std::max<std::size_t>(2 * cap_, 64));
        data_[size_++] = c;
    }
    char operator[](std::size_t i) const noexcept { return data_[i]; }
    // Room for n more bytes: the rare case of the appends, out of their way.
    void more(std::size_t n);
    const char *data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept { size_ = 0; }

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

void Block::more(std::size_t n) { reserve(std::max(2 * cap_, size_ + n)); }

// The document as UTF-8: markup and escaped text are gathered in a block that goes to the
// output in large pieces.
class yox_writer {
public:
    explicit yox_writer(OutputTarget &target) : target_(target) { block_.reserve(kBlock + 4096); }

    void declaration() { ascii(u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"); }
    void newline() {
        block_.push_back('\n');
        if (block_.size() > kBlock) flushBlock();
    }
    void indent(int level) { block_.append(static_cast<std::size_t>(level) * 2, ' '); }

    // Whether a tag id can be written as an element name that a namespace-aware reader
    // takes back: an XML name without a colon (a prefix would be unbound).
    bool writable(int tag) {
        if (tag <= 0) return false;
        auto idx = static_cast<std::size_t>(tag);
        if (validNames_.size() <= idx) validNames_.resize(idx + 1, 0);
        char &v = validNames_[idx];
        if (v == 0) {
            const XMLCh *name = yox_tags::getName(tag);
            v = name && XMLChar1_0::isValidNCName(name, XMLString::stringLen(name)) ? 1 : 2;
        }
        return v == 1;
    }

    void start(int tag) {
        const Markup &m = markup(tag);
        put16(block_.grow(m.open + 1, kSlack), m.text, m.open + 1);
        stack_.push_back(m);
    }

    void start(int tag, std::initializer_list<Item> items) {
        const Markup &m = markup(tag);
        block_.append(m.text, m.open);
        stack_.push_back(m);
        for (const Item &it : items) {
            if (!it.name) continue;
            const std::string &name = itemName(it.name);
            block_.append(name.data(), name.size());
            if (it.prefixed) block_.push_back('x');
            if (it.word) ascii(it.word);
            else attrValue(it.value);
            block_.push_back('"');
        }
        block_.push_back('>');
    }

    void end() {
        const Markup &m = stack_.back();
        put16(block_.grow(m.close, kSlack), m.text + m.open + 1, m.close);
        stack_.pop_back();
    }

    // An element without attributes that holds a record's text (none: nothing). A text
    // that needs no escaping goes in one piece with its markup.
    void element(int tag, const char *s) {
        const Markup &m = markup(tag);
        const std::size_t len = textSize(s);
        if (plainText(s, len)) {
            char *d = block_.grow(m.open + 1 + len + m.close);
            d = put(d, m.text, m.open + 1);
            d = put(d, s, len);
            put(d, m.text + m.open + 1, m.close);
            if (block_.size() > kBlock) flushBlock();
            return;
        }
        block_.append(m.text, m.open + 1);
        text(s);
        block_.append(m.text + m.open + 1, m.close);
    }

    // An element holding elements without attributes that hold records' texts (a
    // coordinate, an arc): <OUTER><T1>text</T1>...</OUTER>, an empty element for a null
    // text. The texts that need no escaping, which numbers never do, go in one piece.
    void elements(int outer, const int *tags, const char *const *texts, std::size_t n) {
        std::size_t lens[kMaxParts];
        bool plain = n <= kMaxParts;
        std::size_t total = 0;
        for (std::size_t i = 0; plain && i < n; ++i) {
            lens[i] = textSize(texts[i]);
            plain = plainText(texts[i], lens[i]);
            total += lens[i];
        }
        if (!plain) {
            start(outer);
            for (std::size_t i = 0; i < n; ++i) element(tags[i], texts[i]);
            end();
            return;
        }
        putPieces(shapeOf(outer, tags, n), texts, lens, n, total);
    }
    static constexpr std::size_t kMaxParts = 6;

    // The usual coordinate: the same for two numbers of 8 to 16 bytes, in one piece.
    // False, and nothing written, for other texts.
    bool numbers(int outer, const int (&tags)[2], const char *a, const char *b) {
        const std::size_t la = textSize(a), lb = textSize(b);
        const auto *ua = reinterpret_cast<const unsigned char *>(a);
        const auto *ub = reinterpret_cast<const unsigned char *>(b);
        if (la < 8 || la > 16 || lb < 8 || lb > 16 || !numeric(ua, la) || !numeric(ub, lb))
            return false;
        if (!pairShape_ || !pairShape_->is(outer, tags, 2)) pairShape_ = &shapeOf(outer, tags, 2);
        const Shape &shape = *pairShape_;
        char *d = block_.grow(la + lb + shape.markup.size() - kSlack, kSlack);
        const char *m = shape.markup.data();
        d = put16(d, m, shape.piece[0]);
        m += shape.piece[0];
        d = putShort(d, a, la);
        d = put16(d, m, shape.piece[1]);
        m += shape.piece[1];
        d = putShort(d, b, lb);
        put16(d, m, shape.piece[2]);
        if (block_.size() > kBlock) flushBlock();
        return true;
    }

    // The same for N parts known when compiled (a coordinate's): its loops unrolled.
    template <std::size_t N>
    void elements(int outer, const int (&tags)[N], const char *const (&texts)[N]) {
        static_assert(N <= kMaxParts, "at most kMaxParts parts");
        std::size_t lens[N];
        std::size_t total = 0;
        for (std::size_t i = 0; i < N; ++i) {
            lens[i] = textSize(texts[i]);
            if (!plainText(texts[i], lens[i])) {
                elements(outer, tags, texts, N);
                return;
            }
            total += lens[i];
        }
        putPieces(shapeOf(outer, tags, N), texts, lens, N, total);  // unrolled: N is known
    }

    // XML content written as it is (checked by the caller).
    void raw(const char *s) {
        block_.append(s, std::strlen(s));
        if (block_.size() > kBlock) flushBlock();
    }

    // Element text: "&" and "<" escaped, the ">" of "]]>" and CR as references.
    void text(const char *s) {
        escaped(s, TEXT_CLASSES, TEXT_WORDS, [](char c, bool afterBrackets) -> const char * {
            switch (c) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '>': return afterBrackets ? "&gt;" : nullptr;
            case '\r': return "&#13;";
            default: return nullptr;
            }
        });
        if (block_.size() > kBlock) flushBlock();
    }

    void close() { flushBlock(); }

private:
    static constexpr std::size_t kBlock = 1 << 18;

    // The markup of a tag id: "<NAME>" and "</NAME>" side by side, made once per tag id
    // (the registry keeps the names until yox_end); `open` counts "<NAME".
    struct Markup {
        const char *text = nullptr;
        std::size_t open = 0, close = 0;
    };

    static char *put(char *d, const char *s, std::size_t n) noexcept {
        copy(d, s, n);
        return d + n;
    }
    // The same for a piece of markup that may be read kSlack bytes beyond its end, into
    // room that may be written as far: short pieces go in one move.
    static constexpr std::size_t kSlack = 16;
    static char *put16(char *d, const char *s, std::size_t n) noexcept {
        if (n <= kSlack) std::memcpy(d, s, kSlack);
        else std::memcpy(d, s, n);
        return d + n;
    }

    // Copies 8 to 16 bytes in two overlapping moves.
    static char *putShort(char *d, const char *s, std::size_t n) noexcept {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
        return d + n;
    }

    // Whether a record's text of len bytes is written as it is; numbers are seen at once.
    static bool plainText(const char *s, std::size_t len) noexcept {
        const auto *u = reinterpret_cast<const unsigned char *>(s);
        return (len >= 8 && len <= 16 && numeric(u, len)) ||
               clean(u, len, TEXT_CLASSES, TEXT_WORDS) ||
               cleanUtf8(u, len, TEXT_CLASSES, TEXT_WORDS);
    }
    // Whether 8 to 16 bytes are all digits, '-', '.' or '/'.
    static bool numeric(const unsigned char *u, std::size_t len) noexcept {
        std::uint64_t first, last;
        std::memcpy(&first, u, 8);
        std::memcpy(&last, u + len - 8, 8);
        return numeric(first) && numeric(last);
    }

    // The characters besides controls and bytes beyond ASCII that the escaping of element
    // texts and attribute values looks at, eight copies each.
    struct Words {
        std::uint64_t a, b, c;
    };
    static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    static constexpr Words TEXT_WORDS{kOnes * '&', kOnes * '<', kOnes * '>'};
    static constexpr Words ATTR_WORDS{kOnes * '&', kOnes * '<', kOnes * '"'};

    // The markup around the texts of elements(): "<OUTER><T1>", "</T1><T2>", ...,
    // "</Tn></OUTER>" one after the other, made once per outer tag and list of tags.
    struct Shape {
        int outer = 0;
        std::size_t n = 0;
        int tags[kMaxParts] = {};
        std::size_t piece[kMaxParts + 1] = {};
        std::string markup;
        bool is(int o, const int *t, std::size_t count) const noexcept {
            if (outer != o || n != count) return false;
            for (std::size_t i = 0; i < count; ++i)
                if (tags[i] != t[i]) return false;
            return true;
        }
    };
    // The n plain texts of an element of elements between the pieces of its markup.
    __attribute__((always_inline)) void putPieces(const Shape &shape, const char *const *texts,
                                                  const std::size_t *lens, std::size_t n,
                                                  std::size_t total) {
        char *d = block_.grow(total + shape.markup.size() - kSlack, kSlack);
        const char *m = shape.markup.data();
        for (std::size_t i = 0; i < n; ++i) {
            d = put16(d, m, shape.piece[i]);
            m += shape.piece[i];
            d = put(d, texts[i], lens[i]);
        }
        put16(d, m, shape.piece[n]);
        if (block_.size() > kBlock) flushBlock();
    }

    const Shape &shapeOf(int outer, const int *tags, std::size_t n) {
        if (lastShape_ && lastShape_->is(outer, tags, n)) return *lastShape_;
        return findShape(outer, tags, n);
    }
    const Shape &findShape(int outer, const int *tags, std::size_t n) {
        for (const Shape &known : shapes_)
            if (known.is(outer, tags, n)) {
                lastShape_ = &known;
                return known;
            }
        Shape shape;
        shape.outer = outer;
        shape.n = n;
        std::copy(tags, tags + n, shape.tags);
        const Markup &o = markup(outer);
        std::string piece(o.text, o.open + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const Markup &m = markup(tags[i]);
            piece.append(m.text, m.open + 1);
            shape.piece[i] = piece.size();
            shape.markup += piece;
            piece.assign(m.text + m.open + 1, m.close);
        }
        piece.append(o.text + o.open + 1, o.close);
        shape.piece[n] = piece.size();
        shape.markup += piece;
        shape.markup.append(kSlack, '\0');  // what put16() may read beyond the last piece
        shapes_.push_back(std::move(shape));
        lastShape_ = &shapes_.back();
        return shapes_.back();
    }

    // ' NAME="' for the name of an attribute of a start tag (a word of the format: ASCII),
    // made once per name.
    const std::string &itemName(const XMLCh *name) {
        for (const auto &known : itemNames_)
            if (known.first == name) return known.second;
        std::string piece(" ");
        for (const XMLCh *c = name; *c; ++c) piece += char(*c);
        piece += "=\"";
        itemNames_.emplace_back(name, std::move(piece));
        return itemNames_.back().second;
    }

    // The format's own words and names: ASCII.
    void ascii(const XMLCh *s) {
        for (; *s; ++s) block_.push_back(char(*s));
    }
    const Markup &markup(int tag) {
        const auto idx = static_cast<std::size_t>(tag);
        if (idx < markup_.size() && markup_[idx].text) return markup_[idx];
        return makeMarkup(idx);
    }
    const Markup &makeMarkup(std::size_t idx) {
        const int tag = static_cast<int>(idx);
        if (idx >= markup_.size()) markup_.resize(idx + 1);
        Markup &m = markup_[idx];
        if (m.text == nullptr) {
            const char *utf8 = yox_tags::getNameUtf8(tag);
            const std::string n = utf8 ? utf8 : "";
            // put16() may read kSlack bytes beyond the end tag
            markupTexts_.push_back("<" + n + "></" + n + ">" + std::string(kSlack, '\0'));
            m.text = markupTexts_.back().c_str();
            m.open = n.size() + 1;
            m.close = n.size() + 3;
        }
        return m;
    }

    // Attribute values: "&", "<", '"', TAB, LF and CR escaped.
    void attrValue(const char *s) {
        escaped(s, ATTR_CLASSES, ATTR_WORDS, [](char c, bool) -> const char * {
            switch (c) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '"': return "&quot;";
            case '\t': return "&#9;";
            case '\n': return "&#10;";
            case '\r': return "&#13;";
            default: return nullptr;
            }
        });
    }

    // Appends s, each character for which `escape` gives a replacement replaced by it (a
    // '>' is asked together with whether the two characters written before it from this
    // value are "]]"); characters XML cannot carry (controls other than TAB, LF and CR,
    // U+FFFE, U+FFFF, bytes that are not UTF-8) are left out and reported once for the
    // value. Leaving one out can join "]]" and ">": the escaping looks at what was
    // written, not at what was stored. `classes` marks the bytes to look at, among them
    // the three characters a, b and c; runs of eight bytes that hold none of them are
    // passed over at once.
    template <class Escape>
    void escaped(const char *s, const ByteClasses &classes, const Words &words, Escape escape) {
        if (!s) return;
        const auto *u = reinterpret_cast<const unsigned char *>(s);
        const std::size_t len = std::strlen(s);
        if (clean(u, len, classes, words) || cleanUtf8(u, len, classes, words)) {
            block_.append(s, len);
            return;
        }
        const std::size_t start = block_.size();
        bool bad = false;
        std::size_t run = 0;
        for (std::size_t i = 0;; ++i) {
            for (;;) {
                if (i + 8 > len) break;
                std::uint64_t word;
                std::memcpy(&word, u + i, 8);
                if (needsLook(word, words)) break;
                i += 8;
            }
            const unsigned char cls = classes.of[u[i]];
            if (cls == B_PLAIN) continue;
            if (cls == B_MULTI) {
                const utf::Step ch = utf::stepUtf8(u + i, u + i + 4);
                if (ch.ok && ch.cp != 0xFFFE && ch.cp != 0xFFFF) {
                    i += ch.len - 1;
                    continue;
                }
                block_.append(s + run, i - run);
                run = i + (ch.ok ? ch.len : 1);
                i = run - 1;
                bad = true;
                continue;
            }
            const char *replacement = nullptr;
            if (cls == B_SPECIAL) {
                bool afterBrackets = false;
                if (u[i] == '>') {
                    // so that the end of the block is what was written
                    block_.append(s + run, i - run);
                    run = i;
                    const std::size_t n = block_.size();
                    afterBrackets = n - start >= 2 && block_[n - 1] == ']' && block_[n - 2] == ']';
                }
                replacement = escape(char(u[i]), afterBrackets);
                if (!replacement) continue;
            }
            block_.append(s + run, i - run);
            run = i + 1;
            if (cls == B_END) break;
            if (replacement) block_.append(replacement);
            else bad = true;
        }
        if (bad) issueError(MSG_BAD_CHAR);
    }

    static bool needsLook(std::uint64_t x, const Words &w) noexcept {
        return yox::needsLook(x, w.a, w.b, w.c);
    }

    // Whether each of eight bytes is a digit, '-', '.' or '/' (0x2D to 0x39), which are
    // written as they are. A byte beyond ASCII gives false whatever the others are.
    static bool numeric(std::uint64_t x) noexcept {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        // For bytes below 0x80 neither sum carries: the high bit of a byte of the first
        // tells it is at least 0x2D, of the second that it is at least 0x3A.
        const std::uint64_t atLeastLow = x + (0x80 - 0x2D) * ones;
        const std::uint64_t atLeastHigh = x + (0x80 - 0x3A) * ones;
        return (atLeastLow & ~atLeastHigh & ~x & highs) == highs;
    }

    // Whether the len bytes at u are all written as they are: short texts byte by byte,
    // longer ones eight bytes at a time, the last eight overlapping what was looked at.
    static bool clean(const unsigned char *u, std::size_t len, const ByteClasses &classes,
                      const Words &w) noexcept {
        if (len < 8) {
            for (std::size_t i = 0; i < len; ++i)
                if (classes.of[u[i]] != B_PLAIN) return false;
            return true;
        }
        std::uint64_t word;

        for (std::size_t i = 0; i + 8 <= len; i += 8) {
            std::memcpy(&word, u + i, 8);
            if (needsLook(word, w)) return false;
        }
        std::memcpy(&word, u + len - 8, 8);
        return !needsLook(word, w);
    }

    // The same for texts beyond ASCII (clean() says no to them): characters of more than
    // one byte are looked at one by one, runs of eight ASCII bytes at once.
    static bool cleanUtf8(const unsigned char *u, std::size_t len, const ByteClasses &classes,
                          const Words &w) noexcept {
        std::size_t i = 0;
        while (i < len) {
            if (i + 8 <= len) {
                std::uint64_t word;
                std::memcpy(&word, u + i, 8);
                if (!needsLook(word, w)) {
                    i += 8;
                    continue;
                }
            }
            // The eight bytes (or the rest) one by one.
            for (const std::size_t stop = std::min(i + 8, len); i < stop;) {
                const unsigned char cls = classes.of[u[i]];
                if (cls == B_PLAIN) {
                    ++i;
                    continue;
                }
                if (cls != B_MULTI) return false;
                const utf::Step ch = utf::stepUtf8(u + i, u + len);
                if (!ch.ok || ch.cp == 0xFFFE || ch.cp == 0xFFFF) return false;
                i += ch.len;
            }
        }
        return true;
    }

    void flushBlock() {
        if (block_.empty()) return;
        target_.write(block_.data(), block_.size());
        block_.clear();
    }

    OutputTarget &target_;
    Block block_;
    std::vector<Markup> stack_;     // the markup of the open elements
    std::vector<char> validNames_;  // per tag id: 0 unknown, 1 valid, 2 not a valid name
    std::vector<Markup> markup_;    // per tag id, once made
    std::deque<Shape> shapes_;      // the shapes elements() met
    const Shape *lastShape_ = nullptr;
    const Shape *pairShape_ = nullptr;                             // the shape numbers() used last
    std::deque<std::string> markupTexts_;                          // what markup_ points into
    std::deque<std::pair<const XMLCh *, std::string>> itemNames_;  // what itemName() made
};

std::string utf8(const XMLCh *s) {
    yox_narrow_text n(s);
    return n.get() ? n.get() : "";
}

std::string utf8(const char *s) { return s ? s : ""; }

// What the model does not list: a class (its objects are written in their own attribute
// order) or an attribute of a listed class (not written), and values left out because the
// file could not carry them or they would not read back (notes, one per report text).
// Counted while the document is written and reported once each when the file was saved,
// with the number of objects or values and the basket and object ids of the first.
class LeftOutReport {
public:
    // Counts one object of `tag` whose attribute `attr` (0: the class itself) is not
    // listed; `basket` and `object` are the basket and data object being written.
    void add(int tag, int attr, const yox_basket *basket, const yox_object *object) {
        const unsigned long long key =
            (static_cast<unsigned long long>(static_cast<unsigned>(tag)) << 32) |
            static_cast<unsigned>(attr);
        auto found = index_.find(key);
        if (found != index_.end()) {
            ++items_[found->second].count;
            return;
        }
        index_.emplace(key, items_.size());
        const char *oid = object ? object->getOid() : nullptr;
        items_.push_back({tag,
                          attr,
                          1,
                          utf8(basket ? basket->getOid() : nullptr),
                          utf8(oid),
                          oid != nullptr,
                          {},
                          {}});
    }

    // Counts one value left out with the report `text`; `unit` names what is counted
    // ("object", "value").
    void note(std::string text, const char *unit, const yox_basket *basket,
              const yox_object *object) {
        auto found = notes_.find(text);
        if (found != notes_.end()) {
            ++items_[found->second].count;
            return;
        }
        notes_.emplace(text, items_.size());
        const char *oid = object ? object->getOid() : nullptr;
        items_.push_back({0, 0, 1, utf8(basket ? basket->getOid() : nullptr), utf8(oid),
                          oid != nullptr, std::move(text), unit});
    }

    void report() const {
        for (const Item &l : items_) {
            if (!l.text.empty()) {
                const std::string msg = l.text + " (" + std::to_string(l.count) + " " + l.unit +
                                        (l.count == 1 ? ")" : "s)");
                issueSemanticError(msg, l.bid.c_str(), l.hasOid ? l.oid.c_str() : nullptr);
                continue;
            }
            const std::string className = utf8(yox_tags::getName(l.tag));
            std::string msg = l.attr == 0
                                  ? "class '" + className +
                                        "' is not in the model: written in its own attribute order"
                                  : "attribute '" + utf8(yox_tags::getName(l.attr)) + "' of " +
                                        className + " is not in the model: not written";
            msg += " (" + std::to_string(l.count) + (l.count == 1 ? " object)" : " objects)");
            issueSemanticError(msg, l.bid.c_str(), l.hasOid ? l.oid.c_str() : nullptr);
        }
    }

private:
    struct Item {
        int tag;
        int attr;  // 0 for a class
        long long count;
        std::string bid, oid;
        bool hasOid;
        std::string text;  // a note: its report without the count
        std::string unit;
    };
    std::vector<Item> items_;  // in the order first met
    std::unordered_map<unsigned long long, std::size_t> index_;
    std::unordered_map<std::string, std::size_t> notes_;
};

// The value list of attribute `attr` of `o`, or null: the writer's lookup, inline. The
// small tables of most records are scanned, larger ones searched; a compact record makes
// the list for the call (values()).
inline const ValueList *findValues(const yox_object &o, int attr) noexcept {
    const ValueList *table = o.orderedAttrTable();
    if (!table) return o.values(attr);
    const auto n = static_cast<std::size_t>(o.getAttrCount());
    if (n <= 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (table[i].tag >= attr) return table[i].tag == attr ? &table[i] : nullptr;
        return nullptr;
    }
    const ValueList *lo = table, *hi = table + n;
    while (lo < hi) {
        const ValueList *mid = lo + (hi - lo) / 2;
        if (mid->tag < attr) lo = mid + 1;
        else hi = mid;
    }
    return lo != table + n && lo->tag == attr ? lo : nullptr;
}

// The same, the list of a record of one value made in `scratch` (valid while it is and the
// record's value stays as it is) rather than by values().
inline const ValueList *findValues(const yox_object &o, int attr, ValueList &scratch) noexcept {
    yox_attrvalue one;
    if (const int only = o.singleValue(one)) {
        if (only != attr) return nullptr;
        scratch = ValueList::view(attr, one);
        return &scratch;
    }
    return findValues(o, attr);
}

// Writes the objects of a file in model order.
class DocumentWriter {
public:
    DocumentWriter(yox_file &file, yox_writer &w, LeftOutReport &leftOut)
        : file_(file),
          w_(w),
          t_(xtf::tags()),
          leftOut_(leftOut),
          v23_(file.getFormat() == Format::V23),
          px_(!v23_) {
        if (v23_) forms_ = std::make_unique<ValueForms>(file.getModel().get());
    }

    void document() {
        head();
        for (std::size_t i = 0; i < file_.basketCount(); ++i) {
            yox_basket &b = *file_.peekBasket(i);
            if (!basketStart(b)) continue;
            for (std::size_t k = 0; k < static_cast<std::size_t>(b.getObjectCount()); ++k)
                object(*b.peekObject(k));
            basketEnd();
        }
        tail();
    }

    // The declaration and the header, up to the start of the data section.
    void head() {
        w_.declaration();
        w_.newline();
        int transfer = t_.TRANSFER;
        w_.start(transfer,
                 {{xtf::A_XMLNS, nullptr, false, v23_ ? xtf::NAMESPACE_23 : xtf::NAMESPACE}});
        w_.newline();
        w_.indent(1);
        w_.start(t_.HEADERSECTION, {{xtf::A_VERSION, nullptr, false,
                                     v23_ ? xtf::FORMAT_VERSION_23 : xtf::FORMAT_VERSION},
                                    {xtf::A_SENDER, file_.getSender(), false}});
        w_.newline();
        if (v23_) {
            headModels();
            headContent(t_.ALIAS, file_.getAlias());
            headContent(yox_tags::getId("OIDSPACES"), file_.getOidSpaces());
        } else {
            w_.indent(2);
            w_.start(t_.ALIAS);
            w_.newline();
            w_.indent(2);
            w_.end();
            w_.newline();
        }
        // XTF 2.3 has no ALIAS to write and writes COMMENT only when there is one.
        if (!v23_ || file_.getComment()) {
            w_.indent(2);
            w_.start(t_.COMMENT);
            w_.text(file_.getComment());
            w_.end();
            w_.newline();
        }
        w_.indent(1);
        w_.end();
        w_.newline();
        w_.indent(1);
        w_.start(t_.DATASECTION);
        w_.newline();
    }

    // The MODELS list of an XTF 2.3 header: the file's own list, or else the models that
    // the model basket names for the baskets' topics (xtf23.h).
    void headModels() {
        const std::vector<HeadModel> listed =
            file_.headModels().empty() ? modelsOfTopics(file_) : file_.headModels();
        // Registered here, not with the other names of the format: a process that writes no
        // XTF 2.3 keeps the tag ids it always had.
        const int models = yox_tags::getId("MODELS"), model = yox_tags::getId("MODEL");
        w_.indent(2);
        w_.start(models);
        w_.newline();
        for (const HeadModel &m : listed) {
            w_.indent(3);
            w_.start(model, {{xtf::A_NAME, m.name.c_str(), false},
                             {xtf::A_VERSION, m.version.c_str(), false},
                             {xtf::A_URI, m.uri.c_str(), false}});
            w_.end();
            w_.newline();
        }
        w_.indent(2);
        w_.end();
        w_.newline();
    }

    // An XTF 2.3 header element kept as read (ALIAS, OIDSPACES): its content as it was.
    void headContent(int tag, const char *content) {
        if (!content) return;
        if (!xmlCheck().ok(content)) {
            issueError("the " + utf8(yox_tags::getName(tag)) +
                       " of the header is not well-formed XML content: not written");
            return;
        }
        w_.indent(2);
        w_.start(tag);
        w_.raw(content);
        w_.end();
        w_.newline();
    }

    // The end of the data section and of the document.
    void tail() {
        w_.indent(1);
        w_.end();
        w_.newline();
        w_.end();
        w_.newline();
    }

    // The start tag of a basket. False when the basket cannot be written (reported): its
    // objects are then left out.
    bool basketStart(const yox_basket &b) {
        if (b.getTag() == 0) {
            issueError(MSG_NO_TAG_BASKET);
            return false;
        }
        if (!checkName(b.getTag())) return false;
        int kind = b.getKind();
        const XMLCh *kindWord = xtf::wordOf(xtf::KINDS, kind);
        w_.indent(2);
        w_.start(b.getTag(), {{xtf::A_BID, b.getOid(), px_},
                              {b.getTopics() ? xtf::A_TOPICS : nullptr, b.getTopics(), false},
                              {kindWord ? xtf::A_KIND : nullptr, nullptr, false, kindWord},
                              {kind != 0 && b.getStartState() ? xtf::A_STARTSTATE : nullptr,
                               b.getStartState(), false},
                              {kind != 0 && b.getEndState() ? xtf::A_ENDSTATE : nullptr,
                               b.getEndState(), false},
                              consistency(b.getConsistency())});
        w_.newline();
        basket_ = &b;
        return true;
    }

    // One object of the basket whose start tag was written last, on a line of its own.
    void object(const yox_object &o) {
        if (o.getTag() == 0) {
            issueError(MSG_NO_TAG_OBJECT);
            return;
        }
        if (!checkName(o.getTag())) return;
        object_ = &o;
        const XMLCh *op = xtf::wordOf(xtf::OPERATIONS, o.getOperation());
        w_.indent(3);
        // An XTF 2.3 object without identifier (a link object of an association without
        // OID) is written without TID.
        w_.start(o.getTag(), {{v23_ && !o.getOid() ? nullptr : xtf::A_TID, o.getOid(), px_},
                              {o.getBid() ? xtf::A_BID : nullptr, o.getBid(), px_},
                              {op ? xtf::A_OPERATION : nullptr, nullptr, false, op},
                              consistency(o.getConsistency())});
        attributes(o);
        w_.end();
        w_.newline();
    }

    // The end tag of the basket whose start tag was written last.
    void basketEnd() {
        w_.indent(2);
        w_.end();
        w_.newline();
    }

private:
    static Item consistency(int code) {
        const XMLCh *word = xtf::wordOf(xtf::CONSISTENCIES, code);
        return {word ? xtf::A_CONSISTENCY : nullptr, nullptr, false, word};
    }

    bool checkName(int tag) { return w_.writable(tag) || badName(tag); }
    bool badName(int tag) {
        yox_narrow_text name(yox_tags::getName(tag));
        issueError(std::string(MSG_BAD_NAME) + (name.get() ? name.get() : ""));
        return false;
    }

    // The attribute elements of an object, in the order of its class in the model; an
    // object of a class the model does not list has its attributes written in its own order.
    // One pass over the object's table (ascending tag ids) and the class's list by tag id
    // finds where each listed attribute is; they are then written in the list's order.
    void attributes(const yox_object &o) {
        const ClassOrder *order = classOrder(o.getTag());
        if (!order) {
            leftOut_.add(o.getTag(), 0, basket_, object_);
            for (int i = 0; i < o.getAttrCount(); ++i) {
                const int attr = o.getAttrId(i);
                attribute(o, attr, findValues(o, attr));
            }
            return;
        }
        // The places found, one per listed attribute (1 + the table index, 0: none).
        const std::size_t m = order->byTag.size();
        std::uint32_t few[kFewAttrs];
        std::vector<std::uint32_t> many;
        std::uint32_t *places = few;
        if (m <= kFewAttrs) std::fill(few, few + m, 0u);
        else places = (many.assign(m, 0u), many.data());
        const ValueList *table = o.orderedAttrTable();
        if (!table) {  // a compact record, or none: each listed attribute looked up
            attributesByLookup(o, *order);
            return;
        }
        const auto n = static_cast<std::size_t>(o.getAttrCount());
        bool unlistedSeen = false;
        std::size_t i = 0, j = 0;
        while (i < n && j < m) {
            const int tag = table[i].tag, listed = order->byTag[j].first;
            if (tag < listed) {
                unlistedSeen = unlistedSeen || !table[i].empty();
                ++i;
            } else if (tag > listed) {
                ++j;
            } else {
                if (!table[i].empty())
                    places[order->byTag[j].second] = static_cast<std::uint32_t>(i + 1);
                ++i, ++j;
            }
        }
        for (; i < n && !unlistedSeen; ++i) unlistedSeen = !table[i].empty();
        for (std::size_t k = 0; k < m; ++k) {
            const std::uint32_t place = places[k];
            if (place == 0) continue;
            const int attr = order->tags[k];
            // The table as it is now: a listener that the writing called may have changed it.
            const std::size_t at = place - 1;
            const ValueList *now = o.orderedAttrTable();
            const ValueList *values =
                now && at < static_cast<std::size_t>(o.getAttrCount()) && now[at].tag == attr
                    ? &now[at]
                    : findValues(o, attr);
            attribute(o, attr, values);
        }
        if (unlistedSeen) unlisted(o, *order);
    }

    static constexpr std::size_t kFewAttrs = 32;

    // The attribute order of a class: its attributes' tag ids in the order they are
    // written, and the same ids ascending with their place in that order.
    struct ClassOrder {
        std::vector<int> tags;
        std::vector<std::pair<int, int>> byTag;
    };

    // The attribute order of a class, or null when the model does not list it: looked up
    // in the table once per tag id and kept (a save of the same file while a writer is
    // open rebuilds the table).
    const ClassOrder *classOrder(int tag) {
        if (tag <= 0) return nullptr;
        const auto idx = static_cast<std::size_t>(tag);
        if (idx >= orderOf_.size()) orderOf_.resize(idx + 1, 0);
        int &at = orderOf_[idx];
        if (at == 0) {
            auto it = file_.attrOrder().find(tag);
            if (it == file_.attrOrder().end()) {
                at = -1;
            } else {
                ClassOrder order;
                for (const auto &entry : it->second) {
                    order.byTag.emplace_back(entry.second, static_cast<int>(order.tags.size()));
                    order.tags.push_back(entry.second);
                }
                std::sort(order.byTag.begin(), order.byTag.end());
                orders_.push_back(std::move(order));
                at = static_cast<int>(orders_.size());
            }
        }
        return at < 0 ? nullptr : &orders_[static_cast<std::size_t>(at - 1)];
    }

    // attributes() for a record without a table of its own.
    void attributesByLookup(const yox_object &o, const ClassOrder &order) {
        yox_attrvalue one;
        if (const int only = o.singleValue(one)) {  // its one attribute found in the list
            const auto listed = std::lower_bound(order.byTag.begin(), order.byTag.end(),
                                                 std::make_pair(only, INT_MIN));
            if (listed == order.byTag.end() || listed->first != only) {
                leftOut_.add(o.getTag(), only, basket_, object_);
                return;
            }
            const ValueList values = ValueList::view(only, one);
            attribute(o, only, &values);
            return;
        }
        int listed = 0;
        for (const int attr : order.tags) {
            const ValueList *values = findValues(o, attr);
            if (!values || values->empty()) continue;
            ++listed;
            attribute(o, attr, values);
        }
        if (listed < o.getAttrCount()) unlisted(o, order);
    }

    // Counts the attributes with values of o that its class's list does not name.
    void unlisted(const yox_object &o, const ClassOrder &order) {
        for (int i = 0; i < o.getAttrCount(); ++i) {
            const int attr = o.getAttrId(i);
            const ValueList *values = findValues(o, attr);
            const auto listed = std::lower_bound(order.byTag.begin(), order.byTag.end(),
                                                 std::make_pair(attr, INT_MIN));
            if (values && !values->empty() &&
                (listed == order.byTag.end() || listed->first != attr))
                leftOut_.add(o.getTag(), attr, basket_, object_);
        }
    }

    // The values of attribute `attr` of `owner`.
    void attribute(const yox_object &owner, int attr, const ValueList *values) {
        if (!values || values->empty()) return;
        if (!checkName(attr)) return;
        const yox_attrvalue v0 = (*values)[0];
        if (v0.prim()) {
            if (!forms_ || !formed(owner, attr, v0.prim())) w_.element(attr, v0.prim());
            if (values->size() > 1) issueError(MSG_MAX_ONE_PRIM);
            return;
        }
        objectValue(owner, *v0.obj(), attr, *values);
    }

    // An XTF 2.3 text value of an OID or BLACKBOX attribute in its own form. False when
    // the attribute is written as element text.
    bool formed(const yox_object &owner, int attr, const char *text) {
        switch (forms_->of(owner.getTag(), attr)) {
        case ValueForm::TEXT: return false;
        case ValueForm::OID:
            w_.start(attr, {{xtf::A_OID, text, false}});
            w_.end();
            return true;
        case ValueForm::BINBLBOX:
            w_.start(attr);
            w_.element(yox_tags::getId("BINBLBOX"), text);
            w_.end();
            return true;
        case ValueForm::XMLBLBOX:
            if (!xmlCheck().ok(text)) {
                leftOut_.note("XMLBLBOX value of " + where(owner, attr) +
                                  " is not well-formed XML content: not written",
                              "value", basket_, object_);
                return true;
            }
            w_.start(attr);
            w_.start(yox_tags::getId("XMLBLBOX"));
            w_.raw(text);
            w_.end();
            w_.end();
            return true;
        }
        return false;
    }

    void objectValue(const yox_object &owner, const yox_object &v, int attr,
                     const ValueList &values) {
        const std::size_t n = values.size();
        int tag = v.getTag();
        if (tag == t_.POLYLINE || tag == t_.MULTISURFACE) {
            const Problem problem = tag == t_.POLYLINE ? lineProblem(v, false) : areaProblem(v);
            if (problem) {
                leftOut_.note(where(owner, attr) + " holds incomplete geometry (" +
                                  describe(problem) + "): not written",
                              "object", basket_, object_);
                return;
            }
        }
        if (tag == t_.COORD) {
            w_.start(attr);
            coord(v);
            w_.end();
            if (n > 1) issueError(MSG_MAX_ONE_COORD);
        } else if (tag == t_.POLYLINE) {
            w_.start(attr);
            polyline(v, false);
            w_.end();
            if (n > 1) issueError(MSG_MAX_ONE_POLYLINE);
            // Only the lines of a surface carry line attributes.
            if (has(v, t_.lineattr))
                leftOut_.note(
                    "line attributes of the POLYLINE in " + where(owner, attr) + " not written",
                    "value", basket_, object_);
        } else if (tag == t_.MULTISURFACE) {
            w_.start(attr);
            surface(v);
            w_.end();
            if (n > 1) issueError(MSG_MAX_ONE_SURFACE);
        } else if (v.getRefOid()) {
            reference(owner, v, attr);
            if (n > 1) issueError(MSG_MAX_ONE_REF);
        } else {
            structures(owner, attr, values);
        }
    }

    // "attribute 'A' of CLASS"
    static std::string where(const yox_object &owner, int attr) {
        return "attribute '" + utf8(yox_tags::getName(attr)) + "' of " +
               utf8(yox_tags::getName(owner.getTag()));
    }
    static std::string tagName(int tag) {
        const std::string name = utf8(yox_tags::getName(tag));
        return name.empty() ? "an unnamed object" : name;
    }

    // A list of structure values. Read back, every element after the first structure is a
    // structure; so a line, an area or a reference among them would come back as something
    // else, and a first element named COORD, POLYLINE or SURFACE would be read as the
    // attribute's geometry. Such values are reported and not written. A coordinate after
    // the first structure is a structure with C1, C2 and C3: written as such, it reads back.
    void structures(const yox_object &owner, int attr, const ValueList &values) {
        w_.start(attr);
        bool first = true;  // nothing written yet
        for (const yox_attrvalue value : values) {
            if (!value.obj()) {
                issueError(MSG_TEXT_AMONG_OBJECTS);
                continue;
            }
            const yox_object &s = *value.obj();
            const int tag = s.getTag();
            const bool geometry = tag == t_.POLYLINE || tag == t_.MULTISURFACE ||
                                  (first && (tag == t_.COORD || tag == t_.SURFACE));
            if (geometry || s.getRefOid()) {
                leftOut_.note((s.getRefOid() ? std::string("reference") : tagName(tag)) +
                                  " value among structure values of " + where(owner, attr) +
                                  " not written",
                              "value", basket_, object_);
                continue;
            }
            if (tag == t_.COORD && plainCoord(s)) {
                coord(s);
                first = false;
                continue;
            }
            if (structure(s, owner, attr)) first = false;
        }
        w_.end();
    }

    // A structure, link payload, line-attribute structure or other segment, value of
    // attribute `attr` of `owner`: an element named by its tag holding its attributes.
    // Returns whether it was written. The format has no place for the TID of a structure.
    bool structure(const yox_object &s, const yox_object &owner, int attr) {
        return structure(s, owner.getTag(), attr);
    }
    bool structure(const yox_object &s, int ownerTag, int attr) {
        if (s.getTag() == 0) {
            issueError(MSG_NO_TAG_OBJECT);
            return false;
        }
        if (!checkName(s.getTag())) return false;
        if (s.getOid())
            leftOut_.note("TID of structure value " + tagName(s.getTag()) + " in attribute '" +
                              utf8(yox_tags::getName(attr)) + "' of " +
                              utf8(yox_tags::getName(ownerTag)) + " not written",
                          "value", basket_, object_);
        w_.start(s.getTag());
        attributes(s);
        w_.end();
        return true;
    }

    // A coordinate that coord() writes as stored: C1, maybe C2, C3 only with C2, one text
    // each, nothing else.
    bool plainCoord(const yox_object &c) const {
        for (int i = 0; i < c.getAttrCount(); ++i) {
            const int part = c.getAttrId(i);
            const ValueList *values = findValues(c, part);
            if (!values || values->empty()) continue;
            if ((part != t_.C1 && part != t_.C2 && part != t_.C3) || values->size() != 1 ||
                !(*values)[0].prim())
                return false;
        }
        return has(c, t_.C1) && (!has(c, t_.C3) || has(c, t_.C2));
    }

    // The first object value of an attribute, or null.
    static const yox_object *firstObject(const yox_object &o, int attr) {
        ValueList scratch;
        const ValueList *values = findValues(o, attr, scratch);
        if (values)
            for (const yox_attrvalue v : *values)
                if (v.obj()) return v.obj();
        return nullptr;
    }
    template <class F>
    static bool allObjects(const yox_object &o, int attr, F &&f) {
        ValueList scratch;
        const ValueList *values = findValues(o, attr, scratch);
        if (values)
            for (const yox_attrvalue v : *values)
                if (v.obj() && !f(*v.obj())) return false;
        return true;
    }

    // Why the reader would drop a geometry as written: a text, followed for a line that
    // starts with something else than a COORD by the name of what it starts with. Made
    // into words only when there is one.
    struct Problem {
        const char *text = nullptr;  // none
        int startTag = -1;           // none
        explicit operator bool() const noexcept { return text != nullptr; }
    };
    std::string describe(const Problem &p) const {
        return p.startTag < 0 ? std::string(p.text) : p.text + tagName(p.startTag);
    }

    // Why the reader would drop a line as written (none when it takes it back): every
    // piece written must start with a COORD, and the lines of a boundary are not clipped.
    Problem lineProblem(const yox_object &p, bool inBoundary) const {
        const bool clipped = p.getConsistency() == 1;
        if (clipped && inBoundary) return {"a clipped POLYLINE in a BOUNDARY"};
        Problem problem;
        const yox_object *firstPiece = firstObject(p, t_.sequence);
        if (!firstPiece) return {"a POLYLINE without segments"};
        auto piece = [&](const yox_object &s) {
            const yox_object *g = firstObject(s, t_.segment);
            if (!g) problem = {"a POLYLINE without segments"};
            else if (g->getTag() != t_.COORD) problem = {"a POLYLINE starting with ", g->getTag()};
            return !problem;
        };
        if (clipped) allObjects(p, t_.sequence, piece);
        else piece(*firstPiece);
        return problem;
    }

    // Why the reader would drop an area as written: every surface written needs a
    // boundary, every boundary a line, and each line must be one the reader takes.
    Problem areaProblem(const yox_object &m) const {
        const yox_object *firstPart = firstObject(m, t_.surface);
        if (!firstPart) return {"a MULTISURFACE without SURFACE"};
        Problem problem;
        auto part = [&](const yox_object &s) {
            if (!firstObject(s, t_.boundary)) problem = {"a SURFACE without BOUNDARY"};
            else
                allObjects(s, t_.boundary, [&](const yox_object &b) {
                    if (!firstObject(b, t_.polyline)) problem = {"a BOUNDARY without POLYLINE"};
                    else
                        allObjects(b, t_.polyline, [&](const yox_object &q) {
                            problem = lineProblem(q, true);
                            return !problem;
                        });
                    return !problem;
                });
            return !problem;
        };
        if (m.getConsistency() == 1) allObjects(m, t_.surface, part);
        else part(*firstPart);
        return problem;
    }

    void reference(const yox_object &owner, const yox_object &v, int attr) {
        char pos[24];
        // XTF 2.2 names a reference into another basket EXTREF, XTF 2.3 REF (with BID).
        const bool ext = v.getRefBid() != nullptr && !v23_;
        const bool bid = v.getRefBid() != nullptr;
        const bool hasPos = v.getRefOrderPos() != 0;
        if (hasPos) std::snprintf(pos, sizeof pos, "%u", v.getRefOrderPos());
        w_.start(attr, {{ext ? nullptr : xtf::A_REF, v.getRefOid(), px_},
                        {ext ? xtf::A_EXTREF : nullptr, v.getRefOid(), px_},
                        {bid ? xtf::A_BID : nullptr, v.getRefBid(), px_},
                        {hasPos ? xtf::A_ORDER_POS : nullptr, pos, false}});
        if (v.getAttrCount() > 0) structure(v, owner, attr);
        else if (v.getOid())
            leftOut_.note("TID of reference value in " + where(owner, attr) + " not written",
                          "value", basket_, object_);
        w_.end();
    }

    static bool has(const ValueList *values) { return values && !values->empty(); }
    static bool has(const yox_object &c, int part) { return has(findValues(c, part)); }

    static const char *firstText(const ValueList *values) {
        return values && !values->empty() ? (*values)[0].prim() : nullptr;
    }

    // The parts of a coordinate or arc, gathered for the writer.
    struct Parts {
        int tags[yox_writer::kMaxParts];
        const char *texts[yox_writer::kMaxParts];
        std::size_t n = 0;
        void add(int tag, const ValueList *values) {
            tags[n] = tag;
            texts[n++] = firstText(values);
        }
    };

    // C1 (an empty element when absent), then C2 if it has a value, then C3 if it has
    // one and C2 has: found in one pass over the coordinate's table.
    void coord(const yox_object &c) {
        const ValueList *c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
        if (const char *texts[3]; c.coordTexts(texts)) {  // the usual one, read in place
            coordParts(texts[0], texts[1], texts[2]);
            return;
        }
        const ValueList *table = c.orderedAttrTable();
        if (!table) {  // a compact record: its parts' texts read directly
            int tags[yox_object::PARTS];
            const char *texts[yox_object::PARTS];
            const int k = c.compactParts(tags, texts);
            const char *t1 = nullptr, *t2 = nullptr, *t3 = nullptr;
            int found = 0;
            for (int i = 0; i < k; ++i) {
                if (tags[i] == t_.C1) t1 = texts[i], ++found;
                else if (tags[i] == t_.C2) t2 = texts[i], ++found;
                else if (tags[i] == t_.C3) t3 = texts[i], ++found;
            }
            if (k == 0) {  // a record of one value
                t1 = c.peekAttrPrim(t_.C1, 0), t2 = c.peekAttrPrim(t_.C2, 0);
                t3 = c.peekAttrPrim(t_.C3, 0);
                found = (t1 ? 1 : 0) + (t2 ? 1 : 0) + (t3 ? 1 : 0);
            }
            if (found == c.getAttrCount()) {
                coordParts(t1, t2, t3);
                return;
            }
            // else a list made for each part, each at its place
            c1 = findValues(c, t_.C1);
            c2 = findValues(c, t_.C2);
            c3 = findValues(c, t_.C3);
        }
        for (int i = 0, n = table ? c.getAttrCount() : 0; i < n; ++i) {
            const int tag = table[i].tag;
            if (tag == t_.C1) c1 = &table[i];
            else if (tag == t_.C2) c2 = &table[i];
            else if (tag == t_.C3) c3 = &table[i];
        }
        const char *text1 = firstText(c1);
        if (!has(c2)) {
            w_.elements(t_.COORD, {t_.C1}, {text1});
        } else if (!has(c3)) {
            const char *text2 = firstText(c2);
            if (!w_.numbers(t_.COORD, {t_.C1, t_.C2}, text1, text2))
                w_.elements(t_.COORD, {t_.C1, t_.C2}, {text1, text2});
        } else {
            w_.elements(t_.COORD, {t_.C1, t_.C2, t_.C3}, {text1, firstText(c2), firstText(c3)});
        }
    }

    // The coordinate of the texts of C1, C2 and C3 (nullptr: absent) as coord() writes it.
    void coordParts(const char *t1, const char *t2, const char *t3) {
        if (!t2) w_.elements(t_.COORD, {t_.C1}, {t1});
        else if (!t3) {
            if (!w_.numbers(t_.COORD, {t_.C1, t_.C2}, t1, t2))
                w_.elements(t_.COORD, {t_.C1, t_.C2}, {t1, t2});
        } else w_.elements(t_.COORD, {t_.C1, t_.C2, t_.C3}, {t1, t2, t3});
    }

    void arc(const yox_object &a) {
        Parts p;
        p.add(t_.C1, findValues(a, t_.C1));
        p.add(t_.C2, findValues(a, t_.C2));
        if (const ValueList *c3 = findValues(a, t_.C3); has(c3)) p.add(t_.C3, c3);
        p.add(t_.A1, findValues(a, t_.A1));
        p.add(t_.A2, findValues(a, t_.A2));
        if (const ValueList *r = findValues(a, t_.R); has(r)) p.add(t_.R, r);
        w_.elements(t_.ARC, p.tags, p.texts, p.n);
    }

    // Calls f with every object value of an attribute; text values are reported.
    template <class F>
    void eachObject(const yox_object &o, int attr, F &&f) {
        ValueList scratch;
        const ValueList *values = findValues(o, attr, scratch);
        if (!values) return;
        for (std::size_t i = 0; i < values->size(); ++i) {
            const yox_attrvalue v = (*values)[i];
            if (!v.obj()) {
                issueError(MSG_TEXT_AMONG_OBJECTS);
                continue;
            }
            if (!f(*v.obj(), i)) break;
        }
    }

    void polyline(const yox_object &p, bool withLineAttrs) {
        w_.start(t_.POLYLINE);
        if (withLineAttrs) {
            const yox_object *l = p.peekAttrObj(t_.lineattr, 0);
            if (l && l->getTag() != 0 && w_.writable(l->getTag())) {
                w_.start(t_.LINEATTR);
                structure(*l, t_.POLYLINE, t_.lineattr);
                w_.end();
            } else if (l) {
                structure(*l, t_.POLYLINE, t_.lineattr);  // reports the missing or invalid name
            }
        }
        const bool clipped = p.getConsistency() == 1;
        eachObject(p, t_.sequence, [&](const yox_object &s, std::size_t i) {
            if (!clipped && i > 0) {
                issueError(MSG_UNCLIPPED_POLYLINE);
                return false;
            }
            if (clipped) w_.start(t_.CLIPPED);
            eachObject(s, t_.segment, [&](const yox_object &g, std::size_t) {
                if (g.getTag() == t_.COORD) coord(g);
                else if (g.getTag() == t_.ARC) arc(g);
                else structure(g, t_.SEGMENTS, t_.segment);
                return true;
            });
            if (clipped) w_.end();
            return true;
        });
        w_.end();
    }

    void surface(const yox_object &m) {
        w_.start(t_.SURFACE);
        const bool clipped = m.getConsistency() == 1;
        eachObject(m, t_.surface, [&](const yox_object &s, std::size_t i) {
            if (!clipped && i > 0) {
                issueError(MSG_UNCLIPPED_SURFACE);
                return false;
            }
            if (clipped) w_.start(t_.CLIPPED);
            eachObject(s, t_.boundary, [&](const yox_object &b, std::size_t) {
                w_.start(t_.BOUNDARY);
                eachObject(b, t_.polyline, [&](const yox_object &q, std::size_t) {
                    polyline(q, true);
                    return true;
                });
                w_.end();
                return true;
            });
            if (clipped) w_.end();
            return true;
        });
        w_.end();
    }

    yox_file &file_;
    yox_writer &w_;
    const xtf::Tags &t_;
    const yox_basket *basket_ = nullptr;  // the basket and data object being written
    const yox_object *object_ = nullptr;
    LeftOutReport &leftOut_;
    const bool v23_;                     // XTF 2.3 output
    const bool px_;                      // ids get the leading x of XTF 2.2
    std::unique_ptr<ValueForms> forms_;  // XTF 2.3: the OID and BLACKBOX attributes
    std::unique_ptr<XmlContentCheck> xmlCheck_;
    XmlContentCheck &xmlCheck() {
        if (!xmlCheck_) xmlCheck_ = std::make_unique<XmlContentCheck>();
        return *xmlCheck_;
    }
    std::vector<int> orderOf_;  // per tag id: 0 not looked up, -1 not listed, else 1 + its index
    std::deque<ClassOrder> orders_;  // the orders looked up
};

// Lets the reader deliver what it still holds before the file is rewritten.
void readRest(yox_file &file) {
    yox_ptr<yox_iterator> it(new yox_iterator(&file));
    while (it->nextBasket()) {
    }
}

// Writes the document to fd. Returns 0 or an errno value; running out of memory is passed
// on (the caller reports it).
int writeDocument(yox_file &file, int fd, LeftOutReport &leftOut) {
    OutputTarget out(fd);
    int err = 0;
    try {
        yox_writer w(out);
        DocumentWriter(file, w, leftOut).document();
        w.close();
        out.flush();
    } catch (...) {
        rethrowIfOutOfMemory();
        err = EIO;
    }
    return out.failed() ? out.error() : err;
}

// A problem that could not be reported for lack of memory fails the save.
void failIfReportLost(unsigned long lostBefore) {
    if (lostReports() != lostBefore) throw std::bad_alloc();
}

int writeFailed(const yox_file &file, const SaveTarget &target, int err) {
    issueError("cannot write file '" + file.getFilename() + "': " + std::strerror(err));
    if (!target.keptTemp().empty())
        issueError("the new content of '" + file.getFilename() + "' is kept in '" +
                   target.keptTemp() + "'");
    return YOX_ERR_WRITE;
}

}  // namespace

int saveFile(yox_file &file) {
    if (!file.getModel()) {
        issueError(MSG_NO_MODEL);
        return YOX_ERR_NOMODEL;
    }
    buildAttrOrder(file);
    readRest(file);
    // The new content goes to a temporary file beside the target (save_target.h), which
    // goes when the save fails.
    SaveTarget target;
    if (int err = target.open(file.getFilename())) return writeFailed(file, target, err);
    const unsigned long lost = lostReports();
    LeftOutReport leftOut;
    if (int err = writeDocument(file, target.fd(), leftOut)) return writeFailed(file, target, err);
    failIfReportLost(lost);
    leftOut.report();
    failIfReportLost(lost);
    if (int err = target.commit()) return writeFailed(file, target, err);
    return YOX_OK;
}

// ---- writing piece by piece -----------------------------------------------------------

struct StreamWriter::Parts {
    SaveTarget target;
    std::unique_ptr<OutputTarget> out;
    std::unique_ptr<yox_writer> w;
    LeftOutReport leftOut;
    std::unique_ptr<DocumentWriter> doc;
    yox_ptr<yox_basket> basket;  // the basket being written, which its objects' reports name
    bool inBasket = false;
    bool basketSkipped = false;  // the basket cannot be written: neither can its objects
    int err = 0;
    unsigned long lost = 0;
};

StreamWriter::StreamWriter(yox_file &file) : file_(file), p_(std::make_unique<Parts>()) {}

StreamWriter::~StreamWriter() = default;

int StreamWriter::open() {
    if (!file_.getModel()) {
        issueError(MSG_NO_MODEL);
        return YOX_ERR_NOMODEL;
    }
    buildAttrOrder(file_);
    // The new content goes to a temporary file beside the target (save_target.h), which
    // goes unless close() commits it.
    if (int err = p_->target.open(file_.getFilename())) return writeFailed(file_, p_->target, err);
    p_->lost = lostReports();
    p_->out = std::make_unique<OutputTarget>(p_->target.fd());
    run([&] {
        p_->w = std::make_unique<yox_writer>(*p_->out);
        p_->doc = std::make_unique<DocumentWriter>(file_, *p_->w, p_->leftOut);
        p_->doc->head();
    });
    return YOX_OK;
}

// Runs one piece of writing; the first failure stops the writing and fails the close.
// Running out of memory is passed on (the caller reports it).
template <class F>
void StreamWriter::run(F &&f) {
    if (p_->err || !p_->out) return;
    try {
        f();
    } catch (...) {
        rethrowIfOutOfMemory();
        if (!p_->out->failed()) p_->err = EIO;
    }
    if (p_->out->failed()) p_->err = p_->out->error();
}

void StreamWriter::basket(const yox_basket &b) {
    run([&] {
        if (p_->inBasket) p_->doc->basketEnd();
        p_->basket = yox_ptr<yox_basket>(const_cast<yox_basket *>(&b));
        p_->inBasket = p_->doc->basketStart(b);
        p_->basketSkipped = !p_->inBasket;
    });
}

bool StreamWriter::object(const yox_object &o) {
    if (!p_->inBasket) return p_->basketSkipped;
    run([&] { p_->doc->object(o); });
    return true;
}

int StreamWriter::close() {
    run([&] {
        if (p_->inBasket) p_->doc->basketEnd();
        p_->inBasket = false;
        p_->doc->tail();
        p_->w->close();
        p_->out->flush();
    });
    const int err = p_->err;
    p_->doc.reset();
    p_->w.reset();
    p_->out.reset();
    if (err) return writeFailed(file_, p_->target, err);
    failIfReportLost(p_->lost);
    p_->leftOut.report();
    failIfReportLost(p_->lost);
    if (int e = p_->target.commit()) return writeFailed(file_, p_->target, e);
    return YOX_OK;
}

}  // namespace yox
