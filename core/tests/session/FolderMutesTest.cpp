#include "core/session/FolderMutes.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;
using PTSLKit::PTSLTrack;
using PTSLKit::PTSLTrackType;

namespace {

// A band as the build made it: drums with toms below them, a bass track that could not take the
// name of its folder and kept its import's, a vocals stem that kept the DAW's "Vocals.1" beside
// the folder Vocals, a lead vocal whose rename failed, and a folder whose name begins with
// another's.
SessionBuild bandBuild() {
    SessionBuild build;
    build.session = "Night Drive";
    build.folders = {{"Drums", "Drums"}, {"Bass", "Bass"}, {"Vocals", "Vocals"}, {"Drums/Toms", "Toms"},
                     {"Drumsticks", "Drumsticks"}};
    build.tracks = {{"Kick", "Kick", "Drums"},
                    {"Vocals.1", "Vocals", "Vocals"},
                    {"Rack Tom", "Rack Tom", "Drums/Toms"},
                    {"Bass DI", "Bass", "Bass"},
                    {"Lead Vox", "Lead Vocal", "Vocals"},
                    {"Sticks", "Sticks", "Drumsticks"}};
    return build;
}

PTSLTrack track(std::string name, std::optional<std::string> parent = std::nullopt, bool folder = false) {
    PTSLTrack t;
    t.name = std::move(name);
    t.type = folder ? PTSLTrackType::routingFolder : PTSLTrackType::audioTrack;
    t.parentFolderName = std::move(parent);
    return t;
}

// The session the build made, no track dragged into a folder yet.
std::vector<PTSLTrack> builtSession() {
    return {track("Drums", {}, true),  track("Bass", {}, true), track("Vocals", {}, true),
            track("Toms", {}, true),   track("Drumsticks", {}, true), track("Kick"),
            track("Vocals.1"),         track("Rack Tom"),        track("Bass DI"),
            track("Lead Vox"),         track("Sticks")};
}

TEST(FolderMutes, AMutedFolderStandsForWhatWasBuiltInItOrWhatTheDAWSaysIsInIt) {
    struct Case {
        const char* name;
        std::vector<std::string> mutes;
        std::optional<SessionBuild> build;
        std::optional<std::vector<PTSLTrack>> session;
        FolderMutes::Expanded expanded;
    };
    std::vector<PTSLTrack> withoutBass = builtSession();
    std::erase_if(withoutBass, [](const PTSLTrack& t) { return t.name == "Bass DI"; });
    // A session whose DAW says where each track sits, dragged by hand; Tessaly built none of it.
    const std::vector<PTSLTrack> dragged = {track("Band", {}, true), track("Drums", "Band", true),
                                            track("Kick", "Drums"),  track("Bass", "Band"),
                                            track("Vocals", {}, true), track("Lead", {})};
    const std::vector<PTSLTrack> folderUntold = {track("Bass", {}, true), track("Bass DI")};
    const Case cases[] = {
        {"a folder whose track kept its import's name", {"Bass"}, bandBuild(), builtSession(), {{"Bass", "Bass DI"}}},
        {"a stem named like its folder, numbered by the DAW",
         {"Vocals"}, bandBuild(), builtSession(), {{"Vocals", "Vocals.1", "Lead Vox"}}},
        {"a folder holds the tracks of the folders below it",
         {"Drums"}, bandBuild(), builtSession(), {{"Drums", "Kick", "Rack Tom"}}},
        {"a folder by its path", {"Drums/Toms"}, bandBuild(), builtSession(), {{"Drums/Toms", "Rack Tom"}}},
        {"a planned track name the session does not have is its session name",
         {"Lead Vocal", "Ghost"}, bandBuild(), builtSession(), {{"Lead Vox", "Ghost"}}},
        {"a member named before its folder is not named twice",
         {"Lead Vox", "Vocals", "Kick"}, bandBuild(), builtSession(), {{"Lead Vox", "Vocals", "Vocals.1", "Kick"}}},
        {"a built track the session lost is left out", {"Bass"}, bandBuild(), withoutBass, {{"Bass"}}},
        {"an unreadable track list leaves the build's names", {"Bass"}, bandBuild(), std::nullopt, {{"Bass", "Bass DI"}}},
        {"the DAW's folders, nested", {"Band"}, std::nullopt, dragged, {{"Band", "Drums", "Kick", "Bass"}}},
        {"an empty folder by the DAW's word", {"Vocals"}, std::nullopt, dragged, {{"Vocals"}}},
        {"a folder nobody can account for", {"Kick", "Bass"}, std::nullopt, folderUntold, {{"Kick", "Bass"}, "Bass"}},
        {"a build that made no such folder", {"Bass"}, SessionBuild{}, folderUntold, {{"Bass"}, "Bass"}},
        {"nothing known at all: the names as they are", {"Bass"}, std::nullopt, std::nullopt, {{"Bass"}}},
        {"nothing muted", {}, bandBuild(), builtSession(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expanded = FolderMutes::expand(c.mutes, c.build, c.session);
        EXPECT_EQ(expanded.tracks, c.expanded.tracks);
        EXPECT_EQ(expanded.unknown, c.expanded.unknown);
    }
}

TEST(FolderMutes, AFolderListThatLoopsEnds) {
    const std::vector<PTSLTrack> looped = {track("A", "B", true), track("B", "A", true), track("Kick", "B")};
    EXPECT_EQ(FolderMutes::expand({"A"}, std::nullopt, looped).tracks, (std::vector<std::string>{"A", "B", "Kick"}));
}

TEST(SessionBuild, ALaterBuildAddsToTheEarlierAndBothReadBackFromJSON) {
    SessionBuild earlier = bandBuild();
    earlier.sessionPath = "/Sessions/Night Drive/Night Drive.ptx";
    SessionBuild later;
    later.folders = {{"Bass", "Bass"}, {"Keys", "Keys"}};
    later.tracks = {{"Bass DI", "Bass", "Bass"}, {"Keys", "Keys", "Keys"}};
    const SessionBuild both = earlier.followedBy(later);
    EXPECT_TRUE(both.isOf("Night Drive", "/Sessions/Night Drive/Night Drive.ptx"));
    EXPECT_FALSE(both.isOf("Night Drive", std::nullopt));
    EXPECT_EQ(both.folders.size(), earlier.folders.size() + 1);
    EXPECT_EQ(both.folders.back(), (SessionBuild::Folder{"Keys", "Keys"}));
    EXPECT_EQ(both.tracks.size(), earlier.tracks.size() + 1);
    EXPECT_EQ(both.tracks.back(), (SessionBuild::Track{"Keys", "Keys", "Keys"}));
    EXPECT_EQ(SessionBuild::fromJSON(both.toJSON()), both);
    EXPECT_FALSE(bandBuild().toJSON().contains("sessionPath"));
}

} // namespace
