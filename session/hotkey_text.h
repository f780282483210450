#pragma once
// The quick-pick shortcut as people write it ("Ctrl+Alt+Q"), for the settings form and the
// window's hint: read leniently (any letter case, spaces around '+', Control for Ctrl, Windows
// for Win), written one way (Ctrl, Alt, Shift, Win, then the key, as Windows' own menus write
// shortcuts). Only keys whose name does not depend on the keyboard layout are named: letters,
// digits, F1-F24, the number pad's digits and the editing and arrow keys.
#include "session/device_prefs.h"

#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// "Ctrl+Alt+Q"; "" for a key no name is known for.
std::string formatHotkey(const Hotkey& hotkey);

// The shortcut, when the text names one that isUsableHotkey accepts: modifiers each once, then
// exactly one key.
std::optional<Hotkey> parseHotkey(std::string_view text);

} // namespace velquin
