/*
 * Checks how typed text and app URLs become a PaletteCommand, and which rows are offered while
 * someone types. The tests are mainly tables that pair an input with the result it must give.
 * Parsed commands and their expected values go through one shared renderer and are compared as
 * strings, so a field the renderer leaves out would not be compared. Home folders are looked up at
 * run time, which keeps account paths out of the tables.
 */
#include "core/commands/PaletteCommand.hpp"

#include "support/files/HomePath.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using TessalyCore::PaletteCommand;
using TessalyCore::splitVersionList;
using Build = PaletteCommand::Build;
using Print = PaletteCommand::Print;
using Mastering = PaletteCommand::PrintToMastering;
using Mute = PaletteCommand::Mute;
using Solo = PaletteCommand::Solo;
using Unknown = PaletteCommand::Unknown;
using Deliver = PaletteCommand::Deliver;
using OpenSpec = PaletteCommand::OpenSpec;
using Names = std::vector<std::string>;

std::string home() {
    return Support::HomePath::home();
}

/// Renders a command readably, so a failing row shows what came out.
std::string show(const PaletteCommand& command) {
    // A size of 1 means the text is still just the opening bracket, so no bar goes before the
    // first name: {"a", "b"} gives "[a|b]" and an empty list gives "[]".
    const auto list = [](const Names& names) {
        std::string text = "[";
        for (const auto& name : names)
            text += (text.size() > 1 ? "|" : "") + name;
        return text + "]";
    };
    // The visitor has no fallback: a new alternative needs its own branch here, or the lambda
    // would run off its end without returning a string.
    return std::visit(
        [&](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Build>) return "build " + c.path.value_or("<none>");
            if constexpr (std::is_same_v<C, Print>) return "print " + list(c.versions);
            if constexpr (std::is_same_v<C, Mastering>) return "mastering " + c.engineer.value_or("<none>");
            if constexpr (std::is_same_v<C, Mute>) return std::string("mute ") + (c.on ? "on " : "off ") + list(c.tracks);
            if constexpr (std::is_same_v<C, Solo>) return std::string("solo ") + (c.on ? "on " : "off ") + list(c.tracks);
            if constexpr (std::is_same_v<C, Unknown>) return "unknown \"" + c.text + "\"";
            if constexpr (std::is_same_v<C, Deliver>) return "deliver";
            if constexpr (std::is_same_v<C, OpenSpec>) return "open spec";
        },
        command.value);
}

// A comma or a plus splits with or without spaces around it, while "&" and lower-case "and" split
// only with space on both sides: "a&b", "Rock AND Roll" and "band and" each stay one piece. Empty
// pieces are dropped, repeats are kept, and no-break or ideographic spaces are trimmed like plain
// ones.
TEST(SplitVersionList, SeparatorsAreLiteralAndPiecesTrimmedOfUnicodeSpace) {
    struct Case {
        const char* text;
        Names names;
    };
    const Case cases[] = {
        {"master, instrumental", {"master", "instrumental"}},
        {"master and tv mix & stems", {"master", "tv mix", "stems"}},
        {"Rock AND Roll", {"Rock AND Roll"}},
        {"a+b +\tc", {"a", "b", "c"}},
        {"a&b", {"a&b"}},
        {" , ,, ", {}},
        {"x, x", {"x", "x"}},
        {"band and", {"band and"}},
        {"master,\u00A0instrumental\u3000", {"master", "instrumental"}},
        {"\u2003tv mix\u00A0+\u202Fstems", {"tv mix", "stems"}},
        {"\u00A0,\u2009", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitVersionList(c.text), c.names);
    }
}

