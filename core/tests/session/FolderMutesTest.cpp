/*
 * Expands a list of muted names into the track names to mute, and checks how build records merge,
 * answer questions about a session and survive JSON. Most expansion cases start from the same
 * pair, a build record and the track list it led to; copies of them are then renamed, thinned out,
 * or given ids or parents. Each case states the names expected, plus the folder and message
 * expected when a folder's contents cannot be told. The record tests join two builds with
 * followedBy and read the result back through toJSON and fromJSON.
 */
#include "core/session/FolderMutes.hpp"

#include <gtest/gtest.h>

#include <map>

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
    // Each row gives the track's name in the session, its planned name and its folder's path.
    // "Bass" is thus both a folder and the planned name of Bass DI, so muting "Bass" must find the
    // folder first.
    build.tracks = {{"Kick", "Kick", "Drums"},
                    {"Vocals.1", "Vocals", "Vocals"},
                    {"Rack Tom", "Rack Tom", "Drums/Toms"},
                    {"Bass DI", "Bass", "Bass"},
                    {"Lead Vox", "Lead Vocal", "Vocals"},
                    {"Sticks", "Sticks", "Drumsticks"}};
    return build;
}

// Without a parent the track is one whose place the DAW does not tell. The id stays unset, so only
// cases that fill it in later can follow a track through a rename.
PTSLTrack track(std::string name, std::optional<std::string> parent = std::nullopt, bool folder = false) {
    PTSLTrack t;
    t.name = std::move(name);
    t.type = folder ? PTSLTrackType::routingFolder : PTSLTrackType::audioTrack;
    t.parentFolderName = std::move(parent);
    return t;
}

// The session the build made, no track dragged into a folder yet.
std::vector<PTSLTrack> builtSession() {
    // Toms appears under its session name and without a parent, so only the path "Drums/Toms" in
    // the build says that it lies below Drums.
    return {track("Drums", {}, true),  track("Bass", {}, true), track("Vocals", {}, true),
            track("Toms", {}, true),   track("Drumsticks", {}, true), track("Kick"),
            track("Vocals.1"),         track("Rack Tom"),        track("Bass DI"),
            track("Lead Vox"),         track("Sticks")};
}

