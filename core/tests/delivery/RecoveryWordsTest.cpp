#include "core/delivery/RecoveryWords.hpp"

#include "core/testing/TestSupport.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace RecoveryWordsTest {

using namespace TessalyCore;
using namespace TessalyCoreTest;

// Folder names come from the DAW's session name and keep '$', '(', ')' and the backquote: the
// command offered to forget a record, pasted into a shell, runs nothing of the name and hands
// the program the place as one whole argument. A name the terminal shows escaped gets no command
// (pasted, it would name another place); the window's Forget is named for every place.
TEST(RecoveryWords, TheCommandOfferedToForgetARecordRunsNothingOfThePlacesName) {
    SupportTest::ScratchFolder scratch{"forget-command"};
    const DeliveryLedger ledger{scratch / "ledger", scratch / "locks"};
    const std::string window = "right-click its line in History (Deliver, in Tessaly's window) and choose "
                               "Forget Tessaly's Record\u2026";
    const std::string names[] = {"$(touch PWNED)", "`touch PWNED`", "Night's Drive", "a'$(touch PWNED)'b",
                                 "Say \"hi\" $HOME", "Wow!! !$ !-1", "'; touch PWNED; '", "\\' && touch PWNED #",
                                 "-- --help", "line\nend $(touch PWNED)", "cr\rend"};
    fs::create_directories(scratch / "bin");
    writeBytes(scratch / "bin" / "tessaly-road", "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\"\n");
    fs::permissions(scratch / "bin" / "tessaly-road", fs::perms::owner_all);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string place = (scratch / "Deliveries" / name).string();
        const std::string text = RecoveryWords::howToForget(ledger.fileOf(DeliveryLedger::Key{DeliveryLedger::keyOf(place)}), place);
        EXPECT_NE(text.find(window), std::string::npos) << text;
        const auto at = text.find("or run: ");
        if (name.find_first_of("\n\r") != std::string::npos) {
            EXPECT_EQ(at, std::string::npos) << text;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << text;
        const std::string command = text.substr(at + std::string("or run: ").size());
        ASSERT_TRUE(command.starts_with("tessaly-road --forget '")) << command;
        // The program stands in as a script of that name that says what it was given.
        Support::ChildProcess::Options options;
        options.workingFolder = scratch.path();
        options.environment["PATH"] = (scratch / "bin").string() + ":" + std::getenv("PATH");
        const auto result = Support::ChildProcess::run({"sh", "-c", command}, options, std::chrono::seconds(30));
        EXPECT_TRUE(result.exit.succeeded()) << result.errors;
        EXPECT_EQ(result.output, "2|--forget|" + place);
        EXPECT_FALSE(fs::exists(scratch / "PWNED"));
    }
}

// A record's lines are said from the record and what was found at its place alone: what a
// take-back restored, and what a forgotten record's place still holds, by name.
TEST(RecoveryWords, WhatAPlaceHoldsIsSaidFromTheRecordAndWhatWasFound) {
    PlacementRecord folder;
    folder.place = "/media/mira/Mixes/Night Drive";
    folder.runId = "B-RUN-0123456789";
    folder.staging = ".tessaly-staging-1a2b";
    folder.document = {"delivery.kelo", "d0"};
    PlacementRecord replacing = folder;
    replacing.replacedRunId = "A-RUN-9876543210";
    PlacementRecord archive = folder;
    archive.place = "/media/mira/Mixes/Night Drive.zip";
    archive.archive = true;
    const std::string a(64, 'a'), b(64, 'b');
    const std::vector<UnprovenFile> one{{"Master.wav", a, b}};
    const std::vector<UnprovenFile> two{{"Master.wav", a, b}, {"TV Mix.wav", b, std::nullopt}};
    const RecoveryWords::RunName byTime = [](const std::string& id) { return "the run printed at " + id.substr(0, 5); };
    const std::string place = folder.place;
    const std::string replacedMaster = "'" + place + "/Master.wav' holds other bytes (SHA-256 bbbbbbbb\u2026) than "
                                       "the print its document names (aaaaaaaa\u2026)";
    struct Case {
        const char* name;
        std::string said, expected;
    };
    const Case cases[] = {
        {"nothing replaced", RecoveryWords::restored(folder), "'" + place + "' holds what it held before"},
        {"a delivery replaced, named by its id", RecoveryWords::restored(replacing),
         "'" + place + "' holds the delivery of run A-RUN-98 again, whole"},
        {"a delivery replaced, named as History names it", RecoveryWords::restored(replacing, byTime),
         "'" + place + "' holds the delivery of the run printed at A-RUN again, whole"},
        {"a print saved over", RecoveryWords::restored(replacing, {}, one),
         "'" + place + "' holds the delivery of run A-RUN-98 again, but without its delivery document, which stays "
         "out: " + replacedMaster + "; the receipt document of that print went with it"},
        {"two prints saved over", RecoveryWords::restored(replacing, {}, two),
         "'" + place + "' holds the delivery of run A-RUN-98 again, but without its delivery document, which stays "
         "out: " + replacedMaster + "; '" + place + "/TV Mix.wav' holds no file that reads where its document "
         "names the print bbbbbbbb\u2026; the receipt document of those prints went with it"},
        {"nothing of the delivery left", RecoveryWords::left(folder, {}),
         "'" + place + "' holds none of the names that delivery brings or replaces"},
        {"its temporary left in a folder", RecoveryWords::left(folder, {folder.staging, "Master.wav"}),
         "'" + place + "' still holds, as they are: '.tessaly-staging-1a2b', 'Master.wav' ('.tessaly-staging-1a2b' "
         "is the delivery's own temporary folder, with the copies it was moving). Tessaly keeps what it knows it "
         "placed there: its temporary folder goes at Tessaly's next start, and the next delivery there names the "
         "rest in its question; Replace takes it away, each file only while it holds the bytes Tessaly placed; Keep "
         "Both goes beside it; nothing else there is touched"},
        {"an archive", RecoveryWords::left(archive, {"Night Drive.zip"}),
         "'" + archive.place + "' still holds, as they are: 'Night Drive.zip'. Tessaly keeps what it knows of that "
         "delivery: its temporary goes at Tessaly's next start, only while it holds the bytes Tessaly wrote; nothing "
         "else there is touched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.said, c.expected);
    }
}

// Work on a place may outlive the caller whose namer names the runs: the names of the record's
// runs are fixed once, and any other run is named by its id.
TEST(RecoveryWords, TheNamesOfARecordsRunsAreFixedBeforeTheWork) {
    PlacementRecord record;
    record.runId = "B-RUN-0123456789";
    record.replacedRunId = "A-RUN-9876543210";
    std::map<std::string, int> asked;
    auto known = std::make_unique<std::map<std::string, std::string>>(
        std::map<std::string, std::string>{{record.runId, "the second print"}, {record.replacedRunId, "the first print"}});
    const RecoveryWords::RunName names =
        RecoveryWords::namesOf(record, [&](const std::string& id) {
            ++asked[id];
            return known->at(id);
        });
    known.reset();
    EXPECT_EQ(names(record.runId), "the second print");
    EXPECT_EQ(names(record.replacedRunId), "the first print");
    EXPECT_EQ(names("C-RUN-5555555555"), "run C-RUN-55");
    EXPECT_EQ(asked, (std::map<std::string, int>{{record.runId, 1}, {record.replacedRunId, 1}}));
}

} // namespace RecoveryWordsTest
