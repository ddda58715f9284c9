/*
 * Runs the desktop shell over a harness's model and checks that the hotkey, links, menus, windows
 * and palette all act on that one model. A fixture builds the shell with a fake hotkey and a quit
 * question that counts its calls, then starts it. Tests send launch requests, key clicks or
 * signals and read the outcome from the model or the widgets, with settle() and draw() in between
 * where work or widgets have to catch up. The last test signs in to a workspace held in memory and
 * changes its Spec Sheet without going through the model.
 */
#include "Tessaly/app/shell/DesktopShell.hpp"

#include "Tessaly/app/faces/SpecSheetFace.hpp"
#include "Tessaly/app/faces/SpecSheetTable.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/windows/MainMenu.hpp"
#include "Tessaly/app/windows/ProjectWindow.hpp"
#include "Tessaly/app/windows/SettingsWindow.hpp"
#include "core/testing/CloudBackend.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using TessalyApp::DesktopShell;
using TessalyApp::LaunchRequest;
using TessalyModel::AppModel;

/// A hotkey that the test presses itself; the desktop keeps the chords in `taken`.
class FakeHotkey : public TessalyApp::GlobalHotkey {
public:
    // Notes each chord asked for, refused ones too, so `installed` is the history of attempts and
    // its last entry the latest one.
    bool install(TessalyApp::HotkeyChord chord) override {
        installed.push_back(chord);
        // True when the chord is not among the taken ones, that is, when the program gets to hold
        // it.
        const bool held = std::find(taken.begin(), taken.end(), chord) == taken.end();
        // A successful grab clears the reason left by an earlier refusal. With Alt+Space in
        // `taken` the text is "Alt+Space is taken".
        why_ = held ? "" : chord.name() + " is taken";
        return held;
    }
    std::string why() const override { return why_; }
    std::vector<TessalyApp::HotkeyChord> installed, taken;
    std::string why_;
};

