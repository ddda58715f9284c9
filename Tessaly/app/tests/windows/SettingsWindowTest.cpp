#include "Tessaly/app/windows/SettingsWindow.hpp"

#include "Tessaly/app/testing/ShellHarness.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TessalyApp::SettingsWindow;
using TessalyModel::AppModel;
using TessalyModel::AppSettings;

TEST(SettingsWindow, OpeningItChangesNothingAndEachEditActsOnce) {
    TessalyTest::ShellHarness harness;
    auto& settings = *harness.settings;
    int grabs = 0;
    SettingsWindow window(harness.model(), [&] { ++grabs; });
    window.show();
    for (int tab = 0; tab < window.count(); ++tab)
        window.setCurrentIndex(tab);
    EXPECT_EQ(grabs, 0);
    for (const auto key : {AppSettings::paletteHotkeyKey, AppSettings::defaultStemsFolderKey,
                           AppSettings::defaultDeliveryRootKey})
        EXPECT_EQ(settings.text(key), std::nullopt) << key;
    EXPECT_EQ(settings.flag(AppSettings::showDockIconKey), std::nullopt);
    EXPECT_EQ(window.hotkey()->currentText(), "⌥Space");

    Q_EMIT window.hotkey()->activated(0); // the same choice again
    EXPECT_EQ(grabs, 0);
    window.hotkey()->setCurrentIndex(2);
    Q_EMIT window.hotkey()->activated(2);
    EXPECT_EQ(grabs, 1);
    EXPECT_EQ(harness.model().paletteHotkey(), "⌃Space");

    QTest::keyClicks(window.stemsFolder(), "/stems");
    EXPECT_EQ(harness.model().defaultStemsFolder(), "/stems");
    window.dockIcon()->click();
    EXPECT_EQ(settings.flag(AppSettings::showDockIconKey), false);
}

TEST(SettingsWindow, TheProToolsTabFollowsTheConnection) {
    TessalyTest::ShellHarness harness;
    SettingsWindow window(harness.model(), {});
    EXPECT_EQ(window.status()->text(), "not connected");
    EXPECT_EQ(window.session()->text(), "—");
    harness.model().ptsl = AppModel::PTSLState{.error = "cannot reach 127.0.0.1:31416"};
    EXPECT_EQ(window.status()->text(), "cannot reach 127.0.0.1:31416");
    harness.connect({"Print Bus", "Stems Bus"});
    EXPECT_EQ(window.status()->text(), "connected · PTSL 2025.10.0");
    EXPECT_EQ(window.session()->text(), "Nightdrive");
    EXPECT_EQ(window.buses()->text(), "Print Bus, Stems Bus");
}

} // namespace