TEST(FolderMutes, AMutedFolderStandsForWhatWasBuiltInItOrWhatTheDAWSaysIsInIt) {
    // An unset build means none was kept for the session, and an unset session means the track
    // list could not be read. Rows that expect success leave out the last two fields of expanded,
    // which then keep their defaults.
    struct Case {
        const char* name;
        std::vector<std::string> mutes;
        std::optional<SessionBuild> build;
        std::optional<std::vector<PTSLTrack>> session;
        FolderMutes::Expanded expanded;
    };
    std::vector<PTSLTrack> withoutBass = builtSession();
    // The folder Bass stays in the list and only its one track goes, so the folder is still found
    // while its member is missing.
    std::erase_if(withoutBass, [](const PTSLTrack& t) { return t.name == "Bass DI"; });
    // A session whose DAW says where each track sits, dragged by hand; Tessaly built none of it.
    const std::vector<PTSLTrack> dragged = {track("Band", {}, true), track("Drums", "Band", true),
                                            track("Kick", "Drums"),  track("Bass", "Band"),
                                            track("Vocals", {}, true), track("Lead", {})};
    // No track here names a parent, so the list cannot show whether Bass is empty. In the list
    // above some tracks do name one, which is why a folder without children, Vocals, counts there
    // as truly empty.
    const std::vector<PTSLTrack> folderUntold = {track("Bass", {}, true), track("Bass DI")};
    // The engineer renamed built tracks in the DAW ("Lead Vox" → "Lead Vox comp").
    const auto renamed = [](std::vector<PTSLTrack> tracks, std::map<std::string, std::string> names) {
        for (PTSLTrack& t : tracks)
            if (const auto found = names.find(t.name); found != names.end()) t.name = found->second;
        return tracks;
    };
    const std::vector<PTSLTrack> vocalRenamed = renamed(builtSession(), {{"Lead Vox", "Lead Vox comp"}});
    const std::vector<PTSLTrack> drumsRenamed =
        renamed(builtSession(), {{"Kick", "Kick In"}, {"Rack Tom", "Tom 1"}});
    // The same rename in a DAW that says where each track sits.
    std::vector<PTSLTrack> vocalRenamedTold = vocalRenamed;
    // The rename has already happened, so the lead vocal must be looked for under its new name.
    // The other tracks keep no parent.
    for (PTSLTrack& t : vocalRenamedTold)
        if (t.name == "Lead Vox comp" || t.name == "Vocals.1") t.parentFolderName = "Vocals";
    // Built where the DAW gives each track an id, which a rename keeps.
    SessionBuild identifiedBuild = bandBuild();
    // Ids are made from the session names, so the build and the track list below get equal ids for
    // the same track.
    for (SessionBuild::Track& t : identifiedBuild.tracks)
        t.id = "id " + t.name;
    std::vector<PTSLTrack> vocalRenamedIdentified = builtSession();
    for (PTSLTrack& t : vocalRenamedIdentified)
        t.id = "id " + t.name;
    // Ids must be set before this rename: made afterwards, the id would contain the new name and
    // no longer equal the build's. The line break in the new name shows that expansion hands names
    // on unchanged.
    vocalRenamedIdentified = renamed(vocalRenamedIdentified, {{"Lead Vox", "Lead Vox\ncomp"}});
    const std::string bassLost =
        "cannot tell which tracks the folder Bass holds: Bass DI, which Tessaly built into it, is no longer in "
        "the session under that name, and Pro Tools does not say what the folder holds; give the track its "
        "name back, or mute the tracks by name";
    const std::string vocalLost =
        "cannot tell which tracks the folder Vocals holds: Lead Vox, which Tessaly built into it, is no "
        "longer in the session under that name, and Pro Tools does not say what the folder holds; give the "
        "track its name back, or mute the tracks by name";
    // Rack Tom was built into Drums/Toms, yet it is listed here because muting Drums covers the
    // folders below it. Two lost tracks also switch the sentence to its plural form.
    const std::string drumsLost =
        "cannot tell which tracks the folder Drums holds: Kick and Rack Tom, which Tessaly built into it, "
        "are no longer in the session under those names, and Pro Tools does not say what the folder holds; "
        "give the tracks their names back, or mute the tracks by name";
    const std::string nothingKnown =
        "cannot tell which tracks Bass stands for: Tessaly kept no build of this session and could not read "
        "its track list, so muting it could leave the tracks of a folder playing; build the session with "
        "Tessaly, or try again once Pro Tools lists its tracks";
    // Names come out in the order muted, each folder followed by its members, and a name already
    // listed is skipped: Lead Vox, Vocals, Kick gives Lead Vox, Vocals, Vocals.1, Kick. A folder
    // given by path keeps that path in the result. Drums must not bring in Sticks, since
    // Drumsticks shares only its first letters and is not below it. When a folder cannot be told,
    // the names found so far still come back: Vocals with its lead renamed yields Vocals and
    // Vocals.1 together with the failure.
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
        {"a built track the session lost cannot be told from one renamed", {"Bass"}, bandBuild(), withoutBass,
         {{"Bass"}, "Bass", bassLost}},
        {"a built track renamed by hand", {"Kick", "Vocals"}, bandBuild(), vocalRenamed,
         {{"Kick", "Vocals", "Vocals.1"}, "Vocals", vocalLost}},
        {"several renamed, in a folder below too", {"Drums"}, bandBuild(), drumsRenamed,
         {{"Drums"}, "Drums", drumsLost}},
        {"a built track renamed by hand is the same track by its id", {"Kick", "Vocals"}, identifiedBuild,
         vocalRenamedIdentified, {{"Kick", "Vocals", "Vocals.1", "Lead Vox\ncomp"}}},
        {"a planned name stands for the track renamed by hand", {"Lead Vocal"}, identifiedBuild,
         vocalRenamedIdentified, {{"Lead Vox\ncomp"}}},
        {"a renamed track the DAW says is in the folder", {"Vocals"}, bandBuild(), vocalRenamedTold,
         {{"Vocals", "Vocals.1", "Lead Vox comp"}}},
        {"a renamed track of a folder not muted", {"Bass"}, bandBuild(), vocalRenamed, {{"Bass", "Bass DI"}}},
        {"an unreadable track list leaves the build's names", {"Bass"}, bandBuild(), std::nullopt, {{"Bass", "Bass DI"}}},
        {"the DAW's folders, nested", {"Band"}, std::nullopt, dragged, {{"Band", "Drums", "Kick", "Bass"}}},
        {"an empty folder by the DAW's word", {"Vocals"}, std::nullopt, dragged, {{"Vocals"}}},
        {"a folder nobody can account for", {"Kick", "Bass"}, std::nullopt, folderUntold,
         {{"Kick", "Bass"}, "Bass", FolderMutes::unknownFolderText("Bass")}},
        {"a build that made no such folder", {"Bass"}, SessionBuild{}, folderUntold,
         {{"Bass"}, "Bass", FolderMutes::unknownFolderText("Bass")}},
        {"neither a build nor a track list", {"Bass"}, std::nullopt, std::nullopt, {{"Bass"}, "Bass", nothingKnown}},
        {"nothing muted", {}, bandBuild(), builtSession(), {}},
    };
    for (const Case& c : cases) {
        // All rows share the expectations below, so without the trace a failure would not say
        // which row it came from.
        SCOPED_TRACE(c.name);
        const auto expanded = FolderMutes::expand(c.mutes, c.build, c.session);
        EXPECT_EQ(expanded.tracks, c.expanded.tracks);
        EXPECT_EQ(expanded.unknown, c.expanded.unknown);
        EXPECT_EQ(expanded.failure, c.expanded.failure);
    }
}

