// Text between the interface's UTF-8, the XML library's UTF-16 and the records' UTF-8:
// the hard cases of both directions, at the text functions and through the interface.
#include "test_support.h"

#include "text.h"
#include "utf.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

using namespace yoxtest;

namespace {

std::u16string wide(const XMLCh *s) {
    std::u16string r = s ? std::u16string(s) : u"<null>";
    yox::freeText(const_cast<XMLCh *>(s));
    return r;
}

std::string narrow(char *s) {
    std::string r = s ? std::string(s) : "<null>";
    yox::freeUtf8(s);
    return r;
}

// Hex dump of code units or bytes, so that a failure shows what differs.
template <class S>
std::string hex(const S &s) {
    std::string r;
    char buf[8];
    for (auto c : s) {
        std::snprintf(buf, sizeof buf, "%s%X", r.empty() ? "" : " ",
                      static_cast<unsigned>(static_cast<std::make_unsigned_t<decltype(c)>>(c)));
        r += buf;
    }
    return r;
}

// Well-formed UTF-8 is decoded; a text with anything else in it is read wholly as
// ISO-8859-1, byte for byte, so that no input is lost. `back` is what the interface gives
// back for the text.
struct FromUtf8 {
    const char *what;
    std::string in;
    std::u16string text;
    std::string back;
};

const std::vector<FromUtf8> fromUtf8Cases = {
    {"empty", "", u"", ""},
    {"ASCII", "Parz. 12/a", u"Parz. 12/a", "Parz. 12/a"},
    {"umlaut", "Z\xC3\xBCrich", u"Z\u00FCrich", "Z\xC3\xBCrich"},
    {"lowest 2-byte", "\xC2\x80", u"\u0080", "\xC2\x80"},
    {"highest 2-byte", "\xDF\xBF", u"\u07FF", "\xDF\xBF"},
    {"lowest 3-byte", "\xE0\xA0\x80", u"\u0800", "\xE0\xA0\x80"},
    {"3-byte euro", "\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
    {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF", "\xED\x9F\xBF"},
    {"first after surrogates", "\xEE\x80\x80", u"\uE000", "\xEE\x80\x80"},
    {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF", "\xEF\xBF\xBF"},
    {"lowest 4-byte", "\xF0\x90\x80\x80", u"\U00010000", "\xF0\x90\x80\x80"},
    {"emoji", "a\xF0\x9F\x98\x80z", u"a\U0001F600z", "a\xF0\x9F\x98\x80z"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"mixed", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8F\x94<&>", u"\u00E4\u20AC\U0001F3D4<&>",
     "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8F\x94<&>"},
    // not UTF-8: every byte is one character
    {"Latin-1 umlaut", "Z\xFCrich", u"Z\u00FCrich", "Z\xC3\xBCrich"},
    {"overlong 2-byte", "\xC0\xAF", u"\u00C0\u00AF", "\xC3\x80\xC2\xAF"},
    {"overlong 2-byte C1", "\xC1\xBF", u"\u00C1\u00BF", "\xC3\x81\xC2\xBF"},
    {"overlong 3-byte", "\xE0\x80\xAF", u"\u00E0\u0080\u00AF", "\xC3\xA0\xC2\x80\xC2\xAF"},
    {"overlong 3-byte of U+07FF", "\xE0\x9F\xBF", u"\u00E0\u009F\u00BF",
     "\xC3\xA0\xC2\x9F\xC2\xBF"},
    {"overlong 4-byte", "\xF0\x80\x80\xAF", u"\u00F0\u0080\u0080\u00AF",
     "\xC3\xB0\xC2\x80\xC2\x80\xC2\xAF"},
    {"overlong 4-byte of U+FFFF", "\xF0\x8F\xBF\xBF", u"\u00F0\u008F\u00BF\u00BF",
     "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF"},
    {"encoded high surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u0080", "\xC3\xAD\xC2\xA0\xC2\x80"},
    {"encoded low surrogate", "\xED\xBF\xBF", u"\u00ED\u00BF\u00BF", "\xC3\xAD\xC2\xBF\xC2\xBF"},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", u"\u00ED\u00A0\u00BD\u00ED\u00B8\u0080",
     "\xC3\xAD\xC2\xA0\xC2\xBD\xC3\xAD\xC2\xB8\xC2\x80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080",
     "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"4-byte lead F7", "\xF7\xBF\xBF\xBF", u"\u00F7\u00BF\u00BF\u00BF",
     "\xC3\xB7\xC2\xBF\xC2\xBF\xC2\xBF"},
    {"5-byte form", "\xF8\x88\x80\x80\x80", u"\u00F8\u0088\u0080\u0080\u0080",
     "\xC3\xB8\xC2\x88\xC2\x80\xC2\x80\xC2\x80"},
    {"6-byte form", "\xFC\x84\x80\x80\x80\x80", u"\u00FC\u0084\u0080\u0080\u0080\u0080",
     "\xC3\xBC\xC2\x84\xC2\x80\xC2\x80\xC2\x80\xC2\x80"},
    {"FE and FF", "\xFE\xFF", u"\u00FE\u00FF", "\xC3\xBE\xC3\xBF"},
    {"lone continuation", "a\x80z", u"a\u0080z", "a\xC2\x80z"},
    {"lone continuation BF", "\xBF", u"\u00BF", "\xC2\xBF"},
    {"2-byte without continuation", "\xC3z", u"\u00C3z", "\xC3\x83z"},
    {"3-byte cut short inside", "\xE2\x82z", u"\u00E2\u0082z", "\xC3\xA2\xC2\x82z"},
    {"truncated 2-byte at the end", "a\xC3", u"a\u00C3", "a\xC3\x83"},
    {"truncated 3-byte at the end", "a\xE2\x82", u"a\u00E2\u0082", "a\xC3\xA2\xC2\x82"},
    {"truncated 4-byte at the end", "\xF0\x9F\x98", u"\u00F0\u009F\u0098",
     "\xC3\xB0\xC2\x9F\xC2\x98"},
    {"one bad byte makes all Latin-1", "\xC3\xBC\xF0\x9F\x98\x80\xFF",
     u"\u00C3\u00BC\u00F0\u009F\u0098\u0080\u00FF",
     "\xC3\x83\xC2\xBC\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80\xC3\xBF"},
    {"a bad byte first", "\x80\xC3\xBC", u"\u0080\u00C3\u00BC", "\xC2\x80\xC3\x83\xC2\xBC"},
};

class TextTest : public LibraryTest {};

TEST_F(TextTest, Utf8IsDecodedAndAnythingElseReadAsLatin1) {
    for (const FromUtf8 &c : fromUtf8Cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(wide(yox::utf8ToText(c.in.c_str()))), hex(c.text));
        EXPECT_EQ(hex(narrow(yox::textToUtf8(c.text.c_str()))), hex(c.back));
    }
}

TEST_F(TextTest, TheInterfaceGivesBackWhatTheTableSays) {
    yox_file file = newFile("");
    yox_basket basket = yox_newbasket(file);
    yox_object obj = yox_newobject(basket, "M.T.C", "o1");
    for (const FromUtf8 &c : fromUtf8Cases) {
        SCOPED_TRACE(c.what);
        yox_setattrvalue(obj, "Name", c.in.c_str());
        EXPECT_EQ(hex(str(yox_getattrvalue(obj, "Name"))), hex(c.back));
        yox_setobjectoid(obj, c.in.c_str());
        EXPECT_EQ(hex(str(yox_getobjectoid(obj))), hex(c.back));
        yox_setheadcomment(file, c.in.c_str());
        EXPECT_EQ(hex(str(yox_getheadcomment(file))), hex(c.back));
        yox_setheadsender(file, c.in.c_str());
        EXPECT_EQ(hex(str(yox_getheadsender(file))), hex(c.back));
        yox_setbasketoid(basket, c.in.c_str());
        EXPECT_EQ(hex(str(yox_getbasketoid(basket))), hex(c.back));
        yox_setobjectrefoid(obj, c.in.c_str());
        EXPECT_EQ(hex(str(yox_getobjectrefoid(obj))), hex(c.back));
        yox_setobjectrefbid(obj, c.in.c_str());
        EXPECT_EQ(hex(str(yox_getobjectrefbid(obj))), hex(c.back));
        // A record's text knows its length.
        EXPECT_EQ(yox::textSize(yox_getattrvalue(obj, "Name")), c.back.size());
    }
    yox_releaseobject(obj);
    yox_releasebasket(basket);
    yox_close(file);
    EXPECT_TRUE(errors->errors().empty());
}

// UTF-16 that is not well formed: an unpaired surrogate becomes U+FFFD.
TEST_F(TextTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char *what;
        std::u16string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"highest pair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        {"lone high", u"a\xD800z", "a" + fffd + "z"},
        {"lone low", u"a\xDC00z", "a" + fffd + "z"},
        {"high at the end", u"a\xD83D", "a" + fffd},
        {"low first", u"\xDE00z", fffd + "z"},
        {"reversed pair", u"\xDE00\xD83D", fffd + fffd},
        {"two highs and a low", u"\xD83D\xD83D\xDE00", fffd + "\xF0\x9F\x98\x80"},
        {"pair and a low", u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80" + fffd},
        {"U+FFFD itself", u"\xFFFD", fffd},
        {"U+0080 and U+0800", u"\x0080\x0800", "\xC2\x80\xE0\xA0\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(narrow(yox::textToUtf8(c.in.c_str()))), hex(c.out));
        // The same when a record takes the text over from the XML library.
        char *record = yox::newText(c.in.data(), c.in.size());
        EXPECT_EQ(hex(std::string(record)), hex(c.out));
        EXPECT_EQ(yox::textSize(record), c.out.size());
        yox::freeText(record);
    }
}

TEST_F(TextTest, NullStaysNull) {
    EXPECT_EQ(yox::utf8ToText(nullptr), nullptr);
    EXPECT_EQ(yox::textToUtf8(nullptr), nullptr);
    yox::CachedText t;
    EXPECT_EQ(t.utf8(), nullptr);
}

// Long texts take the same paths: one bad byte at the very end still makes all of it
// Latin-1, and a long well-formed text keeps its length in code units.
TEST_F(TextTest, LongTexts) {
    std::string piece = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 1 + 1 + 2 units
    std::string utf8;
    for (int i = 0; i < 200000; ++i) utf8 += piece;
    std::u16string text = wide(yox::utf8ToText(utf8.c_str()));
    ASSERT_EQ(text.size(), 200000u * 5);
    EXPECT_EQ(text.substr(text.size() - 5), u"a\u00FC\u20AC\U0001F600");
    EXPECT_EQ(narrow(yox::textToUtf8(text.c_str())), utf8);

    std::string bad = utf8 + "\xE2\x82";
    std::u16string latin1 = wide(yox::utf8ToText(bad.c_str()));
    ASSERT_EQ(latin1.size(), bad.size());
    bool same = true;
    for (std::size_t i = 0; i < bad.size(); ++i)
        same = same && latin1[i] == static_cast<unsigned char>(bad[i]);
    EXPECT_TRUE(same);
}

// ASCII is passed over several bytes at a time: a character that is not ASCII is found at
// every place within such a group, in UTF-8 as in ISO-8859-1 and UTF-16.
TEST_F(TextTest, NonAsciiIsFoundAtEveryPlace) {
    for (std::size_t k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const std::string before(k, 'x'), after(9, 'y');
        const std::u16string text = std::u16string(k, u'x') + u"\u00FC" + std::u16string(9, u'y');
        const std::string utf8 = before + "\xC3\xBC" + after;
        EXPECT_EQ(wide(yox::utf8ToText(utf8.c_str())), text);
        EXPECT_EQ(wide(yox::utf8ToText((before + "\xFC" + after).c_str())), text);
        EXPECT_EQ(narrow(yox::textToUtf8(text.c_str())), utf8);
        const std::u16string slash = std::u16string(k, u'x') + u"\u0141" + std::u16string(9, u'y');
        EXPECT_EQ(narrow(yox::textToUtf8(slash.c_str())), before + "\xC5\x81" + after);
        const std::string bad = before + "\x80" + after;
        std::u16string replaced(yox::utf::measureUtf8(bad.data(), bad.size()).units, u'\0');
        yox::utf::decodeUtf8(bad.data(), bad.size(), &replaced[0]);
        EXPECT_EQ(replaced, std::u16string(k, u'x') + u"\uFFFD" + std::u16string(9, u'y'));
    }
}

TEST_F(TextTest, CachedTextFollowsItsText) {
    yox::CachedText t;
    t.set(u"Gen\u00E8ve \xD800");
    EXPECT_EQ(str(t.utf8()), "Gen\xC3\xA8ve \xEF\xBF\xBD");
    t.adopt(yox::utf8ToText("\xF0\x9F\x8F\x94"));
    EXPECT_EQ(std::u16string(t.get()), u"\U0001F3D4");
    EXPECT_EQ(str(t.utf8()), "\xF0\x9F\x8F\x94");
    t.clear();
    EXPECT_EQ(t.get(), nullptr);
    EXPECT_EQ(t.utf8(), nullptr);
}

// The codec's other choice for malformed UTF-8, that of the Java binding: one U+FFFD for
// each malformed sequence, which takes its lead byte and the continuation bytes after it up
// to the announced length; a byte that cannot lead is one sequence by itself.
TEST(Codec, MalformedUtf8CanBecomeOneReplacementCharacterEach) {
    struct Case {
        const char *what;
        std::string in;
        std::u16string out;
        bool wellFormed;
    };
    const std::vector<Case> cases = {
        {"well formed", "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00FC\u20AC\U0001F600", true},
        {"Latin-1 umlaut", "Z\xFCrich", u"Z\uFFFDrich", false},
        {"overlong 2-byte", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD", false},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", u"\uFFFD", false},
        {"encoded surrogate", "\xED\xA0\x80z", u"\uFFFDz", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD", false},
        {"lead F5", "\xF5\x80", u"\uFFFD\uFFFD", false},
        {"5-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"lone continuations", "\x80\xBF", u"\uFFFD\uFFFD", false},
        {"cut short inside", "\xE2\x82z\xF0\x9F\x98z", u"\uFFFDz\uFFFDz", false},
        {"cut short at the end", "a\xF0\x9F\x98", u"a\uFFFD", false},
        {"lead after lead", "\xC3\xC3\xBC", u"\uFFFD\u00FC", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const yox::utf::Utf8Measure m = yox::utf::measureUtf8(c.in.data(), c.in.size());
        EXPECT_EQ(m.wellFormed, c.wellFormed);
        ASSERT_EQ(m.units, c.out.size());
        std::u16string out(m.units, u'\0');
        EXPECT_EQ(yox::utf::decodeUtf8(c.in.data(), c.in.size(), &out[0]), m.units);
        EXPECT_EQ(hex(out), hex(c.out));
    }
}

// UTF-16 with a length, as Java hands it over: a zero unit is a character like any other,
// and a high surrogate in the last unit is unpaired even if a low one lies beyond.
TEST(Codec, Utf16WithALength) {
    const std::u16string in(u"a\0\u00FC\xD83D\xDE00", 5);
    std::string out(yox::utf::measureUtf16(in.data(), in.size()), '\0');
    EXPECT_EQ(yox::utf::encodeUtf8(in.data(), in.size(), &out[0]), out.size());
    EXPECT_EQ(hex(out), hex(std::string("a\0\xC3\xBC\xF0\x9F\x98\x80", 8)));
    std::string cut(yox::utf::measureUtf16(in.data(), 4), '\0');
    yox::utf::encodeUtf8(in.data(), 4, &cut[0]);
    EXPECT_EQ(hex(cut), hex(std::string("a\0\xC3\xBC\xEF\xBF\xBD", 7)));
}

}  // namespace
