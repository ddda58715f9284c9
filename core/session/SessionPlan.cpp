/*
 * Turns scanned stems and a recipe into a plan that is pure data: nothing here talks to the DAW.
 * SessionPlan::make matches stems to roles, then fills folders, tracks, VCAs, markers, mutes and
 * problems in an order where later parts read earlier ones. The other methods only read the filled
 * plan: steps() renders it as text, nameClashes() feeds its findings back into make's problems,
 * and isBuildable() decides from the tracks and problem texts whether a build may start.
 */
#include "core/session/SessionPlan.hpp"

#include "core/recipes/FolderSpec.hpp"
#include "core/session/RoleMatcher.hpp"
#include "core/session/StemScanner.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <utility>

namespace TessalyCore {
namespace {

// Shared by make, which starts the sample-rate problem with these words, and isBuildable, which
// recognises that problem by them. Both must keep using this constant, or a wrong rate no longer
// blocks a build.
constexpr std::string_view rateProblemStart = "the recipe wants";

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    return fmt::format("{}", fmt::join(texts, separator));
}

// Recipe folders first, then the folders (and their parents) that matches need; shallow paths
// first, equal depths in that order. A path without any name has no place in the tree: its
// tracks keep it as their folder text, but no folder track is made for it.
std::vector<std::string> folderPaths(const SessionRecipe& recipe, const std::vector<RoleMatch>& matches) {
    std::vector<std::string> paths;
    for (const FolderSpec& folder : recipe.orderedFolders())
        if (folder.depth() > 0) paths.push_back(folder.path);
    // Looks at the live list, so paths added during the loop below count too and two matches in
    // one folder add it once.
    auto contains = [&](const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    for (const RoleMatch& match : matches) {
        if (contains(match.folder)) continue;
        std::string prefix;
        std::size_t start = 0;
        // Adds each parent before its child: "Drums//Kick" gives "Drums", skips the empty part
        // between the slashes, then gives "Drums/Kick". The last part sets start to size + 1,
        // which ends the loop; an empty folder text adds nothing.
        while (start <= match.folder.size()) {
            auto end = match.folder.find('/', start);
            if (end == std::string::npos) end = match.folder.size();
            if (end > start) {
                if (!prefix.empty()) prefix += '/';
                prefix.append(match.folder, start, end - start);
                if (!contains(prefix)) paths.push_back(prefix);
            }
            start = end + 1;
        }
    }
    // Puts parents ahead of their children. The sort must be stable to keep the order within a
    // depth: "Vox/Lead", "Drums", "Vox" becomes "Drums", "Vox", "Vox/Lead".
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return FolderSpec{a}.depth() < FolderSpec{b}.depth();
    });
    return paths;
}

} // namespace

SessionPlan SessionPlan::make(const StemInventory& inventory, const SessionRecipe& recipe) {
    // A file the scan could not read would stop the build at its import and take a track name
    // from a real stem: it stays out of the plan and is named among the problems instead.
    StemInventory importable = inventory;
    std::vector<StemFile> unreadable;
    // The predicate also collects what it removes, so each unreadable stem ends up in exactly one
    // of the two lists.
    std::erase_if(importable.files, [&](const StemFile& stem) {
        if (!stem.isUnreadable()) return false;
        unreadable.push_back(stem);
        return true;
    });
    const std::vector<RoleMatch> matches = RoleMatcher::matches(importable, recipe);
    SessionPlan plan;
    plan.recipe = recipe;

    for (const std::string& path : folderPaths(recipe, matches)) {
        const FolderSpec shape{path};
        PlannedFolder folder{path, shape.name(), shape.parent(), std::nullopt, std::nullopt};
        // Bus and aux come only from a recipe folder with exactly this path; a folder added for a
        // match or as a parent has neither.
        const auto spec = std::find_if(recipe.folders.begin(), recipe.folders.end(),
                                       [&](const FolderSpec& f) { return f.path == path; });
        if (spec != recipe.folders.end()) {
            folder.bus = spec->bus;
            folder.aux = spec->aux;
        }
        plan.folders.push_back(std::move(folder));
    }

    std::map<std::string, int> seen;
    for (const RoleMatch& match : matches) {
        // The first stem keeps the plain name and later ones are numbered from 2: three matches
        // called "Kick" become "Kick", "Kick 2", "Kick 3".
        const int count = ++seen[match.trackName];
        const std::string name = count == 1 ? match.trackName : fmt::format("{} {}", match.trackName, count);
        plan.tracks.push_back({name, match.folder, match.stem.url, match.role});
        // An unmatched stem is listed here in addition to its planned track, so it is still
        // imported.
        if (!match.role) plan.unsorted.push_back(match.stem);
    }

    for (const MultiMicGroup& group : recipe.groups) {
        PlannedVCA vca{group.vca, group.folder, {}};
        // Selects by role but stores the planned name, so two stems of one role both join, as
        // "Kick" and "Kick 2". A group without matches still yields a VCA with no mics.
        for (const PlannedTrack& track : plan.tracks)
            if (std::find(group.mics.begin(), group.mics.end(), track.role.value_or("")) != group.mics.end())
                vca.mics.push_back(track.name);
        plan.vcas.push_back(std::move(vca));
    }

    StemScanner::Markers markers = StemScanner::readMarkers(inventory.folder, recipe.markersFile.value_or("markers.txt"));
    for (auto& [name, time] : markers.pairs)
        plan.markers.push_back({std::move(name), std::move(time)});

    plan.mutes = recipe.mutes;

    for (const StemFile& stem : inventory.mismatches)
        plan.problems.push_back(stem.name + ": " + stem.problem.value_or("mismatch"));
    // Relies on every stem that isUnreadable() reports having a problem text, since it is
    // dereferenced unchecked.
    for (const StemFile& stem : unreadable)
        plan.problems.push_back(stem.name + ": " + *stem.problem + "; not imported");
    for (const StemInventory::Skipped& entry : inventory.skipped)
        plan.problems.push_back(entry.name + ": " + entry.why);
    if (markers.problem) plan.problems.push_back(std::move(*markers.problem));
    // Compared only when both rates are known; a missing one raises no problem.
    if (recipe.sampleRate && inventory.sampleRate && *recipe.sampleRate != *inventory.sampleRate)
        plan.problems.push_back(fmt::format("{} {} Hz, the stems are {} Hz", rateProblemStart,
                                            *recipe.sampleRate, *inventory.sampleRate));
    // Must come after folders, VCAs and tracks are filled, because nameClashes() reads all three.
    for (std::string& clash : plan.nameClashes())
        plan.problems.push_back(std::move(clash));
    return plan;
}

