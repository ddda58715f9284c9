/*
 * Translates the palette hotkey's setting text into modifier bits, spells those bits out for the
 * user, and lists the masks a grab has to cover.
 */
#include "Tessaly/app/hotkey/HotkeyChord.hpp"

namespace TessalyApp {

HotkeyChord HotkeyChord::fromSetting(std::string_view setting) {
    if (setting == "⌘⇧Space") return {super | shift};
    if (setting == "⌃Space") return {control};
    return {alt};
}

const std::vector<std::string>& HotkeyChord::choices() {
    static const std::vector<std::string> texts{"⌥Space", "⌘⇧Space", "⌃Space"};
    return texts;
}

std::string HotkeyChord::name() const {
    std::string text;
    if (modifiers & control) text += "Ctrl+";
    if (modifiers & alt) text += "Alt+";
    if (modifiers & super) text += "Super+";
    if (modifiers & shift) text += "Shift+";
    return text + "Space";
}

std::vector<unsigned> HotkeyChord::withEveryLock(unsigned base, unsigned locks) {
    // Walk the subsets of `locks` in counting order: (s - locks) & locks steps to the next.
    std::vector<unsigned> masks;
    unsigned subset = 0;
    do {
        masks.push_back(base | subset);
        // Relies on unsigned wrap-around: locks of 5 gives the subsets 0, 1, 4, 5 and then 0,
        // which ends the loop; locks of 0 yields base alone.
        subset = (subset - locks) & locks;
    } while (subset != 0);
    return masks;
}

} // namespace TessalyApp
