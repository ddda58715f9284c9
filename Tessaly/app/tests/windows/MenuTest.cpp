/*
 * Checks the tray's menu and the main menu against the model they are built on. The tray's status
 * and project lines are read after a draw, which brings them up to date. Commands take different
 * ways: the tray calls the shell's actions to open windows and sets the model's face, while the
 * main menu gets no actions here and works through the model alone, by its face and its
 * openSpecWindow callback.
 */
#include "Tessaly/app/windows/MainMenu.hpp"

#include "Tessaly/app/testing/ShellHarness.hpp"

#include <gtest/gtest.h>

namespace {

using TessalyApp::MainMenu;
using TessalyApp::ShellActions;
using TessalyApp::TrayMenu;
using TessalyModel::AppModel;

TEST(TrayMenu, StatusLineProjectLineAndTheConnectItemFollowTheModel) {
    TessalyTest::ShellHarness harness;
    TrayMenu menu(harness.model(), {});
    const QStringList commands{"-",
                               "Build session…",
                               "Print",
                               "Deliver",
                               "Open Spec Sheet",
                               "-",
                               "Command Palette  Alt+Space",
                               "Open Tessaly",
                               "Settings…",
                               "-"};
    // Separators read as "-". The project line is there only while a project is set, and the
    // connect item only while there is no connection.
    EXPECT_EQ(menu.texts(), (QStringList{"Pro Tools: not connected"} + commands +
                             QStringList{"Connect to Pro Tools", "Quit Tessaly"}));

    // Connected, but with neither version nor session: each gap has its own filler, "?" and "no
    // session".
    harness.model().ptsl = AppModel::PTSLState{.isConnected = true};
    harness.model().project = AppModel::Project{.title = "Nightdrive"};
    harness.draw();
    EXPECT_EQ(menu.texts(), (QStringList{"Pro Tools · ? · no session", "Project · Nightdrive"} + commands +
                             QStringList{"Quit Tessaly"}));

    harness.model().ptsl =
        AppModel::PTSLState{.isConnected = true,
                            .version = PTSLKit::PTSLVersion{2025, 10, 0},
                            .session = PTSLKit::PTSLClient::SessionFacts{.name = "Song 7"}};
    harness.draw();
    EXPECT_EQ(menu.texts().front(), "Pro Tools · 2025.10.0 · Song 7");
}

TEST(TrayMenu, CommandsBringUpTheProjectWindowFirst) {
    TessalyTest::ShellHarness harness;
    std::vector<std::string> calls;
    ShellActions actions;
    actions.openProject = [&] {
        // Notes the face at the moment of the call. Finding "print" in the result proves that the
        // window was brought up before the command switched the face to deliver.
        calls.push_back("project face=" + std::string(AppModel::faceText(harness.model().face.get())));
    };
    actions.openSpec = [&] { calls.push_back("spec"); };
    TrayMenu menu(harness.model(), actions);
    harness.model().face = AppModel::Face::print;
    for (auto* action : menu.actions())
        if (action->text() == "Deliver" || action->text() == "Open Spec Sheet") action->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"project face=print", "spec"}));
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::deliver);
}

TEST(MainMenu, ThePaletteItemCarriesTheChosenKeyByThisDesktopsName) {
    TessalyTest::ShellHarness harness;
    // The key is set in Mac symbols. The menus have to spell ⌘ as Super and ⇧ as Shift, and the
    // shortcut has to use Qt's MetaModifier for ⌘.
    harness.model().setPaletteHotkey("⌘⇧Space");
    MainMenu menu(harness.model(), {});
    const auto* palette = menu.item("Command Palette");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->text(), "Command Palette\tSuper+Shift+Space");
    EXPECT_EQ(palette->shortcut(), QKeySequence(QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_Space)));
    // The application-wide context lets a shortcut work from the program's other windows too, not
    // just from the one that holds the menu.
    for (const auto* action : menu.actions()) {
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_TRUE(action->isSeparator() || action->shortcutContext() == Qt::ApplicationShortcut);
    }
    TrayMenu tray(harness.model(), {});
    // The tray joins name and key with two spaces, where the main menu uses a tab.
    EXPECT_TRUE(tray.texts().contains("Command Palette  Super+Shift+Space"));
}

TEST(MainMenu, OnlySwitchesFacesAndOpensTheSpecSheetThroughTheModel) {
    TessalyTest::ShellHarness harness;
    int opened = 0;
    MainMenu menu(harness.model(), {});
    EXPECT_EQ(menu.item("Connect to Pro Tools")->isVisible(), true);
    menu.item("Deliver")->trigger();
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::deliver);
    menu.item("Build Session…")->trigger();
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::session);
    menu.item("Open Spec Sheet")->trigger(); // nothing installed yet: nothing happens
    // The menu already exists at this point, so the item has to look the callback up when it is
    // triggered and not when it is built.
    harness.model().openSpecWindow = [&] { ++opened; };
    menu.item("Open Spec Sheet")->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(menu.item("Print")->shortcut(), QKeySequence("Ctrl+Shift+P"));

    harness.connect();
    // Once connected, the item goes by another text, so a lookup by the old one finds nothing.
    EXPECT_EQ(menu.item("Connect to Pro Tools"), nullptr);
    EXPECT_NE(menu.item("Reconnect to Pro Tools"), nullptr);
}

} // namespace
