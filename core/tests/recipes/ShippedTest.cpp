/*
 * Checks the spec sheet, recipes and print lists that ship with the program. They are compared
 * with literal tables and a golden document, read back through the program's own parsers, and then
 * handed to outside readers, so that an error shared by writer and parser still shows. For that
 * the tests need pandoc, and /usr/bin/python3 with the jsonschema and yaml modules. The helpers
 * turn pandoc's syntax tree into plain cells and build, field by field, the JSON a YAML reader
 * should arrive at.
 */
#include "core/recipes/Shipped.hpp"
#include "core/documents/KeloDocText.hpp"

#include "core/testing/DocTestSupport.hpp"
#include "core/testing/TestSupport.hpp"
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

// Plain text of a pandoc inline list, enough for table cells and headings.
std::string stringify(const nlohmann::json& node) {
    // Joins the parts without a separator, since pandoc gives spaces as nodes of their own.
    if (node.is_array()) {
        std::string out;
        for (const auto& item : node)
            out += stringify(item);
        return out;
    }
    // Bare strings and numbers yield nothing. That drops attributes and link targets, so a link
    // contributes the text it shows and not its address a second time.
    if (!node.is_object()) return {};
    const std::string type = node.value("t", "");
    if (type == "Str") return node["c"].get<std::string>();
    if (type == "Space" || type == "SoftBreak") return " ";
    // Code holds [attributes, text], and the text is a bare string that the recursion would drop.
    if (type == "Code") return node["c"][1].get<std::string>();
    // Any other node with content, such as a paragraph, emphasis or a link, is reduced to what it
    // contains.
    if (node.contains("c")) return stringify(node["c"]);
    return {};
}

// pandoc 2.17 table: [attr, caption, colspecs, head, bodies, foot]; a row is [attr, cells],
// a cell [attr, alignment, rowspan, colspan, blocks].
std::vector<std::vector<std::string>> tableRows(const nlohmann::json& rows) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        for (const auto& cell : row[1])
            cells.push_back(stringify(cell[4]));
        out.push_back(cells);
    }
    return out;
}

nlohmann::ordered_json texts(const std::vector<std::string>& values) {
    // Starts as an array on purpose: a default-made value is null, and an empty list would then
    // dump as null instead of [].
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& value : values)
        out.push_back(value);
    return out;
}

// What a YAML 1.1 reader must see for a recipe: keys in field order, absent optionals
// left out, every text a string.
nlohmann::ordered_json expectedJSON(const SessionRecipe& recipe) {
    // ordered_json keeps the order of insertion, where plain json sorts its keys. The assignments
    // below must therefore follow the order in which the YAML is written.
    nlohmann::ordered_json out;
    out["name"] = recipe.name;
    if (recipe.sampleRate) out["sample_rate"] = *recipe.sampleRate;
    if (recipe.bitDepth) out["bit_depth"] = *recipe.bitDepth;
    if (recipe.templateName) out["template"] = *recipe.templateName;
    out["roles"] = nlohmann::ordered_json::array();
    for (const auto& role : recipe.roles) {
        nlohmann::ordered_json item;
        item["role"] = role.role;
        item["match"] = texts(role.match);
        item["folder"] = role.folder;
        if (role.track) item["track"] = *role.track;
        out["roles"].push_back(item);
    }
    out["folders"] = nlohmann::ordered_json::array();
    for (const auto& folder : recipe.folders) {
        nlohmann::ordered_json item;
        item["path"] = folder.path;
        if (folder.bus) item["bus"] = *folder.bus;
        if (folder.aux) item["aux"] = *folder.aux;
        if (folder.color) item["color"] = *folder.color;
        out["folders"].push_back(item);
    }
    out["groups"] = nlohmann::ordered_json::array();
    for (const auto& group : recipe.groups) {
        nlohmann::ordered_json item;
        item["name"] = group.name;
        item["folder"] = group.folder;
        item["vca"] = group.vca;
        item["mics"] = texts(group.mics);
        out["groups"].push_back(item);
    }
    out["mutes"] = texts(recipe.mutes);
    if (recipe.markersFile) out["markers_file"] = *recipe.markersFile;
    out["print_buses"] = texts(recipe.printBuses);
    return out;
}

