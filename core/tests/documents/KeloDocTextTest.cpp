/*
 * Writes front matter, code spans, tables and data blocks, compares them with exact text and reads
 * them back; PyYAML and pandoc act as outside readers for two of the forms. One rule runs through
 * the writing tests: text from outside must not put "::" into a document, because that is how a
 * block opens. The reading tests add what writers do not produce today: older escapes, CRLF line
 * ends, broken tables and unclosed blocks. Many literals are escaped twice, once for C++ and once
 * for the document, so ":\\:" here is three characters in the text.
 */
#include "core/documents/KeloDocText.hpp"

#include "support/time/TimeText.hpp"

#include "core/testing/DocTestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;

TEST(KeloDocText, FrontmatterIsWrittenInFixedOrder) {
    // 23:30 UTC is already the 27th in Berlin: the day is local.
    const std::string text = KeloDocText::frontmatter(
        "The \"Big\" One", "recipe", {{"tags", "[a, b]"}, {"scope", "\"w\""}}, at("2026-09-26T23:30:00Z"));
    // The seven fixed keys come first, then the extras in the order given. Extras are written as
    // they are: [a, b] stays a YAML list, and "w" brings its own quotes. The title is quoted here,
    // so its inner double quotes become apostrophes.
    EXPECT_EQ(text, "---\n"
                    "title: \"The 'Big' One\"\n"
                    "type: recipe\n"
                    "version: 1\n"
                    "created: 2026-09-27\n"
                    "updated: 2026-09-27\n"
                    "author: \"Tessaly\"\n"
                    "status: active\n"
                    "tags: [a, b]\n"
                    "scope: \"w\"\n"
                    "---\n");
    const auto values = KeloDocText::frontmatterOf(text);
    EXPECT_EQ(values.at("title"), "The 'Big' One");
    EXPECT_EQ(values.at("scope"), "w");
    EXPECT_EQ(values.at("author"), "Tessaly");
    // Seven fixed keys and two extras.
    EXPECT_EQ(values.size(), 9u);
}

TEST(KeloDocText, LineBreaksInFrontmatterValuesBecomeSpaces) {
    // All three kinds of line end are tried, and \r\n must give one space, not two. A break left
    // in place would end the title's line and let the rest be read as a line of its own.
    const std::string text = KeloDocText::frontmatter("two\nlines\r\nand\rmore", "x", {{"k", "v1\nv2"}},
                                                      at("2026-09-26T10:00:00Z"));
    const auto values = KeloDocText::frontmatterOf(text);
    EXPECT_EQ(values.at("title"), "two lines and more");
    EXPECT_EQ(values.at("k"), "v1 v2");
    EXPECT_EQ(values.at("status"), "active");
}

TEST(KeloDocText, FrontmatterReader) {
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"no opening line", "title: x\n---\n", {}},
        {"indented and colon-less lines ignored, later key wins",
         "---\ntitle: a\n  nested: b\nplain line\ntitle: c\n\tTab: d\n---\nafter: e\n",
         {{"title", "c"}, {"Tab", "d"}}},
        {"quotes",
         "---\nq: \"quoted\"\none: \"\nkeep: 'single'\n: empty key\nurl: http://x:1\n---\n",
         {{"q", "quoted"}, {"one", "\""}, {"keep", "'single'"}, {"", "empty key"}, {"url", "http://x:1"}}},
        {"unclosed", "---\na: 1\nb: 2", {{"a", "1"}, {"b", "2"}}},
        {"crlf",
         "---\r\ntitle: \"T\"\r\ntype: spreadsheet\r\n---\r\n",
         {{"title", "T"}, {"type", "spreadsheet"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloDocText::frontmatterOf(c.text), c.expected);
    }
}

