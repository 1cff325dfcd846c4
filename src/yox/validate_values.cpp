// The value checks of the validator: a text value against its simple type (TEXT, NAME,
// URI, numbers with their range and precision, enumerations, BOOLEAN, dates and times,
// FORMAT types, OID values), and a geometry value against its COORD, POLYLINE, SURFACE or
// AREA type. Each check gives the problems it found as messages, "" when the value fits.
#include "validate.h"

#include "object.h"
#include "tags.h"
#include "xtf_names.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace yox {
namespace validation {

namespace {

// A value as shown in a message: cut to 40 characters, line breaks and tabs visible.
std::string shown(std::string_view s) {
    std::string out;
    // chars counts characters of the value, not bytes written: a line break counts once though it
    // puts out two characters, and an umlaut counts once though it has two bytes. The dots are
    // added only if something is left over.
    std::size_t chars = 0, i = 0;
    for (; i < s.size() && chars < 40; ++chars) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += s[i];
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) out += s[i++];
    }
    if (i < s.size()) out += "...";
    return out;
}

std::string quoted(std::string_view s) { return "'" + shown(s) + "'"; }

std::size_t codePoints(std::string_view s) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "Zürich", seven bytes long,
    // gives 6.
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ----- numbers ---------------------------------------------------------------------------

// A decimal number as written: the value is ±digits * 10^exp.
struct Decimal {
    bool negative = false;
    // The digits without the point, leading zeros kept: "12.50" is "1250" with exp -2, "0.05" is
    // "005" with exp -2, and "1.5e3" is "15" with exp 2.
    std::string digits;
    long exp = 0;
};

// Optional '-', an integer part without leading zeros, optional '.' and digits, optional
// exponent. False for anything else.
bool parseDecimal(std::string_view s, Decimal &d) {
    std::size_t i = 0;
    d = Decimal();
    if (i < s.size() && s[i] == '-') {
        d.negative = true;
        ++i;
    }
    const std::size_t intStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    const std::size_t intLen = i - intStart;
    // Refuses "", "-", ".5" and "007", while "0" and "0.5" pass. A leading '+' ends up here too,
    // as no digit is found before it.
    if (intLen == 0 || (intLen > 1 && s[intStart] == '0')) return false;
    d.digits.assign(s.substr(intStart, intLen));
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == fracStart) return false;
        d.digits.append(s.substr(fracStart, i - fracStart));
        d.exp = -static_cast<long>(i - fracStart);
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
        const std::size_t expStart = i;
        long e = 0;
        while (i < s.size() && isDigit(s[i])) {
            // Stops adding digits once e has reached 100000, so a very long exponent cannot
            // overflow; e stays below 1000000. The remaining digits are still consumed, so the
            // form check goes on.
            if (e < 100000) e = e * 10 + (s[i] - '0');
            ++i;
        }
        if (i == expStart) return false;
        d.exp += negExp ? -e : e;
    }
    return i == s.size();
}

// The number rounded to `decimals` decimals (half away from zero), as a signed integer
// count of 10^-decimals: sign and digits without leading zeros. Huge magnitudes are held
// as a run of 2000 nines, beyond any bound a model writes.
struct Scaled {
    bool negative = false;
    std::string digits;  // "0" for zero
};

Scaled scaled(const Decimal &d, int decimals) {
    Scaled r;
    // The power of ten that turns the digits into a count of 10^-decimals. 12.345 at 2 decimals
    // has exp -3, so shift is -1: one digit is cut, "1234" is kept, the dropped '5' rounds up, and
    // "1235" stands for 12.35.
    const long shift = d.exp + decimals;
    std::string keep;
    if (shift >= 0) {
        // Keeps an exponent such as 1e900000 from building a string of that length. The sign is
        // kept, so such a value still falls on the right side of a range.
        if (static_cast<long>(d.digits.size()) + shift > 1500) {
            r.negative = d.negative;
            r.digits.assign(2000, '9');
            return r;
        }
        keep = d.digits + std::string(static_cast<std::size_t>(shift), '0');
    } else {
        const std::size_t cut = static_cast<std::size_t>(-shift);
        char dropped = '0';
        // If more digits are to be cut than there are, the value is below a tenth of the last unit
        // and rounds to zero: keep stays empty and dropped stays '0'. If exactly all are cut, the
        // first digit decides, so 7e-1 at 0 decimals becomes 1.
        if (cut <= d.digits.size()) {
            keep = d.digits.substr(0, d.digits.size() - cut);
            dropped = d.digits[d.digits.size() - cut];
        }
        if (dropped >= '5') {  // add one to keep
            // Trailing nines turn to zeros until a digit can take the carry. "99" becomes "00" and
            // then gets a '1' in front, "100"; an empty keep becomes "1" the same way.
            int i = static_cast<int>(keep.size()) - 1;
            while (i >= 0 && keep[static_cast<std::size_t>(i)] == '9')
                keep[static_cast<std::size_t>(i--)] = '0';
            if (i < 0) keep.insert(keep.begin(), '1');
            else ++keep[static_cast<std::size_t>(i)];
        }
    }
    const std::size_t nz = keep.find_first_not_of('0');
    r.digits = nz == std::string::npos ? "0" : keep.substr(nz);
    // Zero carries no sign. Otherwise -0.001 at 2 decimals would compare as less than 0 and fall
    // out of a range that starts at 0.
    r.negative = d.negative && r.digits != "0";
    return r;
}

