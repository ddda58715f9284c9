/*
 * Checks how a stored shortcut text becomes a chord, how that chord is named and matched against a
 * key press, and which modifier masks a grab must cover. The tests parse texts through fromSetting
 * and then compare the chord's name, its matches result or the chord itself. They share no state
 * beyond the four modifier constants.
 */
#include "Tessaly/app/hotkey/HotkeyChord.hpp"

#include <gtest/gtest.h>

namespace {

using TessalyApp::HotkeyChord;

constexpr unsigned shift = HotkeyChord::shift, control = HotkeyChord::control, alt = HotkeyChord::alt,
                   super = HotkeyChord::super;

TEST(HotkeyChord, TheStoredTextsAreNamedAsThisDesktopNamesTheKeys) {
    // The last row pins the fallback: a text that is none of the choices yields the Alt+Space
    // chord, not an error.
    const std::pair<std::string, std::string> cases[] = {{"⌥Space", "Alt+Space"},
                                                         {"⌃Space", "Ctrl+Space"},
                                                         {"⌘⇧Space", "Super+Shift+Space"},
                                                         {"F13", "Alt+Space"}};
    for (const auto& [setting, name] : cases) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(HotkeyChord::fromSetting(setting).name(), name);
    }
}

TEST(HotkeyChord, MatchesOnlyTheSpaceBarWithExactlyTheChosenModifiers) {
    struct Case {
        const char* name;
        std::string setting;
        bool space;
        unsigned pressed;
        bool matches;
    };
    // The pressed modifiers must equal the chord's set, not merely contain it: alt | shift fails
    // for a chord of alt alone, just as super alone fails for super | shift.
    const Case cases[] = {
        {"alt space", "⌥Space", true, alt, true},
        {"alt shift space is one too many", "⌥Space", true, alt | shift, false},
        {"super alt space", "⌥Space", true, alt | super, false},
        {"alt and another key", "⌥Space", false, alt, false},
        {"space alone", "⌥Space", true, 0, false},
        {"super shift space", "⌘⇧Space", true, super | shift, true},
        {"alt space under super shift", "⌘⇧Space", true, alt, false},
        {"super space without shift", "⌘⇧Space", true, super, false},
        {"control space", "⌃Space", true, control, true},
        {"alt space under control", "⌃Space", true, alt, false},
        {"unknown text acts as alt space", "F13", true, alt, true},
        {"empty text acts as alt space", "", true, alt, true},
        {"unknown text: control space", "Hyper+Space", true, control, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HotkeyChord::fromSetting(c.setting).matches(c.space, c.pressed), c.matches);
    }
}

TEST(HotkeyChord, EveryChoiceOfTheSettingsIsADifferentChord) {
    const auto& choices = HotkeyChord::choices();
    // The order matters as well as the texts, since the checks below pick each choice by its
    // index.
    ASSERT_EQ(choices, (std::vector<std::string>{"⌥Space", "⌘⇧Space", "⌃Space"}));
    EXPECT_EQ(HotkeyChord::fromSetting(choices[0]), HotkeyChord{alt});
    EXPECT_EQ(HotkeyChord::fromSetting(choices[1]), HotkeyChord{super | shift});
    EXPECT_EQ(HotkeyChord::fromSetting(choices[2]), HotkeyChord{control});
}

// Three lock bits give 2 * 2 * 2 = 8 masks, each keeping the base modifier: 0x8 alone up to 0x8 |
// 0x92 = 0x9a. The comparison also fixes their ascending order.
TEST(HotkeyChord, AGrabCoversEveryCombinationOfTheLocks) {
    // X11's masks: Lock 0x2, Mod2 (Num Lock) 0x10, Mod5 (Scroll Lock here) 0x80; Mod1 0x8.
    EXPECT_EQ(HotkeyChord::withEveryLock(0x8, 0x2 | 0x10 | 0x80),
              (std::vector<unsigned>{0x8, 0xa, 0x18, 0x1a, 0x88, 0x8a, 0x98, 0x9a}));
    // Without lock bits the only combination is the empty one, so the base mask still comes back
    // once.
    EXPECT_EQ(HotkeyChord::withEveryLock(0x4, 0), std::vector<unsigned>{0x4});
}

} // namespace
