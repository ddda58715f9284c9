#pragma once

#include "Tessaly/app/hotkey/GlobalHotkey.hpp"
#include "Tessaly/app/launch/InstanceChannel.hpp"
#include "Tessaly/app/palette/PaletteWindow.hpp"
#include "Tessaly/app/shell/QtMainExecutor.hpp"
#include "Tessaly/app/shell/QuitGuard.hpp"
#include "Tessaly/app/tray/TrayController.hpp"
#include "Tessaly/app/windows/ShellActions.hpp"
#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/AppSettings.hpp"

#include <QPointer>
#include <memory>

namespace TessalyApp {

class MainMenu;
class ProjectWindow;
class SettingsWindow;
class TrayMenu;

/// Everything the program shows, put together over the one model: the tray with its menu, the
/// project, Spec Sheet and settings windows (each made when opened and gone when closed), the
/// palette and its hotkey, and the requests of later starts. The application becoming active
/// again, and the Spec Sheet window opening, read the workspace's Spec Sheet anew
/// (AppModel::refreshSpecSheet). Main thread only.
class DesktopShell {
public:
    struct Parts {
        std::shared_ptr<QtMainExecutor> executor;
        std::shared_ptr<TessalyModel::AppSettings> settings;
        std::shared_ptr<TessalyModel::AppModel> model;
        std::unique_ptr<GlobalHotkey> hotkey;
        /// Whether a tray host runs now.
        std::function<bool()> trayAvailable;
        /// What to do about a running print when the engineer quits; empty: ask in a message box.
        QuitGuard::Question askToQuit{};
    };

    explicit DesktopShell(Parts parts);
    ~DesktopShell();

    /// Shows the tray (or waits for a tray host), grabs the hotkey, opens the project window
    /// and takes the requests queued in `channel` and every later one.
    void start(InstanceChannel& channel);
    /// Drops work still posted to the main thread; called after the event loop ended.
    void stop();

    /// Runs one request of a start of the program.
    void handle(const LaunchRequest& request);

    TessalyModel::AppModel& model() const { return *parts_.model; }
    ProjectWindow* projectWindow() const;
    QWidget* specWindow() const;
    SettingsWindow* settingsWindow() const;
    PaletteController& palette() const { return *palette_; }
    /// The "Tessaly" menu, whose shortcuts every window of the program takes.
    MainMenu& mainMenu() const { return *mainMenu_; }
    TrayMenu& trayMenu() const { return *trayMenu_; }
    /// Why the palette hotkey could not be grabbed; empty while it is held.
    const Support::Published<std::string>& hotkeyTrouble() const { return hotkeyTrouble_; }

    void openProject();
    void openSpec();
    void openSettings();

private:
    void grabHotkey();
    static void bringUp(QWidget* window);

    Parts parts_;
    ShellActions actions_;
    Support::Published<std::string> hotkeyTrouble_;
    std::unique_ptr<MainMenu> mainMenu_;
    std::unique_ptr<TrayMenu> trayMenu_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<PaletteController> palette_;
    std::unique_ptr<QuitGuard> quit_;
    QPointer<ProjectWindow> project_;
    QPointer<QWidget> spec_;
    QPointer<SettingsWindow> settings_;
};

} // namespace TessalyApp
