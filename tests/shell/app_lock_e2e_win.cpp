// The app lock end to end against the stand-in service: the window locks after a (shortened)
// idle time and then shows, reads out (to a screen reader of another process) and copies no
// code; the PIN unlocks it; five wrong PINs start a wait that a restart keeps. The PIN's verifier
// is made and checked with the program's own BCrypt and DPAPI.
#include "render/card_layout.h"
#include "render/screens_win.h"
#include "session/app_lock_flow.h"
#include "shell/accessibility_win.h"
#include "shell/app_lock_win.h"
#include "shell/host_win.h"
#include "shell/layout.h"
#include "shell/notify_icon_win.h"
#include "shell/quick_pick_win.h"
#include "shell/windows_hello_win.h"
#include "tests/render/canvas_win.h"
#include "tests/support/main_window_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/process_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velquin {
namespace {

using testsupport::clipboardText;
using namespace std::chrono_literals;

constexpr std::string_view kPin = "97531864";

BOOL CALLBACK countWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<std::size_t*>(count);
    return TRUE;
}

// The windows of this (the UI) thread: a prompt the lock opened would be one more.
std::size_t threadWindowCount() {
    std::size_t n = 0;
    EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&n));
    return n;
}

class AppLockE2E : public testsupport::MainWindowTest {
  protected:
    std::int64_t wallOffsetMs = 0;
    std::vector<std::jthread> tasks; // background tasks a test holds on to

    void signIn() {
        startSignedIn();
        ASSERT_TRUE(run([&] { return !app->cardHits.empty(); }));
        SetForegroundWindow(app->hwnd);
        app->lockSystem.wallClockMs = [this] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() +
                   wallOffsetMs;
        };
    }

    void turnOn() {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(turnLockOn(*app, Secret(kPin), 1, false), "");
        const auto took = std::chrono::steady_clock::now() - started;
        const std::optional<PinVerifier> v =
            openVerifier(app->lockSystem.protection, app->devicePrefs.appLock.verifier);
        ASSERT_TRUE(v);
        // What this machine chose: reported, never asserted beyond the floor.
        RecordProperty("pin_iterations", std::to_string(v->iterations));
        RecordProperty("turn_on_ms",
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_GE(v->iterations, kMinPinIterations);
    }

    // Everything a user could learn a code from: each entry's codes, title and account.
    std::vector<std::string> secretsShown() const {
        std::vector<std::string> out;
        for (const ItemRef& item : app->items) {
            for (const char* key : {"code", "next_code"})
                if (const std::string code = str(*item, key); code.size() >= 6) {
                    out.push_back(code);
                    out.push_back(codeText(code, false));
                }
            for (const char* key : {"title", "account"})
                if (const std::string text = str(*item, key); text.size() >= 3) out.push_back(text);
        }
        return out;
    }

    // Every name and value in the window's accessibility tree, as a screen reader in a process of
    // its own reads them; the window answers it while the test pumps.
    std::vector<std::string> readerTexts() {
        const std::wstring exe = testsupport::hostPath(testsupport::envW(L"VELQUIN_SCREEN_READER"));
        EXPECT_FALSE(exe.empty()) << "VELQUIN_SCREEN_READER is not set (run through ctest)";
        const std::filesystem::path heard = app->stateFolder / L"heard.txt";
        std::filesystem::remove(heard);
        testsupport::Process reader(exe, {}, {},
                                    std::to_wstring(reinterpret_cast<INT_PTR>(app->hwnd)) + L" \"" +
                                        heard.wstring() + L"\"");
        EXPECT_TRUE(reader.started);
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(run([&] { return (code = reader.waitExit(0)) != STILL_ACTIVE; }, 30000));
        EXPECT_EQ(code, 0u) << "the reader reached no accessible object";
        std::vector<std::string> texts;
        std::ifstream in(heard, std::ios::binary);
        for (std::string line; std::getline(in, line);)
            texts.push_back(line);
        return texts;
    }

    // Pixels of the client area, as the screen shows them, that differ from a fresh paint of what
    // the record says is on screen (the child controls, which paint themselves, left out).
    int pixelsUnlikeAFreshPaint() {
        RECT rc{};
        GetClientRect(app->hwnd, &rc);
        testsupport::Canvas shown(rc.right, rc.bottom), fresh(rc.right, rc.bottom);
        POINT origin{0, 0};
        ClientToScreen(app->hwnd, &origin);
        HDC screen = GetDC(nullptr);
        BitBlt(shown.dc(), 0, 0, rc.right, rc.bottom, screen, origin.x, origin.y, SRCCOPY);
        ReleaseDC(nullptr, screen);
        paintScreen(*app, fresh.dc(), rc, nullptr);
        std::vector<RECT> controls;
        for (HWND child : {app->password, app->submit, app->passkey, app->forgot})
            if (child && IsWindowVisible(child)) {
                RECT r{};
                GetWindowRect(child, &r);
                MapWindowPoints(nullptr, app->hwnd, reinterpret_cast<POINT*>(&r), 2);
                controls.push_back(r);
            }
        int differ = 0;
        for (int y = 0; y < rc.bottom; ++y)
            for (int x = 0; x < rc.right; ++x) {
                bool inControl = false;
                for (const RECT& r : controls)
                    inControl = inControl || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                if (!inControl && shown.at(x, y) != fresh.at(x, y)) ++differ;
            }
        return differ;
    }

    // Types `pin` and Enter, and waits for the answer: the box is emptied when the PIN is taken,
    // and the check runs on a background task.
    void typePin(std::string_view pin) {
        SetWindowTextW(app->password, w(pin).c_str());
        PostMessageW(app->password, WM_KEYDOWN, VK_RETURN, 1);
        ASSERT_TRUE(run([&] { return GetWindowTextLengthW(app->password) == 0 && !app->lock.checking; }, 10000));
    }

    static void holdControl(bool down) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }
};

