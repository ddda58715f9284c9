/*
 * Pins the site document format: the template for a new site, the scan that lists routes and
 * directive blocks, and the accent functions that work on the ::site header. The template's own
 * output is fed back into the scan, so a change to either shows up here. The accent and its lock
 * are handled apart: setSiteAccent writes even into a header that carries the lock line.
 */
#include "platform/memory/SiteDocText.hpp"

#include "platform/memory/MemorySeed.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

AppSiteBlock block(std::optional<std::string> id, std::string kind, std::optional<std::string> route,
                   std::int64_t depth, std::int64_t line) {
    return AppSiteBlock{std::move(id), std::move(kind), std::move(route), depth, {line, line}};
}

TEST(SiteDocTextTest, TheTemplateIsSeventeenLinesEndingInAClosingLine) {
    const std::string text = SiteDocText::siteDocTemplate("Tide Times", "Daily tides.", "#3b82f6");
    EXPECT_EQ(text, "::site\nname: Tide Times\ndescription: Daily tides.\naccent: #3b82f6\ntheme: light\n::\n\n"
                    "::nav[id=nav]\n- [Home](/)\n::\n\n::page[route=\"/\" title=\"Home\"]\n"
                    "::hero[id=hero align=left]\n# Tide Times\nDaily tides.\n::\n::");
    // The text ends without a newline, so 16 newlines make 17 lines.
    EXPECT_EQ(std::ranges::count(text, '\n') + 1, 17);

    // The hero sits inside the page, so it has depth 1 and the page's route, while the page itself
    // is listed at depth 0 without one.
    const SiteDocScan scan = SiteDocText::pageRoutes(text);
    EXPECT_EQ(scan.routes, std::vector<std::string>{"/"});
    EXPECT_EQ(scan.blocks, (std::vector<AppSiteBlock>{block(std::nullopt, "site", std::nullopt, 0, 1),
                                                      block("nav", "nav", std::nullopt, 0, 8),
                                                      block(std::nullopt, "page", std::nullopt, 0, 12),
                                                      block("hero", "hero", "/", 1, 13)}));
}

TEST(SiteDocTextTest, TheScanFollowsPagesLeavesAndClosingLines) {
    const std::string text = "::page[route=\"/a\"]\n"       // 1
                             "::cta[id=go]\n"                // 2: a leaf opens nothing
                             "::\n"                          // 3: closes the page
                             "::section[route=/x id=s]\n"    // 4: only pages have routes
                             "::page[title=\"No route\"]\n"  // 5
                             "::hero[id=\"quoted id\"]\n"    // 6: still inside, no route yet
                             "::\n::\n::\n"                  // 7-9: hero, page, section
                             "::page[route=/b route=/c]\n"   // 10: two routes
                             "  ::figure[id=f]\r\n"          // 11: indented, CRLF
                             "::\r\n"                        // 12
                             "::[id=anonymous]";             // 13
    const SiteDocScan scan = SiteDocText::pageRoutes(text);
    EXPECT_EQ(scan.routes, (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(scan.blocks, (std::vector<AppSiteBlock>{
                               block(std::nullopt, "page", std::nullopt, 0, 1),
                               block("go", "cta", "/a", 1, 2),
                               block("s", "section", std::nullopt, 0, 4),
                               block(std::nullopt, "page", std::nullopt, 1, 5),
                               block("quoted id", "hero", std::nullopt, 1, 6),
                               block(std::nullopt, "page", std::nullopt, 0, 10),
                               block("f", "figure", "/c", 1, 11),
                               block("anonymous", "", std::nullopt, 0, 13),
                           }));
}

TEST(SiteDocTextTest, TheSeededSiteScansIntoItsTwoPages) {
    // Depends on the seeded content of a-3: adding, removing or reordering a block there changes
    // the kinds expected below.
    const SiteDocScan scan = SiteDocText::pageRoutes(MemorySeed::demo().appSites.at("a-3"));
    EXPECT_EQ(scan.routes, (std::vector<std::string>{"/", "/about"}));
    std::vector<std::string> kinds;
    for (const AppSiteBlock& each : scan.blocks) kinds.push_back(each.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"site", "nav", "page", "hero", "features", "page", "hero"}));
    EXPECT_EQ(scan.blocks.back().route, "/about");
}

TEST(SiteDocTextTest, TheAccentLockIsReadInTheHeaderOnly) {
    struct Case {
        const char* name;
        std::string content;
        bool locked;
    };
    // An unclosed header still counts for the lock, whereas setSiteAccent gives nothing back for
    // one.
    const Case cases[] = {
        {"no header", "accent-locked: true", false},
        {"flag in the header", "::site\nname: X\naccent-locked: true\n::", true},
        {"flag between spaces", "::site\n  accent-locked: true \t\n::", true},
        {"flag after the header", "::site\nname: X\n::\naccent-locked: true", false},
        {"flag set false", "::site\naccent-locked: false\n::", false},
        {"header never closed", "::site\naccent-locked: true", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SiteDocText::isSiteAccentLocked(c.content), c.locked);
    }
}

TEST(SiteDocTextTest, SettingTheAccentRewritesOrAddsItsLine) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> result;
    };
    // A matching line is replaced whole, so its indentation goes; with no such line the new one is
    // put just before the header's closing line. The key must match in full, since accent-locked
    // begins with accent too. The unclosed header is refused even though it has an accent line to
    // rewrite.
    const Case cases[] = {
        {"an accent line", "::site\nname: X\naccent: #000\ntheme: light\n::\nbody",
         "::site\nname: X\naccent: #fff\ntheme: light\n::\nbody"},
        {"an indented accent line", "::site\n  accent:#000\n::", "::site\naccent: #fff\n::"},
        {"the lock line is no accent line", "::site\naccent-locked: true\n::", "::site\naccent-locked: true\naccent: #fff\n::"},
        {"no accent line", "::site\nname: X\n::\n::page\n::", "::site\nname: X\naccent: #fff\n::\n::page\n::"},
        {"no header", "::page\n::", std::nullopt},
        {"a header never closed", "::site\naccent: #000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SiteDocText::setSiteAccent(c.content, "#fff"), c.result);
    }
}

} // namespace
} // namespace KeloAPIKit
