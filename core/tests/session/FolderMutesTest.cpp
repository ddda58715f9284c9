#include "core/session/FolderMutes.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;

namespace {

PlannedFolder plannedFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    PlannedFolder folder;
    folder.path = path;
    folder.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) folder.parent = path.substr(0, slash);
    return folder;
}

// A band: drums with toms below them, a bass whose track shares the folder's name, vocals, and
// a track in a folder whose name begins with another folder's.
SessionPlan bandPlan() {
    SessionPlan plan;
    plan.folders = {plannedFolder("Drums"), plannedFolder("Bass"), plannedFolder("Vocals"),
                    plannedFolder("Drums/Toms")};
    plan.tracks = {{"Kick", "Drums", "/stems/kick.wav", "kick"},
                   {"BVs", "Vocals", "/stems/bv.wav", "bvs"},
                   {"Rack Tom", "Drums/Toms", "/stems/tom.wav", "toms"},
                   {"Bass", "Bass", "/stems/bass.wav", "bass"},
                   {"Lead Vocal", "Vocals", "/stems/lead.wav", "lead-vocal"},
                   {"Drumsticks", "Drumsticks", "/stems/sticks.wav", std::nullopt}};
    return plan;
}

TEST(FolderMutes, AMutedFolderTakesTheTracksPlannedIntoItAndBelowIt) {
    struct Case {
        const char* name;
        std::vector<std::string> mutes, expanded;
    };
    const Case cases[] = {
        {"a folder by its name", {"Vocals"}, {"Vocals", "BVs", "Lead Vocal"}},
        {"a folder holds the tracks of the folders below it", {"Drums"}, {"Drums", "Kick", "Rack Tom"}},
        {"a folder by its path", {"Drums/Toms"}, {"Drums/Toms", "Rack Tom"}},
        {"tracks only, and a name the plan does not know", {"Lead Vocal", "Ghost"}, {"Lead Vocal", "Ghost"}},
        {"a member named before its folder is not named twice",
         {"Lead Vocal", "Vocals", "Bass"},
         {"Lead Vocal", "Vocals", "BVs", "Bass"}},
        {"nothing muted", {}, {}},
    };
    const SessionPlan plan = bandPlan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FolderMutes::expand(c.mutes, plan), c.expanded);
    }
    // Without a plan nothing is added.
    EXPECT_EQ(FolderMutes::expand(std::vector<std::string>{"Vocals"}, SessionPlan{}),
              std::vector<std::string>{"Vocals"});
}

TEST(FolderMutes, EveryVersionOfAListIsExpandedAndKeepsTheRest) {
    PrintVersion master;
    master.name = "Master";
    master.source = "Print Bus";
    PrintVersion instrumental = master;
    instrumental.name = "Instrumental";
    instrumental.mutes = {"Vocals"};
    const auto versions = FolderMutes::expand(std::vector<PrintVersion>{master, instrumental}, bandPlan());
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], master);
    PrintVersion expected = instrumental;
    expected.mutes = {"Vocals", "BVs", "Lead Vocal"};
    EXPECT_EQ(versions[1], expected);
}

} // namespace
