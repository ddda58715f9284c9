#pragma once

#include "Tessaly/app/hotkey/GlobalHotkey.hpp"

#include <memory>

namespace TessalyApp {

/// The hotkey through X11: a key grab on the root window for every combination of the lock
/// modifiers, on a display connection of its own whose events a socket notifier reads, so
/// that Xlib alone sees its errors and events. Without an X11 display install() fails
/// (on Wayland, `tessaly --toggle-palette` bound in the desktop's settings stands in).
class X11Hotkey : public GlobalHotkey {
    Q_OBJECT
public:
    explicit X11Hotkey(QObject* parent = nullptr);
    ~X11Hotkey() override;

    bool install(HotkeyChord chord) override;
    std::string why() const override { return why_; }

private:
    struct Connection;
    void readEvents();

    std::unique_ptr<Connection> connection_;
    std::string why_;
};

} // namespace TessalyApp
