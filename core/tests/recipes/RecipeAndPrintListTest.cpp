/*
 * Checks how session recipes and print lists are written as documents and read back. Text goes
 * through parse, which takes either a whole document with a data block or bare YAML, fills in
 * defaults and reports faults as DocumentError with the place in the text; render and yaml go the
 * other way. The exact layout and the exact messages are pinned, so a change of wording in either
 * shows up here. The later tests for each type cover what is computed from the data: folder order
 * and depth, which versions a request picks, and the list built for a mastering hand-off.
 */
#include "core/documents/DocumentError.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/recipes/PrintList.hpp"
#include "core/recipes/SessionRecipe.hpp"
#include "core/recipes/Shipped.hpp"

#include "core/testing/DocTestSupport.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using SupportTest::expectThrowsExactly;

namespace {

// Gives the description of the DocumentError the call throws, or "no error" when it returns. An
// exception of another type passes through and fails the test, so a wrong error type is not
// mistaken for a wrong message.
std::string errorOf(auto&& call) {
    try {
        call();
    } catch (const DocumentError& error) {
        return error.description();
    }
    return "no error";
}

// Keeps order and duplicates, so a comparison of the names also checks the sorting and that
// nothing comes twice.
std::vector<std::string> namesOf(const std::vector<PrintVersion>& versions) {
    std::vector<std::string> names;
    for (const auto& version : versions)
        names.push_back(version.name);
    return names;
}

} // namespace

// Pins the whole text. The front matter title turns the double quotes of the name into single
// ones, while the heading and the YAML keep them. "808" is quoted because a bare 808 would read as
// a number. Empty roles, folders, groups and mutes would be written as [], but absent optionals
// such as the role's track or the folder's aux get no line at all.
TEST(SessionRecipe, DocumentLayout) {
    SessionRecipe recipe;
    recipe.name = "Mix \"A\"";
    recipe.roles = {{"kick", {"kick", "808"}, "Drums", std::nullopt}};
    recipe.folders = {{"Drums", "Drums Bus", std::nullopt, 2}};
    recipe.printBuses = {"Print Bus"};
    EXPECT_EQ(
        recipe.render(at("2026-09-26T10:00:00Z")),
        "---\n"
        "title: \"Recipe \u2014 Mix 'A'\"\n"
        "type: recipe\n"
        "version: 1\n"
        "created: 2026-09-26\n"
        "updated: 2026-09-26\n"
        "author: \"Tessaly\"\n"
        "status: active\n"
        "tags: [tessaly, recipe, session]\n"
        "---\n"
        "\n"
        "# Recipe \u2014 Mix \"A\"\n"
        "\n"
        "How a folder of stems becomes the session: roles \u2192 tracks, the folder tree, busses and auxes, "
        "multi-mic groups. Edit the block; Tessaly reads it.\n"
        "\n"
        "::data[format=yaml]\n"
        "name: Mix \"A\"\n"
        "roles:\n"
        "- role: kick\n"
        "  match:\n"
        "  - kick\n"
        "  - \"808\"\n"
        "  folder: Drums\n"
        "folders:\n"
        "- path: Drums\n"
        "  bus: Drums Bus\n"
        "  color: 2\n"
        "groups: []\n"
        "mutes: []\n"
        "print_buses:\n"
        "- Print Bus\n"
        "::\n");
}