std::vector<std::string> SessionPlan::steps() const {
    std::vector<std::string> lines;
    for (const PlannedFolder& folder : folders) {
        std::string line = "Create folder " + Support::Text::replacedAll(folder.path, "/", " \u203A ");
        if (folder.bus) line += " \u2192 " + *folder.bus;
        if (folder.aux) line += ", with aux " + *folder.aux;
        lines.push_back(std::move(line));
    }
    for (const PlannedVCA& vca : vcas)
        lines.push_back("Create VCA " + vca.name + " over " +
                        (vca.mics.empty() ? "(no mics matched)" : joined(vca.mics, ", ")));
    for (const PlannedTrack& track : tracks)
        lines.push_back("Import " + Support::Text::repairedUTF8(track.stem.filename().string()) +
                        " \u2192 track " + track.name + " in " + track.folder +
                        (track.role ? "" : " (unmatched)"));
    for (const Pair& marker : markers)
        lines.push_back("Marker " + marker.name + " at " + marker.time);
    if (!mutes.empty()) lines.push_back("Mute " + joined(mutes, ", "));
    // Lists direct members only: a track in "Drums/Kick" is not named under "Drums", and a folder
    // without tracks of its own gets no line.
    for (const PlannedFolder& folder : folders) {
        std::vector<std::string> members;
        for (const PlannedTrack& track : tracks)
            if (track.folder == folder.path) members.push_back(track.name);
        if (!members.empty())
            lines.push_back("Then in Pro Tools: drag " + joined(members, ", ") + " into " + folder.name +
                            " (PTSL has no folder-membership command at 2025.10; measured 2026-09-26)");
    }
    for (const std::string& problem : problems)
        lines.push_back("\u26A0\uFE0E " + problem);
    return lines;
}

std::vector<std::string> SessionPlan::nameClashes() const {
    std::vector<std::pair<std::string, std::string>> others; // kind, name
    for (const PlannedFolder& folder : folders) {
        others.emplace_back("folder", folder.name);
        if (folder.aux) others.emplace_back("aux", *folder.aux);
    }
    for (const PlannedVCA& vca : vcas)
        others.emplace_back("VCA", vca.name);
    std::vector<std::string> lines;
    for (const PlannedTrack& track : tracks)
        for (const auto& [kind, name] : others)
            if (name == track.name) {
                lines.push_back(fmt::format("track {0} shares its name with the {1} {0}: the DAW will "
                                            "give the track another name",
                                            track.name, kind));
                // One line per track is enough: if a folder and a VCA are both called "Bass", only
                // the folder is reported, as folders and their auxes are listed before VCAs.
                break;
            }
    return lines;
}

// A plan without tracks or with a sample-rate mismatch is refused; other problems, such as name
// clashes or skipped files, are shown but do not block.
bool SessionPlan::isBuildable() const {
    if (tracks.empty()) return false;
    return std::none_of(problems.begin(), problems.end(),
                        [](const std::string& problem) { return problem.starts_with(rateProblemStart); });
}

} // namespace TessalyCore
