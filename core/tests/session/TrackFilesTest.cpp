/*
 * Checks how the text a DAW exports for a session becomes a map from track name to the files that
 * track plays. A track row names a clip, the clip list names the clip's file and the file list
 * gives that file's folder, so a path comes out only when the whole chain resolves. infoText joins
 * the three lists, listedTrack writes one track's block, and the tests compare what
 * TrackFiles::parse makes of them. Besides the text, parse can take the session's track names, a
 * folder of mounted volumes or a stop token.
 */
#include "core/session/TrackFiles.hpp"

#include "support/testing/ScratchFolder.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <stop_token>
#include <system_error>

using TessalyCore::TrackFiles;

namespace {

// The DAW's session text: a header, the files with their folders, the clips with their files,
// and the tracks with their EDLs, columns padded and tab-separated.
std::string infoText(const std::string& files, const std::string& clips, const std::string& tracks) {
    return "SESSION NAME:\tNight Drive\nSAMPLE RATE:\t48000.000000\n# OF AUDIO FILES:\t3\n\n\n"
           "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\n" +
           files + "\n\nO N L I N E  C L I P S  I N  S E S S I O N\nCLIP NAME\tSource File\n" + clips +
           "\n\nT R A C K  L I S T I N G\n" + tracks;
}

// The name goes in as it is: one holding a line end spreads its heading over several lines, which
// the tests of odd names rely on.
std::string listedTrack(const std::string& name, const std::vector<std::string>& clips) {
    std::string text = "TRACK NAME:\t" + name + "\nCOMMENTS:\t\nUSER DELAY:\t0 Samples\nSTATE: \t\nPLUG-INS: \t\n" +
                       "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      \t"
                       "DURATION      \tSTATE\n";
    int event = 0;
    // Clip names are padded before the tab, while the clip list holds them bare, so a row matches
    // its clip only once the padding is trimmed.
    for (const std::string& clip : clips)
        text += "1       \t" + std::to_string(++event) + "       \t" + clip +
                "                  \t00:00:00:00   \t00:00:10:00   \t00:00:10:00   \tUnmuted\n";
    return text + "\n";
}

} // namespace

TEST(TrackFiles, TellsTheFilesEachTrackPlaysFromTheFileClipAndTrackLists) {
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::vector<std::string>> byTrack;
    };
    // A track whose clips lead to no known file keeps its entry with an empty list. In the BGV
    // case the clips BGV and BGV_02 both come from BGV.wav, so its path is listed once, followed
    // by BGV 2.wav, in the order of first play. Where Kick.wav sits in both /Song 1/ and /Song 2/,
    // the clip Kick-01 could mean either and is dropped, which leaves Kick.1 with just Bass.wav.
    const Case cases[] = {
        {"POSIX folders, a renamed track, a folder track without clips",
         infoText("Kick.wav\t/Stems/Song 1/\nLead Vox.wav\t/Stems/Song 1/\n",
                     "Kick\tKick.wav\nLead Vox\tLead Vox.wav\n",
                     listedTrack("Drums", {}) + listedTrack("Kick In", {"Kick"}) + listedTrack("Lead Vox", {"Lead Vox"})),
         {{"Drums", {}}, {"Kick In", {"/Stems/Song 1/Kick.wav"}}, {"Lead Vox", {"/Stems/Song 1/Lead Vox.wav"}}}},
        {"the DAW's colon paths, and a track of two clips of one file and one of another",
         infoText("BGV.wav\tMacintosh HD:Stems:Song 1:\nBGV 2.wav\tMacintosh HD:Stems:Song 1:\n",
                     "BGV\tBGV.wav\nBGV_02\tBGV.wav\nBGV 2\tBGV 2.wav\n", listedTrack("BGV", {"BGV", "BGV_02", "BGV 2"})),
         {{"BGV", {"/Stems/Song 1/BGV.wav", "/Stems/Song 1/BGV 2.wav"}}}},
        {"a clip of a file name two folders hold stands for neither",
         infoText("Kick.wav\t/Song 1/\nKick.wav\t/Song 2/\nBass.wav\t/Song 2/\n",
                     "Kick\tKick.wav\nKick-01\tKick.wav\nBass\tBass.wav\n",
                     listedTrack("Kick", {"Kick"}) + listedTrack("Kick.1", {"Kick-01", "Bass"})),
         {{"Kick", {}}, {"Kick.1", {"/Song 2/Bass.wav"}}}},
        {"a clip the clip list does not name plays no known file",
         infoText("Kick.wav\t/Song 1/\n", "Kick\tKick.wav\n", listedTrack("Kick", {"Kick (consolidated)"})),
         {{"Kick", {}}}},
        {"no track listing", "SESSION NAME:\tNight Drive\n", {}},
        {"no text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrackFiles::parse(c.text).byTrack, c.byTrack);
    }
}

