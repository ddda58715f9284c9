/*
 * Checks a spec row as cells and as JSON, and a whole sheet as a document that is rendered, parsed
 * and rendered again. Most sheet tests rest on that round trip, with a fixed time passed to render
 * because the date is written into the text. Rendering groups rows into a table for each kind,
 * while parsing finds cells by their column headers and gathers rows back into one list. Columns
 * outside the sixteen known ones travel in otherCells and in the sheet's columns. A table that
 * cannot be matched to its headers must give no rows and a damage text that names the reason.
 */
#include "core/sheet/SpecSheet.hpp"

#include "core/documents/DocumentError.hpp"
#include "core/documents/KeloDocText.hpp"

#include "core/testing/DocTestSupport.hpp"

#include "support/text/Text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

// Everything but id, target and kind stays at its default, so an expected row differs from this
// one just where a test says so.
SpecRow row(std::string id, std::string kind) {
    SpecRow r;
    r.id = std::move(id);
    r.target = "Target " + r.id;
    r.kind = std::move(kind);
    return r;
}

// The index is the zero-based place in SpecRow::columns() and must be below 16, as it is not
// checked. For example 0 is the id, 4 the rate, 7 the LUFS and 8 the tolerance.
std::vector<std::string> cellsWith(std::size_t index, std::string value) {
    std::vector<std::string> cells = row("x", "platform").cells();
    cells[index] = std::move(value);
    return cells;
}

} // namespace

TEST(SpecRow, CellsAndNumberTexts) {
    SpecRow r = row("spotify", "platform");
    r.integratedLUFS = -14.0;
    // 0.25 is exact in binary and lies halfway between 0.2 and 0.3; its text is 0.2. The peak
    // below, 1.26, is past its halfway point and becomes 1.3.
    r.toleranceLU = 0.25;
    r.truePeakMaxDBTP = 1.26;
    r.headroomDBTP = -23.5;
    r.lastVerified = "2026-09-26";
    // Whole numbers lose their decimal, so -14.0 is written "-14". Fields this test leaves unset
    // show their defaults, such as WAV, 48000 and the two name patterns.
    EXPECT_EQ(r.cells(), (std::vector<std::string>{
                             "spotify", "Target spotify", "platform", "WAV", "48000", "24", "2", "-14", "0.2",
                             "1.3", "-23.5", "{artist} - {title} - {version} - {rate}k{bits}",
                             "{client}/{artist}/{title}/{date}", "", "", "2026-09-26"}));
    const auto back = SpecRow::fromCells(r.cells());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->integratedLUFS, -14.0);
    EXPECT_EQ(back->toleranceLU, 0.2); // one decimal survives, not two
    EXPECT_EQ(back->truePeakMaxDBTP, 1.3);
    EXPECT_EQ(back->headroomDBTP, -23.5);
    EXPECT_EQ(SpecRow::columns().size(), 16u);
    // Pins place 8 as the tolerance, which the calls to cellsWith(8, ...) count on.
    EXPECT_EQ(SpecRow::columns()[8], "\u00B1LU");
}

