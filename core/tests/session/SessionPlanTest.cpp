/*
 * Checks how a recipe and an inventory of stem files turn into a session plan, and which step
 * lines that plan prints. Plans come mostly from SessionPlan::make, fed either by an inventory
 * built in memory or by a real scan of a scratch folder; each is then compared on its folders,
 * tracks, VCAs, markers and problems. Problems come in two strengths: some are only reported,
 * while others also make isBuildable false, so many tests check the text and the flag separately.
 * Expected lists are compared in order, so the order of folders, tracks and steps is part of what
 * is fixed here.
 */
#include "core/session/SessionPlan.hpp"

#include "core/recipes/Shipped.hpp"
#include "core/session/StemScanner.hpp"
#include "core/testing/StemFixtures.hpp"
#include "core/testing/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

// Ends each "drag … into …" line, the steps left to the user. Kept in one place because the
// expected steps compare the whole text.
const std::string membershipNote = " (PTSL has no folder-membership command at 2025.10; measured 2026-09-26)";

// Builds an inventory without touching the disk, so the folder need not exist. Each stem is named
// after its file without the extension, "Ambience 2.wav" giving "Ambience 2", and carries no
// problem, so make plans all of them. Pass std::nullopt as the rate for stems whose rate is
// unknown; leaving it out means 48000.
StemInventory inventoryOf(const fs::path& folder, const std::vector<std::string>& files,
                          std::optional<std::int64_t> rate = 48000) {
    StemInventory inventory{folder, {}, rate, 24, {}};
    for (const auto& file : files)
        inventory.files.push_back(
            {folder / file, fs::path(file).stem().string(), std::nullopt, std::nullopt, std::nullopt});
    return inventory;
}

std::vector<std::string> trackNames(const SessionPlan& plan) {
    std::vector<std::string> names;
    for (const auto& track : plan.tracks)
        names.push_back(track.name);
    return names;
}

// Keeps plan order and repeats, since both are under test: parents must come before children, and
// duplicate recipe folders must survive.
std::vector<std::string> folderPaths(const SessionPlan& plan) {
    std::vector<std::string> paths;
    for (const auto& folder : plan.folders)
        paths.push_back(folder.path);
    return paths;
}

} // namespace