int compareMagnitude(const std::string &a, const std::string &b) {
    // Relies on both strings having no leading zeros: then the longer one is the larger number,
    // and for equal lengths the order of the characters is the order of the values.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare(const Scaled &a, const Scaled &b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const int m = compareMagnitude(a.digits, b.digits);
    return a.negative ? -m : m;
}

std::string render(const Scaled &s, int decimals) {
    std::string digits = s.digits;
    if (decimals > 0) {
        // Pads so that one digit stands before the point. "5" at 2 decimals becomes "005" and then
        // "0.05".
        if (digits.size() <= static_cast<std::size_t>(decimals))
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
    }
    return (s.negative ? "-" : "") + digits;
}

std::string range(const std::string &min, const std::string &max) { return min + " .. " + max; }

// A number rounded to the decimals of a range, held without allocation: the common case of
// a plain decimal (no exponent, at most 60 digits).
struct Fixed {
    bool negative = false;
    std::uint8_t size = 0;
    char digits[64];
    // Refers to the array inside this object, so the view must not outlive it. Only the first
    // `size` characters count; the rest of the array is left unset.
    std::string_view view() const { return std::string_view(digits, size); }
    bool operator==(const Fixed &o) const { return negative == o.negative && view() == o.view(); }
};

// Reads a plain decimal into `f` at `decimals` decimals, rounded half away from zero.
// False when the value is not of that plain form (an exponent, a bad form, too long): the
// full check then decides.
bool readFixed(std::string_view s, int decimals, Fixed &f) {
    std::size_t i = 0;
    f.negative = false;
    if (i < s.size() && s[i] == '-') {
        f.negative = true;
        ++i;
    }
    const std::size_t intStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    const std::size_t intLen = i - intStart;
    // The two limits bound the buffer below: 40 integer digits and 20 decimals make 60, and a
    // carry can add one more, which fits in 64. Raising either limit means enlarging buf and
    // Fixed::digits as well.
    if (intLen == 0 || (intLen > 1 && s[intStart] == '0') || intLen > 40 || decimals > 20)
        return false;
    std::size_t fracStart = i, fracLen = 0;
    if (i < s.size() && s[i] == '.') {
        fracStart = ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
        fracLen = i - fracStart;
        if (fracLen == 0) return false;
    }
    if (i != s.size()) return false;
    char buf[64];
    std::size_t n = 0;
    for (std::size_t k = 0; k < intLen; ++k) buf[n++] = s[intStart + k];
    const std::size_t d = static_cast<std::size_t>(decimals);
    for (std::size_t k = 0; k < d; ++k) buf[n++] = k < fracLen ? s[fracStart + k] : '0';
    // Only the first dropped digit decides the rounding. "9.996" at 2 decimals fills buf with
    // "999"; the 6 rounds up, all three nines become zeros, k reaches 0, and the digits move right
    // to take a leading 1: "1000", that is, 10.00.
    if (fracLen > d && s[fracStart + d] >= '5') {
        std::size_t k = n;
        while (k > 0 && buf[k - 1] == '9') buf[--k] = '0';
        if (k == 0) {
            for (std::size_t m = n; m > 0; --m) buf[m] = buf[m - 1];
            buf[0] = '1';
            ++n;
        } else {
            ++buf[k - 1];
        }
    }
    // Strips leading zeros but leaves the last digit, so zero is held as "0". Size and sign then
    // follow the same rules as Scaled, which lets the two be compared through their digits.
    std::size_t first = 0;
    while (first + 1 < n && buf[first] == '0') ++first;
    f.size = static_cast<std::uint8_t>(n - first);
    for (std::size_t k = 0; k < f.size; ++k) f.digits[k] = buf[first + k];
    if (f.size == 1 && f.digits[0] == '0') f.negative = false;
    return true;
}