TEST(SpecRow, ReadingCells) {
    struct Case {
        const char* name;
        std::vector<std::string> cells;
        std::optional<SpecRow> expected;
    };
    SpecRow base = row("x", "platform");
    // Changes a fresh copy of base each time, so one case's edit does not leak into the next. The
    // result is wrapped in an optional to match the type fromCells returns.
    const auto with = [&](auto change) {
        SpecRow r = base;
        change(r);
        return std::optional<SpecRow>(r);
    };
    // One cell above and one below the sixteen. fromCells ignores a surplus cell, whereas
    // SpecSheet::parse refuses a table that has text past its last column.
    std::vector<std::string> seventeen = base.cells();
    seventeen.push_back("extra");
    std::vector<std::string> fifteen = base.cells();
    fifteen.pop_back();
    // Too few cells or an empty id give no row. Any other cell here that cannot be read leaves its
    // field at the default and the rest of the row intact. The whole text has to be a number:
    // "44.1" is not cut to 44, and hex, nan, infinity and "-1e999", which overflows a double, are
    // turned down. A leading plus sign and an exponent are accepted, so "-1.4e1" is -14.
    const Case cases[] = {
        {"fifteen cells", fifteen, std::nullopt},
        {"empty id", cellsWith(0, ""), std::nullopt},
        {"extra cells ignored", seventeen, base},
        {"empty file type", cellsWith(3, ""), base},
        {"rate 44.1 is no integer", cellsWith(4, "44.1"), base},
        {"rate with plus sign", cellsWith(4, "+44100"), with([](SpecRow& r) { r.sampleRate = 44100; })},
        {"rate out of range", cellsWith(4, "99999999999999999999"), base},
        {"bits word", cellsWith(5, "many"), base},
        {"negative channels", cellsWith(6, "-1"), with([](SpecRow& r) { r.channels = -1; })},
        {"LUFS word", cellsWith(7, "loud"), base},
        {"LUFS nan", cellsWith(7, "nan"), base},
        {"LUFS inf", cellsWith(7, "-inf"), base},
        {"LUFS overflow", cellsWith(7, "-1e999"), base},
        {"LUFS hex", cellsWith(7, "0x10"), base},
        {"LUFS exponent", cellsWith(7, "-1.4e1"), with([](SpecRow& r) { r.integratedLUFS = -14; })},
        {"tolerance with plus", cellsWith(8, "+.5"), with([](SpecRow& r) { r.toleranceLU = 0.5; })},
        {"empty naming", cellsWith(11, ""), base},
        {"own folder", cellsWith(12, "{date}"), with([](SpecRow& r) { r.folderPattern = "{date}"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpecRow::fromCells(c.cells), c.expected);
    }
}

TEST(SpecRow, StaleAfterNinetyDaysFromLocalMidnight) {
    SpecRow r = row("x", "platform");
    r.lastVerified = "2026-09-26";
    // Local midnight of 2026-09-26 in Berlin (summer time) is 22:00 UTC the day before.
    const auto midnight = at("2026-09-25T22:00:00Z");
    // The age is counted in elapsed seconds, 90 * 86400 = 7776000, and not in calendar days. The
    // limit falls on 2026-12-24T22:00:00Z, which is 23:00 in Berlin because summer time has ended
    // by then. The limit itself is still fresh and one second more is stale, so the expectations
    // hold only where the local day begins at 22:00 UTC.
    const auto limit = midnight + std::chrono::seconds(90 * 86400);
    EXPECT_FALSE(r.isStale(midnight, 90));
    EXPECT_FALSE(r.isStale(limit, 90));
    EXPECT_TRUE(r.isStale(limit + std::chrono::seconds(1), 90));
    // A date that is empty, in another format or not in the calendar cannot vouch for the row, so
    // the row counts as stale.
    for (const char* bad : {"", "26.09.2026", "2026-02-30"}) {
        SCOPED_TRACE(bad);
        r.lastVerified = bad;
        EXPECT_TRUE(r.isStale(midnight, 90));
    }
    // Days the clock holds but that lie centuries from now are measured without overflow; days
    // beyond what it holds are no date.
    r.lastVerified = "1700-01-01";
    // A clock that counts nanoseconds in 64 bits reaches about 292 years either side of 1970. Both
    // 1700 and 2026 fit, but the 326 years between them do not, so a plain subtraction would
    // overflow and could turn the answer round.
    EXPECT_TRUE(r.isStale(midnight, 90));
    r.lastVerified = "2260-01-01";
    // The same in the other direction: the row was verified 570 years after the given time, and a
    // date still ahead is not stale.
    EXPECT_FALSE(r.isStale(at("1690-01-01T00:00:00Z"), 90));
    r.lastVerified = "9999-12-31";
    // Although it lies in the future, this date counts as unreadable and therefore as stale,
    // unlike 2260 above.
    EXPECT_TRUE(r.isStale(midnight, 90));
}

TEST(SpecRow, JSONForm) {
    SpecRow r = row("ebu-r128", "broadcast");
    r.integratedLUFS = -23;
    const nlohmann::json json = r.toJSON();
    // An unset number is left out of the JSON altogether. The lines below check that an explicit
    // null is read the same way, so both forms are accepted on input.
    EXPECT_FALSE(json.contains("toleranceLU"));
    EXPECT_EQ(SpecRow::fromJSON(json), r);
    nlohmann::json nulls = json;
    nulls["toleranceLU"] = nullptr;
    EXPECT_EQ(SpecRow::fromJSON(nulls), r);

    struct Case {
        const char* name;
        const char* remove;
        // A null here means there is nothing to replace. A braced pair inside braces, with a
        // string first, becomes a JSON object, and that is what the is_object() test below looks
        // for.
        nlohmann::json replace;
        const char* error;
    };
    // The text fields notes and sourceURL are required even when they are empty, unlike the
    // optional numbers. Numbers given as text are refused in JSON, although the same text is what
    // a table cell holds.
    const Case cases[] = {
        {"notes missing", "notes", nullptr, "cannot read the Spec Sheet row: 'notes' is missing"},
        {"sourceURL missing", "sourceURL", nullptr, "cannot read the Spec Sheet row: 'sourceURL' is missing"},
        {"rate as text",
         nullptr,
         {{"sampleRate", "48000"}},
         "cannot read the Spec Sheet row: 'sampleRate' is not an integer"},
        {"LUFS as text",
         nullptr,
         {{"integratedLUFS", "-14"}},
         "cannot read the Spec Sheet row: 'integratedLUFS' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json broken = json;
        if (c.remove) broken.erase(c.remove);
        if (c.replace.is_object()) broken.update(c.replace);
        try {
            SpecRow::fromJSON(broken);
            // Reached only if fromJSON returns without throwing. An exception of another type is
            // not caught here and fails the test through the framework.
            ADD_FAILURE() << "accepted";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.description(), c.error);
        }
    }
}

TEST(SpecSheet, RenderGroupsKindsAndParsesBack) {
    // Differs from "platform" in letter case alone. Kinds are compared exactly, so this row gets a
    // table of its own, though both headings read "Platform".
    SpecRow oddCase = row("odd", "Platform");
    SpecRow label = row("label-a", "label");
    label.notes = "pipes | and \\ backslashes";
    const SpecSheet sheet{"Spec Sheet \u2014 \"Q\"",
                          {row("s1", "sync"), row("zz", "zeta kind"), oddCase, row("p1", "platform"), label,
                           row("m1", "mastering"), row("yy", "yankee"), row("p2", "platform"),
                           row("z2", "zeta kind")},
                          ""};
    const std::string text = sheet.render(at("2026-09-26T10:00:00Z"));
    const auto tables = KeloDocText::tablesOf(text);
    std::vector<std::string> headings;
    for (const auto& table : tables)
        headings.push_back(table.heading.value_or("?"));
    // The four kinds platform, mastering, label and sync come first, in that fixed order, wherever
    // their rows stand. The other kinds follow in the order they first appear in the sheet, which
    // is why Zeta Kind precedes Yankee.
    EXPECT_EQ(headings, (std::vector<std::string>{"Platform", "Mastering", "Label", "Sync", "Zeta Kind",
                                                  "Platform", "Yankee"}));
    EXPECT_NE(
        text.find(
            "---\ntitle: \"Spec Sheet \u2014 'Q'\"\ntype: spreadsheet\nversion: 1\ncreated: 2026-09-26\n"
            "updated: 2026-09-26\nauthor: \"Tessaly\"\nstatus: active\nscope: workspace\n"
            "tags: [tessaly, spec-sheet, deliverables, loudness]\n---\n\n# Spec Sheet \u2014 "
            "\"Q\"\n\n::summary\n"),
        std::string::npos);

    const SpecSheet back = SpecSheet::parse(text);
    std::vector<std::string> ids;
    for (const auto& r : back.rows)
        ids.push_back(r.id);
    // Parsing returns rows in table order, not in the order they were given. Within one kind the
    // given order holds: p1 before p2, zz before z2.
    EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2", "m1", "label-a", "s1", "zz", "z2", "odd", "yy"}));
    // The title is read from the front matter, where double quotes were written as single ones,
    // and not from the heading, which kept them.
    EXPECT_EQ(back.title, "Spec Sheet \u2014 'Q'");
    EXPECT_EQ(back.preamble, "");
    // The kind comes back as "Platform" and so matches the original row, while the lookup for
    // "Odd" below shows that ids are matched by exact letter case.
    EXPECT_EQ(back.row("odd"), oddCase);
    EXPECT_EQ(back.row("label-a")->notes, label.notes);
    EXPECT_EQ(back.row("Odd"), std::nullopt);
    // Saving what was read, and reading it again, changes nothing.
    const std::string again = back.render(at("2026-09-26T10:00:00Z"));
    // The first save may reorder rows and change quotes, so the comparison starts from what was
    // read. From there on, saving and reading must be stable.
    EXPECT_EQ(SpecSheet::parse(again), back);
    EXPECT_EQ(SpecSheet::parse(again).render(at("2026-09-26T10:00:00Z")), again);
}

// A carriage return in an id or any cell is kept through a save and a read, byte for byte, and
// a save of what was read writes the same text.
TEST(SpecSheet, ACarriageReturnInAnIdOrACellSurvivesASaveByteForByte) {
    // The carriage return stands in the middle of the id, at the end of the notes and at the start
    // of an added cell. At the edges trimming could drop it, and anywhere it could be taken for a
    // line end.
    SpecRow returned = row("spot\rify", "platform");
    returned.notes = "ends in a return\r";
    returned.otherCells["Contact"] = "\rMira";
    SpecRow plain = row("p1", "platform");
    plain.otherCells["Contact"] = "";
    const SpecSheet sheet{"Spec Sheet", {returned, plain}, ""};
    const std::string text = sheet.render(at("2026-09-26T10:00:00Z"));
    const SpecSheet back = SpecSheet::parse(text);
    // An assertion that stops the test, because rows[0] is read below.
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.row("spot\rify"), returned);
    EXPECT_EQ(back.rows[0].id, "spot\rify");
    EXPECT_EQ(back.render(at("2026-09-26T10:00:00Z")), text);
}

TEST(SpecSheet, PreambleAndEmptySheet) {
    const SpecSheet empty{"T", {}, "My own words."};
    const std::string text = empty.render(at("2026-09-26T10:00:00Z"));
    // With words of its own and no rows, the document stops after the preamble: neither ::summary
    // nor a table follows it.
    EXPECT_TRUE(text.ends_with("\n# T\n\nMy own words.\n\n")) << text;
    // Without front matter the title falls back to "Spec Sheet". A title key with no value,
    // checked below, gives an empty title and not that fallback.
    EXPECT_EQ(SpecSheet::parse("no front matter\n| id |\n|---|\n| a |\n"), (SpecSheet{"Spec Sheet", {}, ""}));
    EXPECT_EQ(SpecSheet::parse("---\ntitle:\n---\n").title, "");
}

TEST(SpecSheet, ParseSkipsForeignTablesAndShortRows) {
    SpecRow r = row("a", "platform");
    // The second row has all its cells but an empty id, so it is dropped while its neighbour in
    // the same table is kept.
    const std::string good =
        KeloTable{std::nullopt, SpecRow::columns(), {r.cells(), cellsWith(0, "")}}.render();
    // The good table stands between two foreign ones. The last has an ID column, but that alone
    // does not make it a spec table, so its row must not turn up.
    const std::string text =
        "| name | x |\n|---|---|\n| a | b |\n\n" + good + "\n| ID | short |\n|---|---|\n| b | c |\n";
    EXPECT_EQ(SpecSheet::parse(text).rows, std::vector<SpecRow>{r});
}

TEST(SpecSheet, KindCellNotUTF8RendersWithoutLosingBytes) {
    // A sheet saved as Latin-1 by another program: "étude" and "Ä" are single bytes.
    SpecRow etude = row("e1", "\xE9tude latin");
    SpecRow ae = row("a1", "\xC4");
    // The text is put together by hand so that the single bytes reach parse() as they are, in the
    // title as well as in the cells.
    const std::string saved =
        "---\ntitle: \"Caf\xE9\"\n---\n\n" +
        KeloTable{std::nullopt, SpecRow::columns(), {etude.cells(), ae.cells()}}.render();

    // Read, the bad bytes become U+FFFD once, so the rest of the system sees UTF-8 only.
    const SpecSheet sheet = SpecSheet::parse(saved);
    EXPECT_EQ(sheet.title, "Caf\uFFFD");
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[0].kind, "\uFFFDtude latin");
    EXPECT_EQ(sheet.rows[1].kind, "\uFFFD");
    const std::string text = sheet.render(at("2026-09-26T10:00:00Z"));
    // Headings capitalise the first letter of each word. The first word now begins with U+FFFD,
    // which has no upper case, so "tude" stays as it is and "latin" becomes "Latin".
    EXPECT_NE(text.find("\n## \uFFFDtude Latin\n\n| id |"), std::string::npos) << text;
    EXPECT_NE(text.find("\n## \uFFFD\n\n| id |"), std::string::npos) << text;
    EXPECT_EQ(SpecSheet::parse(text), sheet);

    // A sheet built in memory with those bytes still renders: headings cut between the bytes
    // they were given and keep every one of them.
    const SpecSheet raw{"T", {etude, ae}, ""};
    const std::string rawText = raw.render(at("2026-09-26T10:00:00Z"));
    EXPECT_NE(rawText.find("\n## \xE9tude Latin\n\n"), std::string::npos) << rawText;
    EXPECT_NE(rawText.find("\n## \xC4\n\n"), std::string::npos) << rawText;
    // Only the number of rows is compared: reading replaces the single bytes, so the rows cannot
    // equal the ones given.
    EXPECT_EQ(SpecSheet::parse(rawText).rows.size(), 2u);
}

