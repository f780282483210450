#pragma once
// Colour themes: twenty "#RRGGBB" texts per theme, converted only when drawn.

#include "session/records.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// The built-in themes, in menu order; the first is the default.
inline constexpr std::array<std::string_view, 9> themeOrder = {
    "Midnight", "Graphite", "Neon Blue", "Violet", "Elite", "Black", "Pink Nova", "Ember", "Daylight",
};

// Colours of a built-in theme by exact name; nullptr for any other name.
const Theme* findTheme(std::string_view name);

// The colours of `name`, or of the default theme when `name` is not built in.
Theme themeColours(std::string_view name);

// The twenty colours of `theme` converted with rgb (a malformed text gives black).
Palette paletteOf(const Theme& theme);

// Position in themeOrder of the first theme whose name equals `name` ignoring case (Unicode
// simple case folding); 0, the default theme, when none does.
std::size_t themePosition(std::string_view name);

// The built-in name that the service's `name` stands for, ignoring case; "Midnight" for an
// unknown or empty name.
std::string_view normalizeTheme(std::string_view name);

// False only for "Daylight" (in any case): every other theme asks for dark system rendering.
bool themeIsDark(std::string_view name);

// Control-colour messages the windows answer (WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX,
// WM_CTLCOLORSTATIC).
inline constexpr unsigned kCtlColorEdit = 0x133;
inline constexpr unsigned kCtlColorListBox = 0x134;
inline constexpr unsigned kCtlColorStatic = 0x138;

enum class ColourWindow { Main, Form, Reorder };
enum class ControlBrush { BG, Input, Dialog, Panel };

struct ControlColours {
    const std::string* text;
    const std::string* background;
    ControlBrush brush;
};

// What a window answers to a control-colour message: text and background colour of `theme` and
// which of the four control brushes to return. No value: the message is not answered (default
// processing).
std::optional<ControlColours> controlColours(const Theme& theme, ColourWindow window, unsigned message);

} // namespace velquin
