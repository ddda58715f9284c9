#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TessalyApp {

/// The palette hotkey as the "paletteHotkey" setting names it: the space bar with exactly one
/// set of modifiers. "⌥Space" is Alt+Space, "⌃Space" Ctrl+Space and "⌘⇧Space" Super+Shift+Space;
/// any other text counts as "⌥Space". Pure: any thread.
struct HotkeyChord {
    /// Modifier bits of our own, independent of any window system.
    enum Modifier : unsigned { shift = 1, control = 2, alt = 4, super = 8 };

    unsigned modifiers = alt;

    bool operator==(const HotkeyChord&) const = default;

    static HotkeyChord fromSetting(std::string_view setting);

    /// The three texts the settings window offers, in its order.
    static const std::vector<std::string>& choices();

    /// The key as this desktop names it: "Alt+Space", "Ctrl+Space", "Super+Shift+Space".
    std::string name() const;

    /// True when a key press is the hotkey: the space bar with exactly these modifiers. Lock
    /// keys are no modifiers here (the caller leaves them out), and one more modifier held
    /// down is no match.
    bool matches(bool isSpace, unsigned pressedModifiers) const {
        return isSpace && pressedModifiers == modifiers;
    }

    /// `base` together with every combination of the bits of `locks` (2^n masks, `base` first),
    /// so a grab works whatever Caps Lock, Num Lock or Scroll Lock is set to.
    static std::vector<unsigned> withEveryLock(unsigned base, unsigned locks);
};

} // namespace TessalyApp
