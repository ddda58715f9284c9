/*
 * Runs the command-line client as separate processes against one server and checks exit codes and
 * printed JSON. Nothing stays in memory between commands, so the order matters: sign-in must
 * succeed before the reads, and sign-out comes last.
 */
#include "tools/tessaly-platform/tests/PlatformProgram.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

using TessalyPlatformTest::PlatformProgram;

namespace {

// tessaly-kelo as a user runs it, with its own home and KELO_API_BASE_URL naming the server.
struct KeloUser {
    // Puts the executable's path in front of the arguments and waits at most 60 seconds. Both home
    // variables point into the scratch folder, so successive commands of one KeloUser find the
    // same data, and the account running the tests is left out of it.
    Support::ChildProcess::Result kelo(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), TESSALY_KELO);
        Support::ChildProcess::Options options;
        options.environment = {{"KELO_API_BASE_URL", platform.baseURL()},
                               {"XDG_DATA_HOME", (home.path() / "data").string()},
                               {"HOME", home.path().string()}};
        return Support::ChildProcess::run(std::move(arguments), options, std::chrono::seconds(60));
    }

    PlatformProgram platform;
    SupportTest::ScratchFolder home;
};

TEST(KeloAgainstPlatform, SignsInReadsTheSessionAndFollowsTheEventStream) {
    KeloUser user;
    const auto wrong = user.kelo({"signin", "maren@halvorne.example", "guess"});
    EXPECT_EQ(wrong.exit.status, 1);

    const auto signIn = user.kelo({"signin", "maren@halvorne.example", "kelo"});
    ASSERT_EQ(signIn.exit.status, 0) << signIn.errors;

    const auto me = user.kelo({"me"});
    EXPECT_EQ(me.exit.status, 0) << me.errors;
    EXPECT_NE(me.output.find(R"("email":"maren@halvorne.example")"), std::string::npos) << me.output;

    const auto workspaces = user.kelo({"workspaces"});
    EXPECT_EQ(workspaces.exit.status, 0) << workspaces.errors;
    EXPECT_NE(workspaces.output.find(R"("id":"ws-personal")"), std::string::npos) << workspaces.output;

    // The count of one lets the command end by itself, although the stream stays open.
    const auto events = user.kelo({"events", "--count", "1"});
    EXPECT_EQ(events.exit.status, 0) << events.errors;
    // A search that may only match at position 0 is a prefix test; the fields after the workspace
    // are left open.
    EXPECT_EQ(events.output.rfind(R"({"event":"hello","seq":0,"workspace":"ws-halvorne",)", 0), 0u) << events.output;

    EXPECT_EQ(user.kelo({"signout"}).exit.status, 0);
    // The same command succeeded earlier, so the failure shows that sign-out ended the session.
    EXPECT_EQ(user.kelo({"me"}).exit.status, 1);
}

} // namespace