nlohmann::ordered_json expectedJSON(const PrintList& list) {
    nlohmann::ordered_json out;
    out["name"] = list.name;
    out["versions"] = nlohmann::ordered_json::array();
    for (const auto& version : list.versions) {
        nlohmann::ordered_json item;
        item["name"] = version.name;
        // Source, mutes, spec, both flags and notes are expected even when empty or at their
        // default; sources and the naming pattern appear just when they are set.
        item["source"] = version.source;
        if (version.sources) item["sources"] = texts(*version.sources);
        item["mutes"] = texts(version.mutes);
        item["spec"] = version.spec;
        item["enabled"] = version.enabled;
        item["limiter_off"] = version.limiterOff;
        item["notes"] = version.notes;
        out["versions"].push_back(item);
    }
    if (list.namingPattern) out["naming_pattern"] = *list.namingPattern;
    out["notes"] = list.notes;
    return out;
}

} // namespace

TEST(Shipped, StarterSpecSheetRows) {
    const SpecSheet sheet = Shipped::starterSpecSheet("Ana");
    EXPECT_EQ(sheet.title, "Spec Sheet \u2014 Ana");
    // An empty engineer name leaves the title with its trailing space.
    EXPECT_EQ(Shipped::starterSpecSheet("").title, "Spec Sheet \u2014 ");
    EXPECT_EQ(sheet.preamble, "");
    ASSERT_EQ(sheet.rows.size(), 13u);
    std::set<std::string> ids;
    for (const auto& row : sheet.rows) {
        SCOPED_TRACE(row.id);
        ids.insert(row.id);
        // Being a mastering row, having the limiter off and carrying the NO LIMITER suffix must go
        // together: one without the others fails here or at the suffix check below.
        EXPECT_EQ(row.isLimiterOff(), row.kind == "mastering");
        EXPECT_EQ(row.fileType, "WAV");
        EXPECT_EQ(row.bitDepth, 24);
        EXPECT_EQ(row.channels, 2);
        EXPECT_EQ(row.namingPattern.ends_with(" - NO LIMITER"), row.isLimiterOff());
        // Rows verified on 2026-09-26 go stale 90 days after that local midnight; unverified
        // rows are always stale.
        const auto midnight = at("2026-09-25T22:00:00Z");
        // 22:00 UTC on the 25th is midnight of the 26th in a zone two hours ahead of UTC, so the
        // expected local time is that of such a zone. At that instant a row is stale exactly when
        // it has no verification date.
        EXPECT_EQ(row.isStale(midnight, 90), row.lastVerified.empty());
        // 90 days are 90 * 86400 = 7776000 seconds; one second more is past the limit for the
        // verified rows too.
        EXPECT_TRUE(row.isStale(midnight + std::chrono::seconds(90 * 86400 + 1), 90));
    }
    // The set drops duplicates, so 13 ids from 13 rows means that no id is used twice.
    EXPECT_EQ(ids.size(), 13u);
    // Every seeded print version names a seeded row.
    for (const auto& list : Shipped::printLists())
        for (const auto& version : list.versions)
            EXPECT_TRUE(sheet.row(version.spec)) << version.spec;
}

