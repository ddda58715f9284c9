#pragma once

#include <functional>

namespace TessalyApp {

/// What the windows and menus ask of the shell rather than of the model: open a window,
/// toggle the palette, quit. Empty members do nothing.
struct ShellActions {
    std::function<void()> openProject;
    std::function<void()> openSpec;
    std::function<void()> openSettings;
    std::function<void()> togglePalette;
    std::function<void()> quit;
};

} // namespace TessalyApp
