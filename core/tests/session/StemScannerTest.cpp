/*
 * Builds folders of stems on disk, runs StemScanner::scan over them and compares the StemInventory
 * that comes back: the listed files, the pile's sample rate and bit depth, the mismatches, the
 * skipped entries and the summary lines. Stems are compared as whole StemFile values, so path,
 * name, format, duration and problem text are checked together. Two tests pass the inventory on to
 * SessionPlan::make to see what a plan does with stems that could not be read and entries that
 * were skipped. StemScanner::markers is tested apart from the scan, on small text files. The
 * expected texts are spelled out in full, so a change of wording in the scanner has to be made
 * here as well.
 */
#include "core/session/StemScanner.hpp"

#include "core/recipes/Shipped.hpp"
#include "core/session/SessionError.hpp"
#include "core/session/SessionPlan.hpp"
#include "loudness/wav/WAVError.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include "core/testing/StemFixtures.hpp"
#include "core/testing/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fmt/core.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using SupportTest::expectThrowsExactly;
using ZuzaridiZid::WAVFormat;

namespace {

// The checks for 48000, 24 and "48 kHz · 24-bit" in many tests rest on this value, and the ffmpeg
// command in the last test is written to produce the same format.
const WAVFormat stereo48k24{48000, 2, 24, false};

// One file for the pile table to write: its name with extension, relative to the case's folder,
// and the audio it should hold.
struct Stem {
    std::string file;
    WAVFormat format;
    double seconds;
};

// Keeps the inventory's order, so comparing the result checks the sorting as well as the names.
std::vector<std::string> namesOf(const std::vector<StemFile>& stems) {
    std::vector<std::string> names;
    for (const auto& stem : stems)
        names.push_back(stem.name);
    return names;
}

} // namespace

// Opening a FIFO for reading waits until some process opens it for writing, and here none does. A
// scanner that opened one of these files would hang instead of failing, so the file type has to be
// checked first and the scan runs against a deadline.
TEST(StemScanner, SpecialFilesAreListedUnopened) {
    ScratchFolder scratch("special");
    const fs::path folder = scratch.path();
    writeStem(folder / "Bass.wav", stereo48k24, 2.0);
    // The target is relative to the link's own folder. A link to a regular file counts as a stem
    // of its own, with the target's format and length.
    fs::create_symlink("Bass.wav", folder / "Bass Link.wav");
    // One FIFO for each way a file could get opened: as a WAV, as an AIFF and as the markers file.
    const std::vector<fs::path> fifos = {folder / "Kick.wav", folder / "Pad.aif", folder / "markers.txt"};
    for (const fs::path& fifo : fifos)
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    // The link itself looks harmless; its target is a device. The type check must therefore follow
    // links, as it also does for Bass Link.wav, with the opposite outcome.
    fs::create_symlink("/dev/null", folder / "Snare.wav");
    const fs::path socketPath = folder / "Room.wav";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and strcpy also writes the closing zero. The path must be
    // strictly shorter than the array, so a long temporary folder stops the test here, before the
    // copy.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding is what creates Room.wav in the folder.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);

    // Declared outside the lambda so that the results can be checked after it has run.
    StemInventory inventory;
    SessionPlan plan;
    const bool inTime = endsBeforeDeadline(
        [&] {
            inventory = StemScanner::scan(folder);
            plan = SessionPlan::make(inventory, Shipped::recipes().front());
        },
        fifos);
    ::close(listening);
    // Comes after the close, so the socket is released even when this check ends the test, and
    // before the comparisons, which mean nothing if the scan never finished.
    ASSERT_TRUE(inTime) << "the scan blocked on a special file";
    const std::string special = "not a regular file";
    // Bass Link stands before Bass because the order goes by file name, extension included: after
    // "Bass", a space sorts before a dot. Sorting the bare names would put the shorter one first.
    // The FIFO called markers.txt has no stem extension and is not listed.
    EXPECT_EQ(inventory.files,
              (std::vector<StemFile>{{folder / "Bass Link.wav", "Bass Link", stereo48k24, 2.0, std::nullopt},
                                     {folder / "Bass.wav", "Bass", stereo48k24, 2.0, std::nullopt},
                                     {folder / "Kick.wav", "Kick", std::nullopt, std::nullopt, special},
                                     {folder / "Pad.aif", "Pad", std::nullopt, std::nullopt, special},
                                     {folder / "Room.wav", "Room", std::nullopt, std::nullopt, special},
                                     {folder / "Snare.wav", "Snare", std::nullopt, std::nullopt, special}}));
    // The count covers all listed stems, including the four that could not be read; each of those
    // adds a warning line.
    EXPECT_EQ(inventory.summary(), (std::vector<std::string>{fmt::format("6 stems in {}", folder.filename().string()),
                                                             "48 kHz \u00B7 24-bit",
                                                             "\u26A0\uFE0E Kick: not a regular file",
                                                             "\u26A0\uFE0E Pad: not a regular file",
                                                             "\u26A0\uFE0E Room: not a regular file",
                                                             "\u26A0\uFE0E Snare: not a regular file"}));
    // Only the real stems are imported; a FIFO under the markers file's name gives no markers.
    std::vector<fs::path> imported;
    for (const auto& track : plan.tracks)
        imported.push_back(track.stem);
    EXPECT_EQ(imported, (std::vector<fs::path>{folder / "Bass Link.wav", folder / "Bass.wav"}));
    EXPECT_TRUE(plan.markers.empty());
    // The plan repeats the inventory's problem text and adds what follows from it, "not imported".
    for (const char* name : {"Kick", "Pad", "Room", "Snare"})
        EXPECT_NE(std::find(plan.problems.begin(), plan.problems.end(),
                            std::string(name) + ": not a regular file; not imported"),
                  plan.problems.end())
            << name;
}

