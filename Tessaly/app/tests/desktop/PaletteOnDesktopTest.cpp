// The program on a real X11 desktop of its own: the hotkey grab, the window manager's focus
// and the hand-off between two starts, which the offscreen tests cannot show.

#include "Tessaly/app/launch/LaunchRequest.hpp"
#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/testing/XvfbDesktop.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

namespace PaletteOnDesktopTests {

using namespace std::chrono_literals;
using TessalyTest::XvfbDesktop;

std::filesystem::path shots() {
    return std::filesystem::path(TESSALY_BINARY_DIR) / "screenshots";
}

Support::ChildProcess::Options options(std::map<std::string, std::string> environment) {
    Support::ChildProcess::Options result;
    result.environment = std::move(environment);
    result.grace = 5000ms;
    return result;
}

TEST(PaletteOnDesktop, TheHotkeyAndASecondStartBothToggleThePalette) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    XvfbDesktop desktop(shots());
    TessalyTest::ShortFolder home;
    Support::ChildProcess app({TESSALY_PROGRAM}, options(home.asHome(desktop.environment())));
    // The hotkey is grabbed once the tray is up; the tray host sees the icon's window then.
    ASSERT_TRUE(SupportTest::eventually([&] {
        return !desktop.xdotool({"search", "--classname", "tessaly"}).output.empty();
    })) << app.errors();

    ASSERT_TRUE(SupportTest::eventually([&] {
        desktop.xdotool({"key", "alt+space"});
        return desktop.hasWindow("Tessaly Palette");
    })) << app.errors();
    desktop.screenshot("palette");
    desktop.xdotool({"key", "Escape"});
    EXPECT_TRUE(SupportTest::eventually([&] { return !desktop.hasWindow("Tessaly Palette"); }));

    const auto second = Support::ChildProcess::run({TESSALY_PROGRAM, "--toggle-palette"},
                                                   options(home.asHome(desktop.environment())), 60s);
    EXPECT_TRUE(second.exit.succeeded()) << second.errors;
    EXPECT_TRUE(desktop.waitForWindow("Tessaly Palette").has_value());
    EXPECT_EQ(app.ended(0ms), std::nullopt) << "the first start is still running";
    EXPECT_EQ(app.errors().find("hotkey"), std::string::npos) << app.errors();
}

// A start that may only hand over (`tessaly --if-running`, what scripts/run asks first) reaches
// a running app at once and never becomes the app itself.
TEST(SecondStart, WithNoAppRunningAHandOffOnlyStartEndsAndStartsNothing) {
    TessalyTest::ShortFolder home;
    auto environment = home.asHome({});
    environment["TESSALY_BACKEND"] = "memory";
    const auto start = Support::ChildProcess::run({TESSALY_PROGRAM, "--if-running"}, options(environment), 60s);
    EXPECT_EQ(start.exit.status, TessalyApp::noInstanceStatus) << start.exit.description() << start.errors;
    EXPECT_TRUE(start.output.empty()) << start.output;
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "no lock, no socket: nothing became the app";
}

TEST(SecondStart, WithTheAppRunningItHandsOverAndEnds) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    XvfbDesktop desktop(shots());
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
    EXPECT_EQ(app.ended(0ms), std::nullopt) << "the first start is still running";
}

} // namespace PaletteOnDesktopTests