TEST(SessionRecipe, DecodingDefaultsAndPresentKeys) {
    // A missing key takes its default: two print busses and "markers.txt". A recipe made in code
    // has no markers file until one is set, so the two starting points differ.
    const SessionRecipe bare = SessionRecipe::parse("name: Bare\n");
    EXPECT_EQ(bare, (SessionRecipe{"Bare",
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt,
                                   {},
                                   {},
                                   {},
                                   {},
                                   "markers.txt",
                                   {"Print Bus", "Print Bus - Unlimited"}}));
    // A key that is present wins over the default, even when its value is an empty list. The bare
    // 808 is taken as text because the field is a text, +16 reads as 16, and ~ counts as absent.
    // Keys the recipe doesn't know are skipped, both at the top level and inside a role.
    const SessionRecipe given =
        SessionRecipe::parse("name: 808\nsample_rate: 44100\nbit_depth: +16\ntemplate: ~\n"
                             "print_buses: []\nmarkers_file: 'm.txt'\nunknown: [1, 2]\n"
                             "roles:\n- {role: r, match: [a], folder: F, track: T, extra: 1}\n");
    EXPECT_EQ(given.name, "808");
    EXPECT_EQ(given.sampleRate, 44100);
    EXPECT_EQ(given.bitDepth, 16);
    EXPECT_EQ(given.templateName, std::nullopt);
    EXPECT_TRUE(given.printBuses.empty());
    EXPECT_EQ(given.markersFile, "m.txt");
    EXPECT_EQ(given.roles, (std::vector<RoleRule>{{"r", {"a"}, "F", "T"}}));

    // Absent optionals are not written and read back absent, except the markers file.
    SessionRecipe sparse = bare;
    // Without a markers file the key is left out, and a missing key reads as "markers.txt". So the
    // text reads back equal to bare and not to sparse: the absence does not survive a save.
    sparse.markersFile.reset();
    const std::string yaml = sparse.yaml();
    EXPECT_EQ(yaml, "name: Bare\nroles: []\nfolders: []\ngroups: []\nmutes: []\nprint_buses:\n- Print Bus\n"
                    "- Print Bus - Unlimited\n");
    EXPECT_EQ(SessionRecipe::parse(yaml), bare);
}

// Messages name the field, the item counted from 1 and the line counted from 1. Faults in the
// structure of the YAML also give a column where the parser has one.
TEST(SessionRecipe, ReadingErrorsSayWhatIsWrong) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const std::string document = SessionRecipe{.name = "R"}.render(at("2026-09-26T10:00:00Z"));
    const Case cases[] = {
        {"no name", "sample_rate: 48000\n", "cannot read the recipe: has no 'name' (line 1)"},
        {"top level is a list", "- a\n- b\n", "cannot read the recipe: the YAML is not a mapping (line 1)"},
        {"empty text", "", "cannot read the recipe: the YAML is not a mapping"},
        {"rate is a word", "name: R\nsample_rate: fast\n",
         "cannot read the recipe: 'sample_rate' is not a whole number (line 2)"},
        {"rate is quoted", "name: R\nsample_rate: \"48000\"\n",
         "cannot read the recipe: 'sample_rate' is not a whole number (line 2)"},
        {"name is a list", "name: [a]\n", "cannot read the recipe: 'name' is not a text (line 1)"},
        {"role without match", "name: R\nroles:\n- role: kick\n  folder: Drums\n",
         "cannot read the recipe: 'roles' item 1 has no 'match' (line 3)"},
        {"group without mics", "name: R\ngroups:\n- {name: G, folder: F, vca: V}\n",
         "cannot read the recipe: 'groups' item 1 has no 'mics' (line 3)"},
        {"folder is text", "name: R\nfolders:\n- Drums\n",
         "cannot read the recipe: 'folders' item 1 is not a mapping (line 3)"},
        {"match item is a list", "name: R\nroles:\n- role: r\n  folder: F\n  match:\n  - a\n  - [b]\n",
         "cannot read the recipe: 'roles' item 1: 'match' item 2 is not a text (line 7)"},
        {"malformed", "name: R\nroles: [a\n",
         "cannot read the recipe: malformed YAML at line 3, column 1: did not find expected ',' or ']' "
         "(while "
         "parsing a flow sequence)"},
        {"bad indentation", "name: R\n  x: y\n",
         "cannot read the recipe: malformed YAML at line 2, column 4: mapping values are not allowed in this "
         "context"},
        {"malformed line counted within the document",
         KeloDocText::replacingDataBlock(document, "yaml", "name: R\nroles: - a\n"),
         "cannot read the recipe: malformed YAML at line 18, column 8: block sequence entries are not "
         "allowed in "
         "this context"},
        {"front matter without data block",
         "---\ntitle: \"Recipe \u2014 R\"\ntype: recipe\n---\n\n# Recipe \u2014 R\n",
         "cannot read the recipe: malformed YAML at line 4: the text holds more than one YAML document"},
        {"alias", "name: &n R\nmutes: [*n]\n",
         "cannot read the recipe: malformed YAML at line 2: aliases (*name) are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { SessionRecipe::parse(c.text); }), c.error);
    }
}

