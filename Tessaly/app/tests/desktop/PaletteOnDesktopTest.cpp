// The program on a real X11 desktop of its own: the hotkey grab, the window manager's focus
// and the hand-off between two starts, which the offscreen tests cannot show.

#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/testing/XvfbDesktop.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

namespace {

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

} // namespace