TEST(Shipped, SeededSheetIsTheGoldenDocumentRowByRow) {
    const SpecSheet sheet = Shipped::starterSpecSheet("Ana");
    const std::string document = sheet.render(at("2026-09-26T10:00:00Z"));
    const fs::path golden = fs::path(TESSALY_SOURCE_DIR) / "core/tests/recipes/golden/seeded-spec-sheet.md";
    // The fixed date keeps the rendering repeatable. The check is not fatal, so the text can still
    // be saved below and the table still gets compared.
    EXPECT_EQ(document, readBytes(golden));
    if (HasFailure()) {
        // What it renders now, to compare with the golden file by eye or with diff.
        writeBytes(fs::path(TESSALY_BINARY_DIR) / "seeded-spec-sheet.md", document);
    }

    // Stands for a value the row leaves open, which is different from a limit of 0.
    const std::optional<double> none;
    const std::string defaultNaming = "{artist} - {title} - {version} - {rate}k{bits}";
    const std::string limiterOffNaming = defaultNaming + " - NO LIMITER";
    const std::string spotify = "https://support.spotify.com/artists/article/loudness-normalization/";
    struct Row {
        const char* id;
        const char* target;
        const char* kind;
        std::int64_t sampleRate;
        std::optional<double> lufs, tolerance, truePeak, headroom;
        const std::string& naming;
        const char* verified;
        std::string source;
    };
    // The order counts, because rows are compared by index. File type, bit depth, channels and
    // folder pattern are the same for all rows and are checked as constants in the loop.
    const Row rows[] = {
        {"streaming-general", "Streaming (general)", "platform", 48000, -14, 1, -1, none, defaultNaming,
         "2026-09-26", spotify},
        {"spotify", "Spotify", "platform", 48000, -14, 1, -1, none, defaultNaming, "2026-09-26", spotify},
        {"apple-digital-masters", "Apple Music (Apple Digital Masters)", "platform", 96000, none, none, -1,
         none, defaultNaming, "2026-09-26",
         "https://www.apple.com/apple-music/apple-digital-masters/docs/apple-digital-masters.pdf"},
        {"youtube", "YouTube (music delivery)", "platform", 48000, none, none, -1, none, defaultNaming,
         "2026-09-26", "https://support.google.com/youtube/answer/6039860"},
        {"amazon-music", "Amazon Music", "platform", 48000, none, none, -1, none, defaultNaming, "",
         "https://artists.amazonmusic.com/frequently-asked-questions"},
        {"tidal", "TIDAL", "platform", 48000, none, none, -1, none, defaultNaming, "",
         "https://support.tidal.com/hc/en-us/articles/loudness-normalization"},
        {"ebu-r128", "EBU R 128 (broadcast, Europe)", "broadcast", 48000, -23, 1, -1, none, defaultNaming,
         "2026-09-26", "https://tech.ebu.ch/docs/r/r128.pdf"},
        {"atsc-a85", "ATSC A/85 (US television)", "broadcast", 48000, -24, 2, -2, none, defaultNaming,
         "2026-09-26", "https://www.atsc.org/wp-content/uploads/2026/07/A85-2026-07.pdf"},
        {"mastering-general", "Mastering hand-off (general)", "mastering", 48000, none, none, none, -3,
         limiterOffNaming, "2026-09-26", ""},
        {"engineer-one", "Engineer One (mastering)", "mastering", 48000, none, none, none, -3,
         limiterOffNaming, "", ""},
        {"engineer-two", "Engineer Two (mastering)", "mastering", 48000, none, none, none, -3,
         limiterOffNaming, "", ""},
        {"stems-general", "Stems (general)", "sync", 48000, none, none, -1, none, defaultNaming, "2026-09-26",
         ""},
        {"tv-sync", "TV / sync deliverables", "sync", 48000, -14, 1.5, -1, none, defaultNaming, "2026-09-26",
         ""},
    };
    // Fatal, so that a sheet with more rows than the table cannot make the loop read past its end.
    ASSERT_EQ(sheet.rows.size(), std::size(rows));
    for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
        const SpecRow& row = sheet.rows[i];
        const Row& expected = rows[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(row.id, expected.id);
        EXPECT_EQ(row.target, expected.target);
        EXPECT_EQ(row.kind, expected.kind);
        EXPECT_EQ(row.fileType, "WAV");
        EXPECT_EQ(row.sampleRate, expected.sampleRate);
        EXPECT_EQ(row.bitDepth, 24);
        EXPECT_EQ(row.channels, 2);
        EXPECT_EQ(row.integratedLUFS, expected.lufs);
        EXPECT_EQ(row.toleranceLU, expected.tolerance);
        EXPECT_EQ(row.truePeakMaxDBTP, expected.truePeak);
        EXPECT_EQ(row.headroomDBTP, expected.headroom);
        EXPECT_EQ(row.namingPattern, expected.naming);
        EXPECT_EQ(row.folderPattern, "{client}/{artist}/{title}/{date}");
        EXPECT_EQ(row.lastVerified, expected.verified);
        EXPECT_EQ(row.sourceURL, expected.source);
        // The notes are pinned by the golden document; a row that was never verified says so.
        EXPECT_EQ(row.notes.starts_with("UNVERIFIED"), row.kind == "platform" && row.lastVerified.empty());
    }
}

