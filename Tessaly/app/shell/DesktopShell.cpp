/*
 * Joins the model to the desktop: the windows, menus, tray icon, global hotkey, palette and quit
 * question. User actions arrive through the callbacks in actions_, and requests from other starts
 * through handle(); both end in the same open functions or in calls on the model. The constructor
 * wires the parts, start() makes them live, and stop() shuts the executor down once the event loop
 * has ended. Windows are built when first asked for and built again after being closed.
 */
#include "Tessaly/app/shell/DesktopShell.hpp"

#include "Tessaly/app/faces/SpecSheetFace.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/shell/ScreenPlacement.hpp"
#include "Tessaly/app/windows/MainMenu.hpp"
#include "Tessaly/app/windows/ProjectWindow.hpp"
#include "Tessaly/app/windows/SettingsWindow.hpp"
#include "core/commands/PaletteCommand.hpp"
#include "support/text/Text.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <cstdio>

namespace TessalyApp {

using TessalyCore::PaletteCommand;
using TessalyModel::AppModel;

namespace {

/// What the palette offers: the templates and the names of the current print list's versions
/// and of the session's tracks, offered anew when either changes.
PaletteActions paletteActions(AppModel& model) {
    // The model is captured by reference, so it must outlive the palette that holds these actions.
    return {[&model](const std::string& typed) {
                std::vector<std::string> versions, tracks;
                const auto& lists = model.printLists.get();
                // When no list bears the selected name the first one stands in; with no lists at
                // all the pointer is null and just the tracks are offered.
                const TessalyCore::PrintList* list = lists.empty() ? nullptr : &lists.front();
                for (const auto& each : lists)
                    if (each.name == model.selectedList.get()) {
                        list = &each;
                        break;
                    }
                if (list)
                    for (const auto& version : list->versions)
                        versions.push_back(version.name);
                for (const auto& track : model.ptsl.get().tracks)
                    tracks.push_back(track.name);
                return PaletteCommand::suggestions(typed, versions, tracks);
            },
            [&model](const std::string& text) { model.run(PaletteCommand::parse(text)); },
            [&model](std::function<void()> changed) {
                // Three separate observations feed the one callback; returning them hands their
                // lifetime to the palette window, which stops listening when it goes.
                std::vector<Support::Subscription> watching;
                watching.push_back(model.printLists.observe([changed](const auto&) { changed(); }));
                watching.push_back(model.selectedList.observe([changed](const auto&) { changed(); }));
                watching.push_back(model.ptsl.observe([changed](const auto&) { changed(); }));
                return watching;
            }};
}

} // namespace

DesktopShell::DesktopShell(Parts parts) : parts_(std::move(parts)) {
    // These callbacks look up palette_ and quit_ when called, so they may be set before those
    // members exist. They must all be in place before the menus below are given actions_.
    actions_.openProject = [this] { openProject(); };
    actions_.openSpec = [this] { openSpec(); };
    actions_.openSettings = [this] { openSettings(); };
    actions_.togglePalette = [this] { palette_->toggle(); };
    auto& model = *parts_.model;
    QuitGuard::Question ask = parts_.askToQuit;
    // The default question reads project_ when it is asked, so it uses the project window of that
    // moment and not that of construction.
    if (!ask) ask = [this] { return QuitGuard::askInMessageBox(project_, &parts_.model->isPrinting); };
    quit_ = std::make_unique<QuitGuard>(model, std::move(ask), [] { QApplication::quit(); });
    actions_.quit = [this] { quit_->request(); };

    palette_ = std::make_unique<PaletteController>([&model] { return paletteActions(model); });
    mainMenu_ = std::make_unique<MainMenu>(model, actions_);
    trayMenu_ = std::make_unique<TrayMenu>(model, actions_);
    tray_ = std::make_unique<TrayController>(trayMenu_.get(), parts_.trayAvailable);
    QObject::connect(tray_.get(), &TrayController::activated, [this] { openProject(); });
    auto* icon =
        new Redraw(tray_.get(), [this] { tray_->setConnected(parts_.model->ptsl.get().isConnected); });
    icon->on(model.ptsl);
    icon->now();
    QObject::connect(parts_.hotkey.get(), &GlobalHotkey::pressed, [this] { palette_->toggle(); });
    // An engineer coming back from the workspace's web editor expects the Spec Sheet they just
    // edited there, not the one read at the connect.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, tray_.get(), [this](Qt::ApplicationState state) {
        // The application object outlives the shell. The connection has tray_ as its context, so
        // it ends with the tray and cannot call into a destroyed shell.
        if (state == Qt::ApplicationActive) parts_.model->refreshSpecSheet();
    });
}

// The windows are deleted in the body because members are destroyed after it: the model, actions_
// and mainMenu_ they were given still exist here. Deleting a null pointer does nothing, so
// unopened windows need no test.
DesktopShell::~DesktopShell() {
    delete project_;
    delete spec_;
    delete settings_;
}