namespace {

// LUFS and TP max differ, -14 against -1, so a value read from the wrong one of the two columns
// shows up.
SpecRow spotify() {
    SpecRow r = row("spotify", "platform");
    r.target = "Spotify";
    r.integratedLUFS = -14.0;
    r.toleranceLU = 1.0;
    r.truePeakMaxDBTP = -1.0;
    r.lastVerified = "2026-09-01";
    return r;
}

/// A document whose one table, under "Platform", has `headers`; each known header's cell is
/// the row's own, any other header's cell is the header in upper case.
std::string sheetWithHeaders(const std::vector<std::string>& headers, const std::vector<SpecRow>& rows) {
    KeloTable table{std::nullopt, headers, {}};
    for (const SpecRow& r : rows) {
        const std::vector<std::string> known = r.cells();
        std::vector<std::string> cells;
        for (const std::string& header : headers) {
            // Looks the header up without regard to letter case. For an unknown header the index
            // runs to the end of the columns, and the check below then picks the upper-case
            // filler, for example DISTRIBUTOR for Distributor.
            std::size_t at = 0;
            while (at < SpecRow::columns().size() && Support::Text::lowercased(SpecRow::columns()[at]) !=
                                                        Support::Text::lowercased(header))
                ++at;
            cells.push_back(at < known.size() ? known[at] : Support::Text::uppercased(header));
        }
        table.rows.push_back(cells);
    }
    // The table itself carries no heading; the one written here is where "Platform" in the damage
    // texts comes from.
    return "---\ntitle: \"Specs\"\n---\n\n# Specs\n\n## Platform\n\n" + table.render();
}

/// The sixteen headers with `edit` applied.
std::vector<std::string> headersWith(const std::function<void(std::vector<std::string>&)>& edit) {
    // Edits a copy, so the shared list of columns stays intact for the other cases.
    std::vector<std::string> headers = SpecRow::columns();
    edit(headers);
    return headers;
}

// Matches the exact spelling and returns end() when there is no such header. Callers dereference,
// erase or rotate from the result, so they have to name a header that is still there.
std::vector<std::string>::iterator columnAt(std::vector<std::string>& headers, const std::string& header) {
    return std::find(headers.begin(), headers.end(), header);
}

} // namespace