// The file name alone decides what is listed. Valid WAV data is written under refused names too,
// and invalid data under accepted ones.
TEST(StemScanner, ListsAcceptedFilesInNaturalOrderWithoutReadingOthers) {
    ScratchFolder scratch("stem-scan");
    const fs::path folder = scratch / "Mix Stems";
    // A folder with a stem's extension is listed as a stem with a problem, not reported as a
    // skipped folder.
    fs::create_directories(folder / "Loops.wav");
    for (const char* name : {"Take 10.wav", "take 2.wav", "Take 1.wav", "Kick.WAV", "Gtr.L.wav", "x.bwf",
                             "y.wave", ".kick.wav", "notes.txt", "kick", "Take 1.wav.bak"})
        writeStem(folder / name, stereo48k24, 1.0);
    // Neither file holds AIFF data and one is empty, yet both must get the same problem text,
    // which shows that their content is not looked at. The names differ by a letter as well as by
    // case, so they remain two files on a disk that ignores case.
    writeBytes(folder / "Pad.aif", "not even AIFF");
    writeBytes(folder / "Pad.AIFF", "");

    const StemInventory inventory = StemScanner::scan(folder);
    // Digits compare as numbers and case is ignored, giving 1, 2, 10, where plain byte order would
    // give "Take 1", "Take 10", "take 2". Just the last extension is removed, so Gtr.L.wav becomes
    // "Gtr.L". Left out are the hidden file, notes.txt, the name without an extension and the .bak
    // file.
    EXPECT_EQ(namesOf(inventory.files), (std::vector<std::string>{"Gtr.L", "Kick", "Loops", "Pad", "Pad",
                                                                  "Take 1", "take 2", "Take 10", "x", "y"}));
    const StemFile aiff{folder / "Pad.aif", "Pad", std::nullopt, std::nullopt,
                        "AIFF: imported as is, not inspected"};
    EXPECT_EQ(inventory.files[3], aiff);
    EXPECT_EQ(inventory.files[4].url, folder / "Pad.AIFF");
    EXPECT_EQ(inventory.files[4].problem, aiff.problem);
    EXPECT_EQ(inventory.files[2], (StemFile{folder / "Loops.wav", "Loops", std::nullopt, std::nullopt,
                                            "cannot read 'Loops.wav': Is a directory"}));
    EXPECT_EQ(inventory.files[1], (StemFile{folder / "Kick.WAV", "Kick", stereo48k24, 1.0, std::nullopt}));
    // The id is the full path, which keeps stems apart when they share a name, as the two called
    // Pad do.
    EXPECT_EQ(inventory.files[0].id(), (folder / "Gtr.L.wav").string());
    EXPECT_EQ(inventory.sampleRate, 48000);
    EXPECT_EQ(inventory.bitDepth, 24);
    // Stems without a known format, here Loops and both Pads, have no rate to compare and are not
    // mismatches.
    EXPECT_TRUE(inventory.mismatches.empty());
}