// Compares a whole plan at once, so a change to one part of make shows up even where no narrower
// test looks. The input touches each section: nested folders, matched and unmatched stems, a group
// without members, markers, a mute and two kinds of problem.
TEST(SessionPlan, WholePlanAndItsSteps) {
    ScratchFolder stems("plan-stems");
    // One line splits at a tab and the other at a comma; both must give a name and a time.
    writeBytes(stems / "song markers.txt", "Verse\t00:00:10:00\nChorus,00:01:00:00\n");
    SessionRecipe recipe;
    recipe.name = "Band";
    recipe.sampleRate = 48000;
    // The child is listed before its parent on purpose. The plan must turn the order round, or Kit
    // would be created before the Drums folder it belongs in.
    recipe.folders = {{"Drums/Kit", "Drum Bus", "Drum Verb", 3}, {"Drums"}};
    // The recipe has a rule for kick only, yet Bass DI and Piano are expected in Bass and Keys
    // with roles of their own. Matching therefore also uses rules that the recipe does not list.
    recipe.roles = {{"kick", {"kick"}, "Drums/Kit", std::nullopt}};
    // No stem has the role "strings", so the second VCA is planned with an empty member list and
    // its step says so. Its folder Orch is not added to the plan's folders: those come from the
    // recipe's folder list and from the tracks.
    recipe.groups = {{"Kick mics", "Drums/Kit", "Kick VCA", {"kick"}},
                     {"Strings", "Orch", "Str VCA", {"strings"}}};
    // A mute refers to the planned track name, not to a file. "Kick 2" is the name kick_out.wav
    // gets as the second stem matched as Kick.
    recipe.mutes = {"Kick 2"};
    recipe.markersFile = "song markers.txt";
    StemInventory inventory = inventoryOf(
        stems.path(), {"Ambience 2.wav", "Bass DI.wav", "kick_in.wav", "kick_out.wav", "Piano.wav"}, 44100);
    // Set by hand because inventoryOf leaves the list empty. Index 1 is Bass DI, and unsorted in
    // the expected plan holds index 0, the unmatched Ambience 2.
    inventory.mismatches = {inventory.files[1]};

    const SessionPlan plan = SessionPlan::make(inventory, recipe);
    // Folders are ordered by depth, and within one depth the recipe's come before those added for
    // tracks, in the order the stems need them. So Drums is followed by Unsorted, Bass and Keys,
    // and Drums/Kit comes last although the recipe lists it first.
    const SessionPlan expected{recipe,
                               {{"Drums", "Drums", std::nullopt, std::nullopt, std::nullopt},
                                {"Unsorted", "Unsorted", std::nullopt, std::nullopt, std::nullopt},
                                {"Bass", "Bass", std::nullopt, std::nullopt, std::nullopt},
                                {"Keys", "Keys", std::nullopt, std::nullopt, std::nullopt},
                                {"Drums/Kit", "Kit", "Drums", "Drum Bus", "Drum Verb"}},
                               {{"Ambience 2", "Unsorted", stems / "Ambience 2.wav", std::nullopt},
                                {"Bass DI", "Bass", stems / "Bass DI.wav", "bass"},
                                {"Kick", "Drums/Kit", stems / "kick_in.wav", "kick"},
                                {"Kick 2", "Drums/Kit", stems / "kick_out.wav", "kick"},
                                {"Piano", "Keys", stems / "Piano.wav", "keys"}},
                               {{"Kick VCA", "Drums/Kit", {"Kick", "Kick 2"}}, {"Str VCA", "Orch", {}}},
                               {{"Verse", "00:00:10:00"}, {"Chorus", "00:01:00:00"}},
                               {"Kick 2"},
                               {inventory.files[0]},
                               {"Bass DI: mismatch", "the recipe wants 48000 Hz, the stems are 44100 Hz"}};
    EXPECT_EQ(plan, expected);
    // Steps run through folders, VCAs, imports, markers and mutes, then the manual drags, then the
    // problems. The drags follow folder order rather than track order, so Kick and Kick 2 come
    // after Piano. Drums gets no drag line because no track sits directly in it.
    EXPECT_EQ(plan.steps(), (std::vector<std::string>{
                                "Create folder Drums",
                                "Create folder Unsorted",
                                "Create folder Bass",
                                "Create folder Keys",
                                "Create folder Drums \u203A Kit \u2192 Drum Bus, with aux Drum Verb",
                                "Create VCA Kick VCA over Kick, Kick 2",
                                "Create VCA Str VCA over (no mics matched)",
                                "Import Ambience 2.wav \u2192 track Ambience 2 in Unsorted (unmatched)",
                                "Import Bass DI.wav \u2192 track Bass DI in Bass",
                                "Import kick_in.wav \u2192 track Kick in Drums/Kit",
                                "Import kick_out.wav \u2192 track Kick 2 in Drums/Kit",
                                "Import Piano.wav \u2192 track Piano in Keys",
                                "Marker Verse at 00:00:10:00",
                                "Marker Chorus at 00:01:00:00",
                                "Mute Kick 2",
                                "Then in Pro Tools: drag Ambience 2 into Unsorted" + membershipNote,
                                "Then in Pro Tools: drag Bass DI into Bass" + membershipNote,
                                "Then in Pro Tools: drag Piano into Keys" + membershipNote,
                                "Then in Pro Tools: drag Kick, Kick 2 into Kit" + membershipNote,
                                "\u26A0\uFE0E Bass DI: mismatch",
                                "\u26A0\uFE0E the recipe wants 48000 Hz, the stems are 44100 Hz",
                            }));
    // The differing sample rates block the build, not the mismatch: dropping the recipe's rate
    // below makes the same stems buildable.
    EXPECT_FALSE(plan.isBuildable());

    // A mismatch alone does not stop the build.
    recipe.sampleRate.reset();
    const SessionPlan relaxed = SessionPlan::make(inventory, recipe);
    EXPECT_EQ(relaxed.problems, (std::vector<std::string>{"Bass DI: mismatch"}));
    EXPECT_TRUE(relaxed.isBuildable());
}

