#include "menus/menu_model.h"

#include "velquin_config.h"

#include <gtest/gtest.h>

#include <set>

namespace velquin {
namespace {

// One line per item: "label=id", "-" for a separator, "label>" for a submenu followed by its
// items indented.
std::vector<std::string> flatten(const std::vector<MenuItemSpec>& items, const std::string& indent = "") {
    std::vector<std::string> out;
    for (const MenuItemSpec& item : items) {
        switch (item.kind) {
        case MenuItemKind::Separator: out.push_back(indent + "-"); break;
        case MenuItemKind::Command: out.push_back(indent + item.label + "=" + std::to_string(item.id)); break;
        case MenuItemKind::Submenu:
            out.push_back(indent + item.label + ">");
            for (auto& line : flatten(item.children, indent + "  "))
                out.push_back(line);
            break;
        }
    }
    return out;
}

TEST(MenuModel, PopupsHoldEveryLabelIdSeparatorAndSubmenuInOrder) {
    const std::string origin = VELQUIN_SERVICE_ORIGIN;
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"File",
         {"Add Code...\tCtrl+N=1001", "Scan QR Code on Screen=1005", "Add Code from QR Image...=1006", "-",
          "Import Encrypted Backup...=1002",
          "Export Encrypted Backup...=1003", "-", "Exit=1004"}},
        {"Codes", {"Search...\tCtrl+F=1101", "Reorder Codes...=1102", "-", "Refresh\tCtrl+R=1103"}},
        {"Account",
         {"Manage Account...=1201", "-", "Recovery and Sync...=1202", "Linked Devices...=1203",
          "Link New Device...=1204", "Manage Passkeys...=1205", "-", "Log Out Of This Device=1206"}},
        {"Settings",
         {"Theme>",
          "  Midnight=1300",
          "  Graphite=1301",
          "  Neon Blue=1302",
          "  Violet=1303",
          "  Elite=1304",
          "  Black=1305",
          "  Pink Nova=1306",
          "  Ember=1307",
          "  Daylight=1308",
          "Card Density>",
          "  Standard=1401",
          "  Compact=1402",
          "  Super Compact=1403",
          "Animation Style>",
          "  Progress Bar=1411",
          "  Stopwatch=1412",
          "Remove Other Browsers and Apps...=1290",
          "-",
          "Hide Codes=1450",
          "-",
          "Show Icon in Notification Area=1481",
          "Close to Notification Area=1482",
          "Start with Windows=1483",
          "-",
          "Quick Pick Shortcut...=1460",
          "-",
          "Lock Velquin...=1470",
          "Lock Now\tCtrl+L=1471"}},
        {"Help", {"Velquin Help=1501", origin + "=1503", "-", "About Velquin=1502"}},
    };
    const auto& bar = menuBarSpec();
    ASSERT_EQ(bar.size(), expected.size());
    for (std::size_t i = 0; i < bar.size(); ++i) {
        EXPECT_EQ(bar[i].title, expected[i].first);
        EXPECT_EQ(flatten(bar[i].items), expected[i].second) << bar[i].title;
    }
}

TEST(MenuModel, OnlyThePreferenceSubmenusCarryRadioMarks) {
    std::set<RadioMenu> radios;
    for (const PopupSpec& popup : menuBarSpec())
        for (const MenuItemSpec& item : popup.items)
            if (item.kind == MenuItemKind::Submenu) radios.insert(item.radio);
    EXPECT_EQ(radios, (std::set<RadioMenu>{RadioMenu::Theme, RadioMenu::Density, RadioMenu::Animation}));
}

// The main window hands exactly the ids of First..Last to the commands: every item of the bar
// must fall inside, each with an id of its own.
TEST(MenuModel, EveryCommandIdIsInTheCommandRangeAndUnique) {
    std::set<int> ids;
    std::size_t commands = 0;
    const auto visit = [&](const auto& self, const std::vector<MenuItemSpec>& items) -> void {
        for (const MenuItemSpec& item : items) {
            if (item.kind == MenuItemKind::Submenu) self(self, item.children);
            if (item.kind != MenuItemKind::Command) continue;
            ++commands;
            ids.insert(item.id);
            EXPECT_GE(item.id, cmd::First) << item.label;
            EXPECT_LE(item.id, cmd::Last) << item.label;
        }
    };
    for (const PopupSpec& popup : menuBarSpec())
        visit(visit, popup.items);
    EXPECT_EQ(ids.size(), commands);
}

std::vector<menuHit> barOf(std::initializer_list<const char*> titles) {
    std::vector<menuHit> menus;
    for (const char* t : titles)
        menus.push_back(menuHit{t, nullptr, {}});
    return menus;
}

TEST(MenuModel, TitlesArePlacedFromTwelveWithTheirWidthsAndFourPixelGaps) {
    auto menus = barOf({"File", "Codes", "Account", "Settings", "Help"});
    placeMenuTitles(menus);
    const Rect expected[] = {
        {12, 1, 70, 36}, {74, 1, 144, 36}, {148, 1, 236, 36}, {240, 1, 330, 36}, {334, 1, 392, 36}};
    for (std::size_t i = 0; i < menus.size(); ++i)
        EXPECT_EQ(menus[i].rect, expected[i]) << menus[i].title;

    auto other = barOf({"Other", "Codes"});
    placeMenuTitles(other);
    EXPECT_EQ(other[0].rect, (Rect{12, 1, 70, 36}));
    EXPECT_EQ(other[1].rect, (Rect{74, 1, 144, 36}));
}

TEST(MenuModel, TitleHitTestHasExclusiveRightAndBottomEdges) {
    auto menus = barOf({"File", "Codes", "Account", "Settings", "Help"});
    EXPECT_FALSE(menuTitleAt(menus, 12, 1)); // never painted: all rectangles empty
    placeMenuTitles(menus);
    struct Case {
        int x, y;
        std::optional<std::size_t> index;
    };
    const Case cases[] = {
        {240, 35, 3},
        {240, 1, 3},
        {329, 20, 3},
        {330, 20, std::nullopt},
        {333, 20, std::nullopt},
        {334, 20, 4},
        {12, 0, std::nullopt},
        {12, 36, std::nullopt},
        {11, 20, std::nullopt},
        {69, 20, 0},
        {70, 20, std::nullopt},
        {391, 20, 4},
        {392, 20, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuTitleAt(menus, c.x, c.y), c.index) << c.x << "," << c.y;
}

TEST(MenuModel, RadioMarksFallBackToTheFirstOrMiddleChoice) {
    // A theme, a density or a countdown style is read from the service's text where it arrives
    // (session/theme_test.cpp, session/settings_test.cpp); here every value marks its own item.
    EXPECT_EQ(themeMark(ThemeId::Midnight), 1300);
    EXPECT_EQ(themeMark(ThemeId::Daylight), 1308);
    EXPECT_EQ(themeMark(ThemeId::PinkNova), 1306);
    EXPECT_EQ(densityMark(Density::Super), 1403);
    EXPECT_EQ(densityMark(Density::Standard), 1401);
    EXPECT_EQ(densityMark(Density::Compact), 1402);

    EXPECT_EQ(animationMark(CountdownStyle::Stopwatch), 1412);
    EXPECT_EQ(animationMark(CountdownStyle::Progress), 1411);
}

} // namespace
} // namespace velquin
