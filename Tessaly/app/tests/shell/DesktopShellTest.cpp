#include "Tessaly/app/shell/DesktopShell.hpp"

#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/windows/ProjectWindow.hpp"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

using TessalyApp::DesktopShell;
using TessalyApp::LaunchRequest;
using TessalyModel::AppModel;

/// A hotkey that the test presses itself.
class FakeHotkey : public TessalyApp::GlobalHotkey {
public:
    bool install(TessalyApp::HotkeyChord chord) override {
        installed.push_back(chord);
        return true;
    }
    std::string why() const override { return ""; }
    std::vector<TessalyApp::HotkeyChord> installed;
};

struct Shell : ::testing::Test {
    TessalyTest::ShellHarness harness;
    FakeHotkey* hotkey = new FakeHotkey;
    std::unique_ptr<DesktopShell> shell = std::make_unique<DesktopShell>(DesktopShell::Parts{
        std::make_shared<TessalyApp::QtMainExecutor>(), harness.settings, harness.sharedModel(),
        std::unique_ptr<FakeHotkey>(hotkey), [] { return false; }});
    TessalyTest::ShortFolder folder;
    TessalyApp::InstanceChannel channel{folder.path()};

    Shell() { shell->start(channel); }
};

TEST_F(Shell, StartsWithTheProjectWindowAndTheSettingsHotkey) {
    ASSERT_NE(shell->projectWindow(), nullptr);
    EXPECT_TRUE(shell->projectWindow()->isVisible());
    EXPECT_EQ(hotkey->installed,
              std::vector<TessalyApp::HotkeyChord>{TessalyApp::HotkeyChord::fromSetting("⌥Space")});
    Q_EMIT hotkey->pressed();
    ASSERT_NE(shell->palette().window(), nullptr);
    EXPECT_TRUE(shell->palette().window()->isVisible());
    Q_EMIT hotkey->pressed();
    EXPECT_FALSE(shell->palette().window()->isVisible());
}

TEST_F(Shell, URLsAndIntentsReachTheModel) {
    auto& model = harness.model();
    shell->handle({.kind = LaunchRequest::Kind::url, .url = "https://example.org/deliver"});
    EXPECT_EQ(model.face.get(), AppModel::Face::session) << "another scheme changes nothing";
    EXPECT_FALSE(model.toast.get());

    shell->handle({.kind = LaunchRequest::Kind::url, .url = "tessaly://deliver"});
    EXPECT_EQ(model.face.get(), AppModel::Face::deliver);
    shell->handle({.kind = LaunchRequest::Kind::url, .url = "tessaly://frobnicate"});
    EXPECT_TRUE(model.toast.get()) << "an unknown verb shows the model's hint";

    shell->handle({.kind = LaunchRequest::Kind::buildSession});
    EXPECT_EQ(model.face.get(), AppModel::Face::session);
    EXPECT_FALSE(model.inventory.get());
    SupportTest::ScratchFolder stems;
    TessalyTest::writeStems(stems.path(), {"Kick.wav"});
    shell->handle({.kind = LaunchRequest::Kind::buildSession, .folder = stems.path().string()});
    ASSERT_TRUE(model.inventory.get());
    EXPECT_FALSE(model.isBuilding.get()) << "the intent scans; building is the engineer's";

    model.toast = std::nullopt;
    shell->handle({.kind = LaunchRequest::Kind::print, .versions = " master, ,instrumental "});
    EXPECT_EQ(model.face.get(), AppModel::Face::print);
    EXPECT_EQ(model.toast.get(), "not connected to Pro Tools");

    shell->handle({.kind = LaunchRequest::Kind::openSpec});
    ASSERT_NE(shell->specWindow(), nullptr);
    EXPECT_TRUE(shell->specWindow()->isVisible());
    EXPECT_EQ(shell->specWindow()->windowTitle(), "Spec Sheet");
}

TEST_F(Shell, TheProjectWindowComesBackAfterItWasClosed) {
    QPointer<TessalyApp::ProjectWindow> first = shell->projectWindow();
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    shell->handle({});
    ASSERT_NE(shell->projectWindow(), nullptr);
    EXPECT_TRUE(shell->projectWindow()->isVisible());
}

TEST_F(Shell, ThePaletteRunsWhatIsTypedThroughTheModel) {
    shell->handle({.kind = LaunchRequest::Kind::togglePalette});
    auto* palette = shell->palette().window();
    ASSERT_NE(palette, nullptr);
    EXPECT_GT(palette->suggestions()->count(), 0);
    palette->field()->setText("deliver");
    Q_EMIT palette->field()->returnPressed();
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::deliver);
    EXPECT_FALSE(palette->isVisible());
}

TEST_F(Shell, AnOpenPaletteOffersTheVersionsAndTracksAsTheyNowAre) {
    auto& model = harness.model();
    TessalyCore::PrintVersion master;
    master.name = "Master";
    model.printLists = std::vector<TessalyCore::PrintList>{{.name = "Single", .versions = {master}}};
    model.selectedList = "Single";
    shell->handle({.kind = LaunchRequest::Kind::togglePalette});
    auto* palette = shell->palette().window();
    ASSERT_NE(palette, nullptr);
    palette->field()->setText("print m");
    const auto rows = [palette] {
        QStringList texts;
        for (int i = 0; i < palette->suggestions()->count(); ++i)
            texts << palette->suggestions()->item(i)->text();
        return texts;
    };
    EXPECT_EQ(rows(), (QStringList{"print master + instrumental", "print master"}));

    TessalyCore::PrintVersion mix;
    mix.name = "Mastering Mix";
    model.printLists = std::vector<TessalyCore::PrintList>{{.name = "Single", .versions = {master, mix}}};
    harness.draw();
    EXPECT_EQ(rows(), (QStringList{"print master + instrumental", "print master", "print mastering mix"}));

    palette->field()->setText("mute k");
    EXPECT_TRUE(rows().isEmpty());
    harness.connect();
    auto state = model.ptsl.get();
    state.tracks = {PTSLKit::PTSLTrack{.name = "Kick"}};
    model.ptsl = state;
    harness.draw();
    EXPECT_EQ(rows(), (QStringList{"mute Kick"}));
}

} // namespace
