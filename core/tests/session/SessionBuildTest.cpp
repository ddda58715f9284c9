#include "core/session/SessionBuild.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using TessalyCore::SessionBuild;
using TessalyCore::TrackFiles;

namespace {

using Track = SessionBuild::Track;

Track built(const std::string& name, const std::string& stems, const std::string& file,
            const std::optional<std::string>& sha256 = "x") {
    return {name, name, "Vocals", stems, sha256, stems + "/" + file};
}

std::vector<std::string> names(const SessionBuild& build) {
    std::vector<std::string> out;
    for (const Track& track : build.tracks)
        out.push_back(track.name);
    return out;
}

} // namespace

TEST(SessionBuild, ATrackGoneFromTheSessionLeavesTheRecordAndARenamedOneStays) {
    SessionBuild build{"Night Drive", std::nullopt, {{"Vocals", "Vocals"}}, {}};
    build.tracks = {built("Lead Vox", "/Song 1", "Lead Vox.wav"), built("Lead Vox.1", "/Song 2", "Lead Vox.wav"),
                    built("BGV", "/Song 1", "BGV.wav"),
                    // kept before builds noted the file: known by its stems folder only
                    {"Choir", "Choir", "Vocals", "/Song 1", std::nullopt, std::nullopt},
                    {"Old", "Old", "Vocals", std::nullopt, std::nullopt, std::nullopt}};
    struct Case {
        const char* name;
        std::vector<std::string> session;
        std::map<std::string, std::vector<std::string>> plays;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"the second song removed: its track leaves, the first song's stay",
         {"Vocals", "Lead Vox", "BGV", "Choir"},
         {{"Lead Vox", {"/Song 1/Lead Vox.wav"}}, {"BGV", {"/Song 1/BGV.wav"}}, {"Choir", {"/Song 1/Choir.wav"}}},
         {"Lead Vox", "BGV", "Choir"}},
        {"renamed by hand: it plays its file under another name, which it is kept under; BGV removed",
         {"Vocals", "Lead Vocal", "Choir", "Lead Vox.1"},
         {{"Lead Vocal", {"/Song 1/Lead Vox.wav"}}, {"Choir", {"/Song 1/Choir.wav"}}},
         {"Lead Vocal", "Lead Vox.1", "Choir"}},
        {"renamed by hand and doubled by hand: two tracks play its file, and its name stays",
         {"Vocals", "Lead Vocal", "Lead Vocal dup", "Choir", "Lead Vox.1"},
         {{"Lead Vocal", {"/Song 1/Lead Vox.wav"}}, {"Lead Vocal dup", {"/Song 1/Lead Vox.wav"}}},
         {"Lead Vox", "Lead Vox.1", "Choir"}},
        {"an emptied session keeps no track, however it was kept", {}, {}, {}},
        {"a track kept without its file stays while a track plays a file of its stems folder",
         {"Vocals", "Choir 2"},
         {{"Choir 2", {"/Song 1/Choir.wav"}}},
         {"Choir"}},
        {"a file played by a track no longer in the session counts for nothing",
         {"Vocals"},
         {{"Lead Vox", {"/Song 1/Lead Vox.wav"}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionBuild kept = build.keptIn(c.session, TrackFiles{c.plays});
        EXPECT_EQ(names(kept), c.kept);
        EXPECT_EQ(kept.folders, build.folders);
        EXPECT_TRUE(kept.isOf("Night Drive", std::nullopt));
    }
}

// The engineer renames a built track by hand: the DAW's id says it is the same track, and a later
// build that finds it by its file takes the place of the entry under its old name.
TEST(SessionBuild, ATrackRenamedByHandIsFollowedByItsIdAndALaterBuildTakesItsPlace) {
    using PTSLKit::PTSLTrack;
    SessionBuild build{"Night Drive", std::nullopt, {{"Vocals", "Vocals"}}, {}};
    build.tracks = {built("Lead Vocal", "/Song 1", "Lead Vox.wav"), built("BGV", "/Song 1", "BGV.wav"),
                    built("Choir", "/Song 1", "Choir.wav")};
    build.tracks[0].id = "v";
    build.tracks[1].id = "b";
    const std::vector<PTSLTrack> session = {{.name = "Lead Vox Take 2", .id = "v"},
                                            {.name = "Choir", .id = "b"},
                                            {.name = "Choir 2"}};
    // BGV's new name is an entry's already: it keeps its own. Choir has no id to follow.
    EXPECT_EQ(names(build.renamedAs(session)), (std::vector<std::string>{"Lead Vox Take 2", "BGV", "Choir"}));
    EXPECT_EQ(names(build.renamedAs({})), names(build));

    SessionBuild later;
    later.tracks = {built("Lead Vox Take 2", "/Song 1", "Lead Vox.wav"),
                    built("Lead Vox.1", "/Song 1", "Lead Vox.wav", "another take")};
    EXPECT_EQ(names(build.followedBy(later)),
              (std::vector<std::string>{"Lead Vox Take 2", "BGV", "Choir", "Lead Vox.1"}));
    // Kept before builds noted files or bytes: the name alone says which entry is the same.
    SessionBuild old{"Night Drive", std::nullopt, {}, {{"Lead Vox Take 2", "Lead Vocal", "Vocals"}}};
    EXPECT_EQ(names(old.followedBy(later)), (std::vector<std::string>{"Lead Vox Take 2", "Lead Vox.1"}));
}

TEST(SessionBuild, TwoTakesOfAStemAreTheTracksOfOneStemWithOtherFilesOrBytes) {
    SessionBuild build;
    build.tracks = {built("Lead Vox", "/Song 1", "Lead Vox.wav", "first"),
                    built("Lead Vox 2", "/Song 1", "Lead Vox 2.wav", "second"),
                    built("BGV", "/Song 1", "BGV.wav", "a"),
                    built("BGV.1", "/Song 1", "BGV.wav", "b"),
                    // another song's track of the same planned name is no take
                    built("Lead Vox.1", "/Song 2", "Lead Vox.wav", "third"),
                    // kept before builds noted files and bytes: nothing tells takes apart
                    {"Choir", "Choir", "Vocals", "/Song 1", std::nullopt, std::nullopt},
                    {"Choir.1", "Choir", "Vocals", "/Song 1", std::nullopt, std::nullopt}};
    for (Track& track : build.tracks)
        if (track.name == "Lead Vox 2") track.planned = "Lead Vox";
        else if (track.name == "BGV.1") track.planned = "BGV";
    const std::vector<std::string> all = {"Lead Vox", "Lead Vox 2", "BGV", "BGV.1", "Lead Vox.1", "Choir", "Choir.1"};
    EXPECT_EQ(build.takesIn(all), (std::vector<SessionBuild::Takes>{{"Lead Vox", {"Lead Vox", "Lead Vox 2"}},
                                                                   {"BGV", {"BGV", "BGV.1"}}}));
    EXPECT_EQ(build.takesIn({"Lead Vox 2", "BGV", "BGV.1"}),
              (std::vector<SessionBuild::Takes>{{"BGV", {"BGV", "BGV.1"}}}))
        << "one take of Lead Vox left in the session";
    EXPECT_TRUE(build.takesIn({}).empty());
}

TEST(SessionBuild, PendingImportsAreKeptUntilABuildWhoseImportWasAnsweredClearsThem) {
    SessionBuild kept{"Night Drive", "/s.ptx", {}, {built("Kick", "/Song 1", "Kick.wav")}};
    SessionBuild note;
    note.importing = std::vector<Track>{built("BGV", "/Song 1", "BGV.wav"), built("Lead Vox", "/Song 1", "Lead Vox.wav")};
    const SessionBuild noted = kept.followedBy(note);
    EXPECT_EQ(noted.importing, note.importing);
    EXPECT_EQ(noted.tracks, kept.tracks);

    // A later build that did not reach an import leaves them; one whose import was answered clears them.
    SessionBuild folders;
    folders.folders = {{"Vocals", "Vocals"}};
    EXPECT_EQ(noted.followedBy(folders).importing, note.importing);
    SessionBuild answered;
    answered.tracks = {built("BGV", "/Song 1", "BGV.wav")};
    answered.importing.emplace();
    EXPECT_EQ(noted.followedBy(answered).importing, std::nullopt);

    // Written and read back; a record written before files and pending imports were kept still reads.
    EXPECT_EQ(SessionBuild::fromJSON(noted.toJSON()), noted);
    nlohmann::json old = kept.toJSON();
    EXPECT_FALSE(old.contains("importing"));
    old["tracks"][0].erase("file");
    const SessionBuild read = SessionBuild::fromJSON(old);
    EXPECT_EQ(read.tracks.at(0).file, std::nullopt);
    EXPECT_EQ(read.importing, std::nullopt);
}

// An aux plays no file: its id is all that tells it once renamed, so a later entry of its folder
// that names no aux (the note before an import) keeps it, and a record kept before auxes were
// noted still reads, without them.
TEST(SessionBuild, AFolderKeepsItsAuxAndItsIdUntilALaterBuildNamesAnother) {
    using Folder = SessionBuild::Folder;
    SessionBuild kept;
    kept.folders = {{"Drums", "Drums", "Drum Verb", "a"}, {"Keys", "Keys"}};
    SessionBuild note;
    note.folders = {{"Drums", "Drums"}, {"Keys", "Keys"}};
    EXPECT_EQ(kept.followedBy(note).folders, kept.folders);
    SessionBuild later;
    later.folders = {{"Drums", "Drums", "Drum Room", "b"}};
    EXPECT_EQ(kept.followedBy(later).folders, (std::vector<Folder>{{"Drums", "Drums", "Drum Room", "b"}, {"Keys", "Keys"}}));

    EXPECT_EQ(SessionBuild::fromJSON(kept.toJSON()), kept);
    nlohmann::json old = kept.toJSON();
    EXPECT_FALSE(old["folders"][1].contains("aux"));
    old["folders"][0].erase("aux");
    old["folders"][0].erase("auxId");
    EXPECT_EQ(SessionBuild::fromJSON(old).folders, (std::vector<Folder>{{"Drums", "Drums"}, {"Keys", "Keys"}}));
}
