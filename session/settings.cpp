#include "session/settings.h"

#include "service/ascii.h"

namespace velquin {

namespace {

// ASCII case only: no other character of any case stands for a letter of these names, so
// "ſuper" (with a long s) is not "super" here, as the theme's Unicode folding would have it.
template <class Value, std::size_t N>
std::optional<Value> byName(const std::array<SettingRow<Value>, N>& rows, std::string_view name) {
    for (const SettingRow<Value>& row : rows)
        if (equalsIgnoreCase(row.name, name)) return row.value;
    return std::nullopt;
}

template <class Value, std::size_t N>
std::optional<Value> byCommand(const std::array<SettingRow<Value>, N>& rows, int id) {
    for (const SettingRow<Value>& row : rows)
        if (row.command == id) return row.value;
    return std::nullopt;
}

} // namespace

std::optional<Density> parseDensity(std::string_view name) {
    return byName(kDensities, name);
}

std::optional<CountdownStyle> parseCountdownStyle(std::string_view name) {
    return byName(kCountdownStyles, name);
}

std::optional<Density> densityOfCommand(int id) {
    return byCommand(kDensities, id);
}

std::optional<CountdownStyle> countdownStyleOfCommand(int id) {
    return byCommand(kCountdownStyles, id);
}

} // namespace velquin
