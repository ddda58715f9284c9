/*
 * Builds the program menu and the tray menu over one shared AppModel. A click writes the model's
 * face, runs a model command or calls a shell action, and changes come back through Redraw objects
 * that rewrite item texts and visibility when the connection or the project changes. The palette
 * key takes another road: whoever knows whether the desktop-wide grab holds it calls
 * showPaletteKey on the menu. The item lambdas keep a reference to the model, so it must outlive
 * both menus.
 */
#include "Tessaly/app/windows/MainMenu.hpp"

#include "Tessaly/app/faces/FaceText.hpp"
#include "Tessaly/app/shell/Redraw.hpp"

namespace TessalyApp {

using TessalyModel::AppModel;

namespace {

const TessalyCore::PaletteCommand printEnabled{TessalyCore::PaletteCommand::Print{}};

// Invoking an empty std::function throws std::bad_function_call, so an action the shell left unset
// makes its item do nothing instead.
void call(const std::function<void()>& action) {
    if (action) action();
}

// The key is fixed to Space and the chord supplies just the modifiers: control and alt together
// give Ctrl+Alt+Space.
QKeySequence keySequence(const HotkeyChord& chord) {
    Qt::KeyboardModifiers modifiers;
    if (chord.modifiers & HotkeyChord::shift) modifiers |= Qt::ShiftModifier;
    if (chord.modifiers & HotkeyChord::control) modifiers |= Qt::ControlModifier;
    if (chord.modifiers & HotkeyChord::alt) modifiers |= Qt::AltModifier;
    if (chord.modifiers & HotkeyChord::super) modifiers |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key_Space));
}

std::string paletteItem(const HotkeyChord& chord, bool held) {
    return held ? "Command Palette  " + chord.name() : "Command Palette";
}

} // namespace

MainMenu::MainMenu(AppModel& model, ShellActions actions, QWidget* parent) : QMenu("Tessaly", parent) {
    addAction("Build Session…", QKeySequence("Ctrl+Shift+B"), this,
              [&model] { model.face = AppModel::Face::session; });
    addAction("Print", QKeySequence("Ctrl+Shift+P"), this, [&model] { model.run(printEnabled); });
    addAction("Deliver", QKeySequence("Ctrl+Shift+D"), this,
              [&model] { model.face = AppModel::Face::deliver; });
    // openSpecWindow is looked up in the model at the click rather than copied here, because
    // ProjectWindow::showEvent may install it long after this menu is built.
    addAction("Open Spec Sheet", QKeySequence("Ctrl+Shift+S"), this,
              [&model] { call(model.openSpecWindow); });
    addSeparator();
    palette_ = addAction("Command Palette", this, [actions] { call(actions.togglePalette); });
    paletteKeyNote_ = addAction("");
    paletteKeyNote_->setEnabled(false);
    addSeparator();
    connect_ = addAction("Connect to Pro Tools", this, [&model] { model.connectPTSL(); });
    addSeparator();
    addAction("Settings…", QKeySequence("Ctrl+,"), this, [actions] { call(actions.openSettings); });
    addAction("Quit Tessaly", QKeySequence("Ctrl+Q"), this, [actions] { call(actions.quit); });
    // Runs after the last addAction, since an item added below would keep Qt's window-wide default
    // context. The palette item has no key yet, but the context set here stays when showPaletteKey
    // gives it one.
    for (auto* action : this->actions())
        action->setShortcutContext(Qt::ApplicationShortcut);
    // Until a grab holds the key, the windows take it themselves.
    showPaletteKey(HotkeyChord::fromSetting(model.paletteHotkey()), false);
    auto* redraw = new Redraw(this, [this, &model] {
        connect_->setText(model.ptsl.get().isConnected ? "Reconnect to Pro Tools" : "Connect to Pro Tools");
    });
    redraw->on(model.ptsl);
    redraw->now();
}

