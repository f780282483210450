// The drawing vocabulary against real GDI: pixels read back from a memory DC, handles queried.
#include "session/colour.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"
#include "session/app.h"
#include "tests/render/canvas_win.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velquin {
namespace {

using testsupport::Canvas;
using namespace std::string_view_literals;

// Draws with the GDI helpers into in-memory canvases, compares the pixels read back, and asks GDI
// itself about fonts, brushes and the state left in the device context. The canvases start out
// black, so a pixel of another colour shows that something was drawn. The font tests share a
// fixture that creates the global fonts first. The brush tests give an App a theme and then let
// updateBrushes make handles from it, in that order. The GDI+ test starts and stops the library
// itself.
constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST(Primitives, FillRectCoversLeftToRightMinusOneAndTopToBottomMinusOne) {
    Canvas c(40, 30);
    ASSERT_TRUE(c.ok());
    fillRect(c.dc(), 10, 5, 20, 15, "#FF8000");
    const COLORREF orange = RGB(0xFF, 0x80, 0x00);
    EXPECT_EQ(c.countOther(10, 5, 20, 15, orange), 0);
    // Counted over the whole canvas, so a spill anywhere would show: (20 - 10) * (15 - 5) = 100
    // pixels.
    EXPECT_EQ(c.countOther(0, 0, 40, 30, kBlack), 10 * 10);
    EXPECT_EQ(c.at(9, 5), kBlack);
    EXPECT_EQ(c.at(20, 5), kBlack);
    EXPECT_EQ(c.at(10, 15), kBlack);

    // Painted over the orange square on purpose: with no orange left, the fill must have run with
    // black rather than been skipped.
    fillRect(c.dc(), 0, 0, 40, 30, "#12345"); // malformed: black
    EXPECT_EQ(c.countOther(0, 0, 40, 30, kBlack), 0);
}

TEST(Primitives, RoundBoxHasTheFaceInsideTheBorderOnTheEdgesAndRoundedCorners) {
    Canvas c(80, 60);
    ASSERT_TRUE(c.ok());
    // Kept for the comparison at the end. GDI does not delete a pen or brush that is still
    // selected into a context, so a helper that left its own selected would leak them.
    HGDIOBJ brushBefore = GetCurrentObject(c.dc(), OBJ_BRUSH);
    HGDIOBJ penBefore = GetCurrentObject(c.dc(), OBJ_PEN);
    roundBox(c.dc(), Rect{10, 10, 70, 50}, "#123456", "#abcdef", 12);
    const COLORREF face = RGB(0x12, 0x34, 0x56), border = RGB(0xAB, 0xCD, 0xEF);
    EXPECT_EQ(c.at(40, 30), face);
    EXPECT_EQ(c.at(40, 10), border); // top edge
    EXPECT_EQ(c.at(40, 49), border); // bottom edge: bottom - 1
    EXPECT_EQ(c.at(10, 30), border); // left edge
    EXPECT_EQ(c.at(69, 30), border); // right edge: right - 1
    EXPECT_EQ(c.at(70, 30), kBlack);
    EXPECT_EQ(c.at(40, 50), kBlack);
    EXPECT_EQ(c.at(10, 10), kBlack); // the corner is rounded off
    EXPECT_EQ(c.at(69, 49), kBlack);
    // The previous brush and pen are back in the context.
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BRUSH), brushBefore);
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_PEN), penBefore);
}

class Fonts : public ::testing::Test {
  protected:
    // The shared fonts are global handles that initFonts fills, so this has to run before a test
    // reads them.
    static void SetUpTestSuite() { initFonts(); }
};

TEST_F(Fonts, SharedFontsAreSegoeUiOfTheirHeightAndWeightAndSurviveASecondInit) {
    struct Case {
        HFONT* font;
        int height, weight;
    };
    const Case cases[] = {{&fontBody, 16, 400},
                          {&fontSmall, 13, 400},
                          {&fontTitle, 26, 700},
                          {&fontDisplay, 30, 700},
                          {&fontButton, 16, 700}};
    for (const Case& c : cases) {
        ASSERT_NE(*c.font, nullptr);
        LOGFONTW lf{};
        // GetObjectW returns the number of bytes it stored, so the full structure size shows that
        // the handle is alive and the fields below are filled in.
        ASSERT_EQ(GetObjectW(*c.font, sizeof lf, &lf), static_cast<int>(sizeof lf));
        // A negative lfHeight asks GDI for the character height without internal leading, a
        // positive one for the whole cell: the 16 of fontBody is stored as -16.
        EXPECT_EQ(lf.lfHeight, -c.height);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_STREQ(lf.lfFaceName, L"Segoe UI");
    }
    // A handle copied before a repeated init has to stay usable, so the second call must keep the
    // font instead of making a new one.
    HFONT body = fontBody;
    initFonts();
    EXPECT_EQ(fontBody, body);
}

