// The popups read back from Win32, the radio marks, the painted bar and the opening of a popup.
#include "render/dark_mode_win.h"
#include "menus/menu_bar_win.h"
#include "session/theme.h"
#include "session/colour.h"
#include "render/fonts_win.h"
#include "session/app.h"
#include "tests/render/canvas_win.h"
#include "tests/support/pump_win.h"

#include <gtest/gtest.h>
#include <uxtheme.h>

#include <string>
#include <vector>

namespace velquin {
namespace {

using testsupport::Canvas;

std::string narrow(const wchar_t* s) {
    std::string out;
    for (; *s; ++s)
        out.push_back(static_cast<char>(*s)); // the labels are ASCII
    return out;
}

// The same one-line-per-item form for a built HMENU and for the model.
std::vector<std::string> readBack(HMENU menu, const std::string& indent = "") {
    std::vector<std::string> out;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t label[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_STATE;
        info.dwTypeData = label;
        info.cch = 255;
        EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        if (!(info.fType & MFT_SEPARATOR)) { // the system reports separators as disabled
            EXPECT_EQ(info.fState & (MFS_DISABLED | MFS_GRAYED), 0u) << narrow(label);
        }
        if (info.fType & MFT_SEPARATOR) {
            out.push_back(indent + "-");
        } else if (info.hSubMenu) {
            out.push_back(indent + narrow(label) + ">");
            for (auto& line : readBack(info.hSubMenu, indent + "  "))
                out.push_back(line);
        } else {
            out.push_back(indent + narrow(label) + "=" + std::to_string(info.wID));
        }
    }
    return out;
}

std::vector<std::string> flatten(const std::vector<MenuItemSpec>& items, const std::string& indent = "") {
    std::vector<std::string> out;
    for (const MenuItemSpec& item : items) {
        if (item.kind == MenuItemKind::Separator) out.push_back(indent + "-");
        if (item.kind == MenuItemKind::Command)
            out.push_back(indent + item.label + "=" + std::to_string(item.id));
        if (item.kind == MenuItemKind::Submenu) {
            out.push_back(indent + item.label + ">");
            for (auto& line : flatten(item.children, indent + "  "))
                out.push_back(line);
        }
    }
    return out;
}

// The menus are built once per process, as in the program.
const std::vector<menuHit>& builtMenus() {
    static const std::vector<menuHit> menus = createMainMenus();
    return menus;
}

TEST(MenuBar, BuiltPopupsMatchTheModelItemForItem) {
    const auto& menus = builtMenus();
    const auto& bar = menuBarSpec();
    ASSERT_EQ(menus.size(), bar.size());
    for (std::size_t i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(menus[i].title, bar[i].title);
        EXPECT_EQ(menus[i].rect, Rect{});
        ASSERT_NE(menus[i].menu, nullptr);
        EXPECT_EQ(readBack(menus[i].menu), flatten(bar[i].items)) << bar[i].title;
    }
    EXPECT_NE(themeMenu, nullptr);
    EXPECT_NE(densityMenu, nullptr);
    EXPECT_NE(animationMenu, nullptr);
    EXPECT_EQ(GetMenuItemCount(themeMenu), 9);
}

// Ids of the items that carry a check mark, and whether each is drawn as a radio dot.
std::vector<int> checked(HMENU menu) {
    std::vector<int> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fState & MFS_CHECKED) {
            EXPECT_TRUE(info.fType & MFT_RADIOCHECK) << info.wID;
            ids.push_back(static_cast<int>(info.wID));
        }
    }
    return ids;
}

