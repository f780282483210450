#include "session/hotkey_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace velquin {
namespace {

constexpr std::uint32_t kCtrlAlt = kModControl | kModAlt;

TEST(HotkeyText, ReadsWhatPeopleWriteAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<Hotkey> expected;
    };
    const Case cases[] = {
        {"Ctrl+Alt+Q", Hotkey{kCtrlAlt, 'Q'}},
        {"ctrl + alt + q", Hotkey{kCtrlAlt, 'Q'}},
        {"Alt+Control+Q", Hotkey{kCtrlAlt, 'Q'}},
        {"  Win+Shift+7 ", Hotkey{kModWin | kModShift, '7'}},
        {"Windows+Space", Hotkey{kModWin, 0x20}},
        {"Ctrl+F1", Hotkey{kModControl, 0x70}},
        {"Ctrl+f24", Hotkey{kModControl, 0x87}},
        {"Alt+PageDown", Hotkey{kModAlt, 0x22}},
        {"Ctrl+Alt+Num5", Hotkey{kCtrlAlt, 0x65}},
        {"Ctrl+Alt+Delete", Hotkey{kCtrlAlt, 0x2E}},
        // No modifier, or Shift alone: every window would lose that key.
        {"Q", std::nullopt},
        {"Shift+Q", std::nullopt},
        {"", std::nullopt},
        {"Ctrl+Alt", std::nullopt},    // no key
        {"Ctrl+Q+W", std::nullopt},    // two keys
        {"Ctrl+Ctrl+Q", std::nullopt}, // a modifier twice
        {"Ctrl++Q", std::nullopt},
        {"Ctrl+Alt+Q+", std::nullopt},
        {"Ctrl+F0", std::nullopt},
        {"Ctrl+F25", std::nullopt},
        {"Ctrl+F01", std::nullopt},
        {"Ctrl+;", std::nullopt},        // depends on the keyboard layout
        {"Ctrl+\xc3\xa4", std::nullopt}, // ä
        {"Hyper+Q", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseHotkey(c.text), c.expected) << c.text;
}

TEST(HotkeyText, WritesOneSpellingThatReadsBackTheSame) {
    struct Case {
        Hotkey hotkey;
        const char* text;
    };
    const Case cases[] = {
        {kDefaultQuickPickHotkey, "Ctrl+Alt+Q"},
        {Hotkey{kModWin | kModShift | kModControl | kModAlt, 'Z'}, "Ctrl+Alt+Shift+Win+Z"},
        {Hotkey{kModAlt, 0x70 + 11}, "Alt+F12"},
        {Hotkey{kModControl, 0x60}, "Ctrl+Num0"},
        {Hotkey{kModWin, 0x25}, "Win+Left"},
        {Hotkey{kModControl, '0'}, "Ctrl+0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatHotkey(c.hotkey), c.text);
        EXPECT_EQ(parseHotkey(formatHotkey(c.hotkey)), c.hotkey) << c.text;
    }
    // A key stored by an older or newer version that has no name here is not written as a bare
    // modifier list, which would read as a different shortcut.
    EXPECT_EQ(formatHotkey(Hotkey{kCtrlAlt, 0xBA}), "");
}

} // namespace
} // namespace velquin
