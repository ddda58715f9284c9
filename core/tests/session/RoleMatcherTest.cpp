/*
 * Matches stems to roles, folders and track names, first by a recipe's own rules and then by
 * built-in synonyms. The helpers build a stem from just a name and a recipe from just rules and
 * folder paths, so that each row differs only in what it tests. Results are mostly compared as
 * whole RoleMatch values, which also catches a wrong folder, rule or synonym flag. The last tests
 * cover the two helpers that turn a role into a track name and a stem name into a new rule.
 */
#include "core/session/RoleMatcher.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;

namespace {

StemFile stem(const std::string& name) {
    return {"/stems/" + name + ".wav", name, std::nullopt, std::nullopt, std::nullopt};
}

SessionRecipe recipeWith(std::vector<RoleRule> roles, std::vector<std::string> folders = {}) {
    SessionRecipe recipe;
    recipe.name = "Test";
    recipe.roles = std::move(roles);
    for (auto& path : folders)
        recipe.folders.push_back({path});
    return recipe;
}

} // namespace

TEST(RoleMatcher, RecipeRulesFirstInOrder) {
    const RoleRule kick{"kick", {"kick", "bd"}, "Drums/Kit", std::nullopt};
    const RoleRule room{"room", {"room"}, "Drums", std::nullopt};
    // Also fits "Drum Room", and with a longer pattern than the room rule, but comes after it in
    // the recipe: order decides here, not length.
    const RoleRule drumRoom{"drums", {"drum room"}, "Drums", std::nullopt};
    // Plain patterns need no word boundary: "di" is found inside "Audio 01".
    const RoleRule bassDI{"bass", {"di"}, "Bass", std::nullopt};
    // Slashes around a pattern make it an expression.
    const RoleRule regexBD{"bd-only", {"/^bd/"}, "Drums", std::nullopt};
    // An empty track name differs from an unset one: it is kept as it is, while an unset one is
    // derived from the role.
    const RoleRule silentTrack{"click", {"click"}, "Misc", std::string()};
    const RoleRule leadVocal{"lead-vocal", {"never", "LEAD"}, "Vox", std::nullopt};
    const RoleRule neverMatch{"nothing", {}, "X", std::nullopt};
    // None of these may match "Kick_In" or stop the search: two contain a dash or an underscore,
    // one expression is empty and one is malformed. The kick rule after them must still be
    // reached.
    const RoleRule dashed{"dashed", {"kick-in", "kick_in", "//", "/([/"}, "X", std::nullopt};
    struct Case {
        const char* name;
        std::vector<RoleRule> rules;
        std::string stem;
        std::optional<RoleRule> rule;
        std::string trackName;
    };
    const Case cases[] = {
        {"rule without track", {kick}, "Kick In", kick, "Kick"},
        {"first matching rule wins", {room, drumRoom}, "Drum Room", room, "Room"},
        {"plain pattern inside a word", {bassDI}, "Audio 01", bassDI, "Bass"},
        {"expression at the start, case ignored", {regexBD}, "BD 01", regexBD, "Bd Only"},
        {"expression searched in the name, not the key", {regexBD}, "bd_01", regexBD, "Bd Only"},
        {"empty track is kept", {silentTrack}, "Click", silentTrack, ""},
        {"second pattern, upper case pattern", {leadVocal}, "lead_vocal-1", leadVocal, "Lead Vocal"},
        {"empty match list and unusable patterns pass on",
         {neverMatch, dashed, kick},
         "Kick_In",
         kick,
         "Kick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoleMatch match = RoleMatcher::match(stem(c.stem), recipeWith(c.rules));
        // Each row sets a rule, so reading through the optional is valid. The closing false says
        // that no synonym was used.
        EXPECT_EQ(match, (RoleMatch{stem(c.stem), c.rule->role, c.rule->folder, c.trackName, c.rule, false}));
    }
    // An expression that does not match leaves the stem to the synonyms.
    const RoleMatch kickBD = RoleMatcher::match(stem("Kick BD"), recipeWith({regexBD}));
    EXPECT_EQ(kickBD.role, "kick");
    EXPECT_TRUE(kickBD.bySynonym);
}

TEST(RoleMatcher, SynonymsLongestFirstThenEarliest) {
    struct Case {
        std::string stem;
        std::optional<std::string> role;
        std::string folder;
        std::vector<std::string> recipeFolders = {};
    };
    // Synth beats bass by length, while snr and kit are equally long, so the earlier one wins.
    // Hatch shows that hat must stand as a word. A recipe folder is chosen by the last part of its
    // path, ignoring case and a closing slash, and is returned as written; Music/Drums/Kit ends in
    // Kit, so that Kick falls back to Drums.
    const Case cases[] = {
        {"Lead Vox Dbl", "lead-vocal", "Vocals"},
        {"Synth Bass", "keys", "Keys"},
        {"SNR Kit", "snare", "Drums"},
        {"Hat 2", "hihat", "Drums"},
        {"Hatch", std::nullopt, "Unsorted"},
        {"BassDrum", "kick", "Drums"},
        {"Kick-In", "kick", "Music/Drums", {"Music/Drums", "DRUMS"}},
        {"Kick", "kick", "Drums", {"Music/Drums/Kit", "Toms"}},
        {"Floor Tom", "toms", "Kit/TOMS/", {"Drums", "Kit/TOMS/"}},
        {"sn_top", "snare", "Drums"},
        {"snare", "snare", "Drums"},
        {"Ambience 2", std::nullopt, "Unsorted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const RoleMatch match = RoleMatcher::match(stem(c.stem), recipeWith({}, c.recipeFolders));
        // Without a rule the track takes the stem's own name, and the synonym flag is set exactly
        // when a role was found.
        EXPECT_EQ(match,
                  (RoleMatch{stem(c.stem), c.role, c.folder, c.stem, std::nullopt, c.role.has_value()}));
    }
}

TEST(RoleMatcher, MatchesEveryStemOfAnInventoryInOrder) {
    const SessionRecipe recipe = recipeWith({{"kick", {"kick"}, "Drums", std::nullopt}});
    EXPECT_TRUE(RoleMatcher::matches(StemInventory{"/stems"}, recipe).empty());
    StemInventory inventory{"/stems", {stem("Pad"), stem("Kick"), stem("Kick")}};
    // A stem with a problem is still matched, and the note must travel with it into the result.
    inventory.files[0].problem = "AIFF: imported as is, not inspected";
    const auto matches = RoleMatcher::matches(inventory, recipe);
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].stem, inventory.files[0]);
    EXPECT_EQ(matches[0].role, "keys");
    EXPECT_EQ(matches[1].trackName, "Kick");
    // Two stems of one role get the same track name; matching does not number them.
    EXPECT_EQ(matches[2].trackName, "Kick");
}