// The web editor lets anyone add, move or rename a column. A cell is read under its own header
// wherever the column stands; a table whose known columns cannot all be found once is damaged
// and reads as no rows, so nothing is checked against, or saved as, a misread value.
TEST(SpecSheet, ReadsEachCellByItsColumnsHeaderOrRefusesTheTableAsDamaged) {
    SpecRow withOther = spotify();
    withOther.otherCells = {{"Distributor", "DISTRIBUTOR"}};
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::vector<SpecRow> rows; ///< as read
        std::string damage;
    };
    // Moving a column is harmless, as is a change of letter case or an added column. A known
    // column that is missing, or a header that occurs twice, empties the table. A renamed LUFS
    // counts as missing, and a repeated header is reported in the spelling of the repeat, "tp
    // MAX". The table with only id and name is taken for a foreign one, so it gives neither rows
    // nor damage.
    const Case cases[] = {
        {"today's order", SpecRow::columns(), {spotify()}, ""},
        {"LUFS and TP max swapped, target moved last",
         headersWith([](auto& h) {
             std::iter_swap(columnAt(h, "LUFS"), columnAt(h, "TP max"));
             std::rotate(columnAt(h, "target"), columnAt(h, "target") + 1, h.end());
         }),
         {spotify()},
         ""},
        {"id no longer first", headersWith([](auto& h) { std::rotate(h.begin(), h.begin() + 1, h.end()); }),
         {spotify()},
         ""},
        {"a column added after kind",
         headersWith([](auto& h) { h.insert(columnAt(h, "kind") + 1, "Distributor"); }),
         {withOther},
         ""},
        {"headers in another letter case",
         headersWith([](auto& h) {
             *columnAt(h, "LUFS") = "lufs";
             *columnAt(h, "id") = "ID";
         }),
         {spotify()},
         ""},
        {"LUFS renamed", headersWith([](auto& h) { *columnAt(h, "LUFS") = "Loudness"; }), {},
         "the table under \"Platform\" has no column \"LUFS\""},
        {"headroom removed", headersWith([](auto& h) { h.erase(columnAt(h, "headroom")); }), {},
         "the table under \"Platform\" has no column \"headroom\""},
        {"TP max twice", headersWith([](auto& h) { h.push_back("tp MAX"); }), {},
         "the table under \"Platform\" has the column \"tp MAX\" twice"},
        {"an added column twice", headersWith([](auto& h) { h.insert(h.end(), 2, "Distributor"); }), {},
         "the table under \"Platform\" has the column \"Distributor\" twice"},
        {"a note's table", {"id", "name"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpecSheet sheet = SpecSheet::parse(sheetWithHeaders(c.headers, {spotify()}));
        EXPECT_EQ(sheet.rows, c.rows);
        EXPECT_EQ(sheet.damage, c.damage);
        // The damaged and foreign cases have no rows, and front() on an empty vector is undefined.
        if (!c.rows.empty()) {
            EXPECT_EQ(sheet.rows.front().integratedLUFS, -14.0);
            EXPECT_EQ(sheet.rows.front().truePeakMaxDBTP, -1.0);
        }
    }
}

TEST(SpecSheet, ADamagedTableCostsOnlyItsOwnRows) {
    SpecRow tv = row("tv", "broadcast");
    tv.integratedLUFS = -23.0;
    const std::string good = KeloTable{std::nullopt, SpecRow::columns(), {tv.cells()}}.render();
    // The damaged table comes first, so this also shows that parsing goes on to the next table
    // after refusing one.
    const std::string text = sheetWithHeaders(headersWith([](auto& h) { h.erase(columnAt(h, "bits")); }), {spotify()}) +
                             "\n## Broadcast\n\n" + good;
    const SpecSheet sheet = SpecSheet::parse(text);
    EXPECT_EQ(sheet.rows, std::vector<SpecRow>{tv});
    EXPECT_EQ(sheet.damage, "the table under \"Platform\" has no column \"bits\"");
}

// A cell past a table's last column has no header to be written back under, and a row short
// of cells has had its cells slid or cut, so read by place they land under other headers: either
// way the table is refused as damaged rather than read and saved as misread or emptied cells.
// Empty cells past the last column hold nothing.
TEST(SpecSheet, ARowWhoseCellsDoNotFitTheColumnsRefusesTheTable) {
    const std::string text = sheetWithHeaders(SpecRow::columns(), {spotify()});
    const auto withTail = [&](const std::string& tail) {
        std::string changed = text;
        // The table's single row is the last line of the text, so inserting before the final
        // newline extends that row. It already ends in a pipe, so " EU |" adds a seventeenth cell,
        // and " | EU |" adds an empty seventeenth and an eighteenth with text.
        changed.insert(changed.rfind('\n'), tail);
        return changed;
    };
    // The row's line without the cells of `headers`.
    const auto without = [](std::vector<std::string> cut) {
        std::vector<std::string> headers = SpecRow::columns();
        std::vector<std::string> cells = spotify().cells();
        for (const std::string& header : cut) {
            // The place is worked out from the headers, so the cell has to go before the header
            // does. Both lists then shrink together, and the next header in the list still points
            // at its own cell.
            cells.erase(cells.begin() + (columnAt(headers, header) - headers.begin()));
            headers.erase(columnAt(headers, header));
        }
        // The header line keeps all sixteen columns; only the row is short.
        return "---\ntitle: \"Specs\"\n---\n\n# Specs\n\n## Platform\n\n" +
               KeloTable{std::nullopt, SpecRow::columns(), {cells}}.render();
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<SpecRow> rows;
        std::string damage;
    };
    // Cutting source and verified leaves 16 - 2 = 14 cells. Without the kind cell, WAV would slide
    // under "kind" and each later cell one column to the left, a misreading that the count of 15
    // gives away. The row is named by its id, and a single cell is worded in the singular.
    const Case cases[] = {
        {"no cell past the header", text, {spotify()}, ""},
        {"an empty cell past the header", withTail(" |"), {spotify()}, ""},
        {"a cell past the header", withTail(" EU |"), {},
         "the table under \"Platform\" has a cell past its last column in the row \"spotify\""},
        {"text two cells past the header", withTail(" | EU |"), {},
         "the table under \"Platform\" has a cell past its last column in the row \"spotify\""},
        {"the last two cells cut", without({"source", "verified"}), {},
         "the table under \"Platform\" has the row \"spotify\" with 14 cells for its 16 columns"},
        {"the kind cell taken out, the rest slid left", without({"kind"}), {},
         "the table under \"Platform\" has the row \"spotify\" with 15 cells for its 16 columns"},
        {"only the id left", without(headersWith([](auto& h) { h.erase(h.begin()); })), {},
         "the table under \"Platform\" has the row \"spotify\" with 1 cell for its 16 columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpecSheet sheet = SpecSheet::parse(c.text);
        EXPECT_EQ(sheet.rows, c.rows);
        EXPECT_EQ(sheet.damage, c.damage);
    }
}

// A save keeps the engineer's column order and the columns this system does not know, every
// cell under its own header; a sheet in today's order writes as it always did.
TEST(SpecSheet, ASaveWritesEveryCellUnderItsOwnHeader) {
    // LUFS and TP max trade places and Distributor is added, which makes seventeen columns in an
    // order of the engineer's own.
    std::vector<std::string> headers = headersWith([](auto& h) {
        std::iter_swap(columnAt(h, "LUFS"), columnAt(h, "TP max"));
        h.insert(columnAt(h, "kind") + 1, "Distributor");
    });
    SpecRow apple = row("apple", "platform");
    apple.integratedLUFS = -16.0;
    apple.truePeakMaxDBTP = -1.0;
    SpecSheet sheet = SpecSheet::parse(sheetWithHeaders(headers, {spotify(), apple}));
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.columns, headers);

    // The engineer edits a row here, another row is added, and a second table has a column of its own.
    sheet.rows[0].integratedLUFS = -15.0;
    // Takes away apple's Distributor cell but not the column, so the save has to write an empty
    // cell there and keep the later cells in place.
    sheet.rows[1].otherCells.clear();
    SpecRow added = row("tidal", "platform");
    added.truePeakMaxDBTP = -2.0;
    sheet.rows.push_back(added);
    SpecRow tv = row("tv", "broadcast");
    tv.otherCells = {{"Region", "EU"}};
    sheet.rows.push_back(tv);

    const std::string text = sheet.render(at("2026-09-26T10:00:00Z"));
    const auto tables = KeloDocText::tablesOf(text);
    ASSERT_EQ(tables.size(), 2u);
    // Region is not among the columns read from the document, so it goes after them. Every table
    // is written with the same eighteen headers, including the Platform table, which has no value
    // for Region.
    std::vector<std::string> written = headers;
    written.push_back("Region");
    const auto cell = [&](std::size_t table, std::size_t r, const std::string& header) {
        const auto column = std::find(tables[table].headers.begin(), tables[table].headers.end(), header);
        // If the header is absent the index equals the number of headers, and at() throws for a
        // row of that length instead of reading past its end.
        return tables[table].rows.at(r).at(static_cast<std::size_t>(column - tables[table].headers.begin()));
    };
    struct Expected {
        std::size_t table, row;
        const char *id, *lufs, *tpMax, *distributor, *region;
    };
    // Tidal has no LUFS and tv has neither number, so these cells must be empty and not filled
    // from a neighbouring column.
    const Expected expected[] = {{0, 0, "spotify", "-15", "-1", "DISTRIBUTOR", ""},
                                 {0, 1, "apple", "-16", "-1", "", ""},
                                 {0, 2, "tidal", "", "-2", "", ""},
                                 {1, 0, "tv", "", "", "", "EU"}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(tables[e.table].headers, written);
        EXPECT_EQ(cell(e.table, e.row, "id"), e.id);
        EXPECT_EQ(cell(e.table, e.row, "LUFS"), e.lufs);
        EXPECT_EQ(cell(e.table, e.row, "TP max"), e.tpMax);
        EXPECT_EQ(cell(e.table, e.row, "Distributor"), e.distributor);
        EXPECT_EQ(cell(e.table, e.row, "Region"), e.region);
    }
    const SpecSheet back = SpecSheet::parse(text);
    // Apple has no entry for Distributor, yet its saved row has an empty cell there. The two must
    // compare equal, so an empty added cell is the same as none.
    EXPECT_EQ(back.rows, sheet.rows);
    EXPECT_EQ(back.render(at("2026-09-26T10:00:00Z")), text);

    // Today's order: no columns of its own, and the very bytes read back and written again.
    const SpecSheet plain{"Specs", {spotify(), row("tv", "broadcast")}, ""};
    const std::string plainText = plain.render(at("2026-09-26T10:00:00Z"));
    EXPECT_EQ(KeloDocText::tablesOf(plainText).front().headers, SpecRow::columns());
    const SpecSheet plainBack = SpecSheet::parse(plainText);
    EXPECT_EQ(plainBack, plain);
    // With the same time passed in, a sheet in the usual column order must come back byte for
    // byte.
    EXPECT_EQ(plainBack.render(at("2026-09-26T10:00:00Z")), plainText);
}

// A title and a kind with "::" are saved with no "::" in the document and read back as they
// were given, again at every save; one saved by the last version, "::" written ":\:", reads
// without its backslash and is saved without it.
TEST(SpecSheet, ATitleAndAKindWithABlockOpenerSurviveASaveAndARead) {
    const auto date = at("2026-09-26T10:00:00Z");
    // Besides "::" in the middle and at the start, the titles hold spaces at both ends, a # that
    // YAML could take for a comment, a literal backslash, a ":\:" that is part of the title
    // itself, and single quotes.
    const char* const titles[] = {"Client::Album", "::data[format=json]", " Client::Album # 2 ", "AC\\DC :\\: x",
                                  "Client::Album 'Deluxe'"};
    std::vector<std::string> texts;
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        const SpecSheet sheet{title, {row("p1", "platform"), row("x1", "label::x")}, ""};
        const std::string text = sheet.render(date);
        // The first "::" in the text has to be the one that opens ::summary, so the front matter
        // and the heading before it contain none.
        EXPECT_EQ(text.find("::"), text.find("::summary")) << text;
        const SpecSheet back = SpecSheet::parse(text);
        EXPECT_EQ(back.title, title);
        EXPECT_EQ(back.rows, sheet.rows);
        EXPECT_EQ(back.render(date), text);
        const auto tables = KeloDocText::tablesOf(text);
        ASSERT_EQ(tables.size(), 2u);
        // The heading reads back with its "::" and a capital at the start. The x after the colons
        // stays small, so the colons do not begin a new word.
        EXPECT_EQ(tables[1].heading, "Label::x");
        texts.push_back(text);
    }
    // A second, independent YAML reader has to see the same titles, so the escapes written must be
    // standard YAML and not a form that parse() alone understands. The texts are gathered first
    // and loaded in one call, and the results are matched to the titles by index.
    const auto loaded = frontmattersLoadedByPyYAML(texts);
    for (std::size_t i = 0; i < std::size(titles); ++i)
        EXPECT_EQ(loaded[i]["title"], titles[i]);
    // Kept out of the list above because double quotes come back as single ones, so this title
    // does not return as it was given.
    const SpecSheet quoted{"Client::Album \"Deluxe\"", {}, ""};
    EXPECT_EQ(SpecSheet::parse(quoted.render(date)).title, "Client::Album 'Deluxe'");

    const std::string saved = "---\ntitle: \"Client:\\:Album 'Deluxe'\"\ntype: spreadsheet\n---\n\n"
                              "# Client:\\:Album 'Deluxe'\n\n";
    const SpecSheet old = SpecSheet::parse(saved);
    EXPECT_EQ(old.title, "Client::Album 'Deluxe'");
    const std::string again = old.render(date);
    // 3A is the hexadecimal code of the colon, so YAML reads ":\x3A" as "::" while the raw text
    // has no two colons in a row. The escape takes exactly two digits, so the A that begins
    // "Album" is not swallowed by it.
    EXPECT_NE(again.find("title: \"Client:\\x3AAlbum 'Deluxe'\"\n"), std::string::npos) << again;
    EXPECT_EQ(SpecSheet::parse(again).title, old.title);
}
