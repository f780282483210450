// The notification-area icon, closing to it, starting with Windows and at sign-in, and the
// "Copied" mark, on the real main window against the stand-in service. The icon is checked
// through the shell itself: NIM_MODIFY succeeds only for an icon the shell holds.
#include "menus/menu_model.h"
#include "render/card_layout.h"
#include "menus/menu_bar_win.h"
#include "render/draw_win.h"
#include "shell/host_win.h"
#include "shell/notify_icon_win.h"
#include "shell/run_key_win.h"
#include "shell/start_at_sign_in.h"
#include "tests/support/main_window_win.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velquin {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Whether the shell holds the window's icon: modifying one it does not hold fails.
bool shellHoldsIcon(HWND hwnd) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = kNotifyIconId;
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    wcscpy(data.szTip, L"Velquin");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The Run value as the registry holds it, read without the program's own reader.
std::optional<std::wstring> runValue() {
    wchar_t data[2048] = {};
    DWORD bytes = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Velquin", RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

// Whether the shell still held the window's icon once the window had handled WM_DESTROY, while
// the window itself still existed. Asked then because Wine drops the icons of a window that is
// gone by itself, where Windows leaves them on the taskbar until the mouse passes over them.
class IconAtDestroy {
  public:
    explicit IconAtDestroy(HWND hwnd) {
        watched = hwnd;
        held.reset();
        hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, after, nullptr, GetCurrentThreadId());
    }
    ~IconAtDestroy() {
        if (hook_) UnhookWindowsHookEx(hook_);
    }
    IconAtDestroy(const IconAtDestroy&) = delete;
    IconAtDestroy& operator=(const IconAtDestroy&) = delete;
    std::optional<bool> iconHeld() const { return held; }

  private:
    static inline HWND watched = nullptr;
    static inline std::optional<bool> held;
    HHOOK hook_ = nullptr;
    static LRESULT CALLBACK after(int code, WPARAM wp, LPARAM lp) {
        const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lp);
        if (code == HC_ACTION && m && m->hwnd == watched && m->message == WM_DESTROY) held = shellHoldsIcon(watched);
        return CallNextHookEx(nullptr, code, wp, lp);
    }
};

std::wstring thisExe() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return path;
}