// A title and a quoted extra hold text from outside: each reads back from the front matter as
// it was given (a title's double quotes as apostrophes, line ends as spaces), PyYAML loads the
// same strings, and no value puts "::" into the document.
TEST(KeloDocText, FrontmatterValuesReadBackAsGivenAndLoadAsYAML) {
    struct Case {
        const char* name;
        // The value as given, then what the title and the quoted extra must read back as. The two
        // differ only in double quotes, which a title turns into apostrophes and an extra keeps.
        std::string text, title, extra;
    };
    // A control character does not come back as itself: the ESC byte is read as the four visible
    // characters \x1B. The noncharacters U+FFFE and U+FFFF do come back unchanged.
    const Case cases[] = {
        {"block opener", "Client::Album \"Deluxe\"", "Client::Album 'Deluxe'", "Client::Album \"Deluxe\""},
        {"data block", "::data[format=json]", "::data[format=json]", "::data[format=json]"},
        {"colons in a row", ":::x:", ":::x:", ":::x:"},
        {"the old escape as text", "a:\\:b", "a:\\:b", "a:\\:b"},
        {"backslashes", "C:\\new \\\\ AC\\DC \\", "C:\\new \\\\ AC\\DC \\", "C:\\new \\\\ AC\\DC \\"},
        {"spaces at both ends", "  lead and trail  ", "  lead and trail  ", "  lead and trail  "},
        {"hash and colon", "#1: a # b", "#1: a # b", "#1: a # b"},
        {"line end", "Mix\nFinal", "Mix Final", "Mix Final"},
        {"control", "esc\x1B[31m", "esc\\x1B[31m", "esc\\x1B[31m"},
        {"noncharacter", "x\uFFFEy\uFFFF", "x\uFFFEy\uFFFF", "x\uFFFEy\uFFFF"},
        {"only a quote", "\"", "'", "\""},
        {"empty", "", "", ""},
    };
    // Collected so that PyYAML loads them in one call; the results are matched to the cases by
    // index.
    std::vector<std::string> documents;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text takes both ways in: raw as the title, which frontmatter quotes itself, and
        // through quoted as an extra, which frontmatter does not quote.
        const std::string text = KeloDocText::frontmatter(c.text, "delivery",
                                                          {{"session", KeloDocText::quoted(c.text)}},
                                                          at("2026-09-26T10:00:00Z"));
        EXPECT_EQ(text.find("::"), std::string::npos) << text;
        const auto values = KeloDocText::frontmatterOf(text);
        EXPECT_EQ(values.at("title"), c.title);
        EXPECT_EQ(values.at("session"), c.extra);
        documents.push_back(text);
    }
    const auto loaded = frontmattersLoadedByPyYAML(documents);
    // Must hold before the loop, which indexes loaded by the number of cases.
    ASSERT_EQ(loaded.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Stops before the lookups by key if a document did not load as a mapping.
        ASSERT_TRUE(loaded[i].is_object()) << documents[i];
        EXPECT_EQ(loaded[i]["title"], cases[i].title);
        EXPECT_EQ(loaded[i]["session"], cases[i].extra);
        EXPECT_EQ(loaded[i]["type"], "delivery");
    }
}