TEST(Shipped, SeededSheetRoundTripsAlsoFromCRLF) {
    const SpecSheet sheet = Shipped::starterSpecSheet("Ana \"Mix\" Lee");
    const std::string text = sheet.render(at("2026-09-26T10:00:00Z"));
    SpecSheet expected = sheet;
    expected.title = "Spec Sheet \u2014 Ana 'Mix' Lee"; // the front matter keeps no double quotes
    EXPECT_EQ(SpecSheet::parse(text), expected);
    // With CR LF line ends the result must be the same, with no stray carriage return left in a
    // title or a last cell.
    EXPECT_EQ(SpecSheet::parse(crlf(text)), expected);
    // Saving what a CR LF copy gave back keeps every row.
    EXPECT_EQ(SpecSheet::parse(SpecSheet::parse(crlf(text)).render(at("2026-09-26T10:00:00Z"))), expected);
}

TEST(Shipped, SeededSheetParsesWithPandoc) {
    SpecSheet sheet = Shipped::starterSpecSheet("Ana");
    // A pipe would end the cell and a backslash could escape what follows it, so both have to be
    // escaped when written and come out of pandoc as they went in.
    sheet.rows[0].notes = "a | pipe, a \\ backslash and a \\| both";
    const std::string text = sheet.render(at("2026-09-26T10:00:00Z"));
    const ScratchFolder folder;
    const auto file = folder.write("sheet.md", text);
    const CommandResult pandoc = run({"pandoc", "-f", "gfm", "-t", "json", file.string()});
    ASSERT_EQ(pandoc.status, 0) << pandoc.errors;
    const auto ast = nlohmann::json::parse(pandoc.output);

    std::vector<std::string> headings;
    std::vector<std::size_t> rowCounts;
    std::vector<std::vector<std::string>> allRows;
    for (const auto& block : ast["blocks"]) {
        // A header holds [level, attributes, inlines], hence index 2.
        if (block["t"] == "Header") headings.push_back(stringify(block["c"][2]));
        if (block["t"] != "Table") continue;
        const auto& table = block["c"];
        // One column specification per column, 16 in all.
        EXPECT_EQ(table[2].size(), 16u);
        // The head is [attributes, rows].
        const auto head = tableRows(table[3][1]);
        ASSERT_EQ(head.size(), 1u);
        EXPECT_EQ(head[0], SpecRow::columns());
        // A body is [attributes, row head columns, head rows, body rows], so index 3 of the first
        // body has the data.
        const auto body = tableRows(table[4][0][3]);
        rowCounts.push_back(body.size());
        allRows.insert(allRows.end(), body.begin(), body.end());
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Spec Sheet \u2014 Ana", "Platform", "Broadcast",
                                                  "Mastering", "Sync"}));
    // One table per kind, in the order of the headings: 6 + 2 + 3 + 2 = 13 rows.
    EXPECT_EQ(rowCounts, (std::vector<std::size_t>{6, 2, 3, 2}));
    ASSERT_EQ(allRows.size(), sheet.rows.size());
    for (std::size_t i = 0; i < allRows.size(); ++i) {
        SCOPED_TRACE(sheet.rows[i].id);
        // The tables keep the order of the sheet, so rows pair up by index even though they were
        // collected from four tables.
        EXPECT_EQ(allRows[i], sheet.rows[i].cells());
    }
}

