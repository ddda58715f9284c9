/*
 * Covers reading, locking and writing the style in the ::site header of a document. The style and
 * its lock are read from the same texts, the lock is compared with the accent lock on CRLF input,
 * and what setSiteStyle writes is read back through siteStyle. A text without both an opening
 * ::site and a closing line has no style and cannot be given one.
 */
#include "platform/memory/SiteStyleText.hpp"

#include "platform/memory/SiteDocText.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

struct StyleCase {
    const char* name;
    const char* content;
    std::optional<std::string> style;
    bool locked;
};

TEST(SiteStyleTextTest, ReadsTheStyleAndTheLock) {
    // A style line settles the result even when empty, so a later pack is not consulted; without
    // one, the first pack with a value counts. The header begins right after the characters
    // ::site, which is why the rest of that line is searched and ::siteplan matches too. The lock
    // needs the exact text "style-locked: true" once blanks are trimmed, so dropping the space
    // after the colon leaves the style unlocked.
    const StyleCase cases[] = {
        {"style line", "::site\nname: A\nstyle: comic\n::\n", "comic", false},
        {"trimmed key", "::site\n\t style:   novus \t\n::", "novus", false},
        {"style wins over an earlier pack", "::site\nstyle_pack: plain\nstyle: studio\n::", "studio", false},
        {"an empty style ends the search", "::site\nstyle_pack: plain\nstyle:\nstyle_pack: comic\n::", std::nullopt,
         false},
        {"first non-empty pack", "::site\nstyle_pack:\nstyle_pack: terminal\nstyle_pack: comic\n::", "terminal",
         false},
        {"the rest of the directive line is header", "::site style: kelo\n::", "kelo", false},
        {"no header end", "::site\nstyle: comic\n", std::nullopt, false},
        {"no header", "# Title\nstyle: comic\n::", std::nullopt, false},
        {"lines after the header do not count", "::site\nname: A\n::\nstyle: comic\nstyle-locked: true",
         std::nullopt, false},
        {"a longer directive counts as the header", "::siteplan\nstyle: plain\n::", "plain", false},
        {"locked, indented", "::site\nstyle: comic\n   style-locked: true\n::", "comic", true},
        {"no space after the colon", "::site\nstyle-locked:true\n::", std::nullopt, false},
        {"another value", "::site\nstyle-locked: yes\n::", std::nullopt, false},
        {"a lock outside the header", "style-locked: true\n::site\nstyle: comic\n::", "comic", false},
        {"CRLF style line", "::site\r\nstyle: comic\r\n::\r\n", "comic", false},
        {"CRLF pack line", "::site\r\nstyle_pack: terminal \r\n::\r\n", "terminal", false},
        {"CRLF empty style", "::site\r\nstyle_pack: plain\r\nstyle:\r\n::", std::nullopt, false},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SiteStyleText::siteStyle(c.content), c.style);
        EXPECT_EQ(SiteStyleText::isSiteStyleLocked(c.content), c.locked);
    }
}

TEST(SiteStyleTextTest, ACRLFDocumentLocksItsStyleAsItLocksItsAccent) {
    struct Case {
        const char* name;
        const char* content;
        bool locked;
    };
    const Case cases[] = {
        {"both locks, CRLF", "::site\r\nstyle: comic\r\nstyle-locked: true\r\naccent-locked: true\r\n::\r\n", true},
        {"both locks, CRLF, indented", "::site\r\n  style-locked: true \r\n\taccent-locked: true\t\r\n::", true},
        {"neither lock, CRLF", "::site\r\nstyle-locked: yes\r\naccent-locked: yes\r\n::", false},
    };
    // Both readers get the same text and must agree. The carriage return has to go with the
    // surrounding blanks, or the flag line would not equal the expected text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SiteDocText::isSiteAccentLocked(c.content), c.locked);
        EXPECT_EQ(SiteStyleText::isSiteStyleLocked(c.content), c.locked);
    }
}

struct SetCase {
    const char* name;
    const char* content;
    const char* key;
    std::optional<std::string> result;
};

TEST(SiteStyleTextTest, WritesTheStyleLine) {
    // An existing style line is replaced; otherwise the new line goes right after the accent line,
    // or last in the header when there is none. The inserted line ends in a bare newline even in a
    // CRLF document, while the other lines keep their bytes. A style_pack line is not taken for a
    // style line.
    const SetCase cases[] = {
        {"replaces the first style line, unindented", "::site\nname: A\n  style: comic\nstyle: plain\n::\nbody",
         "novus", "::site\nname: A\nstyle: novus\nstyle: plain\n::\nbody"},
        {"after the accent line", "::site\nname: A\naccent: #3b82f6\ntheme: light\n::", "terminal",
         "::site\nname: A\naccent: #3b82f6\nstyle: terminal\ntheme: light\n::"},
        {"last in the header", "::site\nname: A\ntheme: light\n::\n::page\n::", "studio",
         "::site\nname: A\ntheme: light\nstyle: studio\n::\n::page\n::"},
        {"a pack line stays", "::site\nstyle_pack: plain\n::", "comic", "::site\nstyle_pack: plain\nstyle: comic\n::"},
        {"an empty header", "::site\n::", "kelo", "::site\nstyle: kelo\n::"},
        {"an empty key", "::site\naccent: #fff\n::", "", "::site\naccent: #fff\nstyle: \n::"},
        {"bytes around the header stay", "intro\r\n::site\r\naccent: red\r\n::\r\nend", "plain",
         "intro\r\n::site\r\naccent: red\r\nstyle: plain\n::\r\nend"},
        {"no header", "# Page\n::", "comic", std::nullopt},
        {"no header end", "::site\nname: A", "comic", std::nullopt},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = SiteStyleText::setSiteStyle(c.content, c.key);
        EXPECT_EQ(written, c.result);
        // Refused rows hold no text to read back. An empty key writes "style: ", which siteStyle
        // reports as no style; with two style lines, novus comes back because the first one
        // counts.
        if (written) {
            const std::string key = c.key;
            EXPECT_EQ(SiteStyleText::siteStyle(*written), key.empty() ? std::nullopt : std::optional(key));
        }
    }
}

} // namespace
} // namespace KeloAPIKit
