#include "core/delivery/RecoveryWords.hpp"

#include "core/testing/TestSupport.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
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
        const std::string text = RecoveryWords::howToForget(ledger, DeliveryLedger::Key{DeliveryLedger::keyOf(place)}, place);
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

} // namespace RecoveryWordsTest