// parse returns a new recipe and throws before the assignment runs, so the caller's object must
// still equal the shipped one.
TEST(SessionRecipe, FailedReadLeavesCallerDataAlone) {
    SessionRecipe kept = Shipped::recipes().front();
    expectThrowsExactly<DocumentError>(
        [&] { kept = SessionRecipe::parse("name: R\nroles: [\n"); }, DocumentError::Kind::malformed,
        "cannot read the recipe: malformed YAML at line 3, column 1: did not find "
        "expected node content (while parsing a flow node)");
    EXPECT_EQ(kept, Shipped::recipes().front());
}

TEST(SessionRecipe, DeepNestingIsRefused) {
    // 200 opening brackets are matched by 200 closing ones, so the text is well-formed YAML and
    // the depth alone is what gets it refused.
    const std::string deep = "name: R\nmutes: " + std::string(200, '[') + std::string(200, ']') + "\n";
    EXPECT_EQ(errorOf([&] { SessionRecipe::parse(deep); }),
              "cannot read the recipe: malformed YAML at line 2: the YAML is nested too deeply");
}

TEST(SessionRecipe, FoldersByDepth) {
    SessionRecipe recipe{.name = "R"};
    // The last part of the sort is easy to misjudge by eye: "/A//B/C/" has depth 3, because empty
    // parts between, before and after slashes do not count.
    recipe.folders = {
        {.path = "Drums/Toms"}, {.path = "Bass"}, {.path = "Drums"}, {.path = "/A//B/C/"}, {.path = "Keys"}};
    std::vector<std::string> paths;
    for (const auto& folder : recipe.orderedFolders())
        paths.push_back(folder.path);
    // Shallow folders come first, so a parent is there before its children: "Drums" now precedes
    // "Drums/Toms", which stood ahead of it. Bass, Drums and Keys share depth 1 and stay in the
    // order the list had them.
    EXPECT_EQ(paths, (std::vector<std::string>{"Bass", "Drums", "Keys", "Drums/Toms", "/A//B/C/"}));

    struct Case {
        const char* path;
        std::size_t depth;
        const char* name;
        std::optional<std::string> parent;
    };
    // Depth is the number of non-empty parts, the name is the last of them and the parent is the
    // rest joined by single slashes, so "/Drums//Toms/" gives 2, "Toms" and "Drums". A path with
    // no parts at all has depth 0, no parent, and its own text as the name.
    const Case cases[] = {
        {"Drums/Toms", 2, "Toms", "Drums"},    {"Drums", 1, "Drums", std::nullopt},
        {"/", 0, "/", std::nullopt},           {"", 0, "", std::nullopt},
        {"/Drums//Toms/", 2, "Toms", "Drums"}, {"a/b/c", 3, "c", "a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FolderSpec folder{.path = c.path};
        EXPECT_EQ(folder.depth(), c.depth);
        EXPECT_EQ(folder.name(), c.name);
        EXPECT_EQ(folder.parent(), c.parent);
    }
}

TEST(SessionRecipe, TextsThatLookLikeOtherTypesStayTexts) {
    SessionRecipe recipe{.name = "true"};
    // Written bare, these would be read as numbers, nulls, booleans, dates, comments or YAML
    // syntax, or would lose their spaces. "::" is also the line that closes the data block.
    // U+0085, U+2028 and U+2029 count as line breaks in YAML 1.1, so a "::x" after one of them
    // could pass for the start of a line.
    recipe.mutes = {"808",         "1.5",       "null",       "~",           "",
                    "- dash",      ": colon",   "yes",        "No",          "2026-09-26",
                    "0x1F",        "#hash",     "a: b",       "tab\there",   "line\nbreak",
                    "  padded ",   "'single'",  "\"double\"", "back\\slash", "caf\u00E9 \u2014 \u00B1",
                    "[x]",         "{y}",       "*star",      "&amp",        "!bang",
                    "%pct",        "@at",       "`tick`",     ".inf",        "=",
                    "<<",          "::",        "|",          ">",           "nel\u0085::x",
                    "ls\u2028::x", "ps\u2029x", "bom\uFEFFx", "a \u00A0"};
    // The optional texts need the same care: a bare 0 is an integer, and a bare on is a boolean in
    // YAML 1.1.
    recipe.templateName = "0";
    recipe.markersFile = "on";
    // Goes through the full document and not just the YAML, so that finding the end of the data
    // block is tested as well.
    const SessionRecipe back = SessionRecipe::parse(recipe.render(at("2026-09-26T10:00:00Z")));
    EXPECT_EQ(back, recipe);
}

TEST(SessionRecipe, TextThatIsNotUTF8CannotBeWritten) {
    // The byte 0xFF occurs nowhere in valid UTF-8. Writing refuses it, whereas reading replaces
    // such bytes, as the next test shows.
    SessionRecipe recipe{.name = "bad \xFF name"};
    EXPECT_EQ(errorOf([&] { recipe.render(at("2026-09-26T10:00:00Z")); }),
              "cannot write YAML: a text is not valid UTF-8");
}

// The literal is split after \xF6 because a hex escape takes in every hex digit that follows, and
// the c of "ck" is one.
TEST(SessionRecipe, LatinOneTextReadsWithReplacementCharacters) {
    // Saved by another program as Latin-1: the recipe still reads, its names hold U+FFFD, and
    // what it reads saves and reads back unchanged.
    const std::string latin1 = "name: Caf\xE9\nroles:\n- role: kick\n  folder: Dr\xFCms\n  match: [k\xF6"
                               "ck]\n";
    const SessionRecipe recipe = SessionRecipe::parse(latin1);
    EXPECT_EQ(recipe.name, "Caf\uFFFD");
    ASSERT_EQ(recipe.roles.size(), 1u);
    EXPECT_EQ(recipe.roles[0].folder, "Dr\uFFFDms");
    // One bad byte becomes one U+FFFD and the letters after it survive.
    EXPECT_EQ(recipe.roles[0].match, std::vector<std::string>{"k\uFFFDck"});
    EXPECT_EQ(SessionRecipe::parse(recipe.render(at("2026-09-26T10:00:00Z"))), recipe);
    EXPECT_EQ(PrintList::parse("name: L\xE9\n").name, "L\uFFFD");
}

TEST(PrintList, DecodingDefaultsAndSources) {
    struct Case {
        const char* name;
        std::string yaml;
        PrintVersion expected;
    };
    // The expected values stand in the order name, source, sources, mutes, spec, enabled, limiter
    // off, notes. A missing or empty source is filled from the first of the sources, so [A, B]
    // gives "A"; an empty list has no first, and the source stays empty. The flags also accept the
    // YAML 1.1 spellings no and True.
    const Case cases[] = {
        {"only name and sources",
         "name: L\nversions:\n- name: Stems\n  sources: [A, B]\n",
         {"Stems", "A", std::vector<std::string>{"A", "B"}, {}, "", true, false, ""}},
        {"own source kept",
         "name: L\nversions:\n- {name: V, source: S, sources: [A, B]}\n",
         {"V", "S", std::vector<std::string>{"A", "B"}, {}, "", true, false, ""}},
        {"empty source takes first bus",
         "name: L\nversions:\n- {name: V, source: '', sources: [A]}\n",
         {"V", "A", std::vector<std::string>{"A"}, {}, "", true, false, ""}},
        {"empty sources",
         "name: L\nversions:\n- {name: V, sources: []}\n",
         {"V", "", std::vector<std::string>{}, {}, "", true, false, ""}},
        {"flags",
         "name: L\nversions:\n- {name: V, enabled: no, limiter_off: True, mutes: [M], spec: s, notes: n}\n",
         {"V", "", std::nullopt, {"M"}, "s", false, true, "n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintList list = PrintList::parse(c.yaml);
        ASSERT_EQ(list.versions.size(), 1u);
        EXPECT_EQ(list.versions[0], c.expected);
    }
    // An empty list of sources falls back to the single source, which is empty here, so the result
    // holds one empty string and is not an empty list.
    EXPECT_EQ(PrintList::parse("name: L\nversions:\n- {name: V, sources: []}\n").versions[0].allSources(),
              std::vector<std::string>{""});
    EXPECT_EQ(PrintList::parse("name: Only\n"), (PrintList{"Only", {}, std::nullopt, ""}));

    // An absent naming pattern is left out of the YAML, while empty notes are still written.
    const PrintList noPattern{"L", {}, std::nullopt, ""};
    EXPECT_EQ(noPattern.yaml(), "name: L\nversions: []\nnotes: \"\"\n");
}

TEST(PrintList, ReadingErrors) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"version without name", "name: L\nversions:\n- name: A\n- source: B\n",
         "cannot read the print list: 'versions' item 2 has no 'name' (line 4)"},
        {"enabled as text", "name: L\nversions:\n- name: A\n  enabled: \"true\"\n",
         "cannot read the print list: 'versions' item 1: 'enabled' is not true or false (line 4)"},
        {"versions as mapping", "name: L\nversions:\n  name: A\n",
         "cannot read the print list: 'versions' is not a list (line 3)"},
        {"mutes as text", "name: L\nversions:\n- {name: A, mutes: Vocals}\n",
         "cannot read the print list: 'versions' item 1: 'mutes' is not a list (line 3)"},
        {"list without name", "versions: []\n", "cannot read the print list: has no 'name' (line 1)"},
        {"null name", "name:\n", "cannot read the print list: has no 'name' (line 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { PrintList::parse(c.text); }), c.error);
    }
}

TEST(PrintList, DocumentWithoutBlockIsReadFromWholeText) {
    const PrintList& single = Shipped::printLists().front();
    // yaml() gives neither front matter nor a ::data line, so parse has to take the entire text as
    // the block.
    EXPECT_EQ(PrintList::parse(single.yaml()), single);
    const std::string text = single.render(at("2026-09-26T10:00:00Z"));
    EXPECT_TRUE(text.starts_with("---\ntitle: \"Print List \u2014 Single\"\ntype: print-list\n"));
    EXPECT_NE(
        text.find(
            "tags: [tessaly, print-list, deliverables]\n---\n\n# Print List \u2014 Single\n\nThe versions "
            "this project prints: each names its source bus, its mute set and its Spec Sheet row. The "
            "mastering print is `limiter_off: true` \u2014 the limiter lives on its own aux and the "
            "unlimited bus taps before it (two sources, no bypass).\n\n::data[format=yaml]\nname: Single\n"),
        std::string::npos);
    EXPECT_TRUE(text.ends_with("\n::\n"));
}

TEST(PrintList, ChoosingVersions) {
    const PrintList list{"L",
                         {{.name = "Master"},
                          {.name = "Master - No Limiter"},
                          {.name = "Instrumental"},
                          {.name = "TV Mix", .enabled = false}},
                         std::nullopt,
                         ""};
    struct Case {
        const char* name;
        std::vector<std::string> requested;
        std::vector<std::string> expected;
    };
    // A request matches when it is contained in a version's name, whatever the capitals. The
    // result follows the list and holds a version once even if two requests hit it, as "mix" and
    // "tv" both hit "TV Mix". Naming a version picks it although it is disabled. An empty request
    // is contained in every name and so needs its own rule: it picks nothing.
    const Case cases[] = {
        {"substring", {"master"}, {"Master", "Master - No Limiter"}},
        {"list order, not request order",
         {"instrumental", "master"},
         {"Master", "Master - No Limiter", "Instrumental"}},
        {"capitals", {"MASTER"}, {"Master", "Master - No Limiter"}},
        {"disabled when named", {"tv"}, {"TV Mix"}},
        {"each once", {"mix", "tv"}, {"TV Mix"}},
        {"nothing requested", {}, {}},
        {"empty name matches nothing", {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(namesOf(list.versionsNamed(c.requested)), c.expected);
        // Holds for the empty request too: it matches no version but is not reported as unmatched.
        EXPECT_TRUE(list.namesMatchingNothing(c.requested).empty());
    }
    // What matched nothing, as it was asked for and in its order; empty names are no request.
    EXPECT_EQ(list.namesMatchingNothing({"Acapella", "master", "", "tv", "Stems"}),
              (std::vector<std::string>{"Acapella", "Stems"}));
    EXPECT_EQ(namesOf(list.enabledVersions()),
              (std::vector<std::string>{"Master", "Master - No Limiter", "Instrumental"}));
}

TEST(PrintList, MasteringHandoff) {
    // Copied by value, because the sheet is a temporary that is gone after this statement.
    const SpecRow row = *Shipped::starterSpecSheet("E").row("mastering-general");
    const PrintList list = PrintList::masteringHandoff(row, "Print Bus - Unlimited");
    // The row supplies the target for the title and the version's notes, its id for the spec, and
    // its own notes for the list. The one version is enabled and marked limiter off, and it prints
    // from the bus passed in.
    EXPECT_EQ(list, (PrintList{"To mastering \u2014 Mastering hand-off (general)",
                               {{"Master - No Limiter",
                                 "Print Bus - Unlimited",
                                 std::nullopt,
                                 {},
                                 "mastering-general",
                                 true,
                                 true,
                                 "headroom per Mastering hand-off (general)'s row"}},
                               std::nullopt,
                               row.notes}));
}