TEST(RoleMatcher, TrackNameForRole) {
    // Dashes separate words and empty pieces vanish, while underscores and spaces stay. The
    // umlauts need capitals beyond ASCII.
    const std::pair<std::string, std::string> cases[] = {
        {"lead-vocal", "Lead Vocal"},
        {"gtr-l", "Gtr L"},
        {"kick", "Kick"},
        {"", ""},
        {"--a--b-", "A B"},
        {"bv_1 x", "Bv_1 x"},
        {"über-ärger", "Über Ärger"},
    };
    for (const auto& [role, name] : cases)
        EXPECT_EQ(RoleMatcher::trackNameForRole(role), name) << role;
}

TEST(RoleMatcher, SuggestedRuleDropsNumbers) {
    // Underscores become spaces and whole-number words drop out, signed ones too, but "+-5" is no
    // number and stays. The twenty nines exceed 64 bits and stay as well. A name with nothing else
    // in it, such as "002", is kept whole so that the pattern is never empty.
    const std::pair<std::string, std::string> cases[] = {
        {"Kick_In_01", "kick in"},
        {"01 Bass DI", "bass di"},
        {"002", "002"},
        {"Snare-Top_2", "snare-top"},
        {"Take -3 +4 +-5 -", "take +-5 -"},
        {"Pad 99999999999999999999", "pad 99999999999999999999"},
        {"__01__", "__01__"},
    };
    for (const auto& [name, pattern] : cases)
        EXPECT_EQ(RoleMatcher::suggestRule(stem(name), "role", "Folder"),
                  (RoleRule{"role", {pattern}, "Folder", std::nullopt}))
            << name;
}