/// Brings `window` to the front and waits until it has the focus.
void front(QWidget* window) {
    window->show();
    window->activateWindow();
    // ASSERT_TRUE returns from this helper alone: after a failure the test is marked as failed,
    // but its next lines still run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// The members are built in the order they stand: `shell` uses the harness and the hotkey above it,
// and the constructor's body runs after all of them.
struct Shell : ::testing::Test {
    TessalyTest::ShellHarness harness;
    // The shell's parts take ownership of this object; the plain pointer stays so that tests can
    // press the key and read the attempts, and is good only while `shell` lives.
    FakeHotkey* hotkey = new FakeHotkey;
    int quitQuestions = 0;
    std::unique_ptr<DesktopShell> shell = std::make_unique<DesktopShell>(DesktopShell::Parts{
        std::make_shared<TessalyApp::QtMainExecutor>(), harness.settings, harness.sharedModel(),
        std::unique_ptr<FakeHotkey>(hotkey), [] { return false; }, [this] {
            ++quitQuestions;
            return TessalyApp::QuitGuard::Answer::keepPrinting;
        }});
    TessalyTest::ShortFolder folder;
    TessalyApp::InstanceChannel channel{folder.path()};

    /// Started over a desktop that keeps the chords `taken` from the program.
    explicit Shell(std::vector<TessalyApp::HotkeyChord> taken = {}) {
        // Must come before start(), which makes the first grab; filled in later, the list would
        // not make that grab fail.
        hotkey->taken = std::move(taken);
        shell->start(channel);
    }
};

/// The shell over a desktop that keeps Alt+Space for itself.
struct ShellOnAKeptKey : Shell {
    // The setting's text "⌥Space" and the name "Alt+Space" stand for the same chord.
    ShellOnAKeptKey() : Shell({TessalyApp::HotkeyChord::fromSetting("⌥Space")}) {}
};

TEST_F(Shell, StartsWithTheProjectWindowAndTheSettingsHotkey) {
    ASSERT_NE(shell->projectWindow(), nullptr);
    EXPECT_TRUE(shell->projectWindow()->isVisible());
    // Comparing the whole list also shows that starting grabs the key once and not twice.
    EXPECT_EQ(hotkey->installed,
              std::vector<TessalyApp::HotkeyChord>{TessalyApp::HotkeyChord::fromSetting("⌥Space")});
    // The test plays the desktop here: the signal is what a real key press would cause. The first
    // press opens the palette, the second hides it.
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

    // Without a folder the request only turns to the session face; there is nothing to scan, so no
    // inventory appears.
    shell->handle({.kind = LaunchRequest::Kind::buildSession});
    EXPECT_EQ(model.face.get(), AppModel::Face::session);
    EXPECT_FALSE(model.inventory.get());
    SupportTest::ScratchFolder stems;
    TessalyTest::writeStems(stems.path(), {"Kick.wav"});
    shell->handle({.kind = LaunchRequest::Kind::buildSession, .folder = stems.path().string()});
    // The inventory is there only after the scan has been waited for.
    harness.settle();
    ASSERT_TRUE(model.inventory.get());
    EXPECT_FALSE(model.isBuilding.get()) << "the intent scans; building is the engineer's";

    // Takes away the hint left by the unknown verb, so the toast read below can only come from the
    // print request.
    model.toast = std::nullopt;
    // The list has stray blanks and an empty entry. Such a request still gets as far as the print,
    // which stops because there is no connection.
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
    // Closing only schedules the window's deletion. This carries it out at once, so that the
    // pointer is null and the shell has to make a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // A request with nothing filled in is enough to bring the project window back.
    shell->handle({});
    ASSERT_NE(shell->projectWindow(), nullptr);
    EXPECT_TRUE(shell->projectWindow()->isVisible());
}

// The faces expected go from print to deliver to session, each different from the one before, so a
// shortcut that did nothing would be noticed.
TEST_F(Shell, TheMenusShortcutsWorkInEveryWindow) {
    auto& model = harness.model();
    shell->openSpec();
    // Qt matches a window's shortcuts only while that window is active, so each window is brought
    // to the front before its key is pressed.
    front(shell->specWindow());
    QTest::keyClick(shell->specWindow(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.face.get(), AppModel::Face::print) << "Ctrl+Shift+P from the Spec Sheet";
    EXPECT_EQ(model.toast.get(), AppModel::Toast::failure("not connected to Pro Tools"));

    shell->openSettings();
    front(shell->settingsWindow());
    QTest::keyClick(shell->settingsWindow(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.face.get(), AppModel::Face::deliver) << "Ctrl+Shift+D from the settings";

    // With the project window gone, the other windows keep the keys.
    shell->projectWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(shell->projectWindow(), nullptr);
    front(shell->specWindow());
    QTest::keyClick(shell->specWindow(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.face.get(), AppModel::Face::session) << "Ctrl+Shift+B with no project window";
}

/// The menu's note under Command Palette while the grab of Alt+Space fails.
const QString keptKeyNote = "A desktop that keeps Alt+Space for itself takes it first";

TEST_F(Shell, WhileTheGrabHoldsThePaletteKeyTheMenuNamesItAndLeavesItToTheGrab) {
    const auto* palette = shell->mainMenu().item("Command Palette");
    // Qt draws the text after the tab in the menu's shortcut column without binding a key, so the
    // item can name Alt+Space while its shortcut stays empty.
    EXPECT_EQ(palette->text(), "Command Palette\tAlt+Space");
    EXPECT_TRUE(palette->shortcut().isEmpty()) << "the grab takes the key before any window sees it";
    EXPECT_FALSE(shell->mainMenu().item(keptKeyNote)->isVisible());
    EXPECT_TRUE(shell->trayMenu().texts().contains("Command Palette  Alt+Space"));
    shell->openSettings();
    auto* settings = shell->settingsWindow();
    // The Palette tab is the last one. Widgets on a tab that is not current count as invisible, so
    // without this step the two checks below would pass whatever the tab says.
    settings->setCurrentIndex(settings->count() - 1);
    EXPECT_FALSE(settings->hotkeyTrouble()->isVisible());
    EXPECT_FALSE(settings->hotkeyInApp()->isVisible());
}

// The grab fails alike when there is no X11 display (a Wayland desktop) and when another
// program holds the key: the fake's refusal stands for both.
TEST_F(ShellOnAKeptKey, TheKeyStillOpensThePaletteInTheAppsWindowsAndThePaletteTabSaysSo) {
    // The reason given by the hotkey's why() is passed on word for word, here and in the tab's
    // text below.
    EXPECT_EQ(shell->hotkeyTrouble().get(), "Alt+Space is taken");
    shell->openSettings();
    auto* settings = shell->settingsWindow();
    settings->setCurrentIndex(settings->count() - 1);
    EXPECT_TRUE(settings->hotkeyTrouble()->isVisible());
    EXPECT_EQ(settings->hotkeyTrouble()->text(), "Alt+Space is taken");
    EXPECT_TRUE(settings->hotkeyInApp()->isVisible());
    EXPECT_EQ(
        settings->hotkeyInApp()->text().toStdString(),
        "Inside Tessaly's own windows Alt+Space still opens the palette, unless the desktop keeps the key "
        "for itself.");
    EXPECT_EQ(shell->mainMenu().item("Command Palette")->text(), "Command Palette\tAlt+Space");
    // With the grab refused, the menu item carries a real shortcut; this is what makes the key
    // work inside the app's windows.
    EXPECT_EQ(shell->mainMenu().item("Command Palette")->shortcut(), QKeySequence("Alt+Space"));
    // Like the Palette tab, the menu promises the key only where the desktop passes it on.
    const auto* note = shell->mainMenu().item(keptKeyNote);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    // The note is there to be read, not chosen.
    EXPECT_FALSE(note->isEnabled());
    // The tray's entry names the key only while the grab holds it; now it is the bare "Command
    // Palette".
    EXPECT_TRUE(shell->trayMenu().texts().contains("Command Palette"));

    shell->openSpec();
    front(shell->specWindow());
    // The fake's pressed() is not emitted here, so the palette can only open through the menu's
    // shortcut.
    QTest::keyClick(shell->specWindow(), Qt::Key_Space, Qt::AltModifier);
    ASSERT_NE(shell->palette().window(), nullptr);
    EXPECT_TRUE(shell->palette().window()->isVisible()) << "Alt+Space in the Spec Sheet window";
    // Hides the palette again before the settings window comes to the front.
    shell->palette().toggle();
    front(settings);

    const int ctrlSpace = settings->hotkey()->findText("Ctrl+Space");
    ASSERT_GE(ctrlSpace, 0);
    settings->hotkey()->setCurrentIndex(ctrlSpace);
    // Setting the index from code does not emit activated(), which QComboBox keeps for a choice by
    // the user, so the test sends it itself.
    Q_EMIT settings->hotkey()->activated(ctrlSpace);
    EXPECT_EQ(harness.model().paletteHotkey(), "⌃Space");
    // The last entry is compared because the refused Alt+Space from the start is in the list too.
    EXPECT_EQ(hotkey->installed.back(), TessalyApp::HotkeyChord::fromSetting("⌃Space"));
    EXPECT_FALSE(settings->hotkeyTrouble()->isVisible());
    EXPECT_FALSE(settings->hotkeyInApp()->isVisible());
    const auto* palette = shell->mainMenu().item("Command Palette");
    EXPECT_EQ(palette->text(), "Command Palette\tCtrl+Space");
    EXPECT_TRUE(palette->shortcut().isEmpty()) << "the grab holds Ctrl+Space";
    // The same item is asked again: once the new grab succeeds the note is hidden, and the item's
    // shortcut is emptied so that the key is not bound twice.
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(shell->trayMenu().texts().contains("Command Palette  Ctrl+Space"));
}

TEST_F(Shell, ThePaletteRunsWhatIsTypedThroughTheModel) {
    shell->handle({.kind = LaunchRequest::Kind::togglePalette});
    auto* palette = shell->palette().window();
    ASSERT_NE(palette, nullptr);
    EXPECT_GT(palette->suggestions()->count(), 0);
    // The text is set and the signal sent directly, so this test does not depend on which window
    // has the focus.
    palette->field()->setText("deliver");
    Q_EMIT palette->field()->returnPressed();
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::deliver);
    EXPECT_FALSE(palette->isVisible());
}

TEST_F(Shell, QuittingFromTheWindowWhileAPrintRunsAsksFirst) {
    QAction* quit = shell->mainMenu().item("Quit Tessaly");
    ASSERT_NE(quit, nullptr);
    // Only the flag is set and no print is started: the flag alone must make the menu's Quit ask.
    // The fixture answers to keep printing, so the flag has to be still set afterwards.
    harness.model().isPrinting = true;
    quit->trigger();
    EXPECT_EQ(quitQuestions, 1);
    EXPECT_TRUE(harness.model().isPrinting.get()) << "kept printing";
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
    // Reads the list afresh at each call, so the same palette can be compared before and after the
    // model changes.
    const auto rows = [palette] {
        QStringList texts;
        for (int i = 0; i < palette->suggestions()->count(); ++i)
            texts << palette->suggestions()->item(i)->text();
        return texts;
    };
    EXPECT_EQ(rows(), (QStringList{"print master + instrumental", "print master"}));

    TessalyCore::PrintVersion mix;
    mix.name = "Mastering Mix";
    // The field still says "print m", so the row added below can only come from the model's
    // change. "Mastering Mix" is offered in lower case, after the rows that were there.
    model.printLists = std::vector<TessalyCore::PrintList>{{.name = "Single", .versions = {master, mix}}};
    harness.draw();
    EXPECT_EQ(rows(), (QStringList{"print master + instrumental", "print master", "print mastering mix"}));

    // No session is connected yet, so there are no tracks to offer.
    palette->field()->setText("mute k");
    EXPECT_TRUE(rows().isEmpty());
    harness.connect();
    // A copy is changed and assigned back as a whole, so that the model publishes the new tracks
    // to whoever follows them.
    auto state = model.ptsl.get();
    state.tracks = {PTSLKit::PTSLTrack{.name = "Kick"}};
    model.ptsl = state;
    harness.draw();
    // The typed "k" finds "Kick" whatever the case, and the track keeps its own spelling, unlike
    // the versions above.
    EXPECT_EQ(rows(), (QStringList{"mute Kick"}));
}

/// The shell's model signed in to the in-memory workspace, its Spec Sheet read from there.
struct WorkspaceShellHarness : TessalyTest::ShellHarness {
    std::shared_ptr<TessalyCoreTest::CloudBackend> platform = std::make_shared<TessalyCoreTest::CloudBackend>(false);

    WorkspaceShellHarness() {
        // The backend is put in place before make(), so that the model signing in below works on
        // this workspace.
        backend = platform;
        make();
        settle();
        // The callback holds a shared pointer of its own, so the model is still alive when the
        // sign-in ends and connects it. The settle() after it waits for both, which leaves a Spec
        // Sheet document to work on.
        model().session()->signIn("maren@halvorne.example", "kelo", [model = sharedModel()] { model->connectCloud(); });
        settle();
    }

    /// Writes a note into the Spotify row of the workspace's sheet, as the web editor does.
    void noteOnTheWeb(const std::string& note) {
        const auto stored = platform->memory.docs()->get(model().specDoc.get()->id);
        auto sheet = TessalyCore::SpecSheet::parse(stored.content);
        for (auto& row : sheet.rows)
            if (row.id == "spotify") row.notes = note;
        platform->memory.docs()->update(stored.id, std::nullopt, sheet.render(TessalyModelTest::fixedNow()));
    }
};

/// The Notes cell the Spec Sheet window shows for the Spotify row.
QString spotifyNotes(const DesktopShell& shell) {
    // Reads the table behind the window and not the app's model, so it tells what the user would
    // see. The Spec Sheet window must be open.
    const auto* face = shell.specWindow()->findChild<TessalyApp::SpecSheetFace*>();
    for (int at = 0; at < face->rows()->rowCount(); ++at)
        if (face->rows()->row(at).id == "spotify")
            return face->rows()->index(at, TessalyApp::SpecSheetTable::notes).data().toString();
    // Marks the test as failed but lets it go on; the ASSERT macros cannot be used in a function
    // that returns a value.
    ADD_FAILURE() << "no Spotify row shown";
    return {};
}

TEST(ShellInTheWorkspace, ComingBackShowsTheSpecSheetAsTheWebEditorLeftIt) {
    struct Way {
        const char* name;
        std::function<void(DesktopShell&)> comeBack;
    };
    const Way ways[] = {
        {"the app becomes active again",
         [](DesktopShell&) { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive); }},
        {"the Spec Sheet window is opened again", [](DesktopShell& shell) { shell.openSpec(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Harness and shell are new for each way, or the second would start with a sheet the first
        // had already brought up to date.
        WorkspaceShellHarness harness;
        ASSERT_TRUE(harness.model().specDoc.get());
        DesktopShell shell(DesktopShell::Parts{std::make_shared<TessalyApp::QtMainExecutor>(), harness.settings,
                                               harness.sharedModel(), std::make_unique<FakeHotkey>(),
                                               [] { return false; },
                                               [] { return TessalyApp::QuitGuard::Answer::keepPrinting; }});
        shell.openSpec();
        harness.settle();
        harness.draw();
        // The starting point: window and model agree before the workspace is changed.
        EXPECT_EQ(spotifyNotes(shell), QString::fromStdString(harness.model().specSheet.get().row("spotify")->notes));

        harness.noteOnTheWeb("from the web editor");
        harness.draw();
        harness.settle();
        // Drawing and settling gave a refresh the chance to happen. The old note must still be
        // there, or the check after coming back would prove nothing.
        EXPECT_NE(spotifyNotes(shell), "from the web editor") << "nothing reads the workspace by itself";
        way.comeBack(shell);
        // First the sheet is read again from the workspace, then the window is drawn with it; the
        // cell is compared after both.
        harness.settle();
        harness.draw();
        EXPECT_EQ(spotifyNotes(shell), "from the web editor");
    }
}

} // namespace
