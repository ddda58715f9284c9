#pragma once

#include "core/session/PlannedFolder.hpp"
#include "core/session/PlannedTrack.hpp"
#include "core/session/PlannedVCA.hpp"
#include "core/recipes/SessionRecipe.hpp"
#include "core/session/StemFile.hpp"
#include "core/session/StemInventory.hpp"

#include <string>
#include <vector>

namespace TessalyCore {

/// What the system proposes to create in Pro Tools for one stems folder under one recipe:
/// folder tracks, one audio track per stem, VCAs, markers, mutes, the stems no role matched
/// and the problems to show before building. An immutable value; compares by value.
struct SessionPlan {
    /// One marker: its time is kept as the markers file writes it.
    struct Pair {
        std::string name{};
        std::string time{};
        bool operator==(const Pair&) const = default;
    };

    SessionRecipe recipe{};
    std::vector<PlannedFolder> folders{}; ///< shallow paths first
    std::vector<PlannedTrack> tracks{};   ///< in the inventory's file order
    std::vector<PlannedVCA> vcas{};       ///< one per recipe group
    std::vector<Pair> markers{};          ///< in the order of the markers file
    std::vector<std::string> mutes{};     ///< the recipe's mutes
    std::vector<StemFile> unsorted{};     ///< stems no role matched, in file order
    std::vector<std::string> problems{};

    bool operator==(const SessionPlan&) const = default;

    /// Matches every stem with the recipe and plans the session. Reads the markers file (the
    /// recipe's, or "markers.txt") in the stems folder and nothing else; never fails. Pure
    /// apart from that read: any thread.
    static SessionPlan make(const StemInventory& inventory, const SessionRecipe& recipe);

    /// The plan as lines for the user: folders, VCAs, imports, markers, mutes, the folder
    /// moves left to the user, problems.
    std::vector<std::string> steps() const;

    /// One line per planned track whose name a folder, aux or VCA of the plan also has, in
    /// track order ("track Bass shares its name with the folder Bass: …"). Names in a session
    /// are unique, so the DAW gives such a track another name than the plan's. Pure.
    std::vector<std::string> nameClashes() const;

    /// False without tracks, and while a problem says the recipe wants another sample rate.
    bool isBuildable() const;
};

} // namespace TessalyCore