// A rate problem arises only when recipe and stems both state a rate and the two differ; an
// unknown rate on either side passes.
TEST(SessionPlan, SampleRateProblemNeedsBothRates) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> recipeRate, stemsRate;
        std::vector<std::string> files;
        bool buildable;
    };
    // The last row is refused for another reason: with no stems there is nothing to build. That
    // refusal adds no problem text, so an empty problems list does not prove that a plan can be
    // built.
    const Case cases[] = {
        {"rates differ", 48000, 44100, {"Kick.wav"}, false},
        {"rates agree", 48000, 48000, {"Kick.wav"}, true},
        {"recipe without rate", std::nullopt, 44100, {"Kick.wav"}, true},
        {"stems without rate", 48000, std::nullopt, {"Kick.aif"}, true},
        {"no stems at all", std::nullopt, std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRecipe recipe;
        recipe.sampleRate = c.recipeRate;
        const SessionPlan plan = SessionPlan::make(inventoryOf("/nowhere", c.files, c.stemsRate), recipe);
        EXPECT_EQ(plan.isBuildable(), c.buildable);
        // Wrapping the literal in std::string compares characters; two const char pointers would
        // compare addresses.
        EXPECT_EQ(plan.problems.size(), c.name == std::string("rates differ") ? 1u : 0u);
        EXPECT_TRUE(plan.markers.empty());
    }
}

// The counter belongs to the name a stem matched, not to the final track name. The three stems
// called Ambience become Ambience, Ambience 2 and Ambience 3, while "Ambience 2.wav" is the first
// of its own name and keeps it. Two tracks may therefore share a name, so a track name is no
// unique key.
TEST(SessionPlan, TrackNamesCountPerMatchedName) {
    const SessionPlan plan = SessionPlan::make(
        inventoryOf("/nowhere", {"Ambience.wav", "Ambience.aif", "Ambience 2.wav", "Ambience.bwf"}),
        SessionRecipe{});
    EXPECT_EQ(trackNames(plan),
              (std::vector<std::string>{"Ambience", "Ambience 2", "Ambience 2", "Ambience 3"}));
    EXPECT_EQ(plan.unsorted.size(), 4u);
}

