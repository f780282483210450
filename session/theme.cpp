#include "session/theme.h"

#include "session/colour.h"
#include "service/unicode.h"

namespace velquin {

namespace {

struct NamedTheme {
    std::string_view name;
    std::array<std::string_view, 20> colours; // in the field order of Theme
};

// clang-format off
// One row per theme; columns follow the field order of Theme:
// BG Panel Button Dialog Input Title ButtonText CardTitle Code Meta Date Footer Focus FocusText Progress Track Icon FaviconFrame FaviconPlate Danger
// The default theme, Midnight, is Theme's own default value (session/records.h).
constexpr std::array<NamedTheme, 8> kThemes = {{
    {"Graphite", {"#0B0D10", "#171A1F", "#1D2127", "#15191F", "#252B33", "#D8DDE3", "#C9CFD7", "#D2D7DE", "#C2D4E3", "#929CA8", "#98A2AD", "#7F8995", "#65AFCB", "#0A1419", "#52A6C4", "#2B3139", "#BFCBD5", "#343B45", "#D9DDE2", "#D96A77"}},
    {"Neon Blue", {"#030A12", "#0A1621", "#0D1D2B", "#081521", "#10293A", "#CBE0ED", "#BBD4E2", "#C7DBE7", "#6FC6E6", "#7FA4B5", "#86A9B9", "#708D9B", "#27A5CC", "#03131A", "#2199BF", "#153241", "#87C8DD", "#1A3C4D", "#D4DBDF", "#D96A77"}},
    {"Violet", {"#0A0810", "#171321", "#20182D", "#161121", "#2B213B", "#DED6EA", "#CEC4DC", "#D8D0E3", "#C2B4E8", "#9B8EAE", "#A094B3", "#887B9C", "#8E76D0", "#130D21", "#7E68C2", "#332847", "#C7BBE5", "#3A2F4D", "#DCD8E1", "#D96A77"}},
    {"Elite", {"#010603", "#041008", "#07170C", "#031007", "#092010", "#B8F6C5", "#A8E9B7", "#B2EFBE", "#52FF84", "#78B88A", "#86C797", "#60986F", "#39FF6A", "#001A08", "#19E95A", "#0A2D15", "#6EFF91", "#15582A", "#CFDAD2", "#DF6875"}},
    {"Black", {"#000000", "#050608", "#0A0C10", "#050609", "#0D1015", "#D7DEE8", "#BCC6D3", "#CAD4E0", "#77C8FF", "#748194", "#8895A5", "#626F7F", "#2F9BFF", "#02060A", "#6B5CFF", "#111824", "#75C8FF", "#1E334D", "#CBD2DA", "#D96370"}},
    {"Pink Nova", {"#110713", "#211026", "#2B1332", "#1C0C21", "#35173D", "#F1D4EC", "#E5C0DD", "#EACBE5", "#FF93D5", "#BA8DAE", "#C29AB8", "#9E7898", "#FF63C3", "#210517", "#C06CFF", "#46224C", "#FFA0DD", "#6C315F", "#E5D7E2", "#F0778C"}},
    {"Ember", {"#100906", "#21140F", "#2A1912", "#20120D", "#3A2419", "#E4D7CC", "#D8C6B7", "#DFD1C5", "#E9A96E", "#AD907D", "#B59A87", "#987C6B", "#D77B3F", "#1C0D05", "#C96D32", "#472B1E", "#E1B78F", "#513322", "#DED8D2", "#D96A77"}},
    {"Daylight", {"#FFFFFF", "#F5F7FA", "#E8EDF2", "#FFFFFF", "#F0F4F8", "#1F2933", "#293845", "#24313C", "#225F8F", "#5A6976", "#5D6B77", "#6B7883", "#2F78B7", "#FFFFFF", "#2F78B7", "#D8E0E8", "#477A9F", "#C8D2DC", "#FFFFFF", "#A44752"}},
}};
// clang-format on

Theme makeTheme(const NamedTheme& t) {
    const auto& v = t.colours;
    return Theme{std::string(v[0]),  std::string(v[1]),  std::string(v[2]),  std::string(v[3]),
                 std::string(v[4]),  std::string(v[5]),  std::string(v[6]),  std::string(v[7]),
                 std::string(v[8]),  std::string(v[9]),  std::string(v[10]), std::string(v[11]),
                 std::string(v[12]), std::string(v[13]), std::string(v[14]), std::string(v[15]),
                 std::string(v[16]), std::string(v[17]), std::string(v[18]), std::string(v[19])};
}

} // namespace

const Theme* findTheme(std::string_view name) {
    static const Theme midnight{};
    if (name == defaultThemeName) return &midnight;
    static const std::array<Theme, kThemes.size()> built = [] {
        std::array<Theme, kThemes.size()> out;
        for (size_t i = 0; i < kThemes.size(); ++i)
            out[i] = makeTheme(kThemes[i]);
        return out;
    }();
    for (size_t i = 0; i < kThemes.size(); ++i)
        if (kThemes[i].name == name) return &built[i];
    return nullptr;
}

Theme themeColours(std::string_view name) {
    const Theme* t = findTheme(name);
    return t ? *t : *findTheme(defaultThemeName);
}

Palette paletteOf(const Theme& t) {
    return Palette{rgb(t.BG),    rgb(t.Panel),      rgb(t.Button),       rgb(t.Dialog),       rgb(t.Input),
                   rgb(t.Title), rgb(t.ButtonText), rgb(t.CardTitle),    rgb(t.Code),         rgb(t.Meta),
                   rgb(t.Date),  rgb(t.Footer),     rgb(t.Focus),        rgb(t.FocusText),    rgb(t.Progress),
                   rgb(t.Track), rgb(t.Icon),       rgb(t.FaviconFrame), rgb(t.FaviconPlate), rgb(t.Danger)};
}

std::size_t themePosition(std::string_view name) {
    for (std::size_t i = 0; i < themeOrder.size(); ++i)
        if (equalFold(themeOrder[i], name)) return i;
    return 0;
}

std::string_view normalizeTheme(std::string_view name) {
    return themeOrder[themePosition(name)];
}

bool themeIsDark(std::string_view name) {
    return !equalFold(name, "Daylight");
}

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