TEST(Shipped, SeededRowsMatchTheRowSchema) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : Shipped::starterSpecSheet("Ana").rows)
        rows.push_back(row.toJSON());
    // A row without notes and sourceURL satisfies the schema (the row decoder refuses it).
    nlohmann::json sparse = rows[0];
    sparse.erase("notes");
    sparse.erase("sourceURL");
    rows.push_back(sparse);
    // Copies a valid row and breaks two fields, so the two errors expected below can come from
    // nothing else.
    nlohmann::json invalid = rows[0];
    invalid["id"] = "Not Lower";
    invalid["lastVerified"] = "26.09.2026";
    const ScratchFolder folder;
    const auto schema = folder.write("schema.json", std::string(SpecSheet::jsonSchema));
    const auto good = folder.write("rows.json", rows.dump());
    const auto bad = folder.write("bad.json", nlohmann::json::array({invalid}).dump());
    // Checks the schema itself first, then prints for each row its index, the number of errors and
    // their messages. The messages are sorted so the output does not hang on the order in which
    // the validator finds them.
    const std::string script = "import json, sys, jsonschema\n"
                               "schema = json.load(open(sys.argv[1]))\n"
                               "jsonschema.Draft202012Validator.check_schema(schema)\n"
                               "v = jsonschema.Draft202012Validator(schema)\n"
                               "for i, row in enumerate(json.load(open(sys.argv[2]))):\n"
                               "    errors = sorted(e.message for e in v.iter_errors(row))\n"
                               "    print(i, len(errors), errors)\n";
    const auto py = folder.write("check.py", script);
    const CommandResult ok = run({"/usr/bin/python3", py.string(), schema.string(), good.string()});
    ASSERT_EQ(ok.status, 0) << ok.errors;
    // 14 lines, from "0 0 []" to "13 0 []": the 13 seeded rows and the sparse one.
    std::string expected;
    for (std::size_t i = 0; i < rows.size(); ++i)
        expected += std::to_string(i) + " 0 []\n";
    EXPECT_EQ(ok.output, expected);
    const CommandResult refused = run({"/usr/bin/python3", py.string(), schema.string(), bad.string()});
    // The script reports invalid rows as output and still ends with 0; another status would mean
    // that the script or the schema broke.
    ASSERT_EQ(refused.status, 0) << refused.errors;
    // The date comes first because '2' sorts before 'N'.
    EXPECT_EQ(refused.output,
              "0 2 [\"'26.09.2026' does not match '^([0-9]{4}-[0-9]{2}-[0-9]{2})?$'\", \"'Not Lower' "
              "does not match '^[a-z0-9-]+$'\"]\n");
}

TEST(Shipped, RecipesAndPrintListsRoundTripThroughDocuments) {
    const auto date = at("2026-09-26T10:00:00Z");
    for (const auto& recipe : Shipped::recipes()) {
        SCOPED_TRACE(recipe.name);
        const std::string text = recipe.render(date);
        EXPECT_EQ(SessionRecipe::parse(text), recipe);
        EXPECT_EQ(SessionRecipe::parse(crlf(text)), recipe);
        // Holds for names without double quotes, which the front matter would turn into single
        // ones.
        EXPECT_EQ(KeloDocText::frontmatterOf(text).at("title"), "Recipe \u2014 " + recipe.name);
    }
    for (const auto& list : Shipped::printLists()) {
        SCOPED_TRACE(list.name);
        const std::string text = list.render(date);
        EXPECT_EQ(PrintList::parse(text), list);
        EXPECT_EQ(PrintList::parse(crlf(text)), list);
    }
    const auto& electronic = Shipped::recipes()[2];
    // Follows fixed positions, so it breaks when the shipped recipes, their roles or the match
    // words are reordered. The word must come back as the text "808".
    EXPECT_EQ(SessionRecipe::parse(electronic.render(date)).roles[4].match[2], "808");
}