TEST(PaletteCommandParse, EveryRuleInItsOrder) {
    struct Case {
        std::string text;
        PaletteCommand expected;
    };
    // Several rows pin which rule wins. "print to mastering" must be recognised before the version
    // list, or it would be a print of a version called "to mastering"; with a version in front, as
    // in "print master to mastering", the whole rest is the list. "build" and "print" need no
    // space after them, so "buildings" builds "ings", whereas "delivery" and "muted kick" are
    // unknown. Version and engineer names come out in lower case; track names and paths keep
    // theirs.
    const Case cases[] = {
        {"", {Unknown{""}}},
        {"  \n\t ", {Unknown{""}}},
        {"Build from ~/Stems/Song 7", {Build{home() + "/Stems/Song 7"}}},
        {"build", {Build{}}},
        {"build   ", {Build{}}},
        {"build from", {Build{"from"}}},
        {"buildings", {Build{"ings"}}},
        {"BUILD FROM /tmp/Mixed Case", {Build{"/tmp/Mixed Case"}}},
        {"build from  /two spaces", {Build{" /two spaces"}}},
        {"build ~", {Build{home()}}},
        {"build ~nosuchuser-tessaly/x", {Build{"~nosuchuser-tessaly/x"}}},
        {"print", {Print{}}},
        {"print all", {Print{}}},
        {"Print Everything", {Print{}}},
        {"Print Master + Instrumental", {Print{{"master", "instrumental"}}}},
        {"print master and tv mix & stems", {Print{{"master", "tv mix", "stems"}}}},
        {"printer", {Print{{"er"}}}},
        {"print to mastering", {Mastering{}}},
        {"print for mastering: North Room", {Mastering{"north room"}}},
        {"print to mastering \u2014 Ada", {Mastering{"ada"}}},
        {"print to mastering - -", {Mastering{}}},
        {"print master to mastering", {Print{{"master to mastering"}}}},
        {"deliver", {Deliver{}}},
        {"deliver now", {Deliver{}}},
        {"delivery", {Unknown{"delivery"}}},
        {"spec", {OpenSpec{}}},
        {"specs", {OpenSpec{}}},
        {"open spec", {OpenSpec{}}},
        {"Open the Spec Sheet", {OpenSpec{}}},
        {"open specs", {Unknown{"open specs"}}},
        {"mute Kick, Snare", {Mute{{"Kick", "Snare"}, true}}},
        {"unmute toms", {Mute{{"toms"}, false}}},
        {"unsolo Vox", {Solo{{"Vox"}, false}}},
        {"SOLO Lead Vox", {Solo{{"Lead Vox"}, true}}},
        {"mute", {Mute{{}, true}}},
        {"muted kick", {Unknown{"muted kick"}}},
        {"mute Rock AND Roll", {Mute{{"Rock AND Roll"}, true}}},
        {"  launch  ", {Unknown{"launch"}}},
        {"\u00A0\u2029", {Unknown{""}}},
        {"\u00A0print master\u2028", {Print{{"master"}}}},
        {"print\u00A0Master +\u00A0TV Mix\u3000", {Print{{"master", "tv mix"}}}},
        {"\u2028deliver\u00A0", {Deliver{}}},
        {"build\u00A0/tmp/Song 7\u00A0", {Build{"/tmp/Song 7"}}},
        {"mute Kick,\u00A0Snare\u00A0", {Mute{{"Kick", "Snare"}, true}}},
        {"\u3000launch\u2028", {Unknown{"launch"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(PaletteCommand::parse(c.text)), show(c.expected));
    }
}

TEST(PaletteCommandParse, TildeWithAUserNameTakesThatUsersHome) {
    const passwd* self = ::getpwuid(::getuid());
    // Stops here when the user id has no passwd entry, since the lines below read through the
    // pointer.
    ASSERT_NE(self, nullptr);
    const std::string user = self->pw_name;
    // The account running the test is one whose name and folder are known; the table above covers
    // the opposite case, where an unknown user's tilde stays as typed.
    EXPECT_EQ(PaletteCommand::parse("build from ~" + user + "/Stems"),
              (PaletteCommand{Build{std::string(self->pw_dir) + "/Stems"}}));
}

TEST(PaletteCommandFromURL, VerbsQueryItemsAndSchemes) {
    struct Case {
        std::string url;
        std::optional<PaletteCommand> expected;
    };
    // Scheme, verb and query keys ignore case, but values keep it, so "Versions=Master" yields
    // "Master" where typed text would yield "master". The first of two equal keys counts. A plus
    // separates versions and tracks yet stays a plus in a path. Only the exact value "false" turns
    // mute off, and unmute stays off even with "on=true". An unknown verb under the app's scheme
    // keeps the whole URL as Unknown; another scheme, or none, gives nullopt.
    const Case cases[] = {
        {"tessaly://print?versions=master,instrumental", PaletteCommand{Print{{"master", "instrumental"}}}},
        {"TESSALY://PRINT?Versions=Master", PaletteCommand{Print{{"Master"}}}},
        {"tessaly://print", PaletteCommand{Print{}}},
        {"tessaly://print?versions=a&versions=b", PaletteCommand{Print{{"a"}}}},
        {"tessaly://print?versions=master+tv%20mix", PaletteCommand{Print{{"master", "tv mix"}}}},
        {"tessaly://build?path=~/Stems", PaletteCommand{Build{home() + "/Stems"}}},
        {"tessaly://build?path=/a%20b+c", PaletteCommand{Build{"/a b+c"}}},
        {"tessaly://build?path=", PaletteCommand{Build{""}}},
        {"tessaly://build?path", PaletteCommand{Build{""}}},
        {"tessaly://build", PaletteCommand{Build{}}},
        {"tessaly:build?path=/x", PaletteCommand{Build{"/x"}}},
        {"tessaly:///deliver/", PaletteCommand{Deliver{}}},
        {"tessaly://print-to-mastering?engineer=North%20Room", PaletteCommand{Mastering{"North Room"}}},
        {"tessaly://print-to-mastering?engineer=", PaletteCommand{Mastering{""}}},
        {"tessaly://mastering", PaletteCommand{Mastering{}}},
        {"tessaly://deliver", PaletteCommand{Deliver{}}},
        {"tessaly://open-spec", PaletteCommand{OpenSpec{}}},
        {"tessaly://spec", PaletteCommand{OpenSpec{}}},
        {"tessaly://mute?tracks=Kick&on=false", PaletteCommand{Mute{{"Kick"}, false}}},
        {"tessaly://mute?tracks=Kick&on=False", PaletteCommand{Mute{{"Kick"}, true}}},
        {"tessaly://mute?tracks=Kick&on=0", PaletteCommand{Mute{{"Kick"}, true}}},
        {"tessaly://mute?tracks=Kick&ON=false", PaletteCommand{Mute{{"Kick"}, false}}},
        {"tessaly://unmute?tracks=Kick&on=true", PaletteCommand{Mute{{"Kick"}, false}}},
        {"tessaly://solo", PaletteCommand{Solo{{}, true}}},
        {"tessaly://solo?tracks=Vox+Kick&on=false", PaletteCommand{Solo{{"Vox", "Kick"}, false}}},
        {"tessaly://frobnicate?x=1", PaletteCommand{Unknown{"tessaly://frobnicate?x=1"}}},
        {"https://print?versions=master", std::nullopt},
        {"print?versions=master", std::nullopt},
        {"/tmp/tessaly:print", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto got = PaletteCommand::fromURL(c.url);
        // Ends the test on a mismatch, so the comparison below never dereferences an empty
        // expected value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(show(*got), show(*c.expected));
        }
    }
}

TEST(PaletteCommandSuggestions, TemplatesThenVersionsThenTracksWithoutRepeats) {
    const Names templates = {"build from ",     "print all", "print master + instrumental", "print to mastering",
                             "deliver",         "open spec sheet", "mute ", "unmute "};
    // "All" would become "print all", which is already a template, so the "print " row expects it
    // once.
    const Names versions = {"Master", "TV Mix", "All"};
    const Names tracks = {"Kick", "kick 2", "Snare"};
    struct Case {
        const char* typed;
        Names rows;
    };
    // Matching is by prefix and ignores case. Versions show up once "print " is typed and tracks
    // once "mute " or "unmute " is: "p" brings templates alone, while "PRINT T" finds "print to
    // mastering" and then "print tv mix". Versions are offered in lower case, tracks as they are
    // spelled.
    const Case cases[] = {
        {"", templates},
        {"p", {"print all", "print master + instrumental", "print to mastering"}},
        {"print ",
         {"print all", "print master + instrumental", "print to mastering", "print master", "print tv mix"}},
        {"PRINT T", {"print to mastering", "print tv mix"}},
        {"mute k", {"mute Kick", "mute kick 2"}},
        {"unmute S", {"unmute Snare"}},
        {"mute ", {"mute ", "mute Kick", "mute kick 2", "mute Snare"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(PaletteCommand::suggestions(c.typed, versions, tracks), c.rows);
    }
}

} // namespace
