#include "Tessaly/app/shell/DesktopShell.hpp"

#include "Tessaly/app/hotkey/X11Hotkey.hpp"

#include <QApplication>
#include <QSettings>
#include <QSystemTrayIcon>
#include <cstdio>

namespace TessalyApp {

DesktopShell::DesktopShell() {
    palette_ = std::make_unique<PaletteController>([] { return PaletteActions{}; });
    trayMenu_.addAction("Command Palette  ⌥Space", [this] { palette_->toggle(); });
    trayMenu_.addSeparator();
    trayMenu_.addAction("Quit Tessaly", [] { QApplication::quit(); });
    tray_ = std::make_unique<TrayController>(&trayMenu_, [] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    hotkey_ = std::make_unique<X11Hotkey>();
    QObject::connect(hotkey_.get(), &GlobalHotkey::pressed, [this] { palette_->toggle(); });
}

DesktopShell::~DesktopShell() = default;

void DesktopShell::start(InstanceChannel& channel) {
    tray_->start();
    const auto setting = QSettings().value("paletteHotkey", "⌥Space").toString().toStdString();
    if (!hotkey_->install(HotkeyChord::fromSetting(setting)))
        std::fprintf(stderr, "tessaly: %s\n", hotkey_->why().c_str());
    channel.setReceiver([this](const LaunchRequest& request) { handle(request); });
}

void DesktopShell::stop() {
    executor_.shutdown();
}

void DesktopShell::handle(const LaunchRequest& request) {
    switch (request.kind) {
    case LaunchRequest::Kind::togglePalette: palette_->toggle(); break;
    default: break;
    }
}

} // namespace TessalyApp