// Compares the part before the tab, so "Command Palette" is still found once showPaletteKey has
// appended the key. The connection item answers to whichever of its two titles it shows at the
// moment.
QAction* MainMenu::item(const QString& title) const {
    for (auto* action : actions())
        if (action->text().section('\t', 0, 0) == title) return action;
    return nullptr;
}

// The shortcut is tested at the time of the call. The constructor leaves the palette item with its
// key set, so a window registered on a fresh menu gets that item too and keeps it while the key is
// later cleared and set again.
void MainMenu::reachFrom(QWidget* window) const {
    for (auto* action : actions())
        if (!action->shortcut().isEmpty()) window->addAction(action);
}

void MainMenu::showPaletteKey(const HotkeyChord& chord, bool held) {
    // A key the grab holds never reaches the windows; one it could not hold (no X11 display,
    // another program's grab) still opens the palette wherever the desktop passes it on.
    palette_->setShortcut(held ? QKeySequence() : keySequence(chord));
    // Qt would name Super "Meta"; the text after the tab is what the menu shows as the key.
    palette_->setText("Command Palette\t" + QString::fromStdString(chord.name()));
    // Many desktops keep Alt+Space for their window menu (openbox does), and a key the desktop
    // keeps never reaches a window: the menu says so rather than promise the key.
    paletteKeyNote_->setVisible(!held);
    paletteKeyNote_->setText(
        QString::fromStdString("A desktop that keeps " + chord.name() + " for itself takes it first"));
}

TrayMenu::TrayMenu(AppModel& model, ShellActions actions, QWidget* parent) : QMenu(parent), model_(model) {
    status_ = addAction("");
    status_->setEnabled(false);
    project_ = addAction("");
    project_->setEnabled(false);
    addSeparator();
    // Here and in Print and Deliver below, openProject is called first, so the window is asked for
    // before the face changes or the print starts.
    addAction("Build session…", this, [&model, actions] {
        call(actions.openProject);
        model.face = AppModel::Face::session;
    });
    addAction("Print", this, [&model, actions] {
        call(actions.openProject);
        model.run(printEnabled);
    });
    addAction("Deliver", this, [&model, actions] {
        call(actions.openProject);
        model.face = AppModel::Face::deliver;
    });
    addAction("Open Spec Sheet", this, [actions] { call(actions.openSpec); });
    addSeparator();
    // Starts out naming the key as if the grab held it; showPaletteKey with `held` false takes the
    // name off again.
    palette_ = addAction(QString::fromStdString(paletteItem(HotkeyChord::fromSetting(model.paletteHotkey()), true)),
                         this, [actions] { call(actions.togglePalette); });
    addAction("Open Tessaly", this, [actions] { call(actions.openProject); });
    addAction("Settings…", this, [actions] { call(actions.openSettings); });
    addSeparator();
    connect_ = addAction("Connect to Pro Tools", this, [&model] { model.connectPTSL(); });
    addAction("Quit Tessaly", this, [actions] { call(actions.quit); });
    auto* redraw = new Redraw(this, [this] { draw(); });
    redraw->on(model.ptsl).on(model.project);
    redraw->now();
}

void TrayMenu::draw() {
    const auto& ptsl = model_.ptsl.get();
    status_->setText(
        QString::fromStdString(FaceText::statusLine(ptsl.isConnected, ptsl.version, ptsl.session)));
    const auto& project = model_.project.get();
    project_->setVisible(project.has_value());
    project_->setText(project ? QString::fromStdString("Project · " + project->title) : QString());
    connect_->setVisible(!ptsl.isConnected);
}

void TrayMenu::showPaletteKey(const HotkeyChord& chord, bool held) {
    palette_->setText(QString::fromStdString(paletteItem(chord, held)));
}

QStringList TrayMenu::texts() const {
    QStringList texts;
    // With no project and Pro Tools connected, draw() has hidden two of the fourteen entries, so
    // the list has twelve and "Quit Tessaly" follows directly on the last "-".
    for (const auto* action : actions())
        if (action->isVisible()) texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}

} // namespace TessalyApp
