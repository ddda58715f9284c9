#include "Tessaly/app/launch/LaunchRequest.hpp"
#include "support/process/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// Every program answers --help and --version by itself: not as a file name, not as an unknown
// argument, and without a display, a home, a running instance or a network peer to reach (the
// child gets no environment at all).
TEST(ProgramOptions, EveryProgramAnswersHelpAndVersion) {
    struct Case {
        const char* name;
        const char* path;
        const char* helpStart;
    };
    const Case cases[] = {
        {"tessaly", TESSALY_PROGRAM, "usage: tessaly "},
        {"tessaly-road", TESSALY_ROAD, "usage: tessaly-road "},
        {"tessaly-measure", TESSALY_MEASURE, "usage: tessaly-measure "},
        {"tessaly-daw", TESSALY_DAW, "usage: tessaly-daw "},
        {"tessaly-kelo", TESSALY_KELO, "tessaly-kelo: "},
        {"tessaly-platform", TESSALY_PLATFORM, "usage: tessaly-platform "},
    };
    Support::ChildProcess::Options bare;
    bare.replaceEnvironment = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto help = Support::ChildProcess::run({c.path, "--help"}, bare, 60s);
        EXPECT_TRUE(help.exit.succeeded()) << help.errors;
        EXPECT_TRUE(help.output.starts_with(c.helpStart)) << help.output;
        EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
        EXPECT_EQ(help.errors, "");

        const auto version = Support::ChildProcess::run({c.path, "--version"}, bare, 60s);
        EXPECT_TRUE(version.exit.succeeded()) << version.errors;
        EXPECT_EQ(version.output, std::string(c.name) + " " + TESSALY_EXPECTED_VERSION + "\n");
        EXPECT_EQ(version.errors, "");
    }
}

// What the app was given reaches its standard error as text: an argument or a folder from the
// environment that would retitle the terminal, or start a command on one that reads bytes, is
// shown escaped in the complaint, and the usage after it keeps its own lines.
TEST(ProgramOptions, TheAppsComplaintShowsWhatItWasGivenEscaped) {
    Support::ChildProcess::Options bare;
    bare.replaceEnvironment = true;
    const auto argument = Support::ChildProcess::run({TESSALY_PROGRAM, "intent",
                                                      "\x1B]0;owned\x07\xC2\x9B"
                                                      "31m\x9B"
                                                      "2J"},
                                                     bare, 60s);
    EXPECT_EQ(argument.exit.status, 2);
    EXPECT_EQ(argument.output, "");
    // The raw byte was read as U+FFFD where the arguments came in.
    EXPECT_EQ(argument.errors, "unknown intent '\\x1B]0;owned\\x07\\u009B31m\uFFFD2J'\n" +
                                   std::string(TessalyApp::launchUsage) + "\n");

    Support::ChildProcess::Options runtime = bare;
    runtime.environment = {{"XDG_RUNTIME_DIR", "/nonexistent/run\x9B"
                                               "2J\x1B]0;owned\x07"}};
    const auto folder = Support::ChildProcess::run({TESSALY_PROGRAM, "--toggle-palette"}, runtime, 60s);
    EXPECT_EQ(folder.exit.status, 1);
    EXPECT_EQ(folder.output, "");
    EXPECT_EQ(folder.errors, "tessaly: cannot use the temporary folder '/nonexistent/run\\x9B2J\\x1B]0;owned"
                             "\\x07': No such file or directory (the instance socket needs a folder of this "
                             "user's own)\n");
}

} // namespace