TEST(StemScanner, NameNotUTF8IsRepairedWhileThePathKeepsItsBytes) {
    // A stem copied from an old Latin-1 drive: the name is display text and a track name, the
    // path must still open the file.
    ScratchFolder scratch("stem-latin1");
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that the
    // following space cannot continue. That space also ends the escape in the source: a hex digit
    // right after it would be taken as part of the number.
    const fs::path folder = scratch / "Caf\xe9 Stems";
    fs::create_directories(folder);
    writeStem(folder / "Caf\xe9 Vox.wav", stereo48k24, 1.0);

    const StemInventory inventory = StemScanner::scan(folder);
    ASSERT_EQ(inventory.files.size(), 1u);
    // The url keeps the raw byte while the name carries U+FFFD in its place.
    EXPECT_EQ(inventory.files[0],
              (StemFile{folder / "Caf\xe9 Vox.wav", "Caf\uFFFD Vox", stereo48k24, 1.0, std::nullopt}));
    EXPECT_EQ(inventory.summary(),
              (std::vector<std::string>{"1 stem in Caf\uFFFD Stems", "48 kHz \u00B7 24-bit"}));
}

// The pile is the format most stems share. A stem at another rate is a mismatch; one with another
// bit depth or a shorter length gets a warning but stays out of the mismatches.
TEST(StemScanner, PileMismatchesProblemsAndSummary) {
    const WAVFormat at44{44100, 2, 24, false}, at48{48000, 2, 24, false}, at48x16{48000, 2, 16, false};
    struct Case {
        const char* name;
        std::vector<Stem> stems;
        // Both stay empty when no stem has a known format, as in the empty folder.
        std::optional<std::int64_t> rate, depth;
        std::vector<std::string> mismatches;
        std::vector<std::string> summary; // after the count line
    };
    const std::string warn = "\u26A0\uFE0E ";
    // With two stems at 44100 and two at 48000, the tie goes to 48000, so A and C are the
    // mismatches. Short.wav is both at the wrong rate and 170 s shorter than the others, but a
    // stem carries one problem and the rate comes first. Against a longest stem of 180 s, 179.5 s
    // passes and 179.4 s is reported as 0.6 s short. The summary shortens the rate, 44056 to 44.1
    // and 88200 to 88, while sampleRate keeps the exact value.
    const Case cases[] = {
        {"empty", {}, std::nullopt, std::nullopt, {}, {}},
        {"one stem", {{"Kick.wav", at48, 3}}, 48000, 24, {}, {"48 kHz \u00B7 24-bit"}},
        {"equal counts: the higher rate wins",
         {{"A.wav", at44, 3}, {"B.wav", at48, 3}, {"C.wav", at44, 3}, {"D.wav", at48, 3}},
         48000,
         24,
         {"A", "C"},
         {"48 kHz \u00B7 24-bit", warn + "A: 44100 Hz in a 48000 Hz pile",
          warn + "C: 44100 Hz in a 48000 Hz pile"}},
        {"bit depth off the pile is no mismatch",
         {{"A.wav", at48, 3}, {"B.wav", at48x16, 3}, {"C.wav", at48, 3}, {"D.wav", at48, 3}},
         48000,
         24,
         {},
         {"48 kHz \u00B7 24-bit", warn + "B: 16-bit in a 24-bit pile"}},
        {"rate problem beats a short stem",
         {{"A.wav", at48, 180}, {"B.wav", at48, 180}, {"Short.wav", at44, 10}},
         48000,
         24,
         {"Short"},
         {"48 kHz \u00B7 24-bit", warn + "Short: 44100 Hz in a 48000 Hz pile"}},
        {"half a second short is fine",
         {{"A.wav", at48, 180.0}, {"B.wav", at48, 179.5}},
         48000,
         24,
         {},
         {"48 kHz \u00B7 24-bit"}},
        {"0.6 s short is not",
         {{"A.wav", at48, 180.0}, {"B.wav", at48, 179.4}},
         48000,
         24,
         {},
         {"48 kHz \u00B7 24-bit", warn + "B: 0.6 s shorter than the longest stem"}},
        {"44056 Hz shows as 44.1",
         {{"A.wav", {44056, 1, 16, false}, 1}},
         44056,
         16,
         {},
         {"44.1 kHz \u00B7 16-bit"}},
        {"88200 Hz shows as 88",
         {{"A.wav", {88200, 1, 32, true}, 1}},
         88200,
         32,
         {},
         {"88 kHz \u00B7 32-bit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since a file left from an earlier case would join the pile and
        // shift its rate, depth and longest length.
        ScratchFolder scratch("stem-pile");
        const fs::path folder = scratch / "Mix Stems";
        fs::create_directories(folder);
        for (const Stem& stem : c.stems)
            writeStem(folder / stem.file, stem.format, stem.seconds);
        const StemInventory inventory = StemScanner::scan(folder);
        EXPECT_EQ(inventory.sampleRate, c.rate);
        EXPECT_EQ(inventory.bitDepth, c.depth);
        EXPECT_EQ(namesOf(inventory.mismatches), c.mismatches);
        for (const StemFile& mismatch : inventory.mismatches) {
            // Compares whole values, so a mismatch copied before its problem text was set would
            // not be found.
            const auto same = std::find(inventory.files.begin(), inventory.files.end(), mismatch);
            EXPECT_NE(same, inventory.files.end()) << "a mismatch is the stem itself, problem included";
        }
        // The count line is there even for the empty folder, as "0 stems in Mix Stems"; just a
        // count of 1 drops the "s".
        std::vector<std::string> summary = {
            fmt::format("{} stem{} in Mix Stems", c.stems.size(), c.stems.size() == 1 ? "" : "s")};
        summary.insert(summary.end(), c.summary.begin(), c.summary.end());
        EXPECT_EQ(inventory.summary(), summary);
    }
}

// AIFF stems have no known format, so there is no rate or depth to report and the summary goes
// straight from the count line to the warnings.
TEST(StemScanner, AIFFOnlyFolderHasNoPile) {
    ScratchFolder scratch("stem-aiff");
    writeBytes(scratch / "Pad.aif", "FORM");
    writeBytes(scratch / "Strings.aiff", "FORM");
    const StemInventory inventory = StemScanner::scan(scratch.path());
    EXPECT_EQ(inventory.sampleRate, std::nullopt);
    EXPECT_EQ(inventory.bitDepth, std::nullopt);
    const std::string name = scratch.path().filename().string();
    EXPECT_EQ(inventory.summary(),
              (std::vector<std::string>{"2 stems in " + name,
                                        "\u26A0\uFE0E Pad: AIFF: imported as is, not inspected",
                                        "\u26A0\uFE0E Strings: AIFF: imported as is, not inspected"}));
}

// In the pile cases each mismatch comes with a problem text, so the fallback wording is reached
// here with an inventory built by hand.
TEST(StemScanner, SummaryNamesAMismatchWithoutProblemText) {
    StemFile odd{"/s/Bass DI.wav", "Bass DI", WAVFormat{44100, 1, 24, false}, 1.0, std::nullopt};
    // The trailing slash leaves the path without a last name, yet the summary must still find "Mix
    // Stems". The stem is in both lists and must give a single warning line. The rate shown is the
    // stored 48000, not one worked out again from the 44100 Hz stem.
    const StemInventory inventory{"/s/Mix Stems/", {odd}, 48000, 24, {odd}};
    EXPECT_EQ(inventory.summary(),
              (std::vector<std::string>{"1 stem in Mix Stems", "48 kHz \u00B7 24-bit",
                                        "\u26A0\uFE0E Bass DI: does not match the pile"}));
}

// The scanner learns each stem from its header alone; what it records must be what a full
// decode of the same file gives: the same format and duration, or the same error text.
TEST(StemScanner, EachStemAsAFullDecodeSeesIt) {
    // Both sets go through the same loop, because the expected result comes from the decoder and
    // not from which set a sample is in.
    auto samples = DamagedWAVs::damaged();
    for (auto& sample : DamagedWAVs::intact())
        samples.push_back(sample);
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        // Alone in its folder, a stem has no pile or length to disagree with.
        ScratchFolder scratch("stem-diff");
        const fs::path path = scratch / "Stem.wav";
        writeBytes(path, sample.bytes);
        // Starts with no format, duration or problem. A successful decode fills the first two, a
        // WAVError just the last, so the scanner may not report a format for a file the decoder
        // refuses.
        StemFile expected{path, "Stem", std::nullopt, std::nullopt, std::nullopt};
        try {
            const auto contents = ZuzaridiZid::WAVFile::read(path);
            expected.format = contents.format;
            expected.durationSeconds = contents.buffer.durationSeconds();
        } catch (const ZuzaridiZid::WAVError& error) {
            expected.problem = error.description();
        }
        const StemInventory inventory = StemScanner::scan(scratch.path());
        ASSERT_EQ(inventory.files.size(), 1u);
        EXPECT_EQ(inventory.files[0], expected);
    }
}

TEST(StemScanner, PathsAreAbsolute) {
    ScratchFolder scratch("stem-relative");
    fs::create_directories(scratch / "Mix Stems");
    writeStem(scratch / "Mix Stems" / "Kick.wav", stereo48k24, 1.0);
    // The working folder belongs to the whole process. It is put back right after the scan, ahead
    // of the checks, so that a failed ASSERT cannot leave later tests in the scratch folder.
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path());
    const StemInventory inventory = StemScanner::scan("./Mix Stems/.");
    fs::current_path(before);
    // Normalising "Mix Stems/." leaves "Mix Stems/", and paths with and without a closing slash
    // compare as different, so the expected path needs the slash.
    EXPECT_EQ(inventory.folder, scratch / "Mix Stems/");
    ASSERT_EQ(inventory.files.size(), 1u);
    EXPECT_EQ(inventory.files[0].url, scratch / "Mix Stems" / "Kick.wav");
    EXPECT_EQ(inventory.summary().front(), "1 stem in Mix Stems");
}

