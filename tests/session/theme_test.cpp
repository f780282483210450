#include "session/theme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace velquin {
namespace {

TEST(Theme, NormalizeMapsAnySpellingOfABuiltInNameAndEverythingElseToMidnight) {
    const std::pair<const char*, const char*> cases[] = {
        {"DAYLIGHT", "Daylight"},      {"neon blue", "Neon Blue"},
        {"pInK nOvA", "Pink Nova"},    {"Ember", "Ember"},
        {"BLAC\xE2\x84\xAA", "Black"}, // Kelvin sign is a k under simple case folding
        {"Neon  Blue", "Midnight"},    // inner white space must match
        {" Ember", "Midnight"},        {"\xEF\xBC\xA5mber", "Midnight"}, // full-width E
        {"Solarized", "Midnight"},     {"", "Midnight"},
        {"Ember\xFF", "Midnight"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizeTheme(input), expected) << input;
}

TEST(Theme, OnlyDaylightIsLight) {
    EXPECT_FALSE(themeIsDark("Daylight"));
    EXPECT_FALSE(themeIsDark("dAYLIGHT"));
    EXPECT_TRUE(themeIsDark("Black"));
    EXPECT_TRUE(themeIsDark("Midnight"));
    EXPECT_TRUE(themeIsDark(""));
    EXPECT_TRUE(themeIsDark("Daylight "));
}

TEST(Theme, EveryNameOfTheOrderHasAThemeAndLookupIsExact) {
    for (std::size_t i = 0; i < themeOrder.size(); ++i) {
        EXPECT_NE(findTheme(themeOrder[i]), nullptr) << themeOrder[i];
        EXPECT_EQ(themePosition(themeOrder[i]), i);
    }
    EXPECT_EQ(findTheme("daylight"), nullptr);
    EXPECT_EQ(themeColours("daylight").BG, "#02091F"); // not built in: the default's colours
}

TEST(Theme, ControlColoursFollowTheWindowAndMessage) {
    const Theme& t = *findTheme("Violet");
    struct Case {
        ColourWindow window;
        unsigned message;
        const std::string* text;
        const std::string* background;
        ControlBrush brush;
    };
    const Case answered[] = {
        {ColourWindow::Main, kCtlColorEdit, &t.Title, &t.Input, ControlBrush::Input},
        {ColourWindow::Main, kCtlColorStatic, &t.Title, &t.BG, ControlBrush::BG},
        {ColourWindow::Form, kCtlColorEdit, &t.Title, &t.Input, ControlBrush::Input},
        {ColourWindow::Form, kCtlColorStatic, &t.Title, &t.Dialog, ControlBrush::Dialog},
        {ColourWindow::Reorder, kCtlColorListBox, &t.CardTitle, &t.Panel, ControlBrush::Panel},
    };
    for (const Case& c : answered) {
        const auto got = controlColours(t, c.window, c.message);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->text, c.text);
        EXPECT_EQ(got->background, c.background);
        EXPECT_EQ(got->brush, c.brush);
    }
    EXPECT_FALSE(controlColours(t, ColourWindow::Main, kCtlColorListBox));
    EXPECT_FALSE(controlColours(t, ColourWindow::Reorder, kCtlColorEdit));
    EXPECT_FALSE(controlColours(t, ColourWindow::Form, 0x135 /* WM_CTLCOLORBTN */));
}

TEST(Theme, PaletteConvertsEachColourIntoItsOwnField) {
    // Twenty different colours, so a field that takes its neighbour's text shows up.
    const std::pair<std::string Theme::*, std::uint32_t Palette::*> fields[] = {
        {&Theme::BG, &Palette::BG},
        {&Theme::Panel, &Palette::Panel},
        {&Theme::Button, &Palette::Button},
        {&Theme::Dialog, &Palette::Dialog},
        {&Theme::Input, &Palette::Input},
        {&Theme::Title, &Palette::Title},
        {&Theme::ButtonText, &Palette::ButtonText},
        {&Theme::CardTitle, &Palette::CardTitle},
        {&Theme::Code, &Palette::Code},
        {&Theme::Meta, &Palette::Meta},
        {&Theme::Date, &Palette::Date},
        {&Theme::Footer, &Palette::Footer},
        {&Theme::Focus, &Palette::Focus},
        {&Theme::FocusText, &Palette::FocusText},
        {&Theme::Progress, &Palette::Progress},
        {&Theme::Track, &Palette::Track},
        {&Theme::Icon, &Palette::Icon},
        {&Theme::FaviconFrame, &Palette::FaviconFrame},
        {&Theme::FaviconPlate, &Palette::FaviconPlate},
        {&Theme::Danger, &Palette::Danger},
    };
    Theme theme;
    std::uint32_t n = 0;
    for (const auto& [text, value] : fields) {
        ++n;
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", n, 0x80, 0xF0 - n);
        theme.*text = colour;
    }
    const Palette p = paletteOf(theme);
    n = 0;
    for (const auto& [text, value] : fields) {
        ++n;
        EXPECT_EQ(p.*value, n | 0x8000u | ((0xF0u - n) << 16)) << theme.*text;
    }

    theme.Code = "#12345"; // malformed: black, the rest untouched
    EXPECT_EQ(paletteOf(theme).Code, 0u);
    EXPECT_EQ(paletteOf(theme).Meta, p.Meta);
}

} // namespace
} // namespace velquin