TEST_F(AppLockE2E, AfterTheIdleTimeNothingOfTheCodesShowsReadsOutOrCopies) {
    wireWin32System(system);
    signIn();
    turnOn();
    // A code on the clipboard, as a click puts it there.
    copyCode(*app, app->items.front());
    const std::string copied = clipboardText();
    ASSERT_EQ(copied, str(*app->items.front(), "code"));
    const std::vector<std::string> secrets = secretsShown();
    ASSERT_FALSE(secrets.empty());
    // Where the first card's code was drawn: a click there copied it before the lock.
    const Rect codeAt = app->cardHits.front().code;
    // Before the lock, the reader does hear the codes (so the reading below can find them).
    bool heardBefore = false;
    for (const std::string& text : readerTexts())
        heardBefore = heardBefore || text.find(copied) != std::string::npos ||
                      text.find(codeText(copied, false)) != std::string::npos;
    EXPECT_TRUE(heardBefore);

    // The test's shortened idle time; the window's own timers notice it.
    app->lock.idle = 400ms;
    stepLock(app->lock, LockInput::Input, std::chrono::steady_clock::now());
    ASSERT_TRUE(run([&] { return isLocked(app->lock); }, 10000));
    EXPECT_EQ(clipboardText(), "") << "the code stayed on the clipboard";
    ASSERT_TRUE(run([&] { return GetFocus() == app->password; }, 3000));
    idle(200);

    // The screen: exactly the lock screen, which draws no card.
    EXPECT_EQ(pixelsUnlikeAFreshPaint(), 0);
    {
        App unlocked;
        unlocked.dpi = app->dpi;
        unlocked.theme = app->theme;
        unlocked.authenticated = true;
        unlocked.items = app->items;
        RECT rc{};
        GetClientRect(app->hwnd, &rc);
        testsupport::Canvas cards(rc.right, rc.bottom), locked(rc.right, rc.bottom);
        paintScreen(unlocked, cards.dc(), rc, nullptr);
        paintScreen(*app, locked.dc(), rc, nullptr);
        int differ = 0;
        for (int y = 0; y < rc.bottom; ++y)
            for (int x = 0; x < rc.right; ++x)
                differ += cards.at(x, y) != locked.at(x, y);
        EXPECT_GT(differ, rc.right * rc.bottom / 50) << "the lock screen looks like the cards";
    }
    EXPECT_TRUE(app->cardHits.empty());

    // A screen reader hears the lock screen and nothing of a code, name or account.
    const std::vector<std::string> heard = readerTexts();
    bool heardLocked = false;
    for (const std::string& text : heard) {
        heardLocked = heardLocked || text == "Velquin is locked";
        for (const std::string& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << "a reader heard \"" << text << "\"";
    }
    EXPECT_TRUE(heardLocked);

    // Ctrl+C, Enter, N, clicks on the first card's code and Shift+clicks copy nothing; quick
    // pick's shortcut opens no quick pick.
    const LPARAM onCode = MAKELPARAM((codeAt.left + codeAt.right) / 2, (codeAt.top + codeAt.bottom) / 2);
    holdControl(true);
    PostMessageW(app->hwnd, WM_KEYDOWN, 'C', 1);
    idle(50);
    holdControl(false);
    for (const WPARAM key : {WPARAM(VK_RETURN), WPARAM('N'), WPARAM(VK_DOWN)})
        PostMessageW(app->hwnd, WM_KEYDOWN, key, 1);
    for (const WPARAM buttons : {WPARAM(0), WPARAM(MK_SHIFT)}) {
        PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON | buttons, onCode);
        PostMessageW(app->hwnd, WM_LBUTTONUP, buttons, onCode);
    }
    PostMessageW(app->hwnd, WM_HOTKEY, kQuickPickHotkeyId, 0);
    openQuickPick(*app); // as the notification-area menu's "Quick Pick" does
    idle(300);
    EXPECT_EQ(clipboardText(), "");
    EXPECT_FALSE(app->clipboardClaim);
    EXPECT_EQ(quickPickWindow(), nullptr);
    EXPECT_TRUE(isLocked(app->lock));

    // The PIN (typed, then Enter) opens it again, and the cards come back.
    typePin(kPin);
    ASSERT_TRUE(run([&] { return !isLocked(app->lock) && !app->cardHits.empty(); }, 5000))
        << app->lock.status;
    EXPECT_EQ(windowText(app->password).view(), ""); // the box let go of the PIN
    EXPECT_FALSE(IsWindowVisible(app->password));
}

