// A start that may only hand over (`tessaly --if-running`, what scripts/run asks first): it
// reaches a running app at once and never becomes the app itself.

#include "Tessaly/app/launch/LaunchRequest.hpp"
#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/testing/XvfbDesktop.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TessalyTest::XvfbDesktop;

// The map is taken by value and moved into the result, so a caller that passes its own variable
// keeps it: the second test uses one environment for both processes.
Support::ChildProcess::Options options(std::map<std::string, std::string> environment) {
    Support::ChildProcess::Options result;
    result.environment = std::move(environment);
    result.grace = 5000ms;
    return result;
}

// The exit status tells "no app to hand over to" apart from a crash or a success, and the
// untouched home folder shows that the process did not go on to start up as the app.
TEST(SecondStart, WithNoAppRunningAHandOffOnlyStartEndsAndStartsNothing) {
    TessalyTest::ShortFolder home;
    auto environment = home.asHome({});
    environment["TESSALY_BACKEND"] = "memory";
    const auto start = Support::ChildProcess::run({TESSALY_PROGRAM, "--if-running"}, options(environment), 60s);
    EXPECT_EQ(start.exit.status, TessalyApp::noInstanceStatus) << start.exit.description() << start.errors;
    EXPECT_TRUE(start.output.empty()) << start.output;
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "no lock, no socket: nothing became the app";
}

// Both processes get the same environment and so the same home, which is how the second can find
// the first. Waiting for the window comes first: a second start made earlier could find no app
// ready to take the hand-over and end with the other status.
TEST(SecondStart, WithTheAppRunningItHandsOverAndEnds) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    XvfbDesktop desktop(std::filesystem::path(TESSALY_BINARY_DIR) / "screenshots");
    TessalyTest::ShortFolder home;
    auto environment = home.asHome(desktop.environment());
    environment["TESSALY_BACKEND"] = "memory";
    environment["TESSALY_PTSL"] = "fake";
    environment["TESSALY_PTSL_PORT"] = "1"; // nothing listens: the connect fails at once
    environment["TESSALY_STORE"] = (home.path() / "store").string();
    Support::ChildProcess app({TESSALY_PROGRAM}, options(environment));
    const auto project = desktop.waitForWindow("Tessaly");
    ASSERT_TRUE(project) << app.errors();

    const auto second = Support::ChildProcess::run({TESSALY_PROGRAM, "--if-running"}, options(environment), 60s);
    EXPECT_TRUE(second.exit.succeeded()) << second.exit.description() << second.errors;
    // A wait of zero only polls; an empty result means that the process has not ended.
    EXPECT_EQ(app.ended(0ms), std::nullopt) << "the first start is still running";
}

} // namespace
