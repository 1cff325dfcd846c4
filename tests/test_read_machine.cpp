// The reader's text values built as the parser hands over their pieces: whatever the
// pieces, the text is the UTF-8 form of all of them together.
#include "read_machine.h"
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string taken(char *t) {
    std::string r(t, yox::textSize(t));
    yox::freeText(t);
    return r;
}

std::string whole(const std::u16string &s) { return taken(yox::newText(s.data(), s.size())); }

// The texts of the table cut into two or three pieces at every place (empty pieces too).
TEST(ValueText, AnySplitIntoPiecesGivesTheTextOfTheWhole) {
    const std::u16string cases[] = {
        u"",
        u"plain ASCII",
        u"Z\u00fcrich \u00e9\u20ac",
        u"\U0001F600",
        u"a\U0001F600b\U0001F601\U0001F602c",
        u"\xD83D",              // a high surrogate without its pair at the end
        u"x\xD83Dy",            // ... before another character
        u"\xDE00z",             // a low surrogate alone
        u"\xD83D\xD83D\xDE00",  // two highs, the second paired
    };
    for (const std::u16string &s : cases) {
        const std::string want = whole(s);
        for (std::size_t i = 0; i <= s.size(); ++i)
            for (std::size_t j = i; j <= s.size(); ++j) {
                yox::ValueText v;
                v.append(s.data(), i);
                v.append(s.data() + i, j - i);
                v.append(s.data() + j, s.size() - j);
                EXPECT_EQ(taken(v.take()), want) << "cut at " << i << " and " << j;
            }
    }
}

TEST(ValueText, ManyPiecesAndReuse) {
    yox::ValueText v;
    std::u16string all;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string piece = i % 3 ? u"M\u00fcller & " : u"\U0001F600";
        // Each emoji cut between its two units.
        for (char16_t c : piece) v.append(&c, 1);
        all += piece;
    }
    EXPECT_EQ(taken(v.take()), whole(all));
    // Taken: the builder is empty again, and a reset drops what it holds.
    EXPECT_EQ(taken(v.take()), "");
    v.append(u"abc", 3);
    v.reset();
    v.append(u"d", 1);
    EXPECT_EQ(taken(v.take()), "d");
}

TEST(ValueText, BlankWhileOnlyXmlWhiteSpace) {
    struct Case {
        std::vector<std::u16string> pieces;
        bool blank;
    };
    const Case cases[] = {
        {{}, true},
        {{u" \t\r\n"}, true},
        {{u" ", u"\n", u"\t"}, true},
        {{u" ", u"x"}, false},
        {{u"\u00a0"}, false},        // no-break space is not XML white space
        {{u" ", u"\xD83D"}, false},  // a surrogate waiting for its pair
    };
    for (const Case &c : cases) {
        yox::ValueText v;
        for (const std::u16string &p : c.pieces) v.append(p.data(), p.size());
        EXPECT_EQ(v.blank(), c.blank) << c.pieces.size() << " pieces";
    }
}

}  // namespace
