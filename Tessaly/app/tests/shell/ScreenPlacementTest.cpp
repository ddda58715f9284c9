/*
 * Checks where a window opens: a table gives an area, a wanted size and a minimum to
 * ScreenPlacement::inside, and a second test places a real widget that starts far off the screen.
 */
#include "Tessaly/app/shell/ScreenPlacement.hpp"

#include <QWidget>
#include <QScreen>
#include <gtest/gtest.h>

namespace ScreenPlacementTests {

using TessalyApp::ScreenPlacement;

TEST(ScreenPlacement, AWindowOpensInsideTheAvailableArea) {
    struct Case {
        const char* name;
        QRect area;
        QSize size, minimum;
        QRect expected;
    };
    // Centring halves the space left over: (1600 - 980) / 2 = 310. A window that is too tall keeps
    // 24 free above and below, 600 - 48 = 552. The minimum outranks the area: 820 is wider than
    // 800, and x then stays at the left edge, 0, instead of going to -10.
    const Case cases[] = {
        {"fits: centred", {0, 0, 1600, 1000}, {980, 560}, {820, 480}, {310, 220, 980, 560}},
        {"a panel at the top", {0, 30, 1600, 970}, {980, 560}, {820, 480}, {310, 235, 980, 560}},
        {"taller than the area: cut to it with room for the frame",
         {0, 0, 1600, 600}, {560, 900}, {0, 0}, {520, 24, 560, 552}},
        {"never below the minimum", {0, 0, 800, 500}, {980, 560}, {820, 480}, {0, 10, 820, 480}},
        {"a second screen", {1600, 0, 1280, 1024}, {560, 380}, {0, 0}, {1960, 322, 560, 380}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenPlacement::inside(c.area, c.size, c.minimum), c.expected);
    }
}

TEST(ScreenPlacement, PlacingMovesTheWindowOntoTheScreen) {
    QWidget window;
    window.resize(300, 200);
    window.move(-5000, 9000);
    ScreenPlacement::place(window);
    const QRect area = window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window.geometry())) << window.geometry().y() << " in " << area.height();
}

} // namespace ScreenPlacementTests
