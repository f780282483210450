/*
 * Follows a theme from choice to colours. A name or a command number is looked up among the rows
 * of kThemes and gives a ThemeId, the id picks a Theme whose colours are texts such as #FFFFFF,
 * and that Theme yields either the colours and brush for one Windows control message or a Palette
 * of packed numbers. A lookup that finds nothing gives an empty result, while a malformed colour
 * becomes black.
 */
#include "session/theme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace velquin {
namespace {

// The whole name has to match, with case as the one freedom. Nothing is trimmed, so a space at
// either end fails, and so does a stray byte after a complete name. A full-width letter folds to
// its own small form, which is not the ASCII one.
TEST(Theme, ParseTakesAnySpellingOfABuiltInNameAndNothingElse) {
    const std::pair<const char*, std::optional<ThemeId>> cases[] = {
        {"DAYLIGHT", ThemeId::Daylight},
        {"neon blue", ThemeId::NeonBlue},
        {"pInK nOvA", ThemeId::PinkNova},
        {"Ember", ThemeId::Ember},
        {"mIDNIGHT", ThemeId::Midnight},
        {"BLAC\xE2\x84\xAA", ThemeId::Black}, // Kelvin sign is a k under simple case folding
        {"Neon  Blue", std::nullopt},         // inner white space must match
        {" Ember", std::nullopt},
        {"\xEF\xBC\xA5mber", std::nullopt}, // full-width E
        {"Solarized", std::nullopt},
        {"", std::nullopt},
        {"Ember\xFF", std::nullopt},
        {"Daylight ", std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(parseTheme(input), expected) << input;
}

// What goes back to the service is the name it sent, in the built-in spelling, and every row's
// name reads back as its own theme.
TEST(Theme, EveryRowReadsBackFromItsOwnNameAndCommand) {
    for (const ThemeRow& row : kThemes) {
        EXPECT_EQ(parseTheme(row.name), row.value) << row.name;
        EXPECT_EQ(themeOfCommand(row.command), row.value) << row.name;
    }
    // These two probes count on the first row having the lowest command and the last row the
    // highest. A row added out of order could own a probed number and fail the test.
    EXPECT_FALSE(themeOfCommand(kThemes.front().command - 1));
    EXPECT_FALSE(themeOfCommand(kThemes.back().command + 1));
    EXPECT_FALSE(themeOfCommand(0));
}

TEST(Theme, OnlyDaylightIsLight) {
    for (const ThemeRow& row : kThemes)
        EXPECT_EQ(row.dark, row.value != ThemeId::Daylight) << row.name;
}

// Each theme has colours of its own (a row copied over another's would show up here), and the
// default's are Theme's own default values.
TEST(Theme, EveryThemeHasItsOwnColours) {
    EXPECT_EQ(themeColours(kDefaultTheme), Theme{});
    EXPECT_EQ(themeColours(ThemeId::Midnight).BG, "#02091F");
    EXPECT_EQ(themeColours(ThemeId::Daylight).BG, "#FFFFFF");
    for (const ThemeRow& a : kThemes) {
        for (const ThemeRow& b : kThemes) {
            // Rows are told apart by id, so none is compared with itself.
            if (a.value != b.value) {
                EXPECT_NE(themeColours(a.value), themeColours(b.value)) << a.name << " " << b.name;
            }
        }
    }
}

TEST(Theme, ControlColoursFollowTheWindowAndMessage) {
    const Theme& t = themeColours(ThemeId::Violet);
    struct Case {
        ColourWindow window;
        unsigned message;
        // Addresses are compared, not texts, so taking the wrong field fails even where two fields
        // hold the same colour.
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
        // The lines below dereference the result, so an empty one has to end the test here.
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
        // For n = 1 the text is #0180EF and the number expected below is 0xEF8001, because the
        // packed form keeps red in the lowest byte and blue in bits 16 to 23. n ends at 20, so
        // each part stays at two digits and the text with its terminator just fills the 8 bytes.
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
