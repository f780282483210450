// Pictures for a person to look at: the menu bar and an entry shell in each of the nine themes,
// written as PNG files when VELQUIN_PREVIEW_DIR names a folder (skipped otherwise).
#include "menus/menu_bar_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"
#include "session/app.h"
#include "tests/render/canvas_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/png_win.h"

#include <gtest/gtest.h>

#include <string>

namespace velquin {
namespace {

using testsupport::savePNG;

TEST(Preview, WritesTheMenuBarAndAnEntryShellOfEveryTheme) {
    const std::wstring dir = testsupport::envW(L"VELQUIN_PREVIEW_DIR");
    if (dir.empty()) GTEST_SKIP() << "set VELQUIN_PREVIEW_DIR to write the pictures";
    const std::wstring folder = testsupport::hostPath(dir);
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_NE(startGDIPlus(), 0u);
    initFonts();

    App app;
    app.authenticated = true;
    app.menus = createMainMenus();
    for (const ThemeRow& row : kThemes) {
        const std::string_view name = row.name;
        app.themeId = row.value;
        app.theme = themeColours(row.value);
        testsupport::Canvas c(500, 200);
        fillRect(c.dc(), 0, 0, 500, 200, app.theme.BG);
        paintMenuBar(app, c.dc(), RECT{0, 0, 500, 200});
        textDraw(c.dc(), "Velquin", 16, 44, 250, 76, app.theme.Title, fontTitle, DT_VCENTER | DT_SINGLELINE);
        // The search shell with the text an edit control would show in it.
        roundBox(c.dc(), Rect{16, 86, 484, 130}, app.theme.Input, app.theme.Track, 10);
        textDraw(c.dc(), "github", 30, 94, 458, 122, app.theme.Title, fontBody, DT_VCENTER | DT_SINGLELINE);
        roundBox(c.dc(), Rect{16, 142, 240, 186}, app.theme.Focus, app.theme.Focus, 12);
        textDraw(c.dc(), "Sign In", 16, 142, 240, 186, app.theme.FocusText, fontButton, 37);
        roundBox(c.dc(), Rect{252, 142, 484, 186}, app.theme.Button, app.theme.Track, 12);
        textDraw(c.dc(), "Use Passkey in Browser", 252, 142, 484, 186, app.theme.ButtonText, fontButton, 37);

        std::wstring file = w(name);
        for (wchar_t& ch : file)
            if (ch == L' ') ch = L'-';
        const std::wstring path = folder + L"\\menu-bar-" + file + L".png";
        EXPECT_TRUE(savePNG(c.bitmap(), path));
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    stopGDIPlus();
}

} // namespace
} // namespace velquin