int compareFixed(bool negative, std::string_view digits, bool otherNegative,
                 std::string_view other) {
    if (negative != otherNegative) return negative ? -1 : 1;
    int m = digits.size() != other.size() ? (digits.size() < other.size() ? -1 : 1)
                                          : digits.compare(other);
    m = m < 0 ? -1 : (m > 0 ? 1 : 0);
    return negative ? -m : m;
}

bool fixedFits(const Fixed &f, const NumberRange &r) {
    // Holds only if f was read at the same decimals that prepareRange used and r.ok is set; the
    // digits carry no point, so a difference in scale would go unnoticed.
    return compareFixed(f.negative, f.view(), r.loNegative, r.lo) >= 0 &&
           compareFixed(f.negative, f.view(), r.hiNegative, r.hi) <= 0;
}

// A number against its range: "" when it fits.
std::string numberProblem(std::string_view value, const std::string &min, const std::string &max,
                          int decimals, const std::string &what) {
    Decimal d;
    // With only one bound given, or none, just the form of the number is checked.
    const bool ranged = !min.empty() && !max.empty();
    if (!parseDecimal(value, d))
        return what + quoted(value) + " is not a number" + (ranged ? " in " + range(min, max) : "");
    if (!ranged) return "";
    Decimal lo, hi;
    if (!parseDecimal(min, lo) || !parseDecimal(max, hi)) return "";  // bounds we cannot read
    // Value and bounds are rounded to the same decimals before they are compared. Against 0.00 ..
    // 10.00 at 2 decimals, 10.004 becomes 1000 and fits, while 10.005 becomes 1001 and does not.
    const Scaled v = scaled(d, decimals);
    if (compare(v, scaled(lo, decimals)) >= 0 && compare(v, scaled(hi, decimals)) <= 0) return "";
    std::string rounded = render(v, decimals);
    std::string p = what + quoted(value) + " is not in " + range(min, max);
    // Compared as text, so the rounded form is shown whenever it differs from what was written,
    // also when just zeros were added: 12 at 2 decimals shows as 12.00.
    if (rounded != value) p += " (rounded to " + rounded + ")";
    return p;
}

// ----- dates and times -------------------------------------------------------------------

// Reads exactly `n` digits at s[i].
bool digits(std::string_view s, std::size_t &i, std::size_t n, int &out) {
    // i moves on only when all n digits are there. On failure `out` may hold a partial number, so
    // callers must not use it.
    if (i + n > s.size()) return false;
    out = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!isDigit(s[i + k])) return false;
        out = out * 10 + (s[i + k] - '0');
    }
    i += n;
    return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// YYYY-MM-DD, a date of the calendar in the years 1582 .. 2999; the parts in `key`.
bool readDate(std::string_view s, std::size_t &i, std::vector<int> &key) {
    int y, m, d;
    if (!digits(s, i, 4, y) || i >= s.size() || s[i++] != '-' || !digits(s, i, 2, m) ||
        i >= s.size() || s[i++] != '-' || !digits(s, i, 2, d))
        return false;
    // The month is tested before daysIn is called, because daysIn uses it as an index into a table
    // of twelve. 1900-02-29 fails, as 1900 is divisible by 100 but not by 400.
    if (y < 1582 || y > 2999 || m < 1 || m > 12 || d < 1 || d > daysIn(y, m)) return false;
    key.insert(key.end(), {y, m, d});
    return true;
}

// hh:mm:ss with an optional fraction; hours 0 .. 23. The fraction counts in millionths.
bool readTime(std::string_view s, std::size_t &i, std::vector<int> &key) {
    int h, m, sec;
    if (!digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !digits(s, i, 2, m) ||
        i >= s.size() || s[i++] != ':' || !digits(s, i, 2, sec))
        return false;
    if (h > 23 || m > 59 || sec > 59) return false;
    int fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t start = i;
        // The weight of the first fraction digit in millionths: ".5" gives 500000 and ".25" gives
        // 250000. After six digits the scale is 0, so further digits are accepted and add nothing.
        int scale = 100000;
        while (i < s.size() && isDigit(s[i])) {
            fraction += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return false;
    }
    key.insert(key.end(), {h, m, sec, fraction});
    return true;
}

