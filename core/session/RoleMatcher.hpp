#pragma once

#include "core/session/RoleMatch.hpp"
#include "core/recipes/RoleRule.hpp"
#include "core/recipes/SessionRecipe.hpp"
#include "core/session/StemFile.hpp"
#include "core/session/StemInventory.hpp"

#include <string>
#include <vector>

namespace TessalyCore {

/// Decides each stem's role, session folder and track name: the recipe's role rules first,
/// in recipe order, then a built-in table of common stem names; the rest go to "Unsorted".
/// Pure functions; the synonym table is built once. Any thread.
struct RoleMatcher {
    /// One row of the built-in table: synonyms are lower case; a trailing blank belongs to one.
    struct SynonymRow {
        std::string role;
        std::string folder;
        std::vector<std::string> synonyms;
    };

    static constexpr const char* unsortedFolder = "Unsorted";

    /// The 20 rows, kick first and fx last.
    static const std::vector<SynonymRow>& synonyms();

    /// The decision for one stem. Plain patterns are searched, in lower case, in the stem's key
    /// (" " + name in lower case with "_" and "-" as blanks + " "); "/regex/" patterns are
    /// searched case-insensitively in the name itself; one that does not compile matches
    /// nothing. Of the recipe only `roles` and the folders' `path` are read.
    static RoleMatch match(const StemFile& stem, const SessionRecipe& recipe);

    /// match() for each of the inventory's files, in order.
    static std::vector<RoleMatch> matches(const StemInventory& inventory, const SessionRecipe& recipe);

    /// The role's pieces between "-" with their first character capitalised, joined by
    /// blanks: "lead-vocal" gives "Lead Vocal".
    static std::string trackNameForRole(const std::string& role);

    /// A rule with one pattern made of the stem's name in lower case ("_" as blank) without
    /// its number pieces: "Kick_In_01" gives "kick in".
    static RoleRule suggestRule(const StemFile& stem, const std::string& role, const std::string& folder);

    RoleMatcher() = delete;
};

} // namespace TessalyCore
