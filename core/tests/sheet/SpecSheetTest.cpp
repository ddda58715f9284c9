#include "core/sheet/SpecSheet.hpp"

#include "core/documents/DocumentError.hpp"
#include "core/documents/KeloDocText.hpp"

#include "core/testing/DocTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

SpecRow row(std::string id, std::string kind) {
    SpecRow r;
    r.id = std::move(id);
    r.target = "Target " + r.id;
    r.kind = std::move(kind);
    return r;
}

std::vector<std::string> cellsWith(std::size_t index, std::string value) {
    std::vector<std::string> cells = row("x", "platform").cells();
    cells[index] = std::move(value);
    return cells;
}

} // namespace

TEST(SpecRow, CellsAndNumberTexts) {
    SpecRow r = row("spotify", "platform");
    r.integratedLUFS = -14.0;
    r.toleranceLU = 0.25;
    r.truePeakMaxDBTP = 1.26;
    r.headroomDBTP = -23.5;
    r.lastVerified = "2026-09-26";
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
    EXPECT_EQ(SpecRow::columns()[8], "\u00B1LU");
}

TEST(SpecRow, ReadingCells) {
    struct Case {
        const char* name;
        std::vector<std::string> cells;
        std::optional<SpecRow> expected;
    };
    SpecRow base = row("x", "platform");
    const auto with = [&](auto change) {
        SpecRow r = base;
        change(r);
        return std::optional<SpecRow>(r);
    };
    std::vector<std::string> seventeen = base.cells();
    seventeen.push_back("extra");
    std::vector<std::string> fifteen = base.cells();
    fifteen.pop_back();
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
    const auto limit = midnight + std::chrono::seconds(90 * 86400);
    EXPECT_FALSE(r.isStale(midnight, 90));
    EXPECT_FALSE(r.isStale(limit, 90));
    EXPECT_TRUE(r.isStale(limit + std::chrono::seconds(1), 90));
    for (const char* bad : {"", "26.09.2026", "2026-02-30"}) {
        SCOPED_TRACE(bad);
        r.lastVerified = bad;
        EXPECT_TRUE(r.isStale(midnight, 90));
    }
    // Days the clock holds but that lie centuries from now are measured without overflow; days
    // beyond what it holds are no date.
    r.lastVerified = "1700-01-01";
    EXPECT_TRUE(r.isStale(midnight, 90));
    r.lastVerified = "2260-01-01";
    EXPECT_FALSE(r.isStale(at("1690-01-01T00:00:00Z"), 90));
    r.lastVerified = "9999-12-31";
    EXPECT_TRUE(r.isStale(midnight, 90));
}

TEST(SpecRow, JSONForm) {
    SpecRow r = row("ebu-r128", "broadcast");
    r.integratedLUFS = -23;
    const nlohmann::json json = r.toJSON();
    EXPECT_FALSE(json.contains("toleranceLU"));
    EXPECT_EQ(SpecRow::fromJSON(json), r);
    nlohmann::json nulls = json;
    nulls["toleranceLU"] = nullptr;
    EXPECT_EQ(SpecRow::fromJSON(nulls), r);

    struct Case {
        const char* name;
        const char* remove;
        nlohmann::json replace;
        const char* error;
    };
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
            ADD_FAILURE() << "accepted";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.description(), c.error);
        }
    }
}

TEST(SpecSheet, RenderGroupsKindsAndParsesBack) {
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
    EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2", "m1", "label-a", "s1", "zz", "z2", "odd", "yy"}));
    EXPECT_EQ(back.title, "Spec Sheet \u2014 'Q'");
    EXPECT_EQ(back.preamble, "");
    EXPECT_EQ(back.row("odd"), oddCase);
    EXPECT_EQ(back.row("label-a")->notes, label.notes);
    EXPECT_EQ(back.row("Odd"), std::nullopt);
    // Saving what was read, and reading it again, changes nothing.
    const std::string again = back.render(at("2026-09-26T10:00:00Z"));
    EXPECT_EQ(SpecSheet::parse(again), back);
    EXPECT_EQ(SpecSheet::parse(again).render(at("2026-09-26T10:00:00Z")), again);
}

TEST(SpecSheet, PreambleAndEmptySheet) {
    const SpecSheet empty{"T", {}, "My own words."};
    const std::string text = empty.render(at("2026-09-26T10:00:00Z"));
    EXPECT_TRUE(text.ends_with("\n# T\n\nMy own words.\n\n")) << text;
    EXPECT_EQ(SpecSheet::parse("no front matter\n| id |\n|---|\n| a |\n"), (SpecSheet{"Spec Sheet", {}, ""}));
    EXPECT_EQ(SpecSheet::parse("---\ntitle:\n---\n").title, "");
}

TEST(SpecSheet, ParseSkipsForeignTablesAndShortRows) {
    SpecRow r = row("a", "platform");
    const std::string good =
        KeloTable{std::nullopt, SpecRow::columns(), {r.cells(), cellsWith(0, "")}}.render();
    const std::string text =
        "| name | x |\n|---|---|\n| a | b |\n\n" + good + "\n| ID | short |\n|---|---|\n| b | c |\n";
    EXPECT_EQ(SpecSheet::parse(text).rows, std::vector<SpecRow>{r});
}

TEST(SpecSheet, KindCellNotUTF8RendersWithoutLosingBytes) {
    // A sheet saved as Latin-1 by another program: "étude" and "Ä" are single bytes.
    SpecRow etude = row("e1", "\xE9tude latin");
    SpecRow ae = row("a1", "\xC4");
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
    EXPECT_NE(text.find("\n## \uFFFDtude Latin\n\n| id |"), std::string::npos) << text;
    EXPECT_NE(text.find("\n## \uFFFD\n\n| id |"), std::string::npos) << text;
    EXPECT_EQ(SpecSheet::parse(text), sheet);

    // A sheet built in memory with those bytes still renders: headings cut between the bytes
    // they were given and keep every one of them.
    const SpecSheet raw{"T", {etude, ae}, ""};
    const std::string rawText = raw.render(at("2026-09-26T10:00:00Z"));
    EXPECT_NE(rawText.find("\n## \xE9tude Latin\n\n"), std::string::npos) << rawText;
    EXPECT_NE(rawText.find("\n## \xC4\n\n"), std::string::npos) << rawText;
    EXPECT_EQ(SpecSheet::parse(rawText).rows.size(), 2u);
}