// A time zone after a date and time: Z or +hh:mm / -hh:mm (accepted, not compared).
bool readZone(std::string_view s, std::size_t &i) {
    // The zone is optional, but whatever is there must reach the end of the value, so "Z" followed
    // by anything fails.
    if (i == s.size()) return true;
    if (s[i] == 'Z') return ++i == s.size();
    if (s[i] != '+' && s[i] != '-') return false;
    ++i;
    int h, m;
    return digits(s, i, 2, h) && i < s.size() && s[i++] == ':' && digits(s, i, 2, m) &&
           i == s.size() && h <= 14 && m <= 59;
}

bool readTemporal(TypeKind kind, std::string_view s, std::vector<int> &key) {
    std::size_t i = 0;
    // The readers append to key, largest unit first. Keys of one kind therefore have the same
    // length and vector comparison orders them in time: three parts for a date, four for a time,
    // seven for both together.
    key.clear();
    switch (kind) {
    case TypeKind::Date: return readDate(s, i, key) && i == s.size();
    case TypeKind::Time: return readTime(s, i, key) && i == s.size();
    default:
        // && runs left to right and each reader continues from the i the one before it left. The
        // test i < s.size() must stay ahead of s[i++], as a bare date ends right there.
        return readDate(s, i, key) && i < s.size() && s[i++] == 'T' && readTime(s, i, key) &&
               readZone(s, i);
    }
}

std::string unquoted(const std::string &s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

std::string temporalProblem(const Type &t, std::string_view value) {
    std::vector<int> key, lo, hi;
    static const char *const forms[] = {"a date YYYY-MM-DD (years 1582 .. 2999)",
                                        "a date and time YYYY-MM-DDThh:mm:ss", "a time hh:mm:ss"};
    const char *form = t.kind == TypeKind::Date   ? forms[0]
                       : t.kind == TypeKind::Time ? forms[2]
                                                  : forms[1];
    if (!readTemporal(t.kind, value, key)) return "value " + quoted(value) + " is not " + form;
    const std::string min = unquoted(t.min), max = unquoted(t.max);
    // Without two readable bounds just the form and the calendar are checked. The bounds are read
    // with the type's own kind, which gives keys of the same shape as the value's, and both ends
    // belong to the range.
    if (min.empty() || max.empty() || !readTemporal(t.kind, min, lo) ||
        !readTemporal(t.kind, max, hi))
        return "";
    if (key < lo || key > hi) return "value " + quoted(value) + " is not in " + range(min, max);
    return "";
}

// ----- FORMAT types ----------------------------------------------------------------------

// The parts of a formatted value: each attribute part a run of characters up to the next
// literal. False when the literals do not match.
bool splitFormat(const Type &t, std::string_view s, std::vector<std::string> &parts) {
    parts.clear();
    std::size_t i = 0;
    // For the parts Jahr, "-", Monat, the value "2024-05" yields "2024" and "05". Literals are
    // compared and skipped, so `parts` holds one entry for each attribute part, in order;
    // textProblem depends on that.
    for (std::size_t k = 0; k < t.formatParts.size(); ++k) {
        const std::string &p = t.formatParts[k];
        if (p.size() >= 2 && p.front() == '"') {
            const std::string lit = p.substr(1, p.size() - 2);
            if (s.compare(i, lit.size(), lit) != 0) return false;
            i += lit.size();
            continue;
        }
        // The last attribute part takes all that remains. So does one followed directly by another
        // attribute part, which then finds nothing left and makes the split fail.
        std::size_t end = s.size();
        if (k + 1 < t.formatParts.size()) {
            const std::string &next = t.formatParts[k + 1];
            if (next.size() >= 3 && next.front() == '"') {
                end = s.find(next.substr(1, next.size() - 2), i);
                if (end == std::string::npos) return false;
            }
        }
        // An attribute part must have at least one character: "-05" does not fit Jahr, "-", Monat.
        if (end == i) return false;
        parts.emplace_back(s.substr(i, end - i));
        i = end;
    }
    return i == s.size();
}

// ----- OID values ------------------------------------------------------------------------

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The dashes close the groups of 8, 4, 4 and 4 digits, and 12 digits remain up to 36.
        // Letters may be in either case.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !isHex(s[i])) return false;
    }
    return true;
}