// "Forgot PIN?" from the keyboard: Tab from the PIN box reaches it after Unlock, it carries its
// name for screen readers, and Enter or Space on it asks before signing this device out and
// turning the lock off.
TEST_F(AppLockE2E, TheKeyboardReachesForgotPin) {
    std::vector<std::string> questions;
    bool answer = false;
    system.ask = [&](WindowHandle, const std::string&, const std::string& question) {
        questions.push_back(question);
        return answer;
    };
    signIn();
    turnOn();
    lockApp(*app, LockInput::LockNow);
    ASSERT_TRUE(run([&] { return GetFocus() == app->password; }));
    for (const HWND from : {app->password, app->submit}) {
        PostMessageW(from, WM_KEYDOWN, VK_TAB, 1);
        ASSERT_TRUE(run([&] { return GetFocus() != from; }));
    }
    ASSERT_EQ(GetFocus(), app->forgot);
    EXPECT_EQ(windowText(app->forgot).view(), "Forgot PIN?");

    PostMessageW(app->forgot, WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(run([&] { return questions.size() == 1; }));
    idle(100);
    EXPECT_TRUE(isLocked(app->lock)) << "answered No: nothing changes";
    EXPECT_TRUE(app->authenticated);

    answer = true;
    SetFocus(app->forgot);
    PostMessageW(app->forgot, WM_KEYDOWN, VK_SPACE, 1);
    PostMessageW(app->forgot, WM_KEYUP, VK_SPACE, 0xC0000001);
    ASSERT_TRUE(run([&] { return !app->authenticated; }));
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(app->lock.state, LockState::Off);
    EXPECT_FALSE(loadDevicePrefs(app->stateFolder).appLock.on);
    EXPECT_FALSE(IsWindowVisible(app->forgot)) << "the sign-in screen has no such link";
}

// This system has no user-consent verification (Wine has none): the program's own check of it,
// asked at once or on a task, answers "not available" without a prompt, so the lock is turned on
// with the PIN alone, its screen shows no Windows Hello button, and the button's command opens
// nothing.
TEST_F(AppLockE2E, WithoutWindowsHelloTheLockOffersThePinAlone) {
    signIn();
    // The check runs on a task the test can wait for.
    app->spawn = [this](std::function<void()> body) { tasks.emplace_back(std::move(body)); };
    EXPECT_FALSE(windowsHello(*app).available()) << "asked then and there";
    EXPECT_TRUE(tasks.empty());
    UserConsent& consent = app->lockSystem.consent;
    ASSERT_TRUE(consent.available && consent.verify && consent.refresh) << "the real system is wired";
    consent.refresh();
    ASSERT_EQ(tasks.size(), 1u);
    tasks.front().join();
    idle(100); // the answer arrives on the UI thread
    EXPECT_FALSE(consent.available());

    ASSERT_EQ(turnLockOn(*app, Secret(kPin), 1, true), "");
    EXPECT_FALSE(app->devicePrefs.appLock.windowsHello) << "offered where the system has none";
    lockApp(*app, LockInput::LockNow);
    ASSERT_TRUE(isLocked(app->lock));
    ASSERT_TRUE(run([&] { return GetFocus() == app->password; }));
    EXPECT_FALSE(IsWindowVisible(app->passkey));
    const std::size_t windowsBefore = threadWindowCount();
    EXPECT_FALSE(consent.verify("Unlock Velquin")) << "nothing to verify with";
    SendMessageW(app->hwnd, WM_COMMAND, controlId(Control::Passkey), 0);
    idle(200);
    EXPECT_TRUE(isLocked(app->lock));
    EXPECT_EQ(threadWindowCount(), windowsBefore) << "a prompt opened";

    typePin(kPin);
    EXPECT_TRUE(run([&] { return !isLocked(app->lock); }, 5000)) << app->lock.status;
}

// A form open when the lock engages shows names and codes: it hides until the PIN opens the
// lock, also when the window comes back from the notification area meanwhile, and the window it
// keeps disabled takes the PIN in between.
TEST_F(AppLockE2E, AnOpenFormHidesWhileLockedAndComesBackOnUnlock) {
    signIn();
    turnOn();
    const HWND form = CreateWindowExW(0, L"STATIC", L"Customize Code", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 60, 60,
                                      240, 120, app->hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(form);
    EnableWindow(app->hwnd, FALSE); // as an open form does

    lockApp(*app, LockInput::LockNow);
    ASSERT_TRUE(isLocked(app->lock));
    EXPECT_FALSE(IsWindowVisible(form));
    EXPECT_TRUE(IsWindowEnabled(app->hwnd)) << "the PIN box could take no keys";
    hideToNotificationArea(*app);
    showFromNotificationArea(*app);
    ASSERT_TRUE(run([&] { return IsWindowVisible(app->hwnd) != FALSE; }));
    EXPECT_FALSE(IsWindowVisible(form)) << "back from the notification area, still locked";

    typePin(kPin);
    ASSERT_TRUE(run([&] { return !isLocked(app->lock); }, 5000)) << app->lock.status;
    EXPECT_TRUE(IsWindowVisible(form));
    EXPECT_FALSE(IsWindowEnabled(app->hwnd)) << "the form keeps its window disabled again";
    EXPECT_TRUE(run([&] { return GetForegroundWindow() == form; })) << "the form takes the keys again";

    EnableWindow(app->hwnd, TRUE);
    DestroyWindow(form);
}

TEST_F(AppLockE2E, FiveWrongPinsStartAWaitThatARestartKeeps) {
    wireWin32System(system);
    signIn();
    turnOn();
    holdControl(true);
    PostMessageW(app->hwnd, WM_KEYDOWN, 'L', 1); // Lock Now
    ASSERT_TRUE(run([&] { return isLocked(app->lock); }, 3000));
    holdControl(false);
    for (int i = 0; i < 5; ++i)
        typePin("11112222");
    EXPECT_EQ(app->devicePrefs.appLock.wrongPins, 5);
    EXPECT_TRUE(app->lock.status.starts_with("Too many wrong PINs. Try again in 0:")) << app->lock.status;
    typePin(kPin); // refused unchecked during the wait
    EXPECT_TRUE(isLocked(app->lock));

    // A restart: the same device folder, a new window that starts locked with the wait running.
    close();
    start();
    ASSERT_TRUE(run([&] { return app->authenticated && !app->items.empty(); }));
    app->lockSystem.wallClockMs = [this] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               wallOffsetMs;
    };
    EXPECT_TRUE(isLocked(app->lock));
    EXPECT_EQ(app->devicePrefs.appLock.wrongPins, 5);
    ASSERT_TRUE(run([&] { return app->lock.status.starts_with("Too many wrong PINs"); }, 3000));
    typePin(kPin);
    EXPECT_TRUE(isLocked(app->lock));

    // Once the wait is over the PIN unlocks, and the count is gone from device.json.
    wallOffsetMs = 31'000;
    ASSERT_TRUE(run([&] { return app->lock.status.empty(); }, 3000)) << app->lock.status;
    typePin(kPin);
    ASSERT_TRUE(run([&] { return !isLocked(app->lock); }, 5000)) << app->lock.status;
    EXPECT_EQ(loadDevicePrefs(app->stateFolder).appLock.wrongPins, 0);
}

} // namespace
} // namespace velquin