TEST(MenuBar, RadioMarksFollowThemeDensityAndAnimationChanges) {
    builtMenus();
    struct Case {
        ThemeId theme;
        Density density;
        CountdownStyle animation;
        int themeId, densityId, animationId;
    };
    const Case cases[] = {
        {ThemeId::Midnight, Density::Super, CountdownStyle::Stopwatch, 1300, 1403, 1412},
        {ThemeId::Daylight, Density::Standard, CountdownStyle::Progress, 1308, 1401, 1411},
        {ThemeId::NeonBlue, Density::Compact, CountdownStyle::Stopwatch, 1302, 1402, 1412},
        {ThemeId::Midnight, Density::Compact, CountdownStyle::Progress, 1300, 1402, 1411},
        {ThemeId::Ember, Density::Super, CountdownStyle::Stopwatch, 1307, 1403, 1412},
    };
    App app;
    for (const Case& c : cases) {
        SCOPED_TRACE(rowOf(c.theme).name);
        app.themeId = c.theme;
        app.density = c.density;
        app.countdownStyle = c.animation;
        updateMenuChecks(app);
        EXPECT_EQ(checked(themeMenu), std::vector<int>{c.themeId});
        EXPECT_EQ(checked(densityMenu), std::vector<int>{c.densityId});
        EXPECT_EQ(checked(animationMenu), std::vector<int>{c.animationId});
    }
    // "Hide Codes" never carries a mark.
    EXPECT_EQ(GetMenuState(builtMenus()[3].menu, 1450, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

class PaintedBar : public ::testing::Test {
  protected:
    void SetUp() override {
        initFonts();
        app.menus = builtMenus();
        app.theme = themeColours(ThemeId::PinkNova);
    }
    App app;
};

TEST_F(PaintedBar, PaintsPanelTitlesAndBottomRuleAndRecordsTitleRectangles) {
    Canvas c(500, 60, RGB(1, 2, 3));
    app.authenticated = true;
    paintMenuBar(app, c.dc(), RECT{0, 0, 500, 400});
    const Rect expected[] = {
        {12, 1, 70, 36}, {74, 1, 144, 36}, {148, 1, 236, 36}, {240, 1, 330, 36}, {334, 1, 392, 36}};
    for (std::size_t i = 0; i < app.menus.size(); ++i)
        EXPECT_EQ(app.menus[i].rect, expected[i]) << app.menus[i].title;

    const COLORREF panel = rgb(app.theme.Panel), track = rgb(app.theme.Track);
    EXPECT_EQ(c.countOther(0, 37, 500, 38, track), 0);
    EXPECT_EQ(c.countOther(0, 38, 500, 60, RGB(1, 2, 3)), 0);
    // Title text is drawn inside the title rectangles only; the rest of the bar is the panel.
    int outside = c.countOther(0, 0, 500, 37, panel);
    for (const Rect& r : expected) {
        const int inside = c.countOther(r.left, r.top, r.right, r.bottom, panel);
        EXPECT_GT(inside, 0);
        outside -= inside;
    }
    EXPECT_EQ(outside, 0);
}

// At 150 % the strip is 1.5 times as tall, so the titles placed at that scale stay inside it.
TEST_F(PaintedBar, TheStripAndItsRuleScaleWithTheDpi) {
    Canvas c(750, 90, RGB(1, 2, 3));
    app.authenticated = true;
    app.dpi = 144;
    initFonts(app.dpi);
    paintMenuBar(app, c.dc(), RECT{0, 0, 750, 600});
    const COLORREF track = rgb(app.theme.Track);
    EXPECT_EQ(c.countOther(0, 56, 750, 57, track), 0);
    EXPECT_EQ(c.countOther(0, 57, 750, 90, RGB(1, 2, 3)), 0);
    EXPECT_EQ(c.countOther(0, 0, 750, 56, RGB(1, 2, 3)), 750 * 56) << "the strip does not reach its scaled height";
    for (const menuHit& m : app.menus)
        EXPECT_LE(m.rect.bottom, 56) << m.title;
    initFonts();
}

TEST_F(PaintedBar, DrawsNothingUnlessSignedIn) {
    Canvas c(500, 60, RGB(1, 2, 3));
    for (auto& m : app.menus)
        m.rect = {};
    paintMenuBar(app, c.dc(), RECT{0, 0, 500, 400});
    EXPECT_EQ(c.countOther(0, 0, 500, 60, RGB(1, 2, 3)), 0);
    EXPECT_EQ(app.menus[0].rect, Rect{});
}

// A plain top-level window standing in for the main window.
struct TestWindow {
    TestWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelquinMenuTest";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"menu test", WS_POPUP | WS_VISIBLE, 100, 80, 500, 400,
                               nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~TestWindow() { DestroyWindow(hwnd); }
    HWND hwnd;
};

// What the popup's modal loop is told to do once the popup shows, from a thread timer.
struct Script {
    UINT key = VK_ESCAPE;
    RECT popup{};
    bool seen = false;
    int ticks = 0;
};
Script gScript;
std::vector<int> gChosen;

void CALLBACK drivePopup(HWND, UINT, UINT_PTR, DWORD) {
    ++gScript.ticks;
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup && IsWindowVisible(popup) && !gScript.seen) {
        gScript.seen = true;
        GetWindowRect(popup, &gScript.popup);
        HWND owner = GetForegroundWindow();
        if (gScript.key == VK_RETURN) PostMessageW(owner, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(owner, WM_KEYDOWN, gScript.key, 0);
    } else if (gScript.ticks > 100) {
        EndMenu(); // never leave a test waiting on an open popup
    }
}

void recordCommand(App&, int id) {
    gChosen.push_back(id);
}

TEST_F(PaintedBar, PopupOpensUnderItsTitleAndHandsTheChosenCommandOver) {
    TestWindow window;
    ASSERT_NE(window.hwnd, nullptr);
    SetForegroundWindow(window.hwnd);
    app.hwnd = window.hwnd;
    app.authenticated = true;
    placeMenuTitles(app.menus);

    struct Case {
        std::size_t index;
        UINT key;
        std::vector<int> chosen;
    };
    const Case cases[] = {{0, VK_RETURN, {1001}}, {3, VK_ESCAPE, {}}, {1, VK_RETURN, {1101}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(app.menus[c.index].title);
        gScript = Script{c.key};
        gChosen.clear();
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, drivePopup);
        showMenuAt(app, c.index, recordCommand);
        KillTimer(nullptr, timer);
        ASSERT_TRUE(gScript.seen);
        EXPECT_EQ(gChosen, c.chosen);
        POINT expected{app.menus[c.index].rect.left, app.menus[c.index].rect.bottom};
        ClientToScreen(window.hwnd, &expected);
        EXPECT_EQ(gScript.popup.left, expected.x);
        EXPECT_EQ(gScript.popup.top, expected.y);
    }
    gChosen.clear();
    showMenuAt(app, app.menus.size(), recordCommand); // outside the list: nothing opens
    EXPECT_TRUE(gChosen.empty());
}

// uxtheme's ordinal of a named export, found by address (0 when not exported).
WORD ordinalOf(const char* name) {
    HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    FARPROC target = GetProcAddress(uxtheme, name);
    for (WORD i = 1; target && i < 400; ++i)
        if (GetProcAddress(uxtheme, MAKEINTRESOURCEA(i)) == target) return i;
    return 0;
}

TEST(DarkMode, OrdinalCallsPassTheirArgumentsAndReportMissingEntries) {
    TestWindow window;
    const WORD isThemeActive = ordinalOf("IsThemeActive");
    const WORD getWindowTheme = ordinalOf("GetWindowTheme");
    const WORD getThemeSysColor = ordinalOf("GetThemeSysColor");
    ASSERT_NE(isThemeActive, 0);
    ASSERT_NE(getWindowTheme, 0);
    ASSERT_NE(getThemeSysColor, 0);

    const OrdinalCall none = callUxThemeOrdinal(isThemeActive, {});
    EXPECT_TRUE(none.found);
    EXPECT_EQ(static_cast<BOOL>(none.result), IsThemeActive());
    const OrdinalCall one = callUxThemeOrdinal(getWindowTheme, {reinterpret_cast<INT_PTR>(window.hwnd)});
    EXPECT_TRUE(one.found);
    EXPECT_EQ(reinterpret_cast<HTHEME>(one.result), GetWindowTheme(window.hwnd));
    const OrdinalCall two = callUxThemeOrdinal(getThemeSysColor, {0, COLOR_WINDOWTEXT});
    EXPECT_TRUE(two.found);
    EXPECT_EQ(static_cast<COLORREF>(two.result), GetThemeSysColor(nullptr, COLOR_WINDOWTEXT));

    EXPECT_FALSE(callUxThemeOrdinal(60000, {}).found);
    EXPECT_FALSE(callUxThemeOrdinal(isThemeActive, {1, 2, 3}).found);
}

TEST(DarkMode, SwitchingSkipsMissingEntriesWithAndWithoutAWindow) {
    TestWindow window;
    preferDarkMenus(window.hwnd, true);
    preferDarkMenus(window.hwnd, false);
    preferDarkMenus(nullptr, true);
    preferDarkMenus(nullptr, false);
    EXPECT_TRUE(IsWindow(window.hwnd));
}

} // namespace
} // namespace velquin