bool xmlId(std::string_view s) {
    if (s.empty() || !(isAlpha(s[0]) || s[0] == '_')) return false;
    for (char c : s)
        if (!(isAlpha(c) || isDigit(c) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

std::string oidProblem(const Type &t, std::string_view value) {
    const std::string v = "value " + quoted(value);
    if (t.oidKind == "UUID")
        return uuid(value) ? "" : v + " is not a UUID (8-4-4-4-12 hexadecimal digits)";
    if (t.oidKind == "STANDARD") {
        bool ok = value.size() == 16;
        for (char c : value) ok = ok && (isAlpha(c) || isDigit(c));
        return ok ? "" : v + " is not a STANDARDOID (16 letters and digits)";
    }
    if (t.oidKind == "I32") {
        const std::string p = numberProblem(value, "0", "2147483647", 0, "value ");
        Decimal d;
        // numberProblem rounds to whole numbers and would let 12.0 or 12.4 through. The test exp
        // == 0 refuses both, as a written fraction makes exp negative.
        const bool integer = parseDecimal(value, d) && d.exp == 0;
        return p.empty() && integer ? "" : v + " is not an I32OID (an integer in 0 .. 2147483647)";
    }
    if (t.oidKind == "TEXT") {
        if (!xmlId(value))
            return v + " is not an OID (a letter or '_', then letters, digits, '_', '-', '.')";
        // Bytes can be counted as characters here because xmlId has already limited the value to
        // ASCII.
        if (t.length >= 0 && static_cast<long>(value.size()) > t.length)
            return v + " is longer than " + std::to_string(t.length) + " characters";
        return "";
    }
    if (t.oidKind == "NUMERIC") return numberProblem(value, t.min, t.max, 0, "value ");
    return "";
}

// ----- NAME ------------------------------------------------------------------------------

bool name(std::string_view s) {
    if (s.empty() || s.size() > 255 || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!(isAlpha(c) || isDigit(c) || c == '_')) return false;
    return true;
}

bool uri(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    // Looks at the scheme alone: letters, digits, '+', '-' and '.' up to the first ':'. What
    // follows the colon is not examined, and a value without a colon fails.
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') return i + 1 <= s.size();
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

}  // namespace

NumberRange prepareRange(const std::string &min, const std::string &max, int decimals) {
    NumberRange r;
    Decimal lo, hi;
    // r goes back unfilled if a bound is missing or cannot be read. Callers test r.ok before they
    // use the digits, and otherwise leave the decision to numberProblem.
    if (min.empty() || max.empty() || !parseDecimal(min, lo) || !parseDecimal(max, hi)) return r;
    // Rounded by the same rule as the values later on, so a value equal to a bound as written fits
    // after rounding too.
    const Scaled l = scaled(lo, decimals), h = scaled(hi, decimals);
    r.ok = true;
    r.decimals = decimals;
    r.loNegative = l.negative;
    r.hiNegative = h.negative;
    r.lo = l.digits;
    r.hi = h.digits;
    return r;
}

std::string textProblem(const Type &t, const Model &model, std::string_view value) {
    switch (t.kind) {
    case TypeKind::Text:
    case TypeKind::MText: {
        if (t.kind == TypeKind::Text && value.find_first_of("\n\r\t") != std::string_view::npos)
            return "value " + quoted(value) + " holds a line break or tab, which only MTEXT allows";
        const std::size_t n = codePoints(value);
        if (t.length >= 0 && static_cast<long>(n) > t.length)
            return "value " + quoted(value) + " has " + std::to_string(n) +
                   " characters, at most " + std::to_string(t.length) + " allowed";
        return "";
    }
    case TypeKind::Name:
        return name(value) ? ""
                           : "value " + quoted(value) +
                                 " is not a NAME (a letter, then letters, digits and '_', at most "
                                 "255)";
    case TypeKind::Uri:
        if (codePoints(value) > 1023)
            return "value " + quoted(value) + " is longer than 1023 characters";
        return uri(value) ? ""
                          : "value " + quoted(value) +
                                " is not a URI: it has no scheme (such as 'https:')";
    case TypeKind::Numeric: {
        if (t.structured) return "";
        Fixed f;
        // The quick path can only accept. A value out of range, with an exponent or with no
        // prepared range goes on to numberProblem, which decides again and words the message, so
        // the two must round alike.
        if (t.range.ok && readFixed(value, t.precision, f) && fixedFits(f, t.range)) return "";
        return numberProblem(value, t.min, t.max, t.precision, "value ");
    }
    case TypeKind::Enum:
        if (t.values.count(std::string(value))) return "";
        return "value " + quoted(value) + " is not a value of the enumeration " + shown(t.text);
    case TypeKind::Boolean:
        return value == "true" || value == "false"
                   ? ""
                   : "value " + quoted(value) + " is not a BOOLEAN (true or false)";
    case TypeKind::Date:
    case TypeKind::DateTime:
    case TypeKind::Time: return temporalProblem(t, value);
    case TypeKind::Oid: return oidProblem(t, value);
    case TypeKind::Format: {
        std::vector<std::string> parts;
        if (!splitFormat(t, value, parts))
            return "value " + quoted(value) + " does not have the format " + shown(t.text);
        // Each part within the range of its attribute in the base structure.
        if (t.formatStructure) {
            // Counts attribute parts only, in step with splitFormat. It advances before the tests
            // that may skip a part; if it moved after them, a skipped part would shift all later
            // ones to the wrong attribute.
            std::size_t k = 0;
            for (const std::string &p : t.formatParts) {
                if (p.size() >= 2 && p.front() == '"') continue;
                const ElementUse *use = t.formatStructure->element(yox_tags::getId(p.c_str()));
                const std::string &part = parts[k++];
                if (!use || !use->attribute || !use->attribute->resolved) continue;
                const Type &pt = *use->attribute->resolved;
                if (pt.kind != TypeKind::Numeric) continue;
                // Leading zeros are how formats write their parts ("01").
                const std::size_t nz = part.find_first_not_of('0');
                // parseDecimal refuses leading zeros, so "05" is checked as "5", and a part of
                // zeros alone as "0".
                std::string_view number = nz == std::string::npos
                                              ? std::string_view("0")
                                              : std::string_view(part).substr(nz);
                if (part.find('.') != std::string::npos && nz > 0) number = part;
                const std::string problem =
                    numberProblem(number, pt.min, pt.max, pt.precision, p + " ");
                if (!problem.empty()) return "value " + quoted(value) + ": its part " + problem;
            }
        }
        (void)model;
        return "";
    }
    default: return "";
    }
}

namespace {

const char *const kAxisNames[] = {"C1", "C2", "C3"};

// A point as its coordinates rounded to the precision of their axes; `known` false when a
// coordinate could not be read in the plain form (the point then equals no other).
struct Point {
    Fixed c[3];
    int dims = 0;
    bool known = true;
    bool operator==(const Point &o) const {
        // A point that is not known does not even equal itself, so tests for repeats must not be
        // read as "these two differ" unless both are known.
        if (!known || !o.known || dims != o.dims) return false;
        for (int a = 0; a < dims; ++a)
            if (!(c[a] == o.c[a])) return false;
        return true;
    }
    std::string text() const {
        std::string s;
        for (int a = 0; a < dims; ++a) {
            if (a) s += ' ';
            Scaled v;
            v.negative = c[a].negative;
            v.digits.assign(c[a].view());
            s += render(v, decimals[a]);
        }
        return s;
    }
    // Set by checkPoint along with each coordinate. The digits in c have no point of their own, so
    // text() needs these to put it back.
    int decimals[3] = {0, 0, 0};
};

// Checks the coordinates of a COORD (or the end point of an ARC) and reads them into
// `point`. `what` makes the prefix of a message ("point 3: "), only when one is needed.
template <class What>
void checkPoint(const Type *t, const yox_object &p, const What &what, std::vector<std::string> &out,
                Point &point) {
    const xtf::Tags &x = xtf::tags();
    const int axes[] = {x.C1, x.C2, x.C3};
    // Without a type dim is 0: no message about dimensions is given and no range applies, but the
    // coordinates are still read, so that points can be compared.
    const std::size_t dim = t ? t->axes.size() : 0;
    point.dims = 0;
    point.known = true;
    if (dim == 3 && !p.peekAttrPrim(x.C3, 0))
        out.push_back(what() + "has no C3, but its domain has three dimensions");
    if (dim > 0 && dim < 3 && p.peekAttrPrim(x.C3, 0))
        out.push_back(what() + "has C3, but its domain has " + std::to_string(dim) + " dimensions");
    for (int a = 0; a < 3; ++a) {
        const char *c = p.peekAttrPrim(axes[a], 0);
        // Stops at the first missing coordinate, so dims is the number of leading ones present,
        // and a gap hides what comes after it.
        if (!c) break;
        const Axis *ax =
            static_cast<std::size_t>(a) < dim ? &t->axes[static_cast<std::size_t>(a)] : nullptr;
        // Without an axis to give the precision, coordinates are compared at 3 decimals: 1.0004
        // and 1.0001 then count as equal.
        const int decimals = ax ? ax->precision : 3;
        point.decimals[a] = decimals;
        Fixed &f = point.c[a];
        const bool plain = readFixed(c, decimals, f);
        if (!plain) point.known = false;
        point.dims = a + 1;
        if (!ax) continue;
        // The same quick path as for NUMERIC values. It also spares building the message prefix,
        // since what() is called only below.
        if (plain && ax->range.ok && fixedFits(f, ax->range)) continue;
        const std::string problem =
            numberProblem(c, ax->min, ax->max, ax->precision, what() + kAxisNames[a] + " ");
        if (!problem.empty()) out.push_back(problem);
    }
}

// What a line's points come to: the first and the last, and whether the line has three
// distinct points.
struct LineEnds {
    Point first, last;
    std::size_t count = 0;
    Point other;  // a point distinct from `first`
    bool hasOther = false, three = false;
};

void notePoint(LineEnds &e, const Point &p) {
    // Three points are enough to remember. A, B, A leaves other at B and three false; A, B, C, A
    // sets three at C. Repeats of A before B are passed over, while last and count are updated for
    // each point.
    if (e.count == 0) e.first = p;
    else if (!e.hasOther && !(p == e.first)) {
        e.other = p;
        e.hasOther = true;
    } else if (e.hasOther && !e.three && !(p == e.first) && !(p == e.other)) {
        e.three = true;
    }
    e.last = p;
    ++e.count;
}

// The vertices of a line (all its runs of segments), checked one by one.
void checkLine(const Type &t, const yox_object &line, const std::string &what,
               std::vector<std::string> &out, LineEnds &ends) {
    const xtf::Tags &x = xtf::tags();
    const Type *vertex = t.vertex;
    const ValueList *runs = line.values(x.sequence);
    std::size_t count = 0;
    bool repeated = false;
    Point point, previous;
    if (runs)
        for (yox_attrvalue run : *runs) {
            const yox_object *segments = run.obj();
            const ValueList *list = segments ? segments->values(x.segment) : nullptr;
            if (!list) continue;
            for (yox_attrvalue sv : *list) {
                const yox_object *s = sv.obj();
                if (!s) continue;
                // Numbering runs on through all runs of the line. An object that is neither an ARC
                // nor a COORD is skipped before count goes up and takes no number.
                const std::size_t number = count + 1;
                auto at = [&] { return what + "point " + std::to_string(number) + ": "; };
                if (s->getTag() == x.ARC) {
                    if (t.formsGiven && !t.arcs)
                        out.push_back(what + "point " + std::to_string(number) +
                                      " is the end of an ARC, but the line form allows STRAIGHTS "
                                      "only");
                    if (vertex) {
                        // The arc point, by the same axes as C1 and C2.
                        const char *av[] = {s->peekAttrPrim(x.A1, 0), s->peekAttrPrim(x.A2, 0)};
                        const char *an[] = {"A1", "A2"};
                        // Stops at the number of axes the vertex type has, so a type with fewer
                        // than two axes is not indexed past its end.
                        for (std::size_t k = 0; k < 2 && k < vertex->axes.size(); ++k) {
                            if (!av[k]) continue;
                            const Axis &ax = vertex->axes[k];
                            Fixed f;
                            if (ax.range.ok && readFixed(av[k], ax.precision, f) &&
                                fixedFits(f, ax.range))
                                continue;
                            const std::string p = numberProblem(av[k], ax.min, ax.max, ax.precision,
                                                                at() + an[k] + " ");
                            if (!p.empty()) out.push_back(p);
                        }
                    }
                } else if (s->getTag() != x.COORD) {
                    continue;
                }
                checkPoint(vertex, *s, at, out, point);
                // Compares rounded coordinates, so two points that differ beyond the precision
                // count as a repeat. The test on count keeps the first point from being compared
                // with the empty `previous`.
                if (count > 0 && point == previous && !repeated) {
                    out.push_back(what + "point " + std::to_string(number) +
                                  " repeats the point before it (" + point.text() + ")");
                    repeated = true;  // once per line
                }
                notePoint(ends, point);
                previous = point;
                ++count;
            }
        }
    if (count < 2)
        out.push_back(what + "a line needs at least two points, it has " + std::to_string(count));
}

}  // namespace

void coordProblems(const Type &t, const yox_object &p, const std::string &what,
                   std::vector<std::string> &out) {
    Point point;
    // The point read is dropped; a single COORD has no neighbours to be compared with.
    checkPoint(
        &t, p, [&] { return what; }, out, point);
}

void geometryProblems(const Type &t, const yox_object &value, std::vector<std::string> &out) {
    const xtf::Tags &x = xtf::tags();
    switch (t.kind) {
    case TypeKind::Coord:
        if (value.getTag() != x.COORD) {
            out.push_back("expected a COORD value");
            return;
        }
        coordProblems(t, value, "", out);
        return;
    case TypeKind::Polyline: {
        if (value.getTag() != x.POLYLINE) {
            out.push_back("expected a POLYLINE value");
            return;
        }
        LineEnds ends;
        // The ends are collected because checkLine asks for them but are not looked at: a polyline
        // may be open.
        checkLine(t, value, "", out, ends);
        return;
    }
    case TypeKind::Surface:
    case TypeKind::Area: {
        if (value.getTag() != x.MULTISURFACE) {
            out.push_back("expected a SURFACE value");
            return;
        }
        // For a clipped value the tests for closure and for three distinct points are skipped. The
        // points themselves and the joins between polylines are still checked.
        const bool clipped = value.getConsistency() == 1;
        const ValueList *surfaces = value.values(x.surface);
        if (!surfaces) return;
        // Numbers the boundaries through all surfaces of the value, as the messages do not name
        // the surface. It goes up for an empty boundary too.
        std::size_t b = 0;
        for (yox_attrvalue sv : *surfaces) {
            const yox_object *surface = sv.obj();
            const ValueList *boundaries = surface ? surface->values(x.boundary) : nullptr;
            if (!boundaries) continue;
            for (yox_attrvalue bv : *boundaries) {
                const yox_object *boundary = bv.obj();
                ++b;
                const ValueList *lines = boundary ? boundary->values(x.polyline) : nullptr;
                if (!lines) continue;
                const std::string what = "boundary " + std::to_string(b) + ", ";
                LineEnds ring;
                std::size_t l = 0;
                for (yox_attrvalue lv : *lines) {
                    const yox_object *line = lv.obj();
                    if (!line) continue;
                    ++l;
                    LineEnds piece;
                    checkLine(
                        t, *line,
                        what + (lines->size() > 1 ? "polyline " + std::to_string(l) + ", " : ""),
                        out, piece);
                    if (piece.count == 0) continue;
                    if (ring.count > 0 && !(piece.first == ring.last))
                        out.push_back(what + "polyline " + std::to_string(l) + " starts at " +
                                      piece.first.text() +
                                      ", not at the end of the polyline before it (" +
                                      ring.last.text() + ")");
                    // The joined ring: the pieces' points, the shared join counted once.
                    if (ring.count == 0) {
                        ring = piece;
                    } else {
                        // The piece's first point is the join and is already in the ring. For A-B,
                        // B-C, C-A the ring starts with first A and other B, C sets three, and the
                        // last A closes it. If the piece has three distinct points of its own, so
                        // has the ring. After this ring.count is not the number of vertices; it
                        // only tells none, one or more.
                        if (piece.hasOther) notePoint(ring, piece.other);
                        if (piece.three) ring.three = true;
                        notePoint(ring, piece.last);
                    }
                }
                if (ring.count < 2 || clipped) continue;
                if (!(ring.first == ring.last)) {
                    // Ends that could not be read compare as unequal, so "not closed" is reported
                    // only if both are known. The three-point test is skipped in either case.
                    if (ring.first.known && ring.last.known)
                        out.push_back(what + "not closed: it ends at " + ring.last.text() +
                                      ", not at its start " + ring.first.text());
                    continue;
                }
                if (!ring.three) out.push_back(what + "fewer than three distinct points");
            }
        }
        return;
    }
    default: return;
    }
}

}  // namespace validation
}  // namespace yox