// The session's names as its track list gives them: the text lists each as it is, line ends
// and all, and no line of it tells where a name ends.
TEST(TrackFiles, ReadsEachTrackUnderItsVeryNameWhateverItHolds) {
    using ByTrack = std::map<std::string, std::vector<std::string>>;
    const std::string files = "Kick.wav\t/S/\nLead Vox.wav\t/S/\nBass.wav\t/S/\nPad.wav\t/S/\n";
    // Each clip is named after its file, so the expected path can be read off the clip: Bass leads
    // to /S/Bass.wav.
    const std::string clips = "Kick\tKick.wav\nLead Vox\tLead Vox.wav\nBass\tBass.wav\nPad\tPad.wav\n";
    // A name of very many line ends; and names that hold headings of their own, so that listings
    // overlap again and again, which would cost the text's size many times over.
    std::string many = "Kick";
    // The name runs Kick, Take, an empty line, Take and so on, with 50,001 line ends once End is
    // added. A later case lists its first two lines as a track of their own.
    for (int i = 0; i < 50000; ++i)
        many += i % 2 ? "\n" : "\nTake";
    many += "\nEnd";
    std::string headings = "Pad", overlapping;
    // The text gets 401 heading lines in a row, and the name asked for needs 401 of them and then
    // End. Each heading could start it and none completes it; comparing from each one to the end
    // of the run would take about 80,000 line comparisons.
    for (int i = 0; i < 400; ++i) {
        headings += "\nTRACK NAME:\tPad";
        overlapping += "TRACK NAME:\tPad\n";
    }
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::string tracks;
        ByTrack byTrack;
        // Names whose files parse does not tell, in the order they were passed: the case of `many`
        // and its beginning expects the longer name first, which sorting would not give.
        std::vector<std::string> unread;
    };
    // A name listed twice, as Bass is in one case, stays unread because its files could be those
    // of either listing. The padded heading replaces the first line of Kick's block and still
    // counts as Kick, yet a name that itself has blanks at its ends keeps them. Overlapping
    // listings give up the whole read, so there Bass goes unread though it is listed once.
    const Case cases[] = {
        {"a line end, a tab, spaces at its ends",
         {"Lead Vox\nTake 2", "Bass\tDI", " Kick "},
         listedTrack("Lead Vox\nTake 2", {"Lead Vox"}) + listedTrack("Bass\tDI", {"Bass"}) +
             listedTrack(" Kick ", {"Kick"}),
         {{"Lead Vox\nTake 2", {"/S/Lead Vox.wav"}}, {"Bass\tDI", {"/S/Bass.wav"}}, {" Kick ", {"/S/Kick.wav"}}},
         {}},
        {"a name holding another track's heading and rows",
         {"Pad\nTRACK NAME:\tKick\nCHANNEL \tEVENT\tCLIP NAME\n1\t1\tBass", "Kick"},
         listedTrack("Pad\nTRACK NAME:\tKick\nCHANNEL \tEVENT\tCLIP NAME\n1\t1\tBass", {"Pad"}) +
             listedTrack("Kick", {"Kick"}),
         {{"Pad\nTRACK NAME:\tKick\nCHANNEL \tEVENT\tCLIP NAME\n1\t1\tBass", {"/S/Pad.wav"}},
          {"Kick", {"/S/Kick.wav"}}},
         {}},
        {"a name that is another's first line: the text cannot tell them",
         {"Vox", "Vox\nComp", "Kick"},
         listedTrack("Vox", {"Lead Vox"}) + listedTrack("Vox\nComp", {"Bass"}) + listedTrack("Kick", {"Kick"}),
         {{"Kick", {"/S/Kick.wav"}}},
         {"Vox", "Vox\nComp"}},
        {"a name the text pads is read as its line reads; one it lists twice or not at all is not",
         {"Kick", "Bass", "Snare"},
         "TRACK NAME:\t  Kick \n" + listedTrack("Kick", {"Kick"}).substr(std::string("TRACK NAME:\tKick\n").size()) +
             listedTrack("Bass", {"Bass"}) + listedTrack("Bass", {"Pad"}),
         {{"Kick", {"/S/Kick.wav"}}},
         {"Bass", "Snare"}},
        {"very many line ends, read line by line as any other name",
         {"Bass", many},
         listedTrack(many, {"Kick"}) + listedTrack("Bass", {"Bass"}),
         {{many, {"/S/Kick.wav"}}, {"Bass", {"/S/Bass.wav"}}},
         {}},
        {"very many line ends and a name that is their beginning",
         {"Bass", many, "Kick\nTake"},
         listedTrack(many, {"Kick"}) + listedTrack("Kick\nTake", {"Bass"}) + listedTrack("Bass", {"Bass"}),
         {{"Bass", {"/S/Bass.wav"}}},
         {many, "Kick\nTake"}},
        {"listings that overlap again and again: no track's files are told",
         {"Bass", headings + "\nEnd"},
         listedTrack("Bass", {"Bass"}) + "TRACK NAME:\tPad\n" + overlapping + "\n",
         {},
         {"Bass", headings + "\nEnd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackFiles read = TrackFiles::parse(infoText(files, clips, c.tracks), c.names);
        EXPECT_EQ(read.byTrack, c.byTrack);
        EXPECT_EQ(read.unread, c.unread);
    }
    // Read line by line, the line end takes the track from its file.
    EXPECT_FALSE(TrackFiles::parse(infoText(files, clips, listedTrack("Lead Vox\nTake 2", {"Lead Vox"})))
                     .plays("Lead Vox\nTake 2", "/S/Lead Vox.wav"));
}

TEST(TrackFiles, FindsTheTrackOfAFileAndWhetherATrackPlaysIt) {
    const TrackFiles files = TrackFiles::parse(infoText(
        "Kick.wav\t/Song 1/\nKick 2.wav\t/Song 1/\n", "Kick\tKick.wav\nKick 2\tKick 2.wav\n",
        listedTrack("Kick", {"Kick"}) + listedTrack("Kick.1", {"Kick 2"}) + listedTrack("Kick In", {})));
    EXPECT_TRUE(files.plays("Kick", "/Song 1/Kick.wav"));
    EXPECT_FALSE(files.plays("Kick", "/Song 1/Kick 2.wav"));
    EXPECT_FALSE(files.plays("Kick In", "/Song 1/Kick.wav"));
    EXPECT_FALSE(files.plays("Snare", "/Song 1/Kick.wav"));
    // The map is the reverse of byTrack, keyed by full path; a path that no track plays has no key
    // rather than an empty list.
    EXPECT_EQ(files.tracksByPath().at("/Song 1/Kick 2.wav"), std::vector<std::string>{"Kick.1"});
    EXPECT_FALSE(files.tracksByPath().contains("/Song 3/Kick.wav"));
}

// A colon path names its volume: one mounted as a folder of the volumes folder is read as that
// folder, the start-up volume (its entry a link to the root) and a volume not mounted as the root.
TEST(TrackFiles, ReadsAColonPathOnItsOwnVolume) {
    SupportTest::ScratchFolder volumes("volumes");
    // A plain folder stands in for a mounted drive. Both entries must exist before parse runs,
    // since a colon path reads differently once its volume is there.
    std::filesystem::create_directory(volumes.path() / "Audio Drive");
    std::filesystem::create_directory_symlink("/", volumes.path() / "Macintosh HD");
    const TrackFiles files = TrackFiles::parse(
        infoText("Kick.wav\tAudio Drive:Stems:Song 1:\nBass.wav\tMacintosh HD:Users:maren:Stems:\n"
                 "Pad.wav\tUnknown Drive:Stems:\nVox.wav\t/Stems/Song 1/\n",
                 "Kick\tKick.wav\nBass\tBass.wav\nPad\tPad.wav\nVox\tVox.wav\n",
                 listedTrack("Kick", {"Kick"}) + listedTrack("Bass", {"Bass"}) + listedTrack("Pad", {"Pad"}) +
                     listedTrack("Vox", {"Vox"})),
        volumes.path());
    // Audio Drive:Stems:Song 1: keeps its volume and becomes that folder plus /Stems/Song 1/. For
    // Macintosh HD and Unknown Drive the first part is dropped, so Unknown Drive:Stems: gives
    // /Stems/. The POSIX folder of Vox is left alone.
    EXPECT_EQ(files.byTrack, (std::map<std::string, std::vector<std::string>>{
                                 {"Kick", {(volumes.path() / "Audio Drive").string() + "/Stems/Song 1/Kick.wav"}},
                                 {"Bass", {"/Users/maren/Stems/Bass.wav"}},
                                 {"Pad", {"/Stems/Pad.wav"}},
                                 {"Vox", {"/Stems/Song 1/Vox.wav"}}}));
}

// One track of 80,000 clips, each of its own file and each file played twice, and 2,000 tracks
// sharing a file: every file once per track, in order, and each file's tracks by name.
TEST(TrackFiles, ReadsATrackOfManyClipsAndManyTracksWhole) {
    constexpr int clipCount = 80000, trackCount = 2000;
    std::string files, clips, many = "TRACK NAME:\tLong\nCHANNEL \tEVENT\tCLIP NAME\tSTART\tEND\tDURATION\tSTATE\n";
    std::vector<std::string> expected;
    for (int i = 0; i < clipCount; ++i) {
        files += "f" + std::to_string(i) + ".wav\t/S/\n";
        clips += "c" + std::to_string(i) + "\tf" + std::to_string(i) + ".wav\n";
        expected.push_back("/S/f" + std::to_string(i) + ".wav");
    }
    // The second pass repeats the 80,000 clips in the same order, while `expected` holds each path
    // once. Looking for repeats by scanning the list of paths would take some 6.4 billion
    // comparisons over the 160,000 rows.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < clipCount; ++i)
            many += "1\t1\tc" + std::to_string(i) + "\t0\t1\t1\tUnmuted\n";
    std::string tracks = many + "\n";
    for (int t = 0; t < trackCount; ++t)
        tracks += listedTrack("T" + std::to_string(t), {"c0"});
    const TrackFiles read = TrackFiles::parse(infoText(files, clips, tracks));
    ASSERT_EQ(read.byTrack.size(), static_cast<std::size_t>(trackCount + 1));
    EXPECT_EQ(read.byTrack.at("Long"), expected);
    const auto byPath = read.tracksByPath();
    EXPECT_EQ(byPath.size(), static_cast<std::size_t>(clipCount));
    ASSERT_EQ(byPath.at("/S/f0.wav").size(), static_cast<std::size_t>(trackCount + 1));
    // L sorts before T, so Long comes first. The order is by characters, not numbers: T10 stands
    // before T2.
    EXPECT_EQ(byPath.at("/S/f0.wav").front(), "Long");
    EXPECT_EQ(byPath.at("/S/f1.wav"), std::vector<std::string>{"Long"});
    EXPECT_TRUE(std::is_sorted(byPath.at("/S/f0.wav").begin(), byPath.at("/S/f0.wav").end()));
}

// A stop asked for before the read ends it as a cancelled request of the build ends.
TEST(TrackFiles, AStopEndsTheReadWithTheBuildsCancelledError) {
    std::stop_source stop;
    stop.request_stop();
    const std::string text = infoText("Kick.wav\t/S/\n", "Kick\tKick.wav\n", listedTrack("Kick\nTake 2", {"Kick"}));
    try {
        (void)TrackFiles::parse(text, {"Kick\nTake 2"}, stop.get_token());
        ADD_FAILURE() << "read past Stop";
    } catch (const std::system_error& error) {
        // The code is compared with a portable condition, so its category may differ as long as it
        // maps to operation_canceled.
        EXPECT_EQ(error.code(), std::errc::operation_canceled);
    }
}
