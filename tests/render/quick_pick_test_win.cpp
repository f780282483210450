// The quick-pick window's picture in a memory DC: the selected row in the theme's focus colour,
// the others on the window's own, the notice and the button when there is nothing to pick, and
// the previews in three themes and at 144 DPI.
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"
#include "render/quick_pick_win.h"
#include "service/text_win.h"
#include "session/colour.h"
#include "session/theme.h"
#include "tests/render/canvas_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/png_win.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velquin {
namespace {

using testsupport::Canvas;
using testsupport::colourOf;
using testsupport::nowSeconds;

// Paints the quick-pick window with sample entries into an in-memory canvas, then checks chosen
// pixels against the theme's colours or saves the picture as a PNG. fill prepares a signed-in App;
// a test then takes the layout for its DPI and the matches for its query and hands both, with the
// view, to paintQuickPick. GDI+ and the fonts are set up once, before the first drawing, and GDI+
// is stopped after the last. The preview test makes the fonts again for its own DPI and adds the
// query text, which paintQuickPick leaves to the edit control.
class QuickPickDrawing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        startGDIPlus();
        initFonts();
    }
    static void TearDownTestSuite() { stopGDIPlus(); }
};

// Leaves the App signed in with codes shown as by default, so a test that wants another state has
// to change it after this call. The theme must be a name that parseTheme knows, because its result
// is dereferenced at once.
void fill(App& app, std::string_view theme, int dpi) {
    app.dpi = dpi;
    const ThemeId id = *parseTheme(theme);
    app.themeId = id;
    app.theme = themeColours(id);
    app.authenticated = true;
    struct Seed {
        const char* title;
        const char* account;
        const char* code;
        const char* color;
        // Seconds until the code runs out, counted from the moment fill runs. With the period of
        // 60, a value of 21 leaves 21 of 60 seconds on the countdown.
        double left;
    } seeds[] = {
        {"Northwind Mail", "demo@velquin.test", "492039", "#D85A3A", 21},
        {"Caf\xc3\xa9 Z\xc3\xbcrich", "kundin@cafe-zuerich.example", "881204", "#E4572E", 9},
        {"Harbor Bank", "customer 0042 1187", "12345678", "#1F6FEB", 44},
        {"Bazaar Shop", "demo@velquin.test", "3001007", "#6F57FC", 3},
        {"", "untitled@velquin.test", "555111", "", 27},
        {"A very long service title that cannot possibly fit on one row",
         "someone.with.a.long.address@example.org", "031337", "#FFD166", 15},
        {"Lumen Energy", "meter 7731", "424242", "#22AA88", 50},
    };
    for (const Seed& s : seeds) {
        Json item{{"code", s.code},
                  {"color", s.color},
                  {"period", 60},
                  {"valid_until", nowSeconds() + s.left},
                  {"account", s.account}};
        // An empty title leaves the key out altogether, so the row is drawn for an entry without a
        // title. An empty colour, in contrast, is stored as an empty string.
        if (*s.title) item["title"] = s.title;
        app.items.push_back(std::make_shared<Item>(item));
    }
}

