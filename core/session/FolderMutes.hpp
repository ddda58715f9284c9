#pragma once

#include "core/recipes/PrintVersion.hpp"
#include "core/session/SessionPlan.hpp"

#include <string>
#include <vector>

namespace TessalyCore {

/// The tracks a version must mute so that muting a folder silences what the plan put in it.
///
/// Folder membership is dragged by hand in the DAW (its scripting interface has no command for
/// it), so in a session built from a plan a folder track may hold nothing, and muting it alone
/// leaves its tracks playing: an instrumental that is the master, vocals included. Muting the
/// planned members as well silences them whether or not they were dragged in. Pure: any thread.
struct FolderMutes {
    /// `mutes` in their order, each folder of the plan among them (named by its name or its
    /// path) followed by the planned tracks in it or in a folder below it, in track order. No
    /// name twice; names the plan does not know stay as they are.
    static std::vector<std::string> expand(const std::vector<std::string>& mutes, const SessionPlan& plan);

    /// Every version with its mutes expanded as above.
    static std::vector<PrintVersion> expand(std::vector<PrintVersion> versions, const SessionPlan& plan);
};

} // namespace TessalyCore
