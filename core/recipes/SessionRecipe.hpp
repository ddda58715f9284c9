#pragma once

#include "core/recipes/FolderSpec.hpp"
#include "core/recipes/MultiMicGroup.hpp"
#include "core/recipes/RoleRule.hpp"
#include "support/time/TimeText.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyCore {

/// How a folder of stems becomes a Pro Tools session: role rules, the folder tree, multi-mic
/// groups, mutes, the markers file and the print busses. Carried in the workspace as a
/// recipe document with a YAML data block. Compares by value. Pure: any thread.
struct SessionRecipe {
    std::string name{};
    std::optional<std::int64_t> sampleRate{}; ///< Hz the session should have; absent: none asked for
    std::optional<std::int64_t> bitDepth{};
    std::optional<std::string> templateName{}; ///< session template (YAML key "template")
    std::vector<RoleRule> roles{};
    std::vector<FolderSpec> folders{};
    std::vector<MultiMicGroup> groups{};
    std::vector<std::string> mutes{};         ///< track names the session plan mutes
    std::optional<std::string> markersFile{}; ///< markers list in the stems folder
    std::vector<std::string> printBuses{};

    bool operator==(const SessionRecipe&) const = default;

    /// The recipe document: front matter (type "recipe"), title, paragraph and YAML block.
    /// Throws DocumentError(unwritable) when a text is not UTF-8.
    std::string render(Support::TimePoint date) const;

    /// The recipe from the document's YAML block, or from the whole text when it has none.
    /// Only "name" (and the keys of member records) are required; others take defaults
    /// (markers "markers.txt", print busses "Print Bus" and "Print Bus - Unlimited").
    /// Throws DocumentError saying what is wrong and where.
    static SessionRecipe parse(std::string_view text);

    /// The YAML text of the data block, ending in LF; absent optionals are left out.
    std::string yaml() const;

    /// The folders by ascending depth, equal depths in recipe order, so parents come first.
    std::vector<FolderSpec> orderedFolders() const;
};

} // namespace TessalyCore
