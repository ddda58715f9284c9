// The tray on a real X11 desktop: a tray host may come up after the program, and the icon
// still appears.

#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/testing/XvfbDesktop.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TessalyTest::XvfbDesktop;

TEST(TrayOnDesktop, ATrayHostThatStartsAfterTheProgramStillGetsTheIcon) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    XvfbDesktop desktop(std::filesystem::path(TESSALY_BINARY_DIR) / "screenshots", {.trayHost = false});
    TessalyTest::ShortFolder home;
    Support::ChildProcess::Options options;
    options.environment = home.asHome(desktop.environment());
    Support::ChildProcess app({TESSALY_PROGRAM}, options);

    // Up and reachable without a tray: the hotkey answers.
    ASSERT_TRUE(SupportTest::eventually([&] {
        desktop.xdotool({"key", "alt+space"});
        return desktop.hasWindow("Tessaly Palette");
    })) << app.errors();
    EXPECT_FALSE(desktop.hasTrayIcon("tessaly"));

    desktop.startTrayHost();
    EXPECT_TRUE(SupportTest::eventually([&] { return desktop.hasTrayIcon("tessaly"); })) << app.errors();
    EXPECT_EQ(app.ended(0ms), std::nullopt);
}

} // namespace
