/*
 * Checks trimming and white-space detection on UTF-8 text, including Unicode spaces and malformed
 * bytes.
 */
#include "platform/account/AccountText.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(AccountTextTest, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Ann  ", "Ann"},
        {"\n\t Ann Lee \r\n", "Ann Lee"},
        {"\u3000\u00a0Zoë\u2028", "Zoë"},
        {" \n \u2029 ", ""},
        {"", ""},
        {"\xFF ", "\xFF"},
    };
    for (const auto& [text, trimmed] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(AccountText::trimmed(text), trimmed);
    }
    EXPECT_TRUE(AccountText::isHorizontallyBlank(" \t\u3000\u2003"));
    // A line break is white space but not horizontal.
    EXPECT_FALSE(AccountText::isHorizontallyBlank(" \n"));
    EXPECT_FALSE(AccountText::holdsWhiteSpace("inbox\xC3"));
    EXPECT_TRUE(AccountText::holdsWhiteSpace("a\u0085b"));
}

} // namespace
} // namespace KeloAPIKit