TEST(Shipped, EmittedYAMLLoadsWithPyYAML) {
    nlohmann::json blocks = nlohmann::json::array();
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    SessionRecipe tricky = Shipped::recipes()[2];
    // A bare yes would load as true.
    tricky.name = "yes";
    // A bare date would load as a Python date object, which json.dumps cannot write, so the script
    // itself would fail.
    tricky.templateName = "2026-09-26";
    // PyYAML follows YAML 1.1, where more bare words have a meaning: 1_000 is 1000, 0x1F is 31, NO
    // is false, and 12:30 is a base 60 number, 12 * 60 + 30 = 750. All of them have to arrive as
    // strings.
    tricky.mutes = {"808",  "1.5",  "null",  "~",          "",           "- dash",    ": colon",
                    "on",   "0x1F", "1_000", "12:30",      ".inf",       "=",         "<<",
                    "#x",   "a #b", "t\tab", "two\nlines", " lead",      "caf\u00E9", "NO",
                    "Null", "y",    "-",     "0o17",       "nel\u0085x", "ls\u2028x", "bom\uFEFFx"};
    for (const auto& recipe : Shipped::recipes()) {
        blocks.push_back(recipe.yaml());
        expected.push_back(expectedJSON(recipe));
    }
    blocks.push_back(tricky.yaml());
    expected.push_back(expectedJSON(tricky));
    for (const auto& list : Shipped::printLists()) {
        blocks.push_back(list.yaml());
        expected.push_back(expectedJSON(list));
    }
    const ScratchFolder folder;
    // The YAML texts travel as strings in one JSON array, so a single Python start reads them all
    // and line breaks or odd characters need no further quoting.
    const auto input = folder.write("blocks.json", blocks.dump());
    const auto py = folder.write(
        "load.py", "import json, sys, yaml\n"
                   "blocks = json.load(open(sys.argv[1]))\n"
                   "print(json.dumps([yaml.safe_load(b) for b in blocks], ensure_ascii=False))\n");
    const CommandResult loaded = run({"/usr/bin/python3", py.string(), input.string()});
    ASSERT_EQ(loaded.status, 0) << loaded.errors;
    // Parsed as ordered_json, so the key order that Python read from the YAML is kept for the
    // comparison.
    const auto actual = nlohmann::ordered_json::parse(loaded.output);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]["name"].get<std::string>());
        // Comparing the dumped text covers key order and types as well as values: 808 and "808"
        // differ here.
        EXPECT_EQ(actual[i].dump(), expected[i].dump());
    }
}

TEST(Shipped, SeededRecipesAndListsAreConsistent) {
    for (const auto& recipe : Shipped::recipes()) {
        SCOPED_TRACE(recipe.name);
        std::set<std::string> folders, roles;
        for (const auto& folder : recipe.folders)
            folders.insert(folder.path);
        for (const auto& role : recipe.roles) {
            // A role must point to a folder its own recipe declares.
            EXPECT_TRUE(folders.count(role.folder)) << role.role;
            roles.insert(role.role);
        }
        // Microphones of a group are given by role name, so each must be one of the roles gathered
        // above.
        for (const auto& group : recipe.groups)
            for (const auto& mic : group.mics)
                EXPECT_TRUE(roles.count(mic)) << mic;
    }
    std::vector<std::string> band;
    for (const auto& folder : Shipped::recipes()[0].orderedFolders())
        band.push_back(folder.path);
    // "Drums/Toms" is the one folder of depth 2 and moves to the end, behind all the top-level
    // ones.
    EXPECT_EQ(band, (std::vector<std::string>{"Drums", "Bass", "Gtrs", "Keys", "Vocals", "Drums/Toms"}));

    const PrintList& full = Shipped::printLists()[2];
    // Equal lists mean that this print list ships with no version disabled.
    EXPECT_EQ(full.enabledVersions(), full.versions);
    const auto masters = full.versionsNamed({"master"});
    ASSERT_EQ(masters.size(), 2u);
    EXPECT_EQ(masters[0].name, "Master");
    EXPECT_EQ(masters[1].name, "Master - No Limiter");
    for (const auto& list : Shipped::printLists())
        for (const auto& version : list.versions) {
            SCOPED_TRACE(version.name);
            // The stems version prints from five busses. The others must resolve to their single
            // source, whether or not they spell out a list.
            if (version.name == "Stems")
                EXPECT_EQ(version.allSources(), (std::vector<std::string>{"Drums Bus", "Bass Bus", "Gtrs Bus",
                                                                          "Keys Bus", "Vocals Bus"}));
            else
                EXPECT_EQ(version.allSources(), std::vector<std::string>{version.source});
        }
}
