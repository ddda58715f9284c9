#pragma once

#include "Tessaly/app/hotkey/GlobalHotkey.hpp"
#include "Tessaly/app/launch/InstanceChannel.hpp"
#include "Tessaly/app/palette/PaletteWindow.hpp"
#include "Tessaly/app/shell/QtMainExecutor.hpp"
#include "Tessaly/app/tray/TrayController.hpp"

#include <QMenu>
#include <memory>

namespace TessalyApp {

/// Everything the program shows, put together: the main executor, the tray, the palette and
/// its hotkey, and the requests of later starts. Main thread only.
class DesktopShell {
public:
    DesktopShell();
    ~DesktopShell();

    /// Shows the tray (or starts waiting for a tray host), grabs the hotkey and takes the
    /// requests queued in `channel` and every later one.
    void start(InstanceChannel& channel);

    /// Drops work still posted to the main thread; called after the event loop ended.
    void stop();

    void handle(const LaunchRequest& request);

private:
    QtMainExecutor executor_;
    QMenu trayMenu_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<PaletteController> palette_;
    std::unique_ptr<GlobalHotkey> hotkey_;
};

} // namespace TessalyApp
