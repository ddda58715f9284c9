/*
 * Edits directive text, in which "::name[...]" opens a block and a bare "::" closes one, and
 * compares the whole result, so that a change outside the edited block fails a test. The tables
 * run applyBlockEdit mostly on one shared two-page text; other tests use findBlock for the line
 * range behind an edit, directiveAttributes for reading an attribute list, and slideCount. A block
 * is looked up by its id and, when given, the route of its page. Containers end at their closing
 * line, while leaves such as divider and cta are a single line.
 */
#include "platform/memory/BlockEdits.hpp"

#include "platform/memory/DirectiveLine.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace BlockEditsTests {

using KeloAPIKitTest::keloErrorOf;

// Two pages holding a block with the same id, a leaf and a container between them.
const std::vector<std::string> pageLines{
    "::page[route=\"/\" title=\"Home\"]", // 0
    "::hero[id=hero align=left]",         // 1
    "## Welcome",                         // 2
    "Body line",                          // 3
    "::",                                 // 4
    "::divider[id=rule]",                 // 5
    "::features[id=features columns=3]",  // 6
    "",                                   // 7
    "- one",                              // 8
    "::",                                 // 9
    "::",                                 // 10
    "::page[route=\"/about\"]",           // 11
    "::hero[id=hero]",                    // 12
    "  # About",                          // 13
    "::",                                 // 14
    "::",                                 // 15
};

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t at = 0; at < lines.size(); ++at) text += (at > 0 ? "\n" : "") + lines[at];
    return text;
}

// Must stay below pageLines: globals like these in one file are initialised in the order they are
// defined.
const std::string page = joinedLines(pageLines);

// The page with `removed` lines from `at` on replaced by `added`.
std::string spliced(std::size_t at, std::size_t removed, std::vector<std::string> added) {
    std::vector<std::string> lines = pageLines;
    // Erasing comes first, so that the added lines land where the removed ones began. With 0
    // removed it is a plain insertion, and with nothing added a plain removal.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(at + removed));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return joinedLines(lines);
}

TEST(BlockEditsTest, EditsChangeOnlyTheLinesOfTheirBlock) {
    struct Case {
        const char* name;
        std::string blockId;
        DocBlockEdit edit;
        std::string expected;
    };
    const Case cases[] = {
        {"a heading keeps its level", "hero", DocBlockEdit::setText("Hello"), spliced(2, 1, {"## Hello"})},
        {"a text with its own heading replaces the run", "hero", DocBlockEdit::setText("# Top"), spliced(2, 1, {"# Top"})},
        {"an indented heading has no run to keep", "hero", DocBlockEdit::setText("Story", "/about"),
         spliced(13, 1, {"Story"})},
        {"empty lines are passed over", "features", DocBlockEdit::setText("- only"), spliced(8, 1, {"- only"})},
        {"a leaf gets its text on a new line", "rule", DocBlockEdit::setText("Note"), spliced(6, 0, {"Note"})},
        {"an attribute is replaced in place", "features", DocBlockEdit::setAttr("columns", "4"),
         spliced(6, 1, {"::features[id=features columns=4]"})},
        {"a new attribute comes last, quoted when it holds a space", "hero",
         DocBlockEdit::setAttr("badge", "Big day", "/about"), spliced(12, 1, {"::hero[id=hero badge=\"Big day\"]"})},
        {"a container is replaced whole", "hero", DocBlockEdit::replace("::hero[id=hero]\nNew\n::"),
         spliced(1, 4, {"::hero[id=hero]", "New", "::"})},
        {"an empty source leaves one empty line", "rule", DocBlockEdit::replace(""), spliced(5, 1, {""})},
        {"insertion follows the closing line", "hero", DocBlockEdit::insertAfter("::cta[id=go]"),
         spliced(5, 0, {"::cta[id=go]"})},
        {"insertion follows a leaf's one line", "rule", DocBlockEdit::insertAfter("a\nb"), spliced(6, 0, {"a", "b"})},
        {"a leaf is removed alone", "rule", DocBlockEdit::remove(), spliced(5, 1, {})},
        {"the block on the route's page is removed", "hero", DocBlockEdit::remove("/about"), spliced(12, 3, {})},
        {"a move puts the block before its target", "features", DocBlockEdit::move("hero"),
         joinedLines({pageLines[0], pageLines[6], pageLines[7], pageLines[8], pageLines[9], pageLines[1], pageLines[2],
                      pageLines[3], pageLines[4], pageLines[5], pageLines[10], pageLines[11], pageLines[12],
                      pageLines[13], pageLines[14], pageLines[15]})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyBlockEdit(page, c.blockId, c.edit), c.expected);
    }
}