TEST_F(Fonts, CardFontsAreCachedByHeightAndWeight) {
    HFONT a = cardFont(21, 700);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cardFont(21, 700), a);
    EXPECT_NE(cardFont(21, 400), a);
    EXPECT_NE(cardFont(22, 700), a);
    // The cache key is the pair height, weight, in that order. at() throws when the pair is
    // absent, which fails the test too.
    EXPECT_EQ(cardFonts.at({21, 700}), a);

    Canvas c(10, 10);
    // Neither font is selected by the test, so different metrics show that they come from the font
    // passed in and not from the one the context holds.
    const TEXTMETRICW big = cardTextMetrics(c.dc(), cardFont(40, 400));
    const TEXTMETRICW small = cardTextMetrics(c.dc(), cardFont(12, 400));
    EXPECT_GT(big.tmHeight, small.tmHeight);
    EXPECT_GT(big.tmAscent, small.tmAscent);
}

TEST_F(Fonts, MeasuringNeverFailsOnNulOrInvalidUtf8AndPutsTheFontBack) {
    Canvas c(10, 10);
    HGDIOBJ fontBefore = GetCurrentObject(c.dc(), OBJ_FONT);
    const int ab = cardTextWidth(c.dc(), "AB", fontBody);
    // The sv suffix keeps the length of five. As a plain literal the text would end at the NUL and
    // measure the same as "AB".
    const int withNul = cardTextWidth(c.dc(), "AB\0CD"sv, fontBody);
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // \xBD would swallow the C and D.
    const int withReplacement = cardTextWidth(c.dc(),
                                              "AB\xEF\xBF\xBD"
                                              "CD",
                                              fontBody);
    EXPECT_GT(ab, 0);
    EXPECT_EQ(withNul, withReplacement); // the NUL is measured as U+FFFD, the rest kept
    EXPECT_GT(withNul, ab);
    // The byte 0xFF can't occur in valid UTF-8. It counts as one U+FFFD, so bad input still has a
    // width.
    EXPECT_EQ(cardTextWidth(c.dc(), "A\xFF", fontBody), cardTextWidth(c.dc(), "A\xEF\xBF\xBD", fontBody));
    EXPECT_EQ(cardTextWidth(c.dc(), "", fontBody), 0);
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_FONT), fontBefore);
}

TEST_F(Fonts, TextDrawStaysInsideItsRectangleAndLeavesColourAndModeSet) {
    Canvas c(120, 60);
    HGDIOBJ fontBefore = GetCurrentObject(c.dc(), OBJ_FONT);
    textDraw(c.dc(), "MWMW", 20, 10, 100, 40, "#FFFFFF", fontTitle, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_GT(c.countOther(20, 10, 100, 40, kBlack), 0);
    // Equal counts for the canvas and the rectangle mean that no pixel outside the rectangle was
    // touched.
    EXPECT_EQ(c.countOther(0, 0, 120, 60, kBlack), c.countOther(20, 10, 100, 40, kBlack));
    // Text colour and background mode stay changed after the call, unlike the font, which is put
    // back. Code that draws next in the same context inherits both.
    EXPECT_EQ(GetTextColor(c.dc()), RGB(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(GetBkMode(c.dc()), TRANSPARENT);
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_FONT), fontBefore);
}

TEST_F(Fonts, TextWithANulDrawsLikeTheReplacementCharacter) {
    Canvas nul(160, 40), replacement(160, 40);
    // Split so that \0 ends before the digits: together, \034 would be read as one octal escape.
    textDraw(nul.dc(),
             "12\0"
             "34"sv,
             0, 0, 160, 40, "#FFFFFF", fontBody, DT_SINGLELINE);
    textDraw(replacement.dc(),
             "12\xEF\xBF\xBD"
             "34",
             0, 0, 160, 40, "#FFFFFF", fontBody, DT_SINGLELINE);
    // Both counters add comparisons as 0 or 1: differing over the 160 x 40 pixels, drawnRight over
    // those that are lit and lie at or beyond the width of "12".
    int differing = 0, drawnRight = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            differing += nul.at(x, y) != replacement.at(x, y);
            drawnRight += x >= cardTextWidth(nul.dc(), "12", fontBody) && nul.at(x, y) != kBlack;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawnRight, 0); // "34" after the NUL is drawn too
}

TEST(Primitives, WideTextIsNulTerminatedUtf16WithNulsReplaced) {
    EXPECT_EQ(w("Sign In"), L"Sign In");
    // Two UTF-8 bytes become one UTF-16 unit and four become a surrogate pair, so six bytes give
    // three units.
    EXPECT_EQ(w("\xC3\xA9\xF0\x9F\x94\x91"), L"\u00E9\U0001F511");
    const std::wstring cut = w("a\0b"sv);
    // Windows functions that take a bare pointer stop at the first NUL. Replacing it keeps the "b"
    // within their reach.
    EXPECT_EQ(cut, L"a\uFFFDb");
    EXPECT_EQ(cut.c_str()[3], L'\0');
}

