#include "Tessaly/app/windows/ProjectWindow.hpp"

#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/PrintFace.hpp"
#include "Tessaly/app/faces/SessionFace.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ToastBanner.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TessalyApp::ProjectWindow;
using TessalyModel::AppModel;

struct Window : ::testing::Test {
    TessalyTest::ShellHarness harness;
    int specOpened = 0;
    std::unique_ptr<ProjectWindow> window =
        std::make_unique<ProjectWindow>(harness.model(), *harness.main, actions());

    TessalyApp::ShellActions actions() {
        TessalyApp::ShellActions result;
        result.openSpec = [this] { ++specOpened; };
        return result;
    }
};

TEST_F(Window, EachSwitchMakesTheFaceAfreshAndDropsItsSwitches) {
    EXPECT_NE(qobject_cast<TessalyApp::SessionFace*>(window->face()), nullptr);
    window->faceButton(AppModel::Face::print)->click();
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::print);
    harness.draw();
    QPointer<TessalyApp::PrintFace> print = qobject_cast<TessalyApp::PrintFace*>(window->face());
    ASSERT_TRUE(print);
    ASSERT_FALSE(print->versionRows().empty());
    const bool was = print->versionRows().front().toggle->isChecked();
    print->versionRows().front().toggle->click();

    harness.model().face = AppModel::Face::deliver; // a command moves the picker and swaps the face
    harness.draw();
    EXPECT_TRUE(window->faceButton(AppModel::Face::deliver)->isChecked());
    EXPECT_TRUE(print.isNull());
    EXPECT_NE(qobject_cast<TessalyApp::DeliverFace*>(window->face()), nullptr);

    window->faceButton(AppModel::Face::print)->click();
    harness.draw();
    auto* again = qobject_cast<TessalyApp::PrintFace*>(window->face());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->versionRows().front().toggle->isChecked(), was);
}

TEST_F(Window, InstallsTheSpecSheetOpenerWhenItAppears) {
    EXPECT_FALSE(harness.model().openSpecWindow);
    window->show();
    ASSERT_TRUE(harness.model().openSpecWindow);
    harness.model().openSpecWindow();
    EXPECT_EQ(specOpened, 1);
    window.reset(); // it stays after the window is gone
    harness.model().openSpecWindow();
    EXPECT_EQ(specOpened, 2);
}

TEST_F(Window, TheToastIsShownForFourSecondsOnTheModelsClock) {
    window->show();
    harness.model().toast = TessalyModel::AppModel::Toast::report("3/3 passed");
    harness.draw();
    EXPECT_TRUE(window->toast()->isVisible());
    EXPECT_EQ(window->toast()->text(), "3/3 passed");
    harness.main->advance(4s);
    EXPECT_EQ(harness.model().toast.get(), std::nullopt);
    EXPECT_FALSE(window->toast()->isVisible());

    harness.model().toast = TessalyModel::AppModel::Toast::report("delivered 2 item(s)");
    window.reset(); // closing the window clears what it shows
    EXPECT_EQ(harness.model().toast.get(), std::nullopt);
}

} // namespace
