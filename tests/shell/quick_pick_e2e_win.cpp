// Quick pick end to end against the stand-in service: the shortcut, pressed as the X server's own
// key events while a window of another program has the focus, opens the window; typing filters;
// Enter copies the stand-in's code, Shift+Enter types it into the other program's edit box and
// Escape gives that window its focus back. The keys inside quick pick are synthesised input
// (SendInput), which reaches the foreground window's focus as typed keys do.
#include "render/gdiplus_win.h"
#include "session/hotkey_text.h"
#include "session/timing.h"
#include "shell/host_win.h"
#include "shell/quick_pick_win.h"
#include "tests/support/main_window_win.h"
#include "tests/support/png_win.h"
#include "tests/support/process_win.h"
#include "tests/support/totp_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velquin {
namespace {

using testsupport::clipboardText;

// Runs the X server's xdotool with `arguments` (Wine starts Unix programs too); its effect is
// waited for by the caller, not its exit.
bool xdotool(const std::wstring& arguments) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"xdotool " + arguments;
    if (!CreateProcessW(L"Z:\\usr\\bin\\xdotool", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

void sendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> in;
    for (const auto& [vk, up] : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}
void press(WORD vk) {
    sendKeys({{vk, false}, {vk, true}});
}

std::wstring windowTextOf(HWND window) {
    wchar_t buffer[256] = {};
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                        &got);
    return buffer;
}

// The codes the stand-in shows for a seed entry now, a step before and a step after (a test may
// meet a code change), computed from the seed file's secret.
std::set<std::string> seedCodes(const std::string& title) {
    const std::string seed = testsupport::readFileBytes(
        testsupport::hostPath(testsupport::envW(L"VELQUIN_SOURCE_DIR")) + L"/tools/devservice/seed.json");
    const Json doc = decodeJSON(seed).value_or(Json());
    for (const Json& item : member(member(doc, "accounts")[0], "items")) {
        if (str(item, "title") != title) continue;
        const std::string alg = str(item, "algorithm");
        const wchar_t* algorithm = alg == "SHA256"   ? BCRYPT_SHA256_ALGORITHM
                                   : alg == "SHA512" ? BCRYPT_SHA512_ALGORITHM
                                                     : BCRYPT_SHA1_ALGORITHM;
        const auto secret = testsupport::base32Decode(str(item, "secret"));
        const auto period = static_cast<std::uint64_t>(num(item, "period"));
        const auto step = static_cast<std::uint64_t>(time(nullptr)) / period;
        std::set<std::string> codes;
        for (const std::uint64_t s : {step - 1, step, step + 1})
            codes.insert(testsupport::totpCode(secret.value_or(""), algorithm,
                                               static_cast<int>(num(item, "digits")), s));
        return codes;
    }
    ADD_FAILURE() << "no seed entry " << title;
    return {};
}

class QuickPickE2E : public testsupport::MainWindowTest {
  protected:
    std::unique_ptr<testsupport::Process> target;
    HWND targetWindow = nullptr;
    HWND targetBox = nullptr;

    static void SetUpTestSuite() {
        MainWindowTest::SetUpTestSuite();
        startGDIPlus(); // the preview's PNG encoder
    }

    // Another program's window, with the X server's focus (where the shortcut is pressed) and
    // Windows' foreground.
    void openTarget() {
        const std::wstring exe = testsupport::hostPath(testsupport::envW(L"VELQUIN_QUICK_PICK_TARGET"));
        ASSERT_FALSE(exe.empty()) << "VELQUIN_QUICK_PICK_TARGET is not set (run through ctest)";
        target = std::make_unique<testsupport::Process>(exe);
        ASSERT_TRUE(target->started);
        // The window of this start: one of an earlier test's process may still be going away.
        const auto ours = [&] {
            for (HWND w = FindWindowExW(nullptr, nullptr, L"VelquinQuickPickTarget", nullptr); w;
                 w = FindWindowExW(nullptr, w, L"VelquinQuickPickTarget", nullptr)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == target->pi.dwProcessId) return w;
            }
            return HWND{};
        };
        // The box is made while the window is being created: both, or wait.
        ASSERT_TRUE(run([&] {
            return (targetWindow = ours()) && (targetBox = FindWindowExW(targetWindow, nullptr, L"EDIT", nullptr));
        }));
        focusTarget();
    }

    // The X server's keyboard focus on the other program's window, which Wine then makes the
    // foreground window.
    void focusTarget() {
        ASSERT_TRUE(xdotool(L"search --name \"^Quick pick target$\" windowfocus"));
        ASSERT_TRUE(run([&] { return GetForegroundWindow() == targetWindow; }, 10000))
            << "the other program's window never had the focus";
    }

    // The shortcut as X key events, as a keyboard would press it in the other program.
    HWND pressShortcut(const wchar_t* keys = L"ctrl+alt+q") {
        EXPECT_TRUE(xdotool(std::wstring(L"key ") + keys));
        HWND open = nullptr;
        EXPECT_TRUE(run([&] { return (open = quickPickWindow()) && quickPickPainted(open); }, 10000))
            << "quick pick did not open";
        // xdotool lets the shortcut's keys go at once, before quick pick has the focus. Wine takes
        // the releases from the window that had the X focus, and the keys' state again from the
        // focus's arrival at quick pick, in two processes: read in the other order, Wine keeps
        // Alt held (for seconds) although the X server has let it go, and text typed then arrives
        // with KF_ALTDOWN in each character (U+2056 for "V"). A user lets go of the keys after
        // quick pick shows; here the releases are given again while Wine holds them, until both
        // keys have read up for half a second on end.
        const auto held = [] {
            return (GetAsyncKeyState(VK_MENU) & 0x8000) || (GetAsyncKeyState(VK_CONTROL) & 0x8000);
        };
        auto upSince = std::chrono::steady_clock::now();
        EXPECT_TRUE(run([&] {
            if (!held()) return std::chrono::steady_clock::now() - upSince >= std::chrono::milliseconds(500);
            sendKeys({{VK_MENU, true}, {VK_CONTROL, true}});
            upSince = std::chrono::steady_clock::now();
            return false;
        }, 10000)) << "Wine holds the shortcut's keys";
        return open;
    }
};

TEST_F(QuickPickE2E, TheShortcutInAnotherProgramOpensItAndEnterCopiesTheCodeOfTheRowChosen) {
    startSignedIn();
    wireWin32System(app->host);
    // It works while the main window is minimised.
    ShowWindow(app->hwnd, SW_MINIMIZE);
    openTarget();
    HWND qp = pressShortcut();
    ASSERT_NE(qp, nullptr);
    EXPECT_EQ(GetForegroundWindow(), qp);
    EXPECT_TRUE(GetWindowLongW(qp, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsIconic(app->hwnd));

    // "velquin" matches three codes by their account (Northwind Mail, Bazaar Shop and the
    // untitled one), in the list's order: two down and one up is the second.
    typeUnicode("VELQUIN");
    ASSERT_TRUE(run([&] { return GetWindowTextLengthW(GetFocus()) == 7; }));
    for (const WORD key : {VK_DOWN, VK_DOWN, VK_UP})
        press(key);
    if (const std::wstring folder = testsupport::previewFolder(); !folder.empty()) {
        idle(300);
        EXPECT_TRUE(testsupport::saveWindowPNG(qp, folder + L"\\quick-pick-window.png"));
    }
    press(VK_RETURN);
    const std::set<std::string> expected = seedCodes("Bazaar Shop");
    ASSERT_TRUE(run([&] { return expected.contains(clipboardText()); })) << clipboardText();
    EXPECT_TRUE(run([&] { return !quickPickWindow() && GetForegroundWindow() == targetWindow; }))
        << "the focus did not go back to the other program";
}

TEST_F(QuickPickE2E, ShiftEnterTypesTheCodeIntoTheOtherProgramsBoxAndLeavesTheClipboard) {
    startSignedIn();
    wireWin32System(app->host);
    ASSERT_TRUE(copyTextWin32(nullptr, "untouched"));
    openTarget();
    ASSERT_NE(pressShortcut(), nullptr);
    typeUnicode("cumulus");
    ASSERT_TRUE(run([&] { return GetWindowTextLengthW(GetFocus()) == 7; }));
    sendKeys({{VK_SHIFT, false}, {VK_RETURN, false}, {VK_RETURN, true}, {VK_SHIFT, true}});
    const std::set<std::string> expected = seedCodes("Cumulus Cloud");
    ASSERT_TRUE(run([&] { return expected.contains(narrow(windowTextOf(targetBox))); }))
        << narrow(windowTextOf(targetBox));
    EXPECT_EQ(GetForegroundWindow(), targetWindow);
    EXPECT_EQ(quickPickWindow(), nullptr);
    EXPECT_EQ(clipboardText(), "untouched");
}

TEST_F(QuickPickE2E, EscapeClosesItAndHiddenCodesAreNeitherCopiedNorTyped) {
    startSignedIn();
    wireWin32System(app->host);
    ASSERT_TRUE(copyTextWin32(nullptr, "untouched"));
    app->hideCodes = true;
    openTarget();
    ASSERT_NE(pressShortcut(), nullptr);
    press(VK_RETURN);
    sendKeys({{VK_SHIFT, false}, {VK_RETURN, false}, {VK_RETURN, true}, {VK_SHIFT, true}});
    idle(300); // nothing is to happen: a short look that the window stays and nothing arrives
    EXPECT_NE(quickPickWindow(), nullptr);
    EXPECT_EQ(windowTextOf(targetBox), L"");
    press(VK_ESCAPE);
    ASSERT_TRUE(run([&] { return !quickPickWindow() && GetForegroundWindow() == targetWindow; }))
        << "Escape did not give the focus back";
    EXPECT_EQ(windowTextOf(targetBox), L"");
    EXPECT_EQ(clipboardText(), "untouched");
}

// Quick pick ticks every 33 ms and so moves the codes on before the minimised main window wakes:
// its tick has to ask for fresh codes too, or a card runs out of them while it is open.
TEST_F(QuickPickE2E, ACardThatRunsOutOfCodesWhileItIsOpenIsFetchedAfresh) {
    startSignedIn();
    wireWin32System(app->host);
    ShowWindow(app->hwnd, SW_MINIMIZE);
    ASSERT_EQ(app->sight, WindowSight::Unseen);
    // Away from the seed's period boundaries (every 15 s), so that no code of the service moves
    // on and wakes the main window while the test looks.
    ASSERT_TRUE(run([&] {
        const auto second = static_cast<long long>(serviceNowMs(*app) / 1000) % 15;
        return second >= 1 && second < 8;
    }));
    openQuickPick(*app);
    ASSERT_TRUE(run([&] { return quickPickWindow() && quickPickPainted(quickPickWindow()); }));

    ItemRef card;
    for (const ItemRef& item : app->items)
        if (str(*item, "title") == "Northwind Mail") card = item;
    ASSERT_TRUE(card);
    // A move with nothing after it held: the code it moves onto is of the past.
    (*card)["code"] = "111111";
    (*card)["next_code"] = "222222";
    (*card)["following_code"] = "222222";
    (*card)["valid_until"] = std::floor(serviceNowMs(*app) / 1000) - 1;
    const std::set<std::string> expected = seedCodes("Northwind Mail");
    EXPECT_TRUE(run([&] { return expected.contains(str(*card, "code")); }, 4000))
        << "still " << str(*card, "code");
    PostMessageW(quickPickWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(run([&] { return !quickPickWindow(); }));
}

TEST_F(QuickPickE2E, SignedOutItSaysSoAndEnterOpensTheMinimisedMainWindow) {
    start();
    ASSERT_TRUE(run([&] { return !app->connectionLoading; }));
    ShowWindow(app->hwnd, SW_MINIMIZE);
    openTarget();
    ASSERT_NE(pressShortcut(), nullptr);
    press(VK_RETURN);
    ASSERT_TRUE(run([&] {
        return !quickPickWindow() && !IsIconic(app->hwnd) && GetForegroundWindow() == app->hwnd;
    })) << "the main window did not come up";
}

TEST_F(QuickPickE2E, AShortcutAnotherWindowHoldsIsRefusedAndThePreviousOneKeepsWorking) {
    startSignedIn();
    // A window of this process stands in for another program holding Ctrl+Alt+W.
    HWND holder = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(RegisterHotKey(holder, 7, MOD_CONTROL | MOD_ALT, 'W'));
    const std::string refused = app->host.registerQuickPickHotkey(*parseHotkey("Ctrl+Alt+W"));
    EXPECT_FALSE(refused.empty());
    openTarget();
    HWND qp = pressShortcut(L"ctrl+alt+q");
    ASSERT_NE(qp, nullptr);
    press(VK_ESCAPE);
    ASSERT_TRUE(run([&] { return !quickPickWindow() && GetForegroundWindow() == targetWindow; }));

    // A free one replaces it: Ctrl+Alt+Q is released for others, and the new one opens quick pick.
    EXPECT_EQ(app->host.registerQuickPickHotkey(*parseHotkey("Ctrl+Alt+E")), "");
    app->devicePrefs.quickPickHotkey = *parseHotkey("Ctrl+Alt+E");
    EXPECT_TRUE(RegisterHotKey(holder, 8, MOD_CONTROL | MOD_ALT, 'Q'));
    focusTarget();
    EXPECT_NE(pressShortcut(L"ctrl+alt+e"), nullptr);
    DestroyWindow(holder);
}

} // namespace
} // namespace velquin
