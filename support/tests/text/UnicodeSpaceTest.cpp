/*
 * Checks the two ways of trimming against one table: trimmed takes blanks and line breaks off both
 * ends, trimmedHorizontal takes blanks only.
 */
#include "support/text/UnicodeSpace.hpp"

#include <gtest/gtest.h>
#include <string>

using namespace Support;

TEST(UnicodeSpace, TrimsBothEnds) {
    struct Case {
        const char* name;
        std::string text, trimmed, horizontal;
    };
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", lineSeparator = "\xE2\x80\xA8",
                      nel = "\xC2\x85", zeroWidth = "\xE2\x80\x8B";
    // Horizontal trimming stops at the first line break, so in "\r\n a \n" even the blanks next to
    // the a stay. E3 80 is the start of an ideographic space without its last byte, so it is kept,
    // and so is the blank before it.
    const Case cases[] = {
        {"nothing to trim", "a b", "a b", "a b"},
        {"empty", "", "", ""},
        {"only blanks", " \t" + nbsp + ideographic, "", ""},
        {"line breaks", "\r\n a \n", "a", "\r\n a \n"},
        {"unicode breaks", lineSeparator + nel + "a\v\f", "a", lineSeparator + nel + "a\v\f"},
        {"unicode blanks", nbsp + "a" + ideographic, "a", "a"},
        {"zero width space is no space", zeroWidth + "a", zeroWidth + "a", zeroWidth + "a"},
        {"ill-formed bytes stop trimming", " \xC3 a\xFF ", "\xC3 a\xFF", "\xC3 a\xFF"},
        {"cut sequence at the end", "a \xE3\x80", "a \xE3\x80", "a \xE3\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeSpace::trimmed(c.text), c.trimmed);
        EXPECT_EQ(UnicodeSpace::trimmedHorizontal(c.text), c.horizontal);
    }
}
