#pragma once
// Plain records the application state holds and the layers above it draw and fill in: the
// colours of a theme and the painted menu-bar titles. They sit here, under the record, so that
// session/app.h needs nothing from rendering, menus or the shell.
#include "service/json_value.h"
#include "session/handles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velquin {

// Twenty "#RRGGBB" texts, converted only when drawn. A default Theme holds the colours of the
// default theme, Midnight.
struct Theme {
    std::string BG = "#02091F";
    std::string Panel = "#071631";
    std::string Button = "#071A2B";
    std::string Dialog = "#06142F";
    std::string Input = "#0D2447";
    std::string Title = "#D8E4F5";
    std::string ButtonText = "#C4D3E8";
    std::string CardTitle = "#CFDCF0";
    std::string Code = "#8BCBFA";
    std::string Meta = "#879AB8";
    std::string Date = "#94A7C2";
    std::string Footer = "#768AA8";
    std::string Focus = "#0A67A0";
    std::string FocusText = "#FFFFFF";
    std::string Progress = "#6F57FC";
    std::string Track = "#132A55";
    std::string Icon = "#7ED8FF";
    std::string FaviconFrame = "#3156B5";
    std::string FaviconPlate = "#D8DDE8";
    std::string Danger = "#D96A77";

    friend bool operator==(const Theme&, const Theme&) = default;
};

// The twenty colours of a Theme as Win32 COLORREF values (red in the low byte), field for field.
// Painting runs thirty times a second and would otherwise parse the same texts on every frame.
struct Palette {
    std::uint32_t BG = 0;
    std::uint32_t Panel = 0;
    std::uint32_t Button = 0;
    std::uint32_t Dialog = 0;
    std::uint32_t Input = 0;
    std::uint32_t Title = 0;
    std::uint32_t ButtonText = 0;
    std::uint32_t CardTitle = 0;
    std::uint32_t Code = 0;
    std::uint32_t Meta = 0;
    std::uint32_t Date = 0;
    std::uint32_t Footer = 0;
    std::uint32_t Focus = 0;
    std::uint32_t FocusText = 0;
    std::uint32_t Progress = 0;
    std::uint32_t Track = 0;
    std::uint32_t Icon = 0;
    std::uint32_t FaviconFrame = 0;
    std::uint32_t FaviconPlate = 0;
    std::uint32_t Danger = 0;

    friend bool operator==(const Palette&, const Palette&) = default;
};

// What depends on the theme alone and lives until the theme changes: the four long-lived
// brushes of the control colours and the converted colours. The drawing layer makes them
// (updateBrushes) and hands them out with an owner that deletes the brushes: replacing App's
// `brushes` releases the previous four.
struct ThemeBrushes {
    BrushHandle BG = nullptr;
    BrushHandle Input = nullptr;
    BrushHandle Dialog = nullptr;
    BrushHandle Panel = nullptr;
    Palette colours;
};

// One title of the painted bar: its popup and where it was last painted (client coordinates;
// all zero until the first paint of the main screen).
struct menuHit {
    std::string title;
    MenuHandle menu = nullptr;
    Rect rect;
};

// One drawn card of the main screen, kept until the next paint of that screen so a click can be
// turned into a copy (on the code) or the edit form (elsewhere on the card). It holds the item
// itself, shared with the list, so a list replaced in between never leaves it dangling.
struct CardHit {
    Rect rect; // the whole card
    Rect code; // where the code text was drawn
    std::shared_ptr<Json> item;
};

} // namespace velquin