// An unreadable stem becomes a problem in the inventory; a folder that cannot be listed has no
// inventory to hold it, so the scan throws.
TEST(StemScanner, FailsOnlyWhenTheFolderCannotBeListed) {
    ScratchFolder scratch("stem-missing");
    writeBytes(scratch / "Kick.wav", "");
    struct Case {
        fs::path folder;
        std::string description; ///< names the whole path
    };
    // The message shows the cleaned path: "Nope/" loses its slash and "a/../Nope" becomes "Nope",
    // although no folder "a" exists.
    const Case cases[] = {
        {scratch / "Nope", "cannot list '" + (scratch / "Nope").string() + "': No such file or directory"},
        {scratch / "Kick.wav", "cannot list '" + (scratch / "Kick.wav").string() + "': Not a directory"},
        {scratch / "Nope/", "cannot list '" + (scratch / "Nope").string() + "': No such file or directory"},
        {scratch / "a" / ".." / "Nope",
         "cannot list '" + (scratch / "Nope").string() + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        expectThrowsExactly<SessionError>([&] { StemScanner::scan(c.folder); },
                                          SessionError::Kind::unreadableFolder, c.description);
    }
}

// Each line is split at tabs if it has one, otherwise at commas; the first two fields are trimmed
// and any further ones dropped. Lines lacking a name or a time, here Intro, the blank name at 2:00
// and Bridge, give no marker.
TEST(StemScanner, MarkersFile) {
    ScratchFolder scratch("stem-markers");
    writeBytes(scratch / "markers.txt", "Verse\t1:00\n"
                                        "Chorus, 1:30, extra\n"
                                        "Intro\n"
                                        "   ,2:00\n"
                                        "Bridge,\n"
                                        "Tab\tinside, commas\t2:30\n"
                                        "Outro,3:00\r\n"
                                        "  Tag  ,\t3:30 \n");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The tab in the sixth line makes its comma ordinary text, so the second field is "inside,
    // commas" and 2:30 is dropped. The same rule leaves the comma in "Tag  ,". Trimming does not
    // take the carriage return after 3:00.
    EXPECT_EQ(StemScanner::markers(scratch.path(), "markers.txt"), (Pairs{{"Verse", "1:00"},
                                                                          {"Chorus", "1:30"},
                                                                          {"Tab", "inside, commas"},
                                                                          {"Outro", "3:00\r"},
                                                                          {"Tag  ,", "3:30"}}));
    writeBytes(scratch / "latin1.txt", "Caf\xe9,1:00\n");
    EXPECT_EQ(StemScanner::markers(scratch.path(), "latin1.txt"), (Pairs{{"Caf\uFFFD", "1:00"}}));
    // A missing file or folder simply means no markers; unlike scan, this does not throw.
    EXPECT_EQ(StemScanner::markers(scratch.path(), "missing.txt"), Pairs{});
    EXPECT_EQ(StemScanner::markers(scratch / "nowhere", "markers.txt"), Pairs{});
}

// A folder or a hidden stem is not read, but the scan says so: a stem the engineer expected must
// not go missing without a word. The system's own temporaries and other hidden files stay
// unmentioned, as do files that are no stems at all.
TEST(StemScanner, SaysWhichEntriesItSkipped) {
    // The scanned folder lies one level down so that Elsewhere can sit outside it and be reached
    // through the link alone.
    ScratchFolder scratch("stem-skipped");
    const fs::path folder = scratch / "Song";
    fs::create_directories(folder / "Alt Takes");
    writeStem(folder / "Kick.wav", stereo48k24, 1.0);
    writeStem(folder / ".Snare.wav", stereo48k24, 1.0);
    writeBytes(folder / "._Kick.wav", "AppleDouble");
    writeStem(folder / "Alt Takes" / "Kick 2.wav", stereo48k24, 1.0);
    // Both hidden and a folder; the reason given is that it is a folder.
    fs::create_directories(folder / ".git");
    fs::create_directories(scratch / "Elsewhere");
    // A link to a folder is reported like a folder, under the link's name.
    fs::create_directory_symlink(scratch / "Elsewhere", folder / "Bounces");
    writeBytes(folder / ".DS_Store", "x");
    writeBytes(folder / "notes.txt", "x");
    writeBytes(folder / ".tessaly-partial-0b7e3e1c-8f7a-4c1e-9d55-6a1f2c3d4e5f", "x");

    const StemInventory inventory = StemScanner::scan(folder);
    EXPECT_EQ(namesOf(inventory.files), (std::vector<std::string>{"Kick"}));
    using Skipped = StemInventory::Skipped;
    const std::string hidden(StemInventory::hiddenSkipped), aFolder(StemInventory::folderSkipped);
    // Case is ignored here too: the underscore sorts before "g" and "s", whereas in byte order the
    // capital S would put .Snare.wav first.
    EXPECT_EQ(inventory.skipped, (std::vector<Skipped>{{"._Kick.wav", hidden},
                                                       {".git", aFolder},
                                                       {".Snare.wav", hidden},
                                                       {"Alt Takes", aFolder},
                                                       {"Bounces", aFolder}}));
    const std::string mark = "\u26A0\uFE0E ";
    // The count covers the stem that was read, not the five skipped entries. The reasons are
    // written out here, as the comparison above uses the scanner's own constants and would not
    // notice new wording.
    EXPECT_EQ(inventory.summary(),
              (std::vector<std::string>{"1 stem in Song", "48 kHz \u00B7 24-bit",
                                        mark + "._Kick.wav: skipped, its name starts with a dot",
                                        mark + ".git: skipped, a folder (stems are read from the top level only)",
                                        mark + ".Snare.wav: skipped, its name starts with a dot",
                                        mark + "Alt Takes: skipped, a folder (stems are read from the top level only)",
                                        mark + "Bounces: skipped, a folder (stems are read from the top level only)"}));

    // The plan's lines name them too, and the stem that was read still builds.
    const SessionPlan plan = SessionPlan::make(inventory, Shipped::recipes().front());
    EXPECT_TRUE(plan.isBuildable());
    const std::vector<std::string> steps = plan.steps();
    for (const Skipped& entry : inventory.skipped)
        EXPECT_NE(std::find(steps.begin(), steps.end(), mark + entry.name + ": " + entry.why), steps.end())
            << entry.name;
}

// A stem written by a program streaming to a pipe has its sizes left at 0xFFFFFFFF: it is a
// whole stem, as long as the same audio written to a file.
TEST(StemScanner, AStemStreamedToAPipeIsWhole) {
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder scratch("stem-piped");
    // Two seconds of stereo 24-bit PCM at 48000 Hz, the same format as stereo48k24.
    const std::string source = "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 "
                               "-c:a pcm_s24le";
    Support::ChildProcess::Options options;
    options.workingFolder = scratch.path();
    // The pipe through cat keeps ffmpeg from seeking back to fill in the sizes once the length is
    // known. Output to "-" has no extension to tell the format, hence "-f wav". The second run
    // writes a regular file, where the sizes can be filled in.
    const auto made = Support::ChildProcess::run(
        {"/bin/sh", "-c", source + " -f wav - | cat > Piped.wav && " + source + " Sized.wav"}, options,
        std::chrono::minutes(2));
    ASSERT_TRUE(made.exit.succeeded()) << made.errors;

    const StemInventory inventory = StemScanner::scan(scratch.path());
    ASSERT_EQ(namesOf(inventory.files), (std::vector<std::string>{"Piped", "Sized"}));
    EXPECT_EQ(inventory.files[0].problem, std::nullopt);
    EXPECT_EQ(inventory.files[0].format, stereo48k24);
    // 96000 frames at 48000 Hz are exactly 2.0 s, so no tolerance is needed. Taking the size field
    // at its word would give 0xFFFFFFFF / 6 bytes per frame / 48000, about 14913 s.
    EXPECT_EQ(inventory.files[0].durationSeconds, 2.0);
    EXPECT_EQ(inventory.files[0].durationSeconds, inventory.files[1].durationSeconds);
}