TEST(FolderMutes, AFolderListThatLoopsEnds) {
    // A and B each name the other as parent. Expanding A finds B, then B's children A and Kick; A
    // is already listed, so the walk must stop there instead of going round again.
    const std::vector<PTSLTrack> looped = {track("A", "B", true), track("B", "A", true), track("Kick", "B")};
    EXPECT_EQ(FolderMutes::expand({"A"}, std::nullopt, looped).tracks, (std::vector<std::string>{"A", "B", "Kick"}));
}

TEST(SessionBuild, ALaterBuildAddsToTheEarlierAndBothReadBackFromJSON) {
    SessionBuild earlier = bandBuild();
    earlier.sessionPath = "/Sessions/Night Drive/Night Drive.ptx";
    // This build sets neither session name nor path, so the joined record must take both from the
    // earlier one.
    SessionBuild later;
    later.folders = {{"Bass", "Bass"}, {"Keys", "Keys"}};
    later.tracks = {{"Bass DI", "Bass", "Bass"}, {"Keys", "Keys", "Keys"}};
    const SessionBuild both = earlier.followedBy(later);
    EXPECT_TRUE(both.isOf("Night Drive", "/Sessions/Night Drive/Night Drive.ptx"));
    // A record that holds a path does not match a session whose path is unknown, even when the
    // names agree.
    EXPECT_FALSE(both.isOf("Night Drive", std::nullopt));
    // Bass and Bass DI are in both builds and must not be doubled; only Keys is new, so folders
    // and tracks grow by one each and Keys goes to the end.
    EXPECT_EQ(both.folders.size(), earlier.folders.size() + 1);
    EXPECT_EQ(both.folders.back(), (SessionBuild::Folder{"Keys", "Keys"}));
    EXPECT_EQ(both.tracks.size(), earlier.tracks.size() + 1);
    EXPECT_EQ(both.tracks.back(), (SessionBuild::Track{"Keys", "Keys", "Keys"}));
    EXPECT_EQ(SessionBuild::fromJSON(both.toJSON()), both);
    // A path that was not set is left out of the JSON altogether, not written as an empty value.
    EXPECT_FALSE(bandBuild().toJSON().contains("sessionPath"));
}

TEST(SessionBuild, TellsTheStemsFoldersWhoseTracksTheSessionStillHas) {
    SessionBuild first;
    // The fourth value is the stems folder the track was imported from, which bandBuild leaves
    // unset.
    first.tracks = {{"Kick", "Kick", "Drums", "/stems/Song 1"}, {"Bass DI", "Bass", "Bass", "/stems/Song 1"}};
    SessionBuild second;
    second.tracks = {{"Piano", "Piano", "Keys", "/stems/Song 2"}, {"Lead", "Lead", "Vocals", "/stems/Song 2"}};
    const SessionBuild both = first.followedBy(second);
    struct Case {
        const char* name;
        std::vector<std::string> session;
        std::vector<std::string> folders;
    };
    // One remaining track is enough to keep its stems folder, and two from the same folder name it
    // once. Print Bus belongs to neither build and adds nothing.
    const Case cases[] = {
        {"both songs in the session", {"Kick", "Piano", "Bass DI", "Lead"}, {"/stems/Song 1", "/stems/Song 2"}},
        {"the first song's tracks removed", {"Piano", "Lead", "Print Bus"}, {"/stems/Song 2"}},
        {"one track of the first song left", {"Bass DI", "Piano"}, {"/stems/Song 1", "/stems/Song 2"}},
        {"none of them", {"Print Bus"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(both.stemsFoldersIn(c.session), c.folders);
    }
    // A build kept before stems folders were noted counts for none, and reads back as kept.
    EXPECT_EQ(bandBuild().followedBy(second).stemsFoldersIn({"Kick", "Piano"}),
              std::vector<std::string>{"/stems/Song 2"});
    EXPECT_EQ(SessionBuild::fromJSON(both.toJSON()), both);
    EXPECT_FALSE(bandBuild().toJSON().at("tracks").at(0).contains("stems"));
}

} // namespace
