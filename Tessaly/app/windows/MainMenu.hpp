#pragma once

#include "Tessaly/app/hotkey/HotkeyChord.hpp"
#include "Tessaly/app/windows/ShellActions.hpp"
#include "Tessaly/model/AppModel.hpp"

#include <QMenu>

namespace TessalyApp {

/// The "Tessaly" menu with its shortcuts, one set of actions for the whole program: the
/// shortcuts work whichever of its windows is in front. Build and Deliver only switch the face;
/// Open Spec Sheet goes through the model's installed action, so it does nothing before the
/// project window has appeared. Command Palette names the palette hotkey and, until a
/// desktop-wide grab holds it, takes it in the program's own windows.
/// Main thread only.
class MainMenu : public QMenu {
    Q_OBJECT
public:
    MainMenu(TessalyModel::AppModel& model, ShellActions actions, QWidget* parent = nullptr);

    /// The item titled `title` (the text before any key name); null when there is none.
    QAction* item(const QString& title) const;

    /// Makes the shortcuts work while `window` is shown, even when no window shows the menu.
    void reachFrom(QWidget* window) const;

    /// Names `chord` as the Command Palette item's key. While the desktop-wide grab holds it
    /// (`held`) the grab alone answers it; otherwise (no X11 display, or another program's
    /// grab) the program's windows take it as a shortcut, and a note under the item says that
    /// a desktop that keeps the key for itself takes it first.
    void showPaletteKey(const HotkeyChord& chord, bool held);

private:
    QAction* palette_;
    QAction* paletteKeyNote_;
    QAction* connect_;
};

/// The tray icon's menu: the DAW status line, the project line while there is a project, the
/// commands (which bring up the project window first), the palette, and Quit. Main thread only.
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    TrayMenu(TessalyModel::AppModel& model, ShellActions actions, QWidget* parent = nullptr);

    /// The texts of the visible items, separators as "-", in order.
    QStringList texts() const;

    /// Names `chord` in the Command Palette item, unless the desktop keeps it (`held` false).
    void showPaletteKey(const HotkeyChord& chord, bool held = true);

private:
    void draw();

    TessalyModel::AppModel& model_;
    QAction* status_;
    QAction* project_;
    QAction* palette_;
    QAction* connect_;
};

} // namespace TessalyApp
