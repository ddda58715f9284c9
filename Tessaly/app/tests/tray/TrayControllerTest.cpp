/*
 * Exercises the tray icon's start, its late appearance and its clicks. A callable passed to the
 * controller says whether a tray host runs, so a test can switch the host on midway. Showing the
 * icon also turns off Qt's quit-on-last-window flag, which belongs to the whole application, so
 * the tests that show it set the flag back before they end.
 */
#include "Tessaly/app/tray/TrayController.hpp"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using TessalyApp::TrayController;

TEST(TrayController, WithoutATrayHostTheLastWindowEndsTheProgramUntilOneAppears) {
    QMenu menu;
    bool hostRuns = false;
    // An hour between the controller's own attempts keeps them out of this test, so only start and
    // retryNow look for the host.
    TrayController tray(
        &menu, [&] { return hostRuns; }, std::chrono::hours(1));
    QSignalSpy shown(&tray, &TrayController::shown);

    tray.start();
    EXPECT_FALSE(tray.isShown());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    tray.retryNow(); // still no host
    EXPECT_FALSE(tray.isShown());

    hostRuns = true;
    tray.retryNow();
    EXPECT_TRUE(tray.isShown());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(shown.count(), 1);

    tray.retryNow(); // one icon, however often it is asked
    EXPECT_EQ(shown.count(), 1);
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST(TrayController, ARunningHostGetsTheIconAtOnce) {
    QMenu menu;
    TrayController tray(&menu, [] { return true; });
    tray.start();
    EXPECT_TRUE(tray.isShown());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST(TrayController, ALeftClickOpensTheMenuAndADoubleClickTheWindow) {
    QMenu menu;
    menu.addAction("Open Tessaly");
    TrayController tray(&menu, [] { return true; });
    QSignalSpy activated(&tray, &TrayController::activated);

    // Clicks are handed straight to the controller, and start is not called, so this test does not
    // depend on a shown icon.
    tray.click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(activated.count(), 0);
    menu.hide();

    tray.click(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(activated.count(), 1);
    tray.click(QSystemTrayIcon::Context); // the icon opens its context menu by itself
    EXPECT_EQ(activated.count(), 1);
}

} // namespace