// Documents saved by earlier versions: "::" written ":\:" in front matter and headings, names
// in double quotes as they were, and before that "::" as it was. Each reads as it was meant.
TEST(KeloDocText, FrontmatterAndHeadingsOfEarlierVersionsRead) {
    // The older form puts a backslash before each colon that follows another, so ":\:\:" stands
    // for ":::". It appears here in quoted and plain values, in a heading and in a table cell.
    const std::string escaped = "---\n"
                                "title: \"Client:\\:Album 'Deluxe' :\\:\\:\"\n"
                                "type: delivery\n"
                                "session: \"Mix:\\:Final \"A\"\"\n"
                                "names: \"AC\\DC C:\\new esc\\x1B \\\\\"\n"
                                "plain: a:\\:b\n"
                                "run: R1\n"
                                "---\n\n"
                                "# Client:\\:Album\n\n"
                                "| id | kind |\n|---|---|\n| a:\\:b | c |\n";
    const auto values = KeloDocText::frontmatterOf(escaped);
    EXPECT_EQ(values.at("title"), "Client::Album 'Deluxe' :::");
    // Only the outer pair of quotes is taken off; the unescaped ones around A belong to the value.
    EXPECT_EQ(values.at("session"), "Mix::Final \"A\"");
    // A doubled backslash reads as one, while \D, \n and \x stay as written. Reading \n as a line
    // break would spoil the folder name C:\new.
    EXPECT_EQ(values.at("names"), "AC\\DC C:\\new esc\\x1B \\");
    EXPECT_EQ(values.at("plain"), "a::b");
    EXPECT_EQ(values.at("run"), "R1");
    const auto tables = KeloDocText::tablesOf(escaped);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].heading, "Client::Album");
    EXPECT_EQ(tables[0].rows, (std::vector<std::vector<std::string>>{{"a::b", "c"}}));

    // The oldest form has no escape at all, and its "::" is read as it stands.
    const std::string raw = "---\ntitle: \"Client::Album\"\nsession: \"Mix::Final\"\n---\n";
    EXPECT_EQ(KeloDocText::frontmatterOf(raw),
              (std::map<std::string, std::string>{{"title", "Client::Album"}, {"session", "Mix::Final"}}));
}

// A folder name shown as inline code: no "::" in the document, and a Markdown reader (pandoc)
// shows exactly the name, backticks and spaces included.
TEST(KeloDocText, CodeSpanShowsTheTextExactlyAndHoldsNoBlockOpening) {
    struct Case {
        const char* name;
        std::string text, written;
    };
    // A backslash is literal inside a code span, so a "::" cannot be escaped there: the span
    // closes after the first colon, "\:" follows as plain text and a new span takes the rest. The
    // fence is longer than the longest run of backticks, so runs of one and two need three. A
    // backtick at an end, or spaces at both ends, get one space of padding on each side, which
    // Markdown strips again.
    const Case cases[] = {
        {"plain", "/Prints/Night Drive", "`/Prints/Night Drive`"},
        {"block opener", "/a/Mix::Final", "`/a/Mix:`\\:`Final`"},
        {"colons in a row", ":::", "`:`\\:\\:"},
        {"backslash", "C:\\x\\:", "`C:\\x\\:`"},
        {"backticks", "a`b``c", "```a`b``c```"},
        {"backtick at an end", "`x", "`` `x ``"},
        {"spaces at both ends", " x ", "`  x  `"},
    };
    std::string markdown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = KeloDocText::codeSpan(c.text);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(written.find("::"), std::string::npos);
        // Each span stands in the middle of a sentence, so spaces at its ends show in pandoc's
        // output.
        markdown += "into " + written + ".\n\n";
    }
    // Nothing is written for an empty text, as Markdown has no empty code span.
    EXPECT_EQ(KeloDocText::codeSpan(""), "");
    const ScratchFolder folder;
    const auto file = folder.write("spans.md", markdown);
    // Without --wrap=none pandoc could break long lines and the comparison would fail.
    const CommandResult pandoc = run({"pandoc", "-f", "gfm", "-t", "plain", "--wrap=none", file.string()});
    ASSERT_EQ(pandoc.status, 0) << pandoc.errors;
    std::string expected;
    for (const Case& c : cases)
        expected += "into " + c.text + ".\n\n";
    // Each paragraph above ends in a blank line, but pandoc ends its output with a single line
    // end.
    expected.pop_back();
    EXPECT_EQ(pandoc.output, expected);
}

