// The main window's controls on a plain test window: creation order, ids, styles, fonts and
// margins, then the placement of every screen read back from the controls themselves.
#include "render/fonts_win.h"
#include "session/app.h"
#include "shell/controls_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin {
namespace {

// Each test gets a fresh App with a real popup window and the real child controls on it. The tests
// set fields of the App, call layout, and then read the result from the windows through the
// helpers below as well as from the App itself.
class Controls : public ::testing::Test {
  protected:
    // Runs once, before the first test: the window class must be registered before SetUp can
    // create a window of it, and the fonts are shared by all tests in the suite.
    static void SetUpTestSuite() {
        initFonts();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelquinControlsTest";
        RegisterClassW(&wc);
    }

    void SetUp() override {
        // A popup has no frame, so the client area is exactly the window size.
        app.hwnd = CreateWindowExW(0, L"VelquinControlsTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, 484, 700,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // A fatal failure here ends SetUp, and the test body is then not run, so no controls are
        // created on a null parent.
        ASSERT_NE(app.hwnd, nullptr);
        createControls(app);
    }
    // Destroying the parent destroys its child controls as well, so they need no cleanup of their
    // own.
    void TearDown() override { DestroyWindow(app.hwnd); }

    // Sets the client width and keeps the height at 700. The width is read back because Windows
    // may limit the size a window gets, and the expected rectangles hold only for the exact width.
    void resizeClient(int width) {
        RECT rc{0, 0, width, 700};
        AdjustWindowRectEx(&rc, GetWindowLongW(app.hwnd, GWL_STYLE), FALSE, 0);
        SetWindowPos(app.hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        GetClientRect(app.hwnd, &client);
        ASSERT_EQ(client.right, width);
    }

    // Placement of a control in the main window's client coordinates.
    Rect placed(HWND control) const {
        RECT rc{};
        GetWindowRect(control, &rc);
        // A null source window means screen coordinates. The RECT is passed as two points, its
        // top-left and bottom-right corners.
        MapWindowPoints(nullptr, app.hwnd, reinterpret_cast<POINT*>(&rc), 2);
        return Rect{rc.left, rc.top, rc.right, rc.bottom};
    }

    // Lists the ids of the shown children in sibling order, which the first test checks to be
    // creation order; expected lists must follow it. It reads each control's own WS_VISIBLE bit,
    // so the parent's visibility plays no part.
    std::vector<int> shownIds() const {
        std::vector<int> ids;
        for (HWND c = GetWindow(app.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) ids.push_back(GetDlgCtrlID(c));
        return ids;
    }

    // Holds up to 127 characters; a longer text would come back cut short.
    static std::wstring text(HWND control) {
        wchar_t buffer[128] = {};
        GetWindowTextW(control, buffer, 128);
        return buffer;
    }

    App app;
};

TEST_F(Controls, EightHiddenChildrenInTabOrderWithTheirIdsStylesFontsAndMargins) {
    struct Expected {
        // A pointer to member lets one row name its App field, and the loop applies it to this
        // test's app.
        HWND App::*field;
        const wchar_t* className;
        int id;
        LONG style;
        const wchar_t* text;
        // Points at the font variable, which is read only when the row is checked.
        HFONT* font;
    };
    const Expected expected[] = {
        {&App::email, L"Edit", 2001, 0x40010080, L"", &fontBody},
        {&App::password, L"Edit", 2002, 0x400100A0, L"", &fontBody},
        {&App::link, L"Edit", 2003, 0x40010080, L"", &fontBody},
        {&App::recovery, L"Edit", 2004, 0x40010080, L"", &fontBody},
        {&App::submit, L"Button", 2005, 0x4001000B, L"Sign In", &fontButton},
        {&App::passkey, L"Button", 2006, 0x4001000B, L"Use Passkey in Browser", &fontButton},
        {&App::forgot, L"Button", 2007, 0x4001000B, L"Forgot PIN?", &fontBody},
        {&App::search, L"Edit", 2101, 0x40010080, L"", &fontBody},
    };
    // The walk over the siblings runs in step with the table, so a control created out of turn
    // fails at its own row, and a surplus one is caught after the loop.
    HWND child = GetWindow(app.hwnd, GW_CHILD);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        HWND control = app.*e.field;
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(child, control) << "creation (Tab) order";
        child = GetWindow(child, GW_HWNDNEXT);
        wchar_t className[32] = {};
        GetClassNameW(control, className, 32);
        // Window class names do not depend on case, so neither does the comparison.
        EXPECT_EQ(_wcsicmp(className, e.className), 0);
        EXPECT_EQ(GetDlgCtrlID(control), e.id);
        EXPECT_EQ(GetParent(control), app.hwnd);
        // The mask leaves out bits 8 to 15, so differences there are not reported.
        EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & 0xFFFF00FF, e.style & 0xFFFF00FF);
        EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & 0xFF, e.style & 0xFF);
        // Controls start hidden; layout decides which of them are shown.
        EXPECT_FALSE(GetWindowLongW(control, GWL_STYLE) & (WS_VISIBLE | WS_BORDER));
        EXPECT_EQ(GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
        EXPECT_EQ(text(control), e.text);
        // Compares font handles, not their looks: the control must use the shared font itself, not
        // an equal copy.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), *e.font);
        if (std::wstring(e.className) == L"Edit") {
            // EM_GETMARGINS returns the left margin in the low word and the right one in the high
            // word, so this means 4 pixels on each side.
            EXPECT_EQ(static_cast<DWORD>(SendMessageW(control, EM_GETMARGINS, 0, 0)), MAKELONG(4, 4));
        }
    }
    EXPECT_EQ(child, nullptr) << "no other children";
}

TEST_F(Controls, SignInLayoutPlacesTheModesBoxesAndButtons) {
    struct Case {
        SignInMode mode;
        std::vector<int> shown;
        std::vector<std::pair<HWND App::*, Rect>> boxes; // with the shell of each box
        int buttonTop;
    };
    const Case cases[] = {
        {SignInMode::Password,
         {2001, 2002, 2005, 2006},
         {{&App::email, {52, 282, 432, 328}}, {&App::password, {52, 370, 432, 416}}},
         458},
        {SignInMode::Link, {2003, 2005, 2006}, {{&App::link, {52, 282, 432, 328}}}, 370},
        {SignInMode::Recovery,
         {2001, 2004, 2005, 2006},
         {{&App::email, {52, 282, 432, 328}}, {&App::recovery, {52, 370, 432, 416}}},
         458},
    };
    // Nonzero values beforehand, so that the zeros checked below show that layout resets the
    // scrolling.
    app.scrollY = 120;
    app.maxScroll = 300;
    SetWindowTextW(app.email, L"user@example.invalid");
    for (const Case& c : cases) {
        SCOPED_TRACE(rowOf(c.mode).name);
        // All modes run on the same controls, so each pass also checks that the boxes of the
        // previous mode are hidden again.
        app.loginMode = c.mode;
        layout(app);
        EXPECT_EQ(shownIds(), c.shown);
        EXPECT_EQ(app.inputRects.size(), c.boxes.size());
        for (const auto& [field, shell] : c.boxes) {
            EXPECT_EQ(app.inputRects.at(app.*field), shell);
            // The edit control sits inside its shell: the shell {52, 282, 432, 328} gives {62,
            // 291, 422, 319}, which is 28 high with 9 pixels above and below.
            EXPECT_EQ(placed(app.*field),
                      (Rect{shell.left + 10, shell.top + 9, shell.right - 10, shell.top + 37}));
        }
        // Both buttons are 44 high and 12 apart: a buttonTop of 458 puts Submit at 460 to 504 and
        // Passkey at 516 to 560.
        EXPECT_EQ(placed(app.submit), (Rect{52, c.buttonTop + 2, 432, c.buttonTop + 46}));
        EXPECT_EQ(placed(app.passkey), (Rect{52, c.buttonTop + 58, 432, c.buttonTop + 102}));
        EXPECT_EQ(text(app.submit), L"Sign In");
        EXPECT_EQ(app.scrollY, 0);
        EXPECT_EQ(app.maxScroll, 0);
    }
    EXPECT_EQ(text(app.email), L"user@example.invalid") << "typed text survives mode switches";
}

// While an attempt runs, the submit button is hidden but already carries its Retry text and place,
// so the end of the attempt only has to show it.
TEST_F(Controls, OfflineLayoutShowsRetryOnlyWhileNoAttemptRuns) {
    app.offline = true;
    app.connectionLoading = true;
    layout(app);
    EXPECT_TRUE(shownIds().empty());
    EXPECT_TRUE(app.inputRects.empty());
    EXPECT_EQ(text(app.submit), L"Retry");
    EXPECT_EQ(placed(app.submit), (Rect{52, 392, 432, 438}));

    app.connectionLoading = false;
    layout(app);
    EXPECT_EQ(shownIds(), std::vector<int>{2005});
}

// The sign-in screen is laid out first, because the controls start hidden and the switch would
// otherwise have nothing to hide.
TEST_F(Controls, MainLayoutHidesSignInAndPlacesTheSearchBoxEvenWhenNarrow) {
    app.loginMode = SignInMode::Password;
    layout(app); // sign-in controls shown first
    app.authenticated = true;
    layout(app);
    EXPECT_TRUE(shownIds().empty());
    EXPECT_TRUE(app.inputRects.empty());

    app.searchVisible = true;
    resizeClient(120);
    layout(app);
    EXPECT_EQ(shownIds(), std::vector<int>{2101});
    ASSERT_EQ(app.inputRects.size(), 1u);
    EXPECT_EQ(app.inputRects.at(app.search), (Rect{16, 86, 104, 130}));
    // At a client width of 120 the shell runs from 16 to 104. Ten pixels of inset on each side
    // would leave 68, below the minimum of 80, so the box ends at 26 + 80 = 106, past the shell's
    // right edge.
    EXPECT_EQ(placed(app.search), (Rect{26, 94, 106, 122}));
}

} // namespace
} // namespace velquin
