#pragma once

#include "support/process/ChildProcess.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TessalyTest {

/// A desktop of its own for one test: an Xvfb display, the openbox window manager and the
/// trayer tray host, started by the constructor and stopped by the destructor. Programs the
/// test starts get `environment()`; xdotool drives them; screenshots of the whole screen go to
/// `shots` as PNG files.
class XvfbDesktop {
public:
    struct Options {
        bool trayHost = true;
        /// Binds Alt+Space to openbox's window menu, as its own configuration and most desktops do.
        bool windowMenuOnAltSpace = false;
    };

    /// Throws std::runtime_error when a part does not come up within the generous deadline.
    XvfbDesktop(std::filesystem::path shots, Options options);
    explicit XvfbDesktop(std::filesystem::path shots) : XvfbDesktop(std::move(shots), Options{}) {}
    ~XvfbDesktop();

    /// True when Xvfb, openbox, trayer, xdotool and import are installed.
    static bool available();

    const std::string& display() const { return display_; }
    /// DISPLAY, with no session bus and the X11 platform of Qt.
    std::map<std::string, std::string> environment() const;

    /// Runs xdotool with `arguments` against this display.
    Support::ChildProcess::Result xdotool(std::vector<std::string> arguments) const;

    /// The ids of the visible windows titled exactly `title`, tray icons left out.
    std::vector<std::string> windows(const std::string& title) const;
    /// The id of a visible window titled exactly `title`, waiting up to the deadline.
    std::optional<std::string> waitForWindow(const std::string& title) const;
    /// Whether a visible window titled `title` exists now.
    bool hasWindow(const std::string& title) const;
    /// Gives `window` the focus and waits until it has it.
    void activate(const std::string& window) const;

    /// Whether a program of window class `className` shows an icon in the tray host: a small
    /// visible window of that class.
    bool hasTrayIcon(const std::string& className) const;

    /// Writes `name`.png of the whole screen into the shots folder and returns its path.
    std::filesystem::path screenshot(const std::string& name) const;

    /// Starts the tray host (when Options left it out).
    void startTrayHost();

private:
    std::filesystem::path shots_;
    std::string display_;
    std::unique_ptr<Support::ChildProcess> server_, windowManager_, trayHost_;
};

} // namespace TessalyTest