TEST(KeloDocText, TableRenderEscapesAndReadsBack) {
    // The third row has no cells at all.
    const KeloTable table{std::nullopt,
                          {"a", "b|c", "d"},
                          {{"x|y", "back\\slash", "ends\\"}, {"two\nlines", "  padded  ", "\\|"}, {}}};
    const std::string text = table.render();
    // Backslash and pipe are both escaped, so the cell \| is written as \\\|. Escaping the pipe
    // alone would give \\|, which reads as a backslash and the end of the cell. A line end becomes
    // a space, because a row must stay on one line.
    EXPECT_EQ(text, "| a | b\\|c | d |\n"
                    "|---|---|---|\n"
                    "| x\\|y | back\\\\slash | ends\\\\ |\n"
                    "| two lines |   padded   | \\\\\\| |\n"
                    "|  |\n");
    const auto tables = KeloDocText::tablesOf(text);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].headers, table.headers);
    // Whitespace around a cell is not kept; the empty row reads as all-empty and disappears.
    const std::vector<std::vector<std::string>> rows = {{"x|y", "back\\slash", "ends\\"},
                                                        {"two lines", "padded", "\\|"}};
    EXPECT_EQ(tables[0].rows, rows);
    // A table without rows still writes its header and separator.
    EXPECT_EQ(KeloTable({std::nullopt, {"a", "b", "c"}, {}}).render(), "| a | b | c |\n|---|---|---|\n");
}

// A cell's carriage return splits no line and comes back byte for byte; no cell holds "::", so
// none opens a block or reads as a block's opening text, and each reads back as it was.
TEST(KeloDocText, TableCellsKeepCarriageReturnsAndHoldNoBlockOpening) {
    // The last cell is the escape itself as text, :\: in three characters. It must not come back
    // as "::", so the writer has to escape its backslash too.
    const std::vector<std::string> cells = {"id\rtwo", "ends\r", "\rstarts", "::data[format=json]", "a:::b:",
                                            "::site", "\\::|", "one:two", ":\\:"};
    // The same cells serve as headers and as a row, so both paths are held to the rule.
    const KeloTable table{std::nullopt, cells, {cells}};
    const std::string text = table.render();
    EXPECT_EQ(text.find("::"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "the header, the separator and the row";
    const auto tables = KeloDocText::tablesOf(text);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].headers, cells);
    EXPECT_EQ(tables[0].rows, std::vector<std::vector<std::string>>{cells});
    // Each colon directly after another gets a backslash, so ":::" becomes ":\:\:". Single colons,
    // even at the ends, stay as they are.
    EXPECT_EQ(KeloDocText::openingsEscaped("Night ::data[format=json] :::"), "Night :\\:data[format=json] :\\:\\:");
    EXPECT_EQ(KeloDocText::openingsEscaped(": a: b :"), ": a: b :");
}

TEST(KeloDocText, TableReader) {
    using Rows = std::vector<std::vector<std::string>>;
    // A table needs two piped lines in a row, so "lonely" is none, while e and f make one without
    // a separator. Lines of dashes and colons are dropped even between rows, as are rows of empty
    // cells. "| half open" lacks its closing pipe and is no row; the next piped line starts a new
    // table under the same heading.
    const std::string text = "| lonely | line |\n"
                             "not a table\n"
                             "| h1 | h2 |\n"
                             "|:--|--:|\n"
                             "\n"
                             "# Top\n"
                             "## Section ##\n"
                             "| a | b |\n"
                             "|---|---|\n"
                             "| 1 |\n"
                             "| 1 | 2 | 3 |\n"
                             "|  |  |\n"
                             "| -- | : |\n"
                             "| \\a\\\\ | x\\ |\n"
                             "| half open\n"
                             "| c | d |\n"
                             "|---|---|\n"
                             "| 5 | 6 |\n"
                             "#\n"
                             "| e |\n"
                             "| f |";
    const auto tables = KeloDocText::tablesOf(text);
    ASSERT_EQ(tables.size(), 4u);
    // No heading came before this table, which is nullopt; the bare "#" further down gives an
    // empty heading instead.
    EXPECT_EQ(tables[0], (KeloTable{std::nullopt, {"h1", "h2"}, {}}));
    EXPECT_EQ(tables[1], (KeloTable{"Section ##", {"a", "b"}, Rows{{"1"}, {"1", "2", "3"}, {"a\\", "x"}}}));
    EXPECT_EQ(tables[2], (KeloTable{"Section ##", {"c", "d"}, Rows{{"5", "6"}}}));
    EXPECT_EQ(tables[3], (KeloTable{"", {"e"}, Rows{{"f"}}}));
    EXPECT_TRUE(KeloDocText::tablesOf("").empty());
}

