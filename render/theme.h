#pragma once
// Colour themes: twenty "#RRGGBB" texts per theme, converted only when drawn.

#include <array>
#include <string>
#include <string_view>

struct Theme {
    std::string BG;
    std::string Panel;
    std::string Button;
    std::string Dialog;
    std::string Input;
    std::string Title;
    std::string ButtonText;
    std::string CardTitle;
    std::string Code;
    std::string Meta;
    std::string Date;
    std::string Footer;
    std::string Focus;
    std::string FocusText;
    std::string Progress;
    std::string Track;
    std::string Icon;
    std::string FaviconFrame;
    std::string FaviconPlate;
    std::string Danger;
};

// The built-in themes, in menu order; the first is the default.
inline constexpr std::array<std::string_view, 9> themeOrder = {
    "Midnight", "Graphite", "Neon Blue", "Violet", "Elite", "Black", "Pink Nova", "Ember", "Daylight",
};

inline constexpr std::string_view defaultThemeName = "Midnight";

// Colours of a built-in theme by exact name; nullptr for any other name.
const Theme* findTheme(std::string_view name);

// The colours of `name`, or of the default theme when `name` is not built in.
Theme themeColours(std::string_view name);
