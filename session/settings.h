#pragma once
// The two display settings stored with the account besides the theme: card density and
// countdown style. Inside the client each is an enum; the service's string is read once, where
// an answer's "settings" arrive, and the same string goes back when the user picks another
// value. One table per setting gives, for each value, that string, its Settings-menu label and
// its command id; the card geometry of a density is indexed by the same enum in render/.
#include "session/enum_rows.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velquin {

// The command ids of the two preference submenus live here, beside the tables that name them;
// the other ids are in menus/menu_model.h.
namespace cmd {
inline constexpr int DensityStandard = 1401;
inline constexpr int DensityCompact = 1402;
inline constexpr int DensitySuper = 1403;
inline constexpr int AnimationProgress = 1411;
inline constexpr int AnimationStopwatch = 1412;
} // namespace cmd

enum class Density { Standard, Compact, Super };
enum class CountdownStyle { Progress, Stopwatch };

template <class Value> struct SettingRow {
    Value value;
    std::string_view name;  // as the service sends and stores it
    std::string_view label; // in the Settings menu
    int command = 0;
};

// Rows in the order of the enum, which is also the order of the submenu.
inline constexpr std::array<SettingRow<Density>, 3> kDensities = {{
    {Density::Standard, "standard", "Standard", cmd::DensityStandard},
    {Density::Compact, "compact", "Compact", cmd::DensityCompact},
    {Density::Super, "super", "Super Compact", cmd::DensitySuper},
}};
inline constexpr std::array<SettingRow<CountdownStyle>, 2> kCountdownStyles = {{
    {CountdownStyle::Progress, "progress", "Progress Bar", cmd::AnimationProgress},
    {CountdownStyle::Stopwatch, "stopwatch", "Stopwatch", cmd::AnimationStopwatch},
}};

static_assert(inEnumOrder(kDensities), "a density indexes its row");
static_assert(inEnumOrder(kCountdownStyles), "a countdown style indexes its row");

constexpr const SettingRow<Density>& rowOf(Density d) {
    return kDensities[static_cast<std::size_t>(d)];
}
constexpr const SettingRow<CountdownStyle>& rowOf(CountdownStyle s) {
    return kCountdownStyles[static_cast<std::size_t>(s)];
}

// The value a name from the service stands for, in any ASCII letter case ("Compact",
// "SUPER"); nothing for any other text, and the setting then stays as it is.
std::optional<Density> parseDensity(std::string_view name);
std::optional<CountdownStyle> parseCountdownStyle(std::string_view name);

// The value a menu command picks; nothing for the ids of other commands.
std::optional<Density> densityOfCommand(int id);
std::optional<CountdownStyle> countdownStyleOfCommand(int id);

} // namespace velquin
