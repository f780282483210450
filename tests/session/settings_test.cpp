#include "session/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace velquin {
namespace {

// What the service may send for each setting, and the value the cards then show; nothing means
// the value shown before stays.
TEST(Settings, EveryDensityTheServiceMaySendMapsToTheValueShown) {
    const std::pair<const char*, std::optional<Density>> cases[] = {
        {"standard", Density::Standard},
        {"Standard", Density::Standard},
        {"STANDARD", Density::Standard},
        {"compact", Density::Compact},
        {"Compact", Density::Compact},
        {"cOMPACT", Density::Compact},
        {"super", Density::Super},
        {"Super", Density::Super},
        {"SUPER", Density::Super},
        {"", std::nullopt},
        {"weird", std::nullopt},
        {"roomy", std::nullopt},
        {" super", std::nullopt},
        {"super ", std::nullopt},
        {"Super Compact", std::nullopt},
        {"supe", std::nullopt},
        {"superr", std::nullopt},
        {"s\xC5\xBFper", std::nullopt},     // long s
        {"\xEF\xBD\x93uper", std::nullopt}, // full-width s
    };
    for (const auto& [sent, shown] : cases)
        EXPECT_EQ(parseDensity(sent), shown) << '"' << sent << '"';
}

TEST(Settings, EveryCountdownStyleTheServiceMaySendMapsToTheValueShown) {
    const std::pair<const char*, std::optional<CountdownStyle>> cases[] = {
        {"progress", CountdownStyle::Progress},
        {"Progress", CountdownStyle::Progress},
        {"PROGRESS", CountdownStyle::Progress},
        {"stopwatch", CountdownStyle::Stopwatch},
        {"Stopwatch", CountdownStyle::Stopwatch},
        {"StopWatch", CountdownStyle::Stopwatch},
        {"STOPWATCH", CountdownStyle::Stopwatch},
        {"", std::nullopt},
        {"weird", std::nullopt},
        {"spinner", std::nullopt},
        {"Progress Bar", std::nullopt},
        {"stopwatch\n", std::nullopt},
        {"\xC5\xBFtopwatch", std::nullopt}, // long s
    };
    for (const auto& [sent, shown] : cases)
        EXPECT_EQ(parseCountdownStyle(sent), shown) << '"' << sent << '"';
}

// The name a value goes out as reads back as that value, and the menu command that picks a value
// is found again from its id; each value has its own name, label and command.
TEST(Settings, EveryValueHasOneNameLabelAndCommandThatLeadBackToIt) {
    std::set<std::string_view> names, labels;
    std::set<int> commands;
    for (const auto& row : kDensities) {
        EXPECT_EQ(parseDensity(row.name), row.value) << row.name;
        EXPECT_EQ(densityOfCommand(row.command), row.value) << row.name;
        EXPECT_EQ(countdownStyleOfCommand(row.command), std::nullopt) << row.name;
        EXPECT_EQ(&rowOf(row.value), &row);
        names.insert(row.name);
        labels.insert(row.label);
        commands.insert(row.command);
    }
    for (const auto& row : kCountdownStyles) {
        EXPECT_EQ(parseCountdownStyle(row.name), row.value) << row.name;
        EXPECT_EQ(countdownStyleOfCommand(row.command), row.value) << row.name;
        EXPECT_EQ(densityOfCommand(row.command), std::nullopt) << row.name;
        EXPECT_EQ(&rowOf(row.value), &row);
        names.insert(row.name);
        labels.insert(row.label);
        commands.insert(row.command);
    }
    const std::size_t rows = kDensities.size() + kCountdownStyles.size();
    EXPECT_EQ(names.size(), rows);
    EXPECT_EQ(labels.size(), rows);
    EXPECT_EQ(commands.size(), rows);
    for (const int other : {0, 1400, 1404, 1410, 1413, 1300, 1450})
        EXPECT_FALSE(densityOfCommand(other) || countdownStyleOfCommand(other)) << other;
}

} // namespace
} // namespace velquin
