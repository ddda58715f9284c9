#include "Tessaly/app/testing/XvfbDesktop.hpp"

#include "support/testing/Eventually.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace TessalyTest {

namespace {

using namespace std::chrono_literals;

/// Options for a program on the desktop: its variables and a short grace at the end.
Support::ChildProcess::Options onDesktop(std::map<std::string, std::string> environment) {
    Support::ChildProcess::Options options;
    options.environment = std::move(environment);
    options.grace = std::chrono::milliseconds(3000);
    return options;
}

// Openbox's own configuration binds Alt+Space to its window menu; this one binds only Alt+F4
// (close the window), and Alt+Space where the test asks, so the desktop leaves every other key
// to the programs under test.
constexpr char openboxConfigStart[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
)";
constexpr char windowMenuKey[] =
    R"(    <keybind key="A-space"><action name="ShowMenu"><menu>client-menu</menu></action></keybind>
)";
constexpr char openboxConfigEnd[] = R"(
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

bool installed(const std::string& program) {
    return Support::ChildProcess::run({"sh", "-c", "command -v " + program}, 10s).exit.succeeded();
}

} // namespace

bool XvfbDesktop::available() {
    for (const char* program : {"Xvfb", "openbox", "trayer", "xdotool", "import"})
        if (!installed(program)) return false;
    return true;
}

XvfbDesktop::XvfbDesktop(std::filesystem::path shots, Options options) : shots_(std::move(shots)) {
    std::filesystem::create_directories(shots_);
    // Xvfb picks a free display itself and writes its number to the descriptor given.
    server_ = std::make_unique<Support::ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", "1",
                                                                               "-screen", "0", "1280x800x24",
                                                                               "-nolisten", "tcp"},
                                                      onDesktop({}));
    const auto number = server_->firstLine(
        std::chrono::duration_cast<std::chrono::milliseconds>(SupportTest::generousDeadline));
    if (!number) throw std::runtime_error("Xvfb did not start: " + server_->errors());
    display_ = ":" + *number;

    const auto desktop = onDesktop(environment());
    // One configuration per desktop: desktops of parallel tests must not read a file another
    // one is writing.
    const auto config = shots_ / ("openbox-rc-" + *number + ".xml");
    std::ofstream(config) << openboxConfigStart << (options.windowMenuOnAltSpace ? windowMenuKey : "")
                          << openboxConfigEnd;
    // openbox announces its desktops once it manages the screen. On a loaded machine it has
    // been seen to end at once without a word, so a start that ends is tried again.
    std::string failures;
    for (int attempt = 0; attempt < 3 && !windowManager_; ++attempt) {
        auto manager = std::make_unique<Support::ChildProcess>(
            std::vector<std::string>{"openbox", "--sm-disable", "--config-file", config.string()}, desktop);
        const bool managed = SupportTest::eventually([&] {
            return manager->ended(std::chrono::milliseconds(0)) ||
                   xdotool({"get_num_desktops"}).exit.succeeded();
        });
        const auto ended = manager->ended(std::chrono::milliseconds(0));
        if (managed && !ended)
            windowManager_ = std::move(manager);
        else
            failures += (ended ? ended->description() : std::string("still starting")) + ": " +
                        manager->output() + manager->errors() + "; ";
    }
    std::filesystem::remove(config);
    if (!windowManager_) throw std::runtime_error("openbox did not start on " + display_ + ": " + failures);
    if (options.trayHost) startTrayHost();
}

XvfbDesktop::~XvfbDesktop() {
    trayHost_.reset();
    windowManager_.reset();
    server_.reset();
}

void XvfbDesktop::startTrayHost() {
    const auto desktop = onDesktop(environment());
    trayHost_ = std::make_unique<Support::ChildProcess>(
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "28", "--SetDockType", "true"},
        desktop);
    if (!SupportTest::eventually([&] {
            return !xdotool({"search", "--classname", "trayer"}).output.empty();
        }))
        throw std::runtime_error("trayer did not start: " + trayHost_->errors());
}

std::map<std::string, std::string> XvfbDesktop::environment() const {
    return {{"DISPLAY", display_},
            {"QT_QPA_PLATFORM", "xcb"},
            {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"NO_AT_BRIDGE", "1"}};
}

Support::ChildProcess::Result XvfbDesktop::xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    return Support::ChildProcess::run(std::move(arguments), onDesktop(environment()), 30s);
}

std::vector<std::string> XvfbDesktop::windows(const std::string& title) const {
    std::vector<std::string> found;
    std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).output);
    for (std::string id; std::getline(ids, id);) {
        // Tray icons carry their program's title too; windows are larger than a few dozen pixels.
        const auto size = xdotool({"getwindowgeometry", "--shell", id}).output;
        const auto at = size.find("WIDTH=");
        if (at != std::string::npos && std::atoi(size.c_str() + at + 6) > 64) found.push_back(id);
    }
    return found;
}

bool XvfbDesktop::hasWindow(const std::string& title) const {
    return !windows(title).empty();
}

std::optional<std::string> XvfbDesktop::waitForWindow(const std::string& title) const {
    std::vector<std::string> found;
    if (!SupportTest::eventually([&] { return !(found = windows(title)).empty(); })) return std::nullopt;
    return found.front();
}

void XvfbDesktop::activate(const std::string& window) const {
    xdotool({"windowactivate", "--sync", window});
}

bool XvfbDesktop::hasTrayIcon(const std::string& className) const {
    const auto ids = xdotool({"search", "--onlyvisible", "--classname", className}).output;
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);) {
        const auto geometry = xdotool({"getwindowgeometry", "--shell", id}).output;
        const auto value = [&](const std::string& key) {
            const auto at = geometry.find("\n" + key + "=");
            return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + key.size() + 2);
        };
        // An icon sits in the tray host's strip along the top edge and is a few dozen pixels
        // square; a window being mapped can show for a moment at 1 × 1 anywhere.
        const int width = value("WIDTH"), height = value("HEIGHT"), y = value("Y");
        if (width >= 8 && width <= 64 && height >= 8 && height <= 64 && y >= 0 && y < 40) return true;
    }
    return false;
}

std::filesystem::path XvfbDesktop::screenshot(const std::string& name) const {
    const auto path = shots_ / (name + ".png");
    const auto result = Support::ChildProcess::run({"import", "-window", "root", path.string()},
                                                   onDesktop(environment()), 60s);
    if (!result.exit.succeeded()) throw std::runtime_error("import failed: " + result.errors);
    return path;
}

} // namespace TessalyTest
