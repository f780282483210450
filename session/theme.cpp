/*
 * Turns the theme table into colours the window can use. A name from the service or a menu command
 * id is looked up to a ThemeId, themeColours gives that theme's texts, and paletteOf and
 * controlColours read them for painting and for the system's controls.
 */
#include "session/theme.h"

#include "session/colour.h"
#include "service/unicode.h"

namespace velquin {

namespace {

Theme makeTheme(const ThemeRow& row) {
    const auto& v = row.colours;
    // An empty first colour marks the row that relies on Theme's own defaults; copying its empty
    // texts would wipe them out.
    if (v[0].empty()) return Theme{};
    return Theme{std::string(v[0]),  std::string(v[1]),  std::string(v[2]),  std::string(v[3]),
                 std::string(v[4]),  std::string(v[5]),  std::string(v[6]),  std::string(v[7]),
                 std::string(v[8]),  std::string(v[9]),  std::string(v[10]), std::string(v[11]),
                 std::string(v[12]), std::string(v[13]), std::string(v[14]), std::string(v[15]),
                 std::string(v[16]), std::string(v[17]), std::string(v[18]), std::string(v[19])};
}

} // namespace

std::optional<ThemeId> parseTheme(std::string_view name) {
    for (const ThemeRow& row : kThemes)
        if (equalFold(row.name, name)) return row.value;
    return std::nullopt;
}

std::optional<ThemeId> themeOfCommand(int id) {
    for (const ThemeRow& row : kThemes)
        if (row.command == id) return row.value;
    return std::nullopt;
}

const Theme& themeColours(ThemeId id) {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::array<Theme, kThemes.size()> built = [] {
        std::array<Theme, kThemes.size()> out;
        for (std::size_t i = 0; i < kThemes.size(); ++i)
            out[i] = makeTheme(kThemes[i]);
        return out;
    }();
    return built[static_cast<std::size_t>(id)];
}

Palette paletteOf(const Theme& t) {
    return Palette{rgb(t.BG),    rgb(t.Panel),      rgb(t.Button),       rgb(t.Dialog),       rgb(t.Input),
                   rgb(t.Title), rgb(t.ButtonText), rgb(t.CardTitle),    rgb(t.Code),         rgb(t.Meta),
                   rgb(t.Date),  rgb(t.Footer),     rgb(t.Focus),        rgb(t.FocusText),    rgb(t.Progress),
                   rgb(t.Track), rgb(t.Icon),       rgb(t.FaviconFrame), rgb(t.FaviconPlate), rgb(t.Danger)};
}

// The result points into the theme passed in, which must outlive it. An edit control on the
// reorder window, for instance, matches no case and falls through to no value.
std::optional<ControlColours> controlColours(const Theme& theme, ColourWindow window, unsigned message) {
    switch (window) {
    case ColourWindow::Main:
        if (message == kCtlColorEdit) return ControlColours{&theme.Title, &theme.Input, ControlBrush::Input};
        if (message == kCtlColorStatic) return ControlColours{&theme.Title, &theme.BG, ControlBrush::BG};
        break;
    case ColourWindow::Form:
        if (message == kCtlColorEdit) return ControlColours{&theme.Title, &theme.Input, ControlBrush::Input};
        if (message == kCtlColorStatic)
            return ControlColours{&theme.Title, &theme.Dialog, ControlBrush::Dialog};
        break;
    case ColourWindow::Reorder:
        if (message == kCtlColorListBox)
            return ControlColours{&theme.CardTitle, &theme.Panel, ControlBrush::Panel};
        break;
    }
    return std::nullopt;
}

} // namespace velquin