class NotificationArea : public testsupport::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Velquin");
    }
    void TearDown() override {
        // Whatever a test left on, the fixture's close must end the program.
        if (app) app->devicePrefs.closeToNotificationArea = false;
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Velquin");
        MainWindowTest::TearDown();
    }

    // The device's preferences as they are when the program starts.
    void writePrefs(const DevicePrefs& prefs) {
        std::filesystem::create_directories(folder / "Velquin");
        ASSERT_TRUE(saveDevicePrefs(folder / "Velquin", prefs));
    }

    // As start() does, for a start at sign-in.
    void startAtSignIn() {
        app = std::make_unique<App>();
        app->host = system;
        const auto state = folder / "Velquin";
        const std::string origin = service->origin;
        ASSERT_TRUE(openMainWindow(
            *app, GetModuleHandleW(nullptr),
            [origin, state] {
                APIClientOptions o = windowsAPIClientOptions();
                o.origin = origin;
                o.stateFolder = state;
                return std::shared_ptr<APIClient>(newAPIClient(std::move(o)));
            },
            true));
    }

    void command(int id) { PostMessageW(app->hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }
    void iconEvent(UINT event) { PostMessageW(app->hwnd, wmNotifyIcon, MAKEWPARAM(40, 40), MAKELPARAM(event, kNotifyIconId)); }
    bool shown() const { return IsWindowVisible(app->hwnd) != FALSE; }

    HMENU settingsMenu() const {
        for (const menuHit& m : app->menus)
            if (m.title == "Settings") return m.menu;
        return nullptr;
    }
    bool checked(int id) const {
        updateMenuChecks(*app);
        return (GetMenuState(settingsMenu(), static_cast<UINT>(id), MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
};

TEST_F(NotificationArea, TheIconShowsAndHidesTheWindowAndGoesWithIt) {
    start();
    ASSERT_TRUE(run([&] { return !app->connectionLoading; }));
    const HWND hwnd = app->hwnd;
    EXPECT_TRUE(app->notificationArea.iconShown);
    EXPECT_TRUE(shellHoldsIcon(hwnd));

    // A click hides the window that is in front, and the next brings it back in front.
    SetForegroundWindow(hwnd);
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    iconEvent(WM_LBUTTONUP);
    iconEvent(NIN_SELECT); // the same click, as version 4 reports it: acted on once
    ASSERT_TRUE(run([&] { return !shown(); }));
    idle(200);
    EXPECT_FALSE(shown());
    iconEvent(WM_LBUTTONUP);
    ASSERT_TRUE(run([&] { return shown() && GetForegroundWindow() == hwnd; }));
    // Enter or Space on the icon, from the keyboard.
    iconEvent(NIN_KEYSELECT);
    ASSERT_TRUE(run([&] { return !shown(); }));

    // A minimised window comes back restored.
    iconEvent(NIN_KEYSELECT);
    ASSERT_TRUE(run([&] { return shown(); }));
    ShowWindow(hwnd, SW_MINIMIZE);
    iconEvent(WM_LBUTTONUP);
    ASSERT_TRUE(run([&] { return shown() && !IsIconic(hwnd); }));

    // The connection's next screen does not show a window hidden there.
    iconEvent(WM_LBUTTONUP);
    ASSERT_TRUE(run([&] { return !shown(); }));
    if (app->host.show) app->host.show();
    EXPECT_FALSE(shown());

    // Explorer restarted: its new taskbar gets the icon again.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = hwnd;
    gone.uID = kNotifyIconId;
    Shell_NotifyIconW(NIM_DELETE, &gone);
    ASSERT_FALSE(shellHoldsIcon(hwnd));
    SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shellHoldsIcon(hwnd));

    // Exit from the icon's menu: the window goes, and its icon with it.
    const IconAtDestroy destroyed(hwnd);
    command(cmd::Exit);
    ASSERT_TRUE(run([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(destroyed.iconHeld(), std::optional{false});
}

// The icon's menu as the keyboard works it: the menu key opens it, Down selects its first item.
TEST_F(NotificationArea, TheIconMenuOpensTheWindowQuickPickAndExits) {
    start();
    ASSERT_TRUE(run([&] { return !app->connectionLoading; }));
    const HWND hwnd = app->hwnd;
    int quickPicks = 0;
    app->host.openQuickPick = [&](App&) { ++quickPicks; };

    hideToNotificationArea(*app);
    ASSERT_FALSE(shown());
    iconEvent(WM_CONTEXTMENU);
    PostMessageW(hwnd, WM_KEYDOWN, VK_DOWN, 0); // read by the menu's own loop
    PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(run([&] { return shown(); })) << "Open Velquin";

    hideToNotificationArea(*app);
    command(cmd::OpenWindow);
    ASSERT_TRUE(run([&] { return shown(); }));
    command(cmd::QuickPick);
    ASSERT_TRUE(run([&] { return quickPicks == 1; }));

    const IconAtDestroy destroyed(hwnd);
    iconEvent(WM_CONTEXTMENU);
    PostMessageW(hwnd, WM_KEYDOWN, VK_UP, 0); // from the top, Up wraps round to the last item
    PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(run([&] { return !IsWindow(hwnd); })) << "Exit";
    EXPECT_EQ(destroyed.iconHeld(), std::optional{false});
}

TEST_F(NotificationArea, ClosingHidesThereOnlyWhenAskedAndWhileTheIconIsThere) {
    startSignedIn();
    const HWND hwnd = app->hwnd;
    EXPECT_FALSE(checked(cmd::CloseToNotificationArea));
    EXPECT_TRUE(checked(cmd::NotificationIcon));
    command(cmd::CloseToNotificationArea);
    ASSERT_TRUE(run([&] { return app->devicePrefs.closeToNotificationArea; }));
    EXPECT_TRUE(checked(cmd::CloseToNotificationArea));
    EXPECT_TRUE(loadDevicePrefs(folder / "Velquin").closeToNotificationArea);

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run([&] { return !shown(); }));
    idle(300);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(app->authenticated) << "still running, still signed in";
    EXPECT_TRUE(shellHoldsIcon(hwnd));

    // Without the icon nothing would bring the window back: closing exits.
    command(cmd::OpenWindow);
    ASSERT_TRUE(run([&] { return shown(); }));
    command(cmd::NotificationIcon);
    ASSERT_TRUE(run([&] { return !app->devicePrefs.notificationIcon; }));
    EXPECT_FALSE(shellHoldsIcon(hwnd));
    EXPECT_FALSE(checked(cmd::NotificationIcon));
    EXPECT_FALSE(loadDevicePrefs(folder / "Velquin").notificationIcon);
    const IconAtDestroy destroyed(hwnd);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run([&] { return !IsWindow(hwnd); }));
    EXPECT_TRUE(destroyed.iconHeld().has_value());
}

// An open form goes into the notification area with the window and comes back with it, in
// front, since it is what takes the keys; a form closed meanwhile stays gone.
TEST_F(NotificationArea, AnOpenFormHidesAndComesBackWithTheWindow) {
    startSignedIn();
    const HWND hwnd = app->hwnd;
    // As a form opens: a window the main window owns, and the main window disabled.
    const auto ownedWindow = [&](const wchar_t* title) {
        return CreateWindowExW(0, L"STATIC", title, WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 60, 60, 240, 120, hwnd,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    };
    const HWND form = ownedWindow(L"A form");
    const HWND closedMeanwhile = ownedWindow(L"Another form");
    ASSERT_TRUE(form && closedMeanwhile);
    EnableWindow(hwnd, FALSE);
    SetForegroundWindow(form);
    ASSERT_TRUE(run([&] { return GetForegroundWindow() == form; }));

    // The form in front counts as the window in front: the click hides both.
    iconEvent(WM_LBUTTONUP);
    ASSERT_TRUE(run([&] { return !shown(); }));
    EXPECT_FALSE(IsWindowVisible(form));
    EXPECT_FALSE(IsWindowVisible(closedMeanwhile));
    DestroyWindow(closedMeanwhile);

    iconEvent(WM_LBUTTONUP);
    ASSERT_TRUE(run([&] { return shown(); }));
    EXPECT_TRUE(IsWindowVisible(form));
    EXPECT_TRUE(run([&] { return GetForegroundWindow() == form; })) << "the form takes the keys again";
    EXPECT_TRUE(app->notificationArea.hiddenWithWindow.empty());

    EnableWindow(hwnd, TRUE);
    DestroyWindow(form);
}

TEST_F(NotificationArea, StartWithWindowsWritesAndRemovesTheRunValue) {
    start();
    ASSERT_TRUE(run([&] { return !app->connectionLoading; }));
    EXPECT_FALSE(checked(cmd::StartWithWindows));
    command(cmd::StartWithWindows);
    ASSERT_TRUE(run([&] { return runValue().has_value(); }));
    EXPECT_EQ(*runValue(), L"\"" + thisExe() + L"\" --background");
    EXPECT_TRUE(checked(cmd::StartWithWindows));
    EXPECT_TRUE(loadDevicePrefs(folder / "Velquin").startWithWindows);

    // Removed behind the program's back (Task Manager's start-up list): the mark follows the
    // registry, and the next click writes the value again.
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Velquin"), ERROR_SUCCESS);
    EXPECT_FALSE(checked(cmd::StartWithWindows));
    command(cmd::StartWithWindows);
    ASSERT_TRUE(run([&] { return runValue().has_value(); }));
    // A value of a copy elsewhere is not this program's start.
    const std::wstring other = L"\"C:\\Elsewhere\\Velquin-x64.exe\" --background";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Velquin", REG_SZ, other.c_str(),
                              static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_FALSE(checked(cmd::StartWithWindows));
    command(cmd::StartWithWindows);
    ASSERT_TRUE(run([&] { return runValue() != other; }));
    EXPECT_TRUE(checked(cmd::StartWithWindows));

    command(cmd::StartWithWindows);
    ASSERT_TRUE(run([&] { return !runValue().has_value(); }));
    EXPECT_FALSE(checked(cmd::StartWithWindows));
    EXPECT_FALSE(loadDevicePrefs(folder / "Velquin").startWithWindows);
}

TEST_F(NotificationArea, AStartAtSignInOpensHiddenThereOrMinimisedWithoutTheIcon) {
    startAtSignIn();
    ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
    EXPECT_FALSE(shown()) << "no window at sign-in";
    EXPECT_TRUE(shellHoldsIcon(app->hwnd));
    iconEvent(WM_LBUTTONUP);
    ASSERT_TRUE(run([&] { return shown(); }));
    close();

    DevicePrefs noIcon;
    noIcon.notificationIcon = false;
    writePrefs(noIcon);
    startAtSignIn();
    ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(IsIconic(app->hwnd)) << "on the taskbar, never out of reach";
    EXPECT_FALSE(shellHoldsIcon(app->hwnd));
}

class CopyMarkOnScreen : public NotificationArea {
  protected:
    // How many pixels of `r` (client coordinates) the screen shows in `colour`.
    int pixelsOf(const Rect& r, COLORREF colour) const {
        POINT at{r.left, r.top};
        ClientToScreen(app->hwnd, &at);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), r.width(), -r.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        int count = 0;
        if (bitmap && bits) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            BitBlt(memory, 0, 0, r.width(), r.height(), screen, at.x, at.y, SRCCOPY);
            GdiFlush();
            const auto* p = static_cast<const std::uint32_t*>(bits);
            const std::uint32_t want = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
            for (int i = 0; i < r.width() * r.height(); ++i)
                count += (p[i] & 0xFFFFFF) == want;
            SelectObject(memory, old);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return count;
    }
    // The code row's part where the mark shows: the current code's start, or the next code's
    // column at the right of the text.
    Rect markArea(const CardHit& hit, CopyWhich which) const {
        const CardParams p =
            cardParams(app->density, hit.rect.width(), app->countdownStyle != CountdownStyle::Stopwatch, app->dpi);
        const CardFrame f = cardFrame(p, hit.rect.left, hit.rect.top, hit.rect.width(), hit.rect.height());
        if (which == CopyWhich::Current) return {hit.code.left, hit.code.top, hit.code.left + px(40, app->dpi), hit.code.bottom};
        return {f.contentRight - px(40, app->dpi), hit.code.top, f.contentRight, hit.code.bottom};
    }
    bool marked(const CardHit& hit, CopyWhich which) const {
        return pixelsOf(markArea(hit, which), palette(*app).Focus) > 40;
    }
    // True when the clipboard holds `field` of the card `item` was read from, as it was then
    // (`before`) or as it is now: a refresh brings new records of the cards, and a code period
    // may end between the read and the copy.
    bool copied(const ItemRef& item, const char* field, const std::string& before) const {
        const std::string text = testsupport::clipboardText();
        if (text == before) return true;
        for (const ItemRef& now : app->items)
            if (member(*now, "id") == member(*item, "id")) return text == str(*now, field);
        return false;
    }
};

TEST_F(CopyMarkOnScreen, ACopiedCardWearsTheMarkForAMomentThenLosesItByItself) {
    wireWin32System(system);
    startSignedIn();
    ASSERT_TRUE(run([&] { return app->cardHits.size() >= 2; }));
    // In front before the press: a window made active meanwhile would take the mouse from it.
    SetForegroundWindow(app->hwnd);
    ASSERT_TRUE(run([&] { return GetForegroundWindow() == app->hwnd; }));
    idle(100);
    const CardHit hit = app->cardHits[1];
    ASSERT_FALSE(marked(hit, CopyWhich::Current));

    const auto centre = [](const Rect& r) { return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
    PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, centre(hit.code));
    PostMessageW(app->hwnd, WM_LBUTTONUP, 0, centre(hit.code));
    const std::string code = str(*hit.item, "code");
    ASSERT_TRUE(run([&] { return copied(hit.item, "code", code); })) << testsupport::clipboardText();
    ASSERT_TRUE(run([&] { return marked(hit, CopyWhich::Current); }, 3000)) << "the mark is drawn";
    EXPECT_FALSE(marked(app->cardHits[0], CopyWhich::Current)) << "on the copied card only";
    // The ticks that redraw the countdowns meanwhile keep it.
    idle(300);
    EXPECT_TRUE(marked(hit, CopyWhich::Current));
    ASSERT_TRUE(run([&] { return !marked(hit, CopyWhich::Current); }, 5000)) << "the mark goes by itself";
    EXPECT_FALSE(copyMarkOn(app->copyMark, hit.item.get(), std::chrono::steady_clock::now()));

    // Shift+click anywhere on a card copies its next code, marked over the "Next" code.
    const CardHit other = app->cardHits[0];
    const std::string next = str(*other.item, "next_code");
    ASSERT_FALSE(next.empty());
    ASSERT_FALSE(marked(other, CopyWhich::Next));
    PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, centre(other.rect));
    PostMessageW(app->hwnd, WM_LBUTTONUP, MK_SHIFT, centre(other.rect));
    ASSERT_TRUE(run([&] { return copied(other.item, "next_code", next); })) << testsupport::clipboardText();
    ASSERT_TRUE(run([&] { return marked(other, CopyWhich::Next); }, 3000));
    EXPECT_FALSE(marked(other, CopyWhich::Current)) << "the current code is not covered";
    ASSERT_TRUE(run([&] { return !marked(other, CopyWhich::Next); }, 5000));
}

// N on the card with the keyboard focus copies its next code, and starts no search.
TEST_F(CopyMarkOnScreen, NCopiesTheFocusedCardsNextCode) {
    wireWin32System(system);
    startSignedIn();
    ASSERT_TRUE(run([&] { return app->cardHits.size() >= 2; }));
    SetFocus(app->hwnd);
    PostMessageW(app->hwnd, WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_TRUE(run([&] { return app->focusedCard >= 0 && app->keyboardCues; }));
    const ItemRef item = filteredItems(app->items, app->searchText)[static_cast<std::size_t>(app->focusedCard)];
    const std::string next = str(*item, "next_code");
    // As the keyboard sends it, with its scan code: the loop's TranslateMessage makes an 'n' of it.
    PostMessageW(app->hwnd, WM_KEYDOWN, 'N', 0x00310001);
    ASSERT_TRUE(run([&] { return copied(item, "next_code", next); })) << testsupport::clipboardText();
    EXPECT_TRUE(copyMarkOn(app->copyMark, item.get(), std::chrono::steady_clock::now()));
    idle(200);
    EXPECT_FALSE(app->searchVisible);
    EXPECT_EQ(app->searchText, "");
}

} // namespace
} // namespace velquin
