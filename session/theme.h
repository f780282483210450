#pragma once
// Colour themes: twenty "#RRGGBB" texts per theme, converted only when drawn.

#include "session/enum_rows.h"
#include "session/records.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// The command ids of the Theme submenu, beside the table that names them (as the density's and
// the countdown style's are in session/settings.h).
namespace cmd {
inline constexpr int ThemeMidnight = 1300;
inline constexpr int ThemeGraphite = 1301;
inline constexpr int ThemeNeonBlue = 1302;
inline constexpr int ThemeViolet = 1303;
inline constexpr int ThemeElite = 1304;
inline constexpr int ThemeBlack = 1305;
inline constexpr int ThemePinkNova = 1306;
inline constexpr int ThemeEmber = 1307;
inline constexpr int ThemeDaylight = 1308;
} // namespace cmd

// The built-in themes, in menu order; the first is the default. Inside the client a theme is
// this enum; the service's name is read once, where an answer's "settings" arrive, and the same
// name goes back when the user picks another theme.
enum class ThemeId { Midnight, Graphite, NeonBlue, Violet, Elite, Black, PinkNova, Ember, Daylight };
inline constexpr ThemeId kDefaultTheme = ThemeId::Midnight;

struct ThemeRow {
    ThemeId value;
    std::string_view name;  // as the service sends and stores it
    std::string_view label; // in the Settings menu
    int command = 0;
    bool dark = true; // asks for dark menus and window frames
    // The twenty colours in the field order of Theme:
    // BG Panel Button Dialog Input Title ButtonText CardTitle Code Meta Date Footer Focus FocusText
    // Progress Track Icon FaviconFrame FaviconPlate Danger.
    // Midnight's are empty here: they are Theme's own default values (session/records.h).
    std::array<std::string_view, 20> colours{};
};

// One row per theme, in the order of the enum.
// clang-format off
inline constexpr std::array<ThemeRow, 9> kThemes = {{
    {ThemeId::Midnight, "Midnight", "Midnight", cmd::ThemeMidnight, true, {}},
    {ThemeId::Graphite, "Graphite", "Graphite", cmd::ThemeGraphite, true, {"#0B0D10", "#171A1F", "#1D2127", "#15191F", "#252B33", "#D8DDE3", "#C9CFD7", "#D2D7DE", "#C2D4E3", "#929CA8", "#98A2AD", "#7F8995", "#65AFCB", "#0A1419", "#52A6C4", "#2B3139", "#BFCBD5", "#343B45", "#D9DDE2", "#D96A77"}},
    {ThemeId::NeonBlue, "Neon Blue", "Neon Blue", cmd::ThemeNeonBlue, true, {"#030A12", "#0A1621", "#0D1D2B", "#081521", "#10293A", "#CBE0ED", "#BBD4E2", "#C7DBE7", "#6FC6E6", "#7FA4B5", "#86A9B9", "#708D9B", "#27A5CC", "#03131A", "#2199BF", "#153241", "#87C8DD", "#1A3C4D", "#D4DBDF", "#D96A77"}},
    {ThemeId::Violet, "Violet", "Violet", cmd::ThemeViolet, true, {"#0A0810", "#171321", "#20182D", "#161121", "#2B213B", "#DED6EA", "#CEC4DC", "#D8D0E3", "#C2B4E8", "#9B8EAE", "#A094B3", "#887B9C", "#8E76D0", "#130D21", "#7E68C2", "#332847", "#C7BBE5", "#3A2F4D", "#DCD8E1", "#D96A77"}},
    {ThemeId::Elite, "Elite", "Elite", cmd::ThemeElite, true, {"#010603", "#041008", "#07170C", "#031007", "#092010", "#B8F6C5", "#A8E9B7", "#B2EFBE", "#52FF84", "#78B88A", "#86C797", "#60986F", "#39FF6A", "#001A08", "#19E95A", "#0A2D15", "#6EFF91", "#15582A", "#CFDAD2", "#DF6875"}},
    {ThemeId::Black, "Black", "Black", cmd::ThemeBlack, true, {"#000000", "#050608", "#0A0C10", "#050609", "#0D1015", "#D7DEE8", "#BCC6D3", "#CAD4E0", "#77C8FF", "#748194", "#8895A5", "#626F7F", "#2F9BFF", "#02060A", "#6B5CFF", "#111824", "#75C8FF", "#1E334D", "#CBD2DA", "#D96370"}},
    {ThemeId::PinkNova, "Pink Nova", "Pink Nova", cmd::ThemePinkNova, true, {"#110713", "#211026", "#2B1332", "#1C0C21", "#35173D", "#F1D4EC", "#E5C0DD", "#EACBE5", "#FF93D5", "#BA8DAE", "#C29AB8", "#9E7898", "#FF63C3", "#210517", "#C06CFF", "#46224C", "#FFA0DD", "#6C315F", "#E5D7E2", "#F0778C"}},
    {ThemeId::Ember, "Ember", "Ember", cmd::ThemeEmber, true, {"#100906", "#21140F", "#2A1912", "#20120D", "#3A2419", "#E4D7CC", "#D8C6B7", "#DFD1C5", "#E9A96E", "#AD907D", "#B59A87", "#987C6B", "#D77B3F", "#1C0D05", "#C96D32", "#472B1E", "#E1B78F", "#513322", "#DED8D2", "#D96A77"}},
    {ThemeId::Daylight, "Daylight", "Daylight", cmd::ThemeDaylight, false, {"#FFFFFF", "#F5F7FA", "#E8EDF2", "#FFFFFF", "#F0F4F8", "#1F2933", "#293845", "#24313C", "#225F8F", "#5A6976", "#5D6B77", "#6B7883", "#2F78B7", "#FFFFFF", "#2F78B7", "#D8E0E8", "#477A9F", "#C8D2DC", "#FFFFFF", "#A44752"}},
}};
// clang-format on

static_assert(inEnumOrder(kThemes), "a theme indexes its row");

constexpr const ThemeRow& rowOf(ThemeId id) {
    return kThemes[static_cast<std::size_t>(id)];
}

// The theme a name from the service stands for, ignoring case (Unicode simple case folding, so
// "BLACK" spelt with the Kelvin sign is Black); nothing for any other text.
std::optional<ThemeId> parseTheme(std::string_view name);

// The theme a menu command picks; nothing for the ids of other commands.
std::optional<ThemeId> themeOfCommand(int id);

// The colours of a theme.
const Theme& themeColours(ThemeId id);

// The twenty colours of `theme` converted with rgb (a malformed text gives black).
Palette paletteOf(const Theme& theme);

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