ProjectWindow* DesktopShell::projectWindow() const {
    return project_;
}

QWidget* DesktopShell::specWindow() const {
    return spec_;
}

SettingsWindow* DesktopShell::settingsWindow() const {
    return settings_;
}

void DesktopShell::start(InstanceChannel& channel) {
    tray_->start();
    grabHotkey();
    openProject();
    // Set last, so that a request finds the hotkey, the menus and the project window in place.
    channel.setReceiver([this](const LaunchRequest& request) { handle(request); });
}

void DesktopShell::stop() {
    // main.cpp calls this after asking a running print to stop and before the shell is destroyed,
    // while the objects that posted work may refer to still exist.
    parts_.executor->shutdown();
}

// Runs at the start and again from the settings window's callback, so it must set the outcome both
// ways: success empties hotkeyTrouble_, failure fills it and the program carries on without the
// key.
void DesktopShell::grabHotkey() {
    const auto chord = HotkeyChord::fromSetting(parts_.model->paletteHotkey());
    const bool held = parts_.hotkey->install(chord);
    mainMenu_->showPaletteKey(chord, held);
    trayMenu_->showPaletteKey(chord, held);
    hotkeyTrouble_ = held ? std::string() : parts_.hotkey->why();
    if (!held) std::fprintf(stderr, "tessaly: %s\n", hotkeyTrouble_.get().c_str());
}

void DesktopShell::handle(const LaunchRequest& request) {
    auto& model = *parts_.model;
    using Kind = LaunchRequest::Kind;
    // Handled before openProject(), so toggling the palette does not bring the project window to
    // the front.
    if (request.kind == Kind::togglePalette) {
        palette_->toggle();
        return;
    }
    openProject();
    switch (request.kind) {
    case Kind::open:
        break;
    case Kind::url:
        // Another scheme is no command and changes nothing.
        if (const auto command = PaletteCommand::fromURL(request.url)) model.run(*command);
        break;
    case Kind::buildSession:
        model.face = AppModel::Face::session;
        // Without a folder the request merely shows the Session face. A folder given as an empty
        // string still counts as given and is passed on.
        if (request.folder) model.scanStems(*request.folder);
        break;
    case Kind::print:
        // "a, b" becomes the names a and b; absent versions become an empty list, which stands for
        // every enabled version.
        model.run(PaletteCommand{PaletteCommand::Print{LaunchRequest::versionNames(request.versions.value_or(""))}});
        break;
    case Kind::deliver:
        model.face = AppModel::Face::deliver;
        break;
    case Kind::openSpec:
        // The callback may be unset; then the request does no more than bring up the project
        // window.
        if (model.openSpecWindow) model.openSpecWindow();
        break;
    case Kind::togglePalette:
        break;
    }
}

// Qt sets this attribute at the first explicit show or hide, so it is unset just for a window not
// yet opened. A window rebuilt after closing is new and is placed again. show() alone would not
// lift one that is already visible, hence raise() and activateWindow().
void DesktopShell::bringUp(QWidget* window) {
    // Placed once, at its first opening; where the engineer then moves it, it stays.
    if (!window->testAttribute(Qt::WA_WState_ExplicitShowHide)) ScreenPlacement::place(*window);
    window->show();
    window->raise();
    window->activateWindow();
}

void DesktopShell::openProject() {
    if (!project_) {
        project_ = new ProjectWindow(*parts_.model, *parts_.executor, actions_, mainMenu_.get());
        // Closing destroys the window, so project_ must read as null afterwards for the test above
        // to build a new one.
        project_->setAttribute(Qt::WA_DeleteOnClose);
    }
    bringUp(project_);
}

void DesktopShell::openSpec() {
    if (!spec_) {
        spec_ = new QWidget;
        spec_->setWindowTitle("Spec Sheet");
        spec_->setObjectName("spec");
        spec_->setAttribute(Qt::WA_DeleteOnClose);
        spec_->setMinimumSize(820, 480);
        spec_->resize(980, 560);
        auto* layout = new QVBoxLayout(spec_);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the face a child of spec_, so it is deleted with the window.
        layout->addWidget(new SpecSheetFace(*parts_.model));
        mainMenu_->reachFrom(spec_);
    }
    // Outside the test, so bringing up a window that is already open also reads the sheet again.
    parts_.model->refreshSpecSheet();
    bringUp(spec_);
}

void DesktopShell::openSettings() {
    if (!settings_) {
        // The window gets hotkeyTrouble_ itself, which grabHotkey() assigns, so the result of a
        // new grab reaches it through that value.
        settings_ = new SettingsWindow(*parts_.model, hotkeyTrouble_, [this] { grabHotkey(); });
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        mainMenu_->reachFrom(settings_);
    }
    bringUp(settings_);
}

} // namespace TessalyApp