TEST(BlockEditsTest, MissingBlocksAndSelfMovesAreRefused) {
    struct Case {
        const char* name;
        std::string content, blockId;
        DocBlockEdit edit;
        KeloError refusal;
    };
    // Looking up the block comes before the check for a self move, so a missing block gives 404
    // even when it is also its own target. A target nested in the moved block counts as missing
    // too, since a block can't be put before a part of itself.
    const KeloError notFound = KeloError::rejected(404, "block_not_found");
    const Case cases[] = {
        {"empty content", "", "hero", DocBlockEdit::remove(), notFound},
        {"an unknown id", page, "nowhere", DocBlockEdit::setText("x"), notFound},
        {"a route no page has", page, "hero", DocBlockEdit::remove("/contact"), notFound},
        {"a block outside every page with a route", page, "rule", DocBlockEdit::remove("/about"), notFound},
        {"a block without an id attribute", "::hero[align=left]\n::", "hero", DocBlockEdit::remove(), notFound},
        {"a move before itself", page, "features", DocBlockEdit::move("features"),
         KeloError::rejected(400, "invalid_block_edit")},
        {"a missing block before a self move", page, "nowhere", DocBlockEdit::move("nowhere"), notFound},
        {"a move before a block nested in the moved one", "::section[id=outer]\n::hero[id=inner]\n::\n::", "outer",
         DocBlockEdit::move("inner"), notFound},
        {"a moved block looked up on another page", page, "features", DocBlockEdit::move("hero", "/about"), notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf([&] { applyBlockEdit(c.content, c.blockId, c.edit); }), c.refusal);
    }
}

TEST(BlockEditsTest, RoutesLastUntilNoBlockIsOpen) {
    const std::string content = joinedLines({
        "::section[id=outer]",      // 0
        "::page[route=/a]",         // 1
        "::",                       // 2: the page closes, the section is still open
        "::cta[id=kept]",           // 3: still on /a
        "::",                       // 4: nothing open: the route is forgotten
        "::cta[id=loose]",          // 5
        "::page[route=/b id=home]", // 6: a page is found under its own route
        "::hero[id=unclosed]",      // 7
        "text",                     // 8
    });
    // The views point into content, which must therefore outlive them.
    const std::vector<std::string_view> lines = DirectiveLine::splitLines(content);
    // Both ends of a range are included, so {3, 3} is one line. cta is a leaf and has no closing
    // line of its own, which is why the "::" after it closes the section.
    EXPECT_EQ(findBlock(lines, "kept", "/a"), (BlockRange{3, 3}));
    EXPECT_EQ(findBlock(lines, "loose"), (BlockRange{5, 5}));
    EXPECT_EQ(findBlock(lines, "loose", "/a"), std::nullopt);
    EXPECT_EQ(findBlock(lines, "home", "/b"), (BlockRange{6, 8}));
    EXPECT_EQ(findBlock(lines, "unclosed", "/b"), (BlockRange{7, 8}));
    EXPECT_EQ(findBlock(lines, "outer"), (BlockRange{0, 4}));
}

TEST(BlockEditsTest, AnUnclosedContainerRunsToTheEnd) {
    EXPECT_EQ(applyBlockEdit("keep\n::hero[id=hero]\n# Title\nmore", "hero", DocBlockEdit::remove()), "keep");
    EXPECT_EQ(applyBlockEdit("::hero[id=hero]\n::", "hero", DocBlockEdit::remove()), "");
}

TEST(BlockEditsTest, CarriageReturnsCloseBlocksAndStayInTheText) {
    // Written with CRLF line ends: "::\r" still closes its block, so an edit stops there and
    // every other byte, carriage returns included, comes back as it was.
    const std::string content = joinedLines({"::page[route=\"/\"]\r", "::hero[id=hero]\r", "## Hi\r", "::\r",
                                        "::cta[id=go]  \r", "after\r", "::\r", ""});
    EXPECT_EQ(applyBlockEdit(content, "hero", DocBlockEdit::remove("/")),
              joinedLines({"::page[route=\"/\"]\r", "::cta[id=go]  \r", "after\r", "::\r", ""}));
    // The replacement brings its own carriage returns; it is split at LF alone and none are added.
    EXPECT_EQ(applyBlockEdit(content, "hero", DocBlockEdit::replace("::hero[id=hero]\r\nNew\r\n::\r")),
              joinedLines({"::page[route=\"/\"]\r", "::hero[id=hero]\r", "New\r", "::\r", "::cta[id=go]  \r", "after\r",
                      "::\r", ""}));
    // The attribute goes in before the "]", so the two spaces and the carriage return behind it
    // are kept.
    EXPECT_EQ(applyBlockEdit(content, "go", DocBlockEdit::setAttr("href", "/buy")),
              joinedLines({"::page[route=\"/\"]\r", "::hero[id=hero]\r", "## Hi\r", "::\r", "::cta[id=go href=/buy]  \r",
                      "after\r", "::\r", ""}));
    EXPECT_EQ(findBlock(DirectiveLine::splitLines(content), "hero", "/"), (BlockRange{1, 3}));
}