// Folders come from two sources, the recipe's list and the folder of each matched track. Every
// case plans the single stem Kick.wav and moves it about by changing the folder in the kick rule.
TEST(SessionPlan, FolderListFromRecipeAndMatches) {
    struct Case {
        const char* name;
        std::vector<FolderSpec> recipeFolders;
        // Where the kick rule sends the track. Missing levels of this path are added one by one:
        // "Drums/Kit/Snare" yields Drums, then Drums/Kit, then Drums/Kit/Snare.
        std::string ruleFolder;
        std::vector<std::string> paths;
        std::vector<std::string> steps; // folder and membership lines
    };
    const std::string createKit = "Create folder Drums \u203A Kit";
    // Two cases show that membership compares the path as written. "Drums/" creates the folder
    // Drums, but the track's folder text stays "Drums/", which is not equal, so no drag line
    // appears. A path with no name in it, such as "//" or the empty one, creates no folder at all.
    const Case cases[] = {
        {"parents come first",
         {{"Drums/Kit"}, {"Drums"}},
         "Drums",
         {"Drums", "Drums/Kit"},
         {"Create folder Drums", createKit, "Then in Pro Tools: drag Kick into Drums" + membershipNote}},
        {"a deep match adds each level once",
         {},
         "Drums/Kit/Snare",
         {"Drums", "Drums/Kit", "Drums/Kit/Snare"},
         {"Create folder Drums", createKit, "Create folder Drums \u203A Kit \u203A Snare",
          "Then in Pro Tools: drag Kick into Snare" + membershipNote}},
        {"recipe folders before added ones of the same depth",
         {{"Bass"}},
         "Keys/Piano",
         {"Bass", "Keys", "Keys/Piano"},
         {"Create folder Bass", "Create folder Keys", "Create folder Keys \u203A Piano",
          "Then in Pro Tools: drag Kick into Piano" + membershipNote}},
        {"a trailing slash is no member of the folder", {}, "Drums/", {"Drums"}, {"Create folder Drums"}},
        {"duplicates in the recipe stay",
         {{"Drums", "Bus A"}, {"Drums", "Bus B"}},
         "Drums",
         {"Drums", "Drums"},
         {"Create folder Drums \u2192 Bus A", "Create folder Drums \u2192 Bus A",
          "Then in Pro Tools: drag Kick into Drums" + membershipNote,
          "Then in Pro Tools: drag Kick into Drums" + membershipNote}},
        {"paths without a name have no folder",
         {{"//"}, {"Orch", std::nullopt, "Hall"}},
         "",
         {"Orch"},
         {"Create folder Orch, with aux Hall"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRecipe recipe;
        recipe.folders = c.recipeFolders;
        // This rule takes the place of whatever kick would otherwise match, so the folder under
        // test is the one the track gets.
        recipe.roles = {{"kick", {"kick"}, c.ruleFolder, std::nullopt}};
        const SessionPlan plan = SessionPlan::make(inventoryOf("/nowhere", {"Kick.wav"}), recipe);
        EXPECT_EQ(folderPaths(plan), c.paths);
        // Must stop the test on failure, because the next line indexes the first track.
        ASSERT_EQ(plan.tracks.size(), 1u);
        // The track keeps the rule's text unchanged, even with a trailing slash or when empty;
        // only the folder list is tidied.
        EXPECT_EQ(plan.tracks[0].folder, c.ruleFolder);
        std::vector<std::string> lines;
        // With no groups, markers, mutes or problems in these plans, dropping the import lines
        // leaves just the folder and drag lines.
        for (const auto& line : plan.steps())
            if (!line.starts_with("Import ")) lines.push_back(line);
        EXPECT_EQ(lines, c.steps);
    }
}

TEST(SessionPlan, GroupMembersByRoleTheUnmatchedByTheEmptyRole) {
    SessionRecipe recipe;
    // The empty role selects the stems no rule matched, here Ambience. Members follow track order,
    // not the order of the roles: Snare comes first although the empty role is listed first. Kick
    // has a role that the group does not name, so it stays out.
    recipe.groups = {{"All", "Drums", "Odd VCA", {"", "snare"}}};
    const SessionPlan plan =
        SessionPlan::make(inventoryOf("/nowhere", {"Snare.wav", "Ambience.wav", "Kick.wav"}), recipe);
    EXPECT_EQ(plan.vcas, (std::vector<PlannedVCA>{{"Odd VCA", "Drums", {"Snare", "Ambience"}}}));
}

TEST(SessionPlan, ATrackNamedLikeAFolderAuxOrVCAIsAProblemThatStillBuilds) {
    ScratchFolder stems("plan-clash");
    const SessionRecipe& band = Shipped::recipes().front();
    // The clashes below depend on this recipe's folders and auxes, so the test stops here if the
    // first shipped recipe becomes another one.
    ASSERT_EQ(band.name, "Band");
    // Bass and Keys get their role's name, the folder's; an unmatched stem keeps its file's name.
    const SessionPlan plan = SessionPlan::make(
        inventoryOf(stems.path(), {"Bass.wav", "Drum Verb.wav", "Keys.wav", "Lead Vox.wav"}), band);
    const std::vector<std::string> clashes = {
        "track Bass shares its name with the folder Bass: the DAW will give the track another name",
        "track Drum Verb shares its name with the aux Drum Verb: the DAW will give the track another name",
        "track Keys shares its name with the folder Keys: the DAW will give the track another name"};
    // Clashes are listed in track order, and the same texts go into problems. Lead Vox collides
    // with nothing and is not mentioned.
    EXPECT_EQ(plan.nameClashes(), clashes);
    EXPECT_EQ(plan.problems, clashes);
    EXPECT_TRUE(plan.isBuildable());
    // Held in a variable because both iterators must come from the same vector; each call to
    // steps() could return a new one. Problems are the last lines, so the final three are the
    // clashes.
    const auto steps = plan.steps();
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"\u26A0\uFE0E " + clashes[0], "\u26A0\uFE0E " + clashes[1],
                                        "\u26A0\uFE0E " + clashes[2]}));

    // A plan filled by hand, without make, shows that nameClashes works from the plan's own lists.
    // A VCA without members still takes up its name, while Gtr 1 shares its name with nothing.
    SessionPlan vca;
    vca.vcas = {{"Gtr VCA", "Gtrs", {}}};
    vca.tracks = {{"Gtr VCA", "Gtrs", "/s/Gtr VCA.wav", std::nullopt},
                  {"Gtr 1", "Gtrs", "/s/g.wav", "gtr-1"}};
    EXPECT_EQ(
        vca.nameClashes(),
        std::vector<std::string>{
            "track Gtr VCA shares its name with the VCA Gtr VCA: the DAW will give the track another name"});
}