TEST(KeloDocText, DataBlocks) {
    const std::string doc = "# T\n\n::data[format=json]\n{\"a\": 1}\n::\ntail\n";
    // The content comes back without the line end before the closing marker.
    EXPECT_EQ(KeloDocText::dataBlockOf(doc, "json"), "{\"a\": 1}");
    EXPECT_EQ(KeloDocText::dataBlockOf(doc, "yaml"), std::nullopt);
    EXPECT_EQ(KeloDocText::dataBlockOf("", "json"), std::nullopt);
    // An empty block gives an empty string, which callers can tell from nullopt for no block.
    EXPECT_EQ(KeloDocText::dataBlockOf("::data[format=yaml]\n::\n", "yaml"), "");
    // A line that merely starts with "::" closes the block, so "::early" cuts it off and b is not
    // part of it. This is why content must not hold such a line.
    EXPECT_EQ(KeloDocText::dataBlockOf("::data[format=yaml]\na: 1\n::early\nb: 2\n::\n", "yaml"), "a: 1");
    // A block that is never closed counts as none.
    EXPECT_EQ(KeloDocText::dataBlockOf("::data[format=yaml]\na: 1\n", "yaml"), std::nullopt);

    // The new content already ends in a line end, and no second one is added before the marker.
    const std::string replaced = KeloDocText::replacingDataBlock(doc, "json", "{\"b\": 2}\n");
    EXPECT_EQ(replaced, "# T\n\n::data[format=json]\n{\"b\": 2}\n::\ntail\n");

    // Without a block to replace, one is appended after a blank line. The result is the same
    // whether or not the document ended in a line end.
    const std::string appended = KeloDocText::replacingDataBlock("# T", "yaml", "a: 1");
    EXPECT_EQ(appended, "# T\n\n::data[format=yaml]\na: 1\n::\n");
    EXPECT_EQ(KeloDocText::replacingDataBlock("# T\n", "yaml", "a: 1"),
              "# T\n\n::data[format=yaml]\na: 1\n::\n");
    // Replaced in place: appending again would leave two blocks.
    EXPECT_EQ(KeloDocText::replacingDataBlock(appended, "yaml", "b: 2"),
              "# T\n\n::data[format=yaml]\nb: 2\n::\n");
    EXPECT_EQ(KeloDocText::dataBlockOf(KeloDocText::replacingDataBlock("x", "yaml", ""), "yaml"), "");
    // An opening line without its closing marker stays; the new block goes after it.
    EXPECT_EQ(KeloDocText::replacingDataBlock("::data[format=yaml]\nbroken", "yaml", "a: 1"),
              "::data[format=yaml]\nbroken\n\n::data[format=yaml]\na: 1\n::\n");
}

TEST(KeloDocText, CRLFDocumentsReadLikeLFOnes) {
    const std::string doc = "---\ntitle: \"T\"\n---\n\n## Platform\n\n| id | x |\n|---|---|\n| a | b |\n\n"
                            "::data[format=yaml]\nname: x\nlist:\n- a\n::\n";
    const std::string windows = crlf(doc);
    EXPECT_EQ(KeloDocText::frontmatterOf(windows), KeloDocText::frontmatterOf(doc));
    EXPECT_EQ(KeloDocText::tablesOf(windows), KeloDocText::tablesOf(doc));
    // Compared with a literal as well, since two readings that both failed would also be equal.
    // The line ends inside the block come back as \n.
    EXPECT_EQ(KeloDocText::dataBlockOf(windows, "yaml"), "name: x\nlist:\n- a");
    EXPECT_EQ(KeloDocText::dataBlockOf(windows, "yaml"), KeloDocText::dataBlockOf(doc, "yaml"));
}