TEST(Brushes, ThemeChangesReplaceTheFourBrushesAndDeleteTheOldOnes) {
    App app;
    EXPECT_EQ(app.brushes, nullptr);
    // Empty in the first round, so the check for deleted brushes starts with the second theme.
    std::vector<HBRUSH> old;
    for (const ThemeId id : {ThemeId::Midnight, ThemeId::Daylight, ThemeId::Ember}) {
        const std::string_view name = rowOf(id).name;
        app.themeId = id;
        // Has to be set before updateBrushes, since the brushes are compared with these colours
        // below.
        app.theme = themeColours(id);
        updateBrushes(app);
        const ThemeBrushes& b = *app.brushes;
        const std::pair<HBRUSH, std::string*> current[] = {
            {b.BG, &app.theme.BG}, {b.Input, &app.theme.Input}, {b.Dialog, &app.theme.Dialog}, {b.Panel, &app.theme.Panel}};
        for (const auto& [brush, colour] : current) {
            LOGBRUSH lb{};
            ASSERT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof lb)) << name;
            EXPECT_EQ(lb.lbColor, rgb(*colour)) << name;
        }
        // GetObjectType returns 0 for a handle that GDI no longer knows. The loop's b hides the
        // ThemeBrushes of the same name, which is meant again once the loop ends.
        for (HBRUSH b : old)
            EXPECT_EQ(GetObjectType(b), 0u) << "a replaced brush is still alive";
        old = {b.BG, b.Input, b.Dialog, b.Panel};
    }
    // The brushes belong to the object that app.brushes holds, so dropping it must delete them
    // without another call.
    app.brushes.reset();
    for (HBRUSH b : old)
        EXPECT_EQ(GetObjectType(b), 0u) << "the owner deletes the last four";
}

TEST(Brushes, ControlColourAnswersSetTheColoursAndReturnTheWindowsBrush) {
    App app;
    app.theme = themeColours(ThemeId::Violet);
    updateBrushes(app);
    Canvas c(4, 4);
    struct Case {
        ColourWindow window;
        UINT message;
        std::string text, background;
        HBRUSH brush;
    };
    const ThemeBrushes& b = *app.brushes;
    // The same message can need another answer in another window: WM_CTLCOLORSTATIC gives the BG
    // brush in Main and the Dialog brush in Form.
    const Case cases[] = {
        {ColourWindow::Main, WM_CTLCOLOREDIT, app.theme.Title, app.theme.Input, b.Input},
        {ColourWindow::Main, WM_CTLCOLORSTATIC, app.theme.Title, app.theme.BG, b.BG},
        {ColourWindow::Form, WM_CTLCOLOREDIT, app.theme.Title, app.theme.Input, b.Input},
        {ColourWindow::Form, WM_CTLCOLORSTATIC, app.theme.Title, app.theme.Dialog, b.Dialog},
        {ColourWindow::Reorder, WM_CTLCOLORLISTBOX, app.theme.CardTitle, app.theme.Panel, b.Panel},
    };
    for (const Case& k : cases) {
        // Has to run before the two checks below, which read what it left in the context. The
        // cases share one context, so colours left from the case before would be noticed where
        // they differ.
        EXPECT_EQ(onCtlColor(app, c.dc(), k.window, k.message), k.brush);
        EXPECT_EQ(GetTextColor(c.dc()), rgb(k.text));
        EXPECT_EQ(GetBkColor(c.dc()), rgb(k.background));
    }
    // Null stands for a message without an answer here and can't be mistaken for one of the
    // theme's brushes.
    EXPECT_EQ(onCtlColor(app, c.dc(), ColourWindow::Main, WM_CTLCOLORBTN), nullptr);
}

TEST(GdiPlus, StartsKeepsTheTokenMakesBrushesAndShutsDown) {
    const ULONG_PTR token = startGDIPlus();
    ASSERT_NE(token, 0u);
    EXPECT_EQ(gdiplusToken, token);
    // The alpha goes into the top byte: 52 is 0x34, so red becomes 0x34FF0000.
    Gdiplus::GpSolidFill* brush = gdipBrush(argb("#FF0000", 52));
    ASSERT_NE(brush, nullptr);
    Gdiplus::ARGB colour = 0;
    EXPECT_EQ(Gdiplus::DllExports::GdipGetSolidFillColor(brush, &colour), Gdiplus::Ok);
    EXPECT_EQ(colour, 0x34FF0000u);
    // GDI+ objects must be deleted before the library shuts down, so this comes ahead of
    // stopGDIPlus.
    Gdiplus::DllExports::GdipDeleteBrush(brush);
    stopGDIPlus();
    // The token returns to zero, so a nonzero value goes with a running GDI+.
    EXPECT_EQ(gdiplusToken, 0u);
}

} // namespace
} // namespace velquin