TEST(SessionPlan, AWAVWhoseSamplesAreCutShortIsDamagedAndNotPlanned) {
    // Twelve seconds declared, a third of a second present: a copy that stopped early.
    ScratchFolder stems("plan-truncated");
    // At 48000 frames a second, 2 channels and 3 bytes a sample, one second takes 288000 bytes.
    // Twelve seconds take 3456000, the size patched in below.
    const ZuzaridiZid::WAVFormat format{48000, 2, 24, false};
    // A whole stem beside the damaged one, to show that only the damaged one is dropped.
    writeStem(stems / "Bass.wav", format, 12);
    std::string cut = DamagedWAVs::written(format, 0);
    // Overwrites the 4-byte size of the data chunk at offset 40, so the header promises 3456000
    // bytes. Only 99956 follow, about 0.35 seconds, and both numbers must appear in the damage
    // text.
    DamagedWAVs::patch(cut, 40, 3'456'000, 4);
    writeBytes(stems / "Main Lead Vocal.wav", cut + std::string(99'956, '\x11'));
    const std::string damage = "truncated WAV: data chunk declares 3456000 bytes, only 99956 present";

    const StemInventory inventory = StemScanner::scan(stems.path());
    ASSERT_EQ(inventory.files.size(), 2u);
    // The damaged stem stays in the inventory with its problem set and its other details empty.
    // The scan reports it; leaving it out of the tracks is the plan's job.
    EXPECT_EQ(inventory.files[1],
              (StemFile{stems / "Main Lead Vocal.wav", "Main Lead Vocal", std::nullopt, std::nullopt, damage}));
    EXPECT_EQ(inventory.summary().back(), "\u26A0\uFE0E Main Lead Vocal: " + damage);

    const SessionPlan plan = SessionPlan::make(inventory, Shipped::recipes().front());
    EXPECT_EQ(trackNames(plan), std::vector<std::string>{"Bass"});
    // The plan adds "; not imported" to the scan's text. The search looks for this one entry so
    // that other problems from the recipe do not matter.
    EXPECT_NE(std::find(plan.problems.begin(), plan.problems.end(), "Main Lead Vocal: " + damage + "; not imported"),
              plan.problems.end());
}

// An unreadable stem must be left out before names are given. Otherwise Lead Vox Double could use
// up the name Lead Vocal and leave the real vocal with a numbered one.
TEST(SessionPlan, AStemTheScanCouldNotReadIsNotPlannedAndTakesNoName) {
    ScratchFolder stems("plan-unreadable");
    const ZuzaridiZid::WAVFormat format{48000, 2, 24, false};
    writeBytes(stems / "Lead Vox Double.wav", "a text file under an audio name\n");
    writeStem(stems / "Main Lead Vocal.wav", format, 10);
    writeStem(stems / "Bass.wav", format, 10);
    writeBytes(stems / "Pad.aif", "AIFF is not read, so it is imported as it is");
    // A folder with an audio extension. The scan lists it as a stem with a problem, which is why
    // five entries are expected below.
    std::filesystem::create_directories(stems / "Loops.wav");
    const StemInventory inventory = StemScanner::scan(stems.path());
    ASSERT_EQ(inventory.files.size(), 5u);

    const SessionPlan plan = SessionPlan::make(inventory, Shipped::recipes().front());
    EXPECT_EQ(trackNames(plan), (std::vector<std::string>{"Bass", "Lead Vocal", "Pad"}))
        << "the real lead vocal keeps its name, the AIFF file is still imported";
    for (const auto& track : plan.tracks) {
        EXPECT_NE(track.stem.filename(), "Lead Vox Double.wav");
        EXPECT_NE(track.stem.filename(), "Loops.wav");
    }
    // Unreadable stems are reported but do not block the build as long as others can be imported.
    EXPECT_TRUE(plan.isBuildable());
    // Both stay in view with what is wrong with them.
    const auto problemFor = [&](const std::string& name) {
        // Dereferences the problem without a check, so ask only for stems that are known to have
        // one.
        for (const auto& stem : inventory.files)
            if (stem.name == name) return *stem.problem;
        return std::string("(not scanned)");
    };
    EXPECT_EQ(problemFor("Lead Vox Double"), "not a RIFF/WAVE file");
    const auto& problems = plan.problems;
    EXPECT_NE(std::find(problems.begin(), problems.end(),
                        "Lead Vox Double: not a RIFF/WAVE file; not imported"),
              problems.end());
    // Takes the text for Loops from the scan, so the test fixes only that the plan passes it on,
    // not its wording. If the stem were not scanned, the fallback text would make the search fail.
    EXPECT_NE(std::find(problems.begin(), problems.end(), "Loops: " + problemFor("Loops") + "; not imported"),
              problems.end());
    // Finding the name ends the whole test as passed, so checks added after this loop would not
    // run; put new ones above it.
    for (const auto& line : inventory.summary())
        if (line.find("Lead Vox Double") != std::string::npos) return;
    ADD_FAILURE() << "the scan's lines no longer name the unreadable stem";
}

// A recipe comes from outside and names its markers file: only a plain name of a regular file
// in the stems folder is read, and only a bounded one. Whatever is refused leaves no marker and
// says why among the plan's problems.
TEST(SessionPlan, ReadsOnlyAPlainMarkersFileOfTheStemsFolder) {
    ScratchFolder scratch("plan-markers");
    // The stems folder sits one level down so that "../secret.csv" names a file that exists. Its
    // refusal then has to come from the name, since a missing file would give no problem.
    const fs::path stems = scratch / "Stems";
    fs::create_directories(stems);
    writeBytes(scratch / "secret.csv", "Leak,0:01\n");
    writeBytes(stems / ".hidden.txt", "Leak,0:01\n");
    // The target is an ordinary readable file, so a check that follows links would accept it. The
    // link itself has to be noticed.
    fs::create_symlink(scratch / "secret.csv", stems / "linked.txt");
    ASSERT_EQ(::mkfifo((stems / "fifo.txt").c_str(), 0600), 0); // no writer: an open would wait
    fs::create_directory(stems / "folder.txt");
    // 400 MiB that take no room on disk: a reader without a cap would take it all in.
    writeBytes(stems / "huge.txt", "Leak,0:01\n");
    fs::resize_file(stems / "huge.txt", 400ull << 20);
    writeBytes(stems / "markers.txt", "Verse,0:10\n");

    const std::string plainOnly = "not read: a recipe may name only a file directly in the stems folder";
    struct Case {
        std::string file;
        std::vector<SessionPlan::Pair> markers;
        // Empty means that no problem about the markers file is expected.
        std::optional<std::string> problem;
    };
    // The first five names are refused for their form, whatever is on disk; the next four pass
    // that check and fail on what the entry is or how large it is. A missing file is no problem
    // and just gives no markers. An empty name is refused, which differs from a recipe that names
    // no markers file.
    const Case cases[] = {
        {"../secret.csv", {}, "markers file '../secret.csv' " + plainOnly},
        {(scratch / "secret.csv").string(), {}, "markers file '" + (scratch / "secret.csv").string() + "' " + plainOnly},
        {".hidden.txt", {}, "markers file '.hidden.txt' " + plainOnly},
        {"..", {}, "markers file '..' " + plainOnly},
        {"", {}, "markers file '' " + plainOnly},
        {"linked.txt", {}, "markers file 'linked.txt' not read: it is a link"},
        {"fifo.txt", {}, "markers file 'fifo.txt' not read: not a regular file"},
        {"folder.txt", {}, "markers file 'folder.txt' not read: not a regular file"},
        {"huge.txt", {}, "markers file 'huge.txt' not read: larger than 1 MiB"},
        {"missing.txt", {}, std::nullopt},
        {"markers.txt", {{"Verse", "0:10"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SessionRecipe recipe;
        recipe.name = "Band";
        recipe.markersFile = c.file;
        const SessionPlan plan = SessionPlan::make(inventoryOf(stems, {"Kick.wav"}), recipe);
        EXPECT_EQ(plan.markers, c.markers);
        // Picks out the markers problem by its opening words, so changing that prefix in the plan
        // would make the refused cases look silent here.
        const auto problem = std::find_if(plan.problems.begin(), plan.problems.end(),
                                          [](const std::string& p) { return p.starts_with("markers file"); });
        EXPECT_EQ(problem == plan.problems.end() ? std::nullopt : std::optional<std::string>(*problem), c.problem);
        EXPECT_TRUE(plan.isBuildable()); // a refused markers file costs the markers, not the build
    }
}

// Under the byte cap a markers file still holds tens of thousands of lines, each a build step
// and a DAW request: the plan takes the first ones a session can hold and says what it left.
TEST(SessionPlan, TakesTheFirstMarkersUpToTheLimitAndSaysHowManyWereLeftOut) {
    ScratchFolder scratch("plan-marker-limit");
    const fs::path stems = scratch / "Stems";
    fs::create_directories(stems);
    // Taken from the scanner rather than written as a number, so the test still holds when the
    // limit changes.
    const std::size_t limit = StemScanner::markerLimit;
    // A line without a tab or comma is not a marker and does not count as one. The message below
    // therefore speaks of limit + 3 markers, although the file has limit + 4 lines.
    std::string text = "no separator here\n";
    for (std::size_t i = 0; i < limit + 3; ++i)
        text += "M" + std::to_string(i) + "," + std::to_string(i) + "\n";
    writeBytes(stems / "markers.txt", text);

    const SessionPlan plan = SessionPlan::make(inventoryOf(stems, {"Kick.wav"}), Shipped::recipes().front());
    // Stops the test on a wrong size, because front() and back() need a list that is not empty.
    ASSERT_EQ(plan.markers.size(), limit);
    EXPECT_EQ(plan.markers.front(), (SessionPlan::Pair{"M0", "0"}));
    // The markers kept are the first ones in file order. Counting starts at M0, so the last one
    // kept is M(limit - 1), and the three after it are left out.
    EXPECT_EQ(plan.markers.back(), (SessionPlan::Pair{"M" + std::to_string(limit - 1), std::to_string(limit - 1)}));
    const std::string said = "markers file 'markers.txt': 3 of its " + std::to_string(limit + 3) +
                             " markers left out, a session takes the first " + std::to_string(limit);
    EXPECT_NE(std::find(plan.problems.begin(), plan.problems.end(), said), plan.problems.end());
    const auto steps = plan.steps();
    // Counts the printed steps too, so the limit must hold for the build steps and not just for
    // the plan's list.
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.starts_with("Marker "); }),
              static_cast<std::ptrdiff_t>(limit));
    EXPECT_NE(std::find(steps.begin(), steps.end(), "\u26A0\uFE0E " + said), steps.end());
    EXPECT_TRUE(plan.isBuildable());

    // Exactly the limit is no loss and no word.
    text.clear();
    // Tabs this time, so the limit is also reached with the other separator.
    for (std::size_t i = 0; i < limit; ++i)
        text += "M" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
    writeBytes(stems / "markers.txt", text);
    // Calls the reader directly, since it returns the pairs and the problem together and no plan
    // is needed to see that both are as expected.
    const auto whole = StemScanner::readMarkers(stems, "markers.txt");
    EXPECT_EQ(whole.pairs.size(), limit);
    EXPECT_EQ(whole.problem, std::nullopt);
}