// The edit control paints itself over the search box in the window; the picture stands its text
// in, in the colours the window gives the control.
void drawQuery(HDC dc, const App& app, const QuickPickLayout& l, std::string_view query) {
    const Rect& e = l.searchEdit;
    // DT_NOPREFIX draws an & in the query as typed; without it GDI would drop the character and
    // underline the next one.
    textDraw(dc, query, e.left, e.top, e.right, e.bottom, app.theme.Title,
             cardFont(px(16, app.dpi), FW_NORMAL), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

TEST_F(QuickPickDrawing, TheSelectedRowTakesTheFocusColourAndTheRestTheWindowsOwn) {
    for (std::string_view theme : {"Midnight", "Daylight"}) {
        App app;
        fill(app, theme, kDefaultDpi);
        const QuickPickLayout l = quickPickLayout(kDefaultDpi);
        QuickPickView view;
        // The second row, so that an unselected row on either side shows whether the focus colour
        // spills over.
        view.selected = 1;
        const ItemList matches = quickPickMatches(app, "");
        Canvas c(l.width, l.height);
        paintQuickPick(app, c.dc(), l, view, matches, kDefaultDpi);
        // Between the account text and the code, at the row's middle, nothing but the row's ground.
        for (int row = 0; row < 3; ++row) {
            const Rect r = quickPickRowRect(l, row);
            const QuickPickRowParts parts = quickPickRowParts(r, kDefaultDpi);
            const COLORREF ground = colourOf(row == 1 ? app.theme.Focus : app.theme.Dialog);
            EXPECT_EQ(c.at(parts.code.left - 4, r.top + 3), ground) << theme << " row " << row;
            // The code is drawn in its own colour (or the focus text colour on the selected row).
            const COLORREF ink = colourOf(row == 1 ? app.theme.FocusText : app.theme.Code);
            // Counts whatever differs from the ground, blended glyph edges included, so it shows
            // that something is drawn but not yet in which colour.
            EXPECT_GT(
                c.countOther(parts.code.left, parts.code.top, parts.code.right, parts.code.bottom, ground),
                20)
                << theme << " row " << row;
            // Smoothed text reaches its exact colour only where a stroke fully covers the pixel,
            // hence a lower limit than the 20 above and no fixed count.
            int inked = 0;
            for (int y = parts.code.top; y < parts.code.bottom; ++y)
                for (int x = parts.code.left; x < parts.code.right; ++x)
                    inked += c.at(x, y) == ink;
            EXPECT_GT(inked, 10) << theme << " row " << row;
        }
        // Six pixels in from the left and halfway down, which clears the box's border and its
        // rounded corners.
        EXPECT_EQ(c.at(l.searchBox.left + 6, (l.searchBox.top + l.searchBox.bottom) / 2),
                  colourOf(app.theme.Input));
        EXPECT_EQ(c.at(0, l.height / 2), colourOf(app.theme.Track)); // its own edge
    }
}

TEST_F(QuickPickDrawing, SignedOutItShowsTheNoticeAndTheButtonInsteadOfRows) {
    App app;
    fill(app, "Midnight", kDefaultDpi);
    // Comes after fill, which signs in. The entries stay in the App, but quickPickMatches returns
    // none while signed out, so the painter gets an empty list.
    app.authenticated = false;
    const QuickPickLayout l = quickPickLayout(kDefaultDpi);
    Canvas c(l.width, l.height);
    paintQuickPick(app, c.dc(), l, QuickPickView{}, quickPickMatches(app, ""), kDefaultDpi);
    // Close to the left end at mid height, to meet the button's face and not its centred label or
    // its border.
    EXPECT_EQ(c.at(l.button.left + 6, (l.button.top + l.button.bottom) / 2), colourOf(app.theme.Button));
    // A minimum instead of an exact count keeps the check independent of how the font draws the
    // notice.
    EXPECT_GT(c.countOther(l.notice.left, l.notice.top, l.notice.right, l.notice.bottom,
                           colourOf(app.theme.Dialog)),
              20);
    // No row is drawn: the place of the last row is plain.
    const Rect last = quickPickRowRect(l, l.visibleRows - 1);
    // A count of zero also means that neither the notice nor the button reaches down into this
    // row.
    EXPECT_EQ(c.countOther(last.left, last.top, last.right, last.bottom, colourOf(app.theme.Dialog)), 0);
}

TEST_F(QuickPickDrawing, PreviewWritesQuickPick) {
    const std::wstring folder = testsupport::previewFolder();
    if (folder.empty()) GTEST_SKIP() << "set VELQUIN_PREVIEW_DIR to write the pictures";
    // _wtoi gives 0 for an unset or non-numeric variable, and max then falls back to the default.
    // A smaller DPI is raised to the default as well, while 144 stays 144.
    const int dpi = std::max(kDefaultDpi, _wtoi(testsupport::envW(L"VELQUIN_PREVIEW_DPI").c_str()));
    // The suite's setup made the fonts without this DPI. They have to match the layout's scale, or
    // the text would be too small for its boxes.
    initFonts(dpi);
    struct Shot {
        std::string name;
        std::string_view theme;
        std::string query;
        // Index into the matches; -1 selects nothing and goes with the shots whose list is empty.
        int selected;
        bool signedOut;
        bool hidden;
    };
    const Shot shots[] = {
        {"quick-pick-Midnight", "Midnight", "", 0, false, false},
        {"quick-pick-Daylight", "Daylight", "", 2, false, false},
        {"quick-pick-Pink-Nova", "Pink Nova", "", 1, false, false},
        {"quick-pick-search-Midnight", "Midnight", "demo", 0, false, false},
        {"quick-pick-no-match-Daylight", "Daylight", "zzz", -1, false, false},
        {"quick-pick-hidden-Pink-Nova", "Pink Nova", "", 0, false, true},
        {"quick-pick-signed-out-Midnight", "Midnight", "", -1, true, false},
    };
    for (const Shot& s : shots) {
        App app;
        fill(app, s.theme, dpi);
        // These two override what fill has just set, so they can't move above it.
        app.authenticated = !s.signedOut;
        app.hideCodes = s.hidden;
        const QuickPickLayout l = quickPickLayout(dpi);
        QuickPickView view{s.query, s.selected, 0};
        const ItemList matches = quickPickMatches(app, s.query);
        Canvas c(l.width, l.height);
        paintQuickPick(app, c.dc(), l, view, matches, dpi);
        // After paintQuickPick, since that paints the search box and would cover the text.
        drawQuery(c.dc(), app, l, s.query);
        // Keeps scales apart in one folder: the first shot is quick-pick-Midnight.png at the
        // default and quick-pick-Midnight-144dpi.png at 144.
        const std::string suffix = dpi == kDefaultDpi ? "" : "-" + std::to_string(dpi) + "dpi";
        // An EXPECT, so that one picture that can't be saved is reported by name and the rest are
        // still written.
        EXPECT_TRUE(testsupport::savePNG(c.bitmap(), folder + L"\\" + w(s.name + suffix) + L".png"))
            << s.name;
    }
}

} // namespace
} // namespace velquin