TEST(BlockEditsTest, AQuotedValueReadsBackWholeAndIsReplacedWhole) {
    const std::string content = "::hero[id=hero]\n::";
    const std::string once = applyBlockEdit(content, "hero", DocBlockEdit::setAttr("title", "A long  day"));
    EXPECT_EQ(once, "::hero[id=hero title=\"A long  day\"]\n::");
    EXPECT_EQ(directiveAttributes("::hero[id=hero title=\"A long  day\"]"),
              (std::map<std::string, std::string, std::less<>>{{"id", "hero"}, {"title", "A long  day"}}));
    const std::string twice = applyBlockEdit(once, "hero", DocBlockEdit::setAttr("title", "Short"));
    // The old value is replaced together with its quotes, and the new one needs none as it holds
    // no space.
    EXPECT_EQ(twice, "::hero[id=hero title=Short]\n::");
    // The id attribute is matched by its whole key, not by a key that begins with it.
    EXPECT_EQ(applyBlockEdit("::a[idx=1 id=a]", "a", DocBlockEdit::setAttr("id", "b")), "::a[idx=1 id=b]");
}

TEST(BlockEditsTest, AttributeListsReadAsTheirPiecesSay) {
    using Attributes = std::map<std::string, std::string, std::less<>>;
    struct Case {
        const char* name;
        std::string line;
        Attributes attributes;
    };
    // The list runs from the first "[" to the last "]", so "[1]" can be a value. Spaces part the
    // pieces unless they stand inside quotes. A piece with no key or no value is left out: "=a",
    // "b=" and "c" give nothing.
    const Case cases[] = {
        {"runs of spaces", "::x[ id=a   b=c ]", {{"id", "a"}, {"b", "c"}}},
        {"leading equals skipped", "::x[==id=a]", {{"id", "a"}}},
        {"a later key wins", "::x[id=a id=b]", {{"id", "b"}}},
        {"empty key or value ignored", "::x[=a b= c]", {}},
        {"every quote at either end removed", "::x[id=\"\"a\"\"]", {{"id", "a"}}},
        {"an unclosed quote runs to the end", "::x[t=\"a b c]", {{"t", "a b c"}}},
        {"first [ and last ]", "::x[a=[1] b=2]", {{"a", "[1]"}, {"b", "2"}}},
        {"] before [", "::x]a=1[", {}},
        {"a text line", "id=a", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(directiveAttributes(c.line), c.attributes);
    }
}

TEST(BlockEditsTest, SetAttrWorksOnTheUntrimmedDirectiveLine) {
    // The indent and the text after "]" must survive, so the line may be trimmed for finding the
    // block but not for writing it back.
    EXPECT_EQ(applyBlockEdit("::page[route=/x]\n  ::cta[id=go] trailing\n::", "go",
                             DocBlockEdit::setAttr("label", "Buy now", "/x")),
              "::page[route=/x]\n  ::cta[id=go label=\"Buy now\"] trailing\n::");
}

TEST(BlockEditsTest, SlidesAreCountedFromOne) {
    // The count is at least 1, so a text without slides and one with a single slide give the same
    // number.
    EXPECT_EQ(slideCount(""), 1u);
    EXPECT_EQ(slideCount("# Deck"), 1u);
    EXPECT_EQ(slideCount("::slide\n# One\n::"), 1u);
    // Three lines count: the one with attributes, the indented one and "::slides-extra", as the
    // match looks at how the directive begins and not at its whole name.
    EXPECT_EQ(slideCount("::slide[id=a]\n::\n  ::slide\n::\n::slides-extra\n::"), 3u);
}

} // namespace BlockEditsTests
} // namespace KeloAPIKit
