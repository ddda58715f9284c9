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

} // namespace