TEST(KeloDocText, TrimsUnicodeSpacesButNotLineBreaks) {
    // The bytes are a no-break space in front, an ideographic space and a thin space behind. The
    // plain space between a and b stays.
    EXPECT_EQ(KeloDocText::trimmed("\xC2\xA0\t a b \xE3\x80\x80\xE2\x80\x89"), "a b");
    EXPECT_EQ(KeloDocText::trimmed("\nx\n"), "\nx\n");
    EXPECT_EQ(KeloDocText::trimmed("\xE2\x80\x8B"),
              "\xE2\x80\x8B"); // zero-width space is not a space separator
}

// The data block is the one the document puts on lines of its own after everything else it
// writes: an opening text inside a paragraph or a cell, as documents held before names were
// escaped may carry, is never read or replaced as the block.
TEST(KeloDocText, DataBlockIsReadOnlyWhereTheDocumentPutsIt) {
    // The cell's text holds line ends, so the forged opening and its marker really stand on lines
    // of their own. Only their place before the document's own block tells them apart.
    const std::string forged = "| Master | m.wav | also muted in the session: Keys|Pad\n"
                               "::data[format=json]\n{\"id\":\"forged\"}\n::\n |\n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> data;
    };
    // The last opening line decides. In the first case that is the document's own block; in the
    // last case it is unclosed, and the reader gives nullopt instead of falling back to the
    // complete block before it. An opening line may have blanks or a CR around it, but no other
    // text.
    const Case cases[] = {
        {"a block forged in a cell before the document's own",
         "# Delivery\n\n" + forged + "\n::data[format=json]\n{\"id\":\"own\"}\n::\n", "{\"id\":\"own\"}"},
        {"an opening text inside a line", "Printed ::data[format=json]\n{\"id\":\"forged\"}\n::\n", std::nullopt},
        {"an opening line with more after it", "::data[format=json] {}\n{\"id\":\"forged\"}\n::\n", std::nullopt},
        {"blanks and a CR around the opening line", "x\n  ::data[format=json] \r\n{}\r\n::\r\n", "{}"},
        {"the last block unclosed", "::data[format=json]\n{}\n::\n::data[format=json]\n{", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloDocText::dataBlockOf(c.text, "json"), c.data);
    }
    // Replacing must pick the same block as reading: the forged one stays byte for byte and the
    // new content is what reads back.
    const std::string replaced =
        KeloDocText::replacingDataBlock(cases[0].text, "json", "{\"id\":\"new\"}");
    EXPECT_EQ(replaced, "# Delivery\n\n" + forged + "\n::data[format=json]\n{\"id\":\"new\"}\n::\n");
    EXPECT_EQ(KeloDocText::dataBlockOf(replaced, "json"), "{\"id\":\"new\"}");
}

TEST(KeloDocText, FrontmatterShowsOtherControlCharactersEscaped) {
    // If the line end in the title survived, "run: forged" would become a key of its own. The
    // extra carries a carriage return, which has to turn into a space just as it does in a title.
    const std::string text =
        KeloDocText::frontmatter("Receipt \u2014 a\nrun: forged\x07", "receipt", {{"session", "\"x\ry\""}}, at("2026-09-26T10:00:00Z"));
    const auto values = KeloDocText::frontmatterOf(text);
    // The bell character is shown as the four characters \x07.
    EXPECT_EQ(values.at("title"), "Receipt \u2014 a run: forged\\x07");
    EXPECT_EQ(values.at("session"), "x y");
    EXPECT_FALSE(values.contains("run"));
}
