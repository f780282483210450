// The Win32 system members of the Host: the clipboard round trip with its privacy formats, and message
// boxes answered by a watcher thread (no test waits on a person).
#include "render/gdi_win.h"
#include "shell/host_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace velquin {
namespace {

using namespace std::string_view_literals;

// Only the members set by wireWin32System are filled in; the rest of the Host keeps its defaults.
Host win32Host() {
    Host host;
    wireWin32System(host);
    return host;
}

// A window that is never shown, to pass as the owner of the clipboard contents. DestroyWindow
// works only on the thread that created the window, so an instance must end on the thread it began
// on.
struct OwnerWindow {
    OwnerWindow() {
        hwnd = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    ~OwnerWindow() { DestroyWindow(hwnd); }
    HWND hwnd;
};

// The bracketed texts tell a clipboard that could not be opened, or that holds no text, from one
// holding an empty string.
std::wstring clipboardText() {
    std::wstring out;
    if (!OpenClipboard(nullptr)) return L"<cannot open>";
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            // The handle belongs to the clipboard, so the text is copied out before it closes, and
            // the handle is not freed.
            out = p;
            GlobalUnlock(h);
        }
    } else {
        out = L"<no text>";
    }
    CloseClipboard();
    return out;
}

// The DWORD stored under a registered format; -1 when absent.
long long clipboardDword(const wchar_t* format) {
    // A DWORD cannot be -1 in this wider type, so a stored 0 and a missing format stay distinct.
    long long value = -1;
    // Registering a name that is already known returns the existing id, so this is the id under
    // which the copy stored its value.
    const UINT f = RegisterClipboardFormatW(format);
    if (!OpenClipboard(nullptr)) return value;
    if (HANDLE h = GetClipboardData(f)) {
        if (auto* p = static_cast<const DWORD*>(GlobalLock(h))) {
            value = *p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return value;
}

TEST(Clipboard, CodeWithSpacesRoundTripsAndIsKeptOutOfHistoryAndCloudSync) {
    OwnerWindow owner;
    const Host host = win32Host();
    // The samples have spaces inside, spaces at both ends, and UTF-8 sequences of two and four
    // bytes; the last of these becomes a surrogate pair in UTF-16.
    for (std::string_view text : {"123 456"sv, " 0 1 2 "sv, "\xC3\xA9\xF0\x9F\x94\x91 42"sv}) {
        copyText(host, owner.hwnd, text);
        EXPECT_EQ(clipboardText(), w(text));
        EXPECT_TRUE(IsClipboardFormatAvailable(
            RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")));
        // Must be exactly 0: the helper gives -1 if the format was not put there at all.
        EXPECT_EQ(clipboardDword(L"CanIncludeInClipboardHistory"), 0);
        EXPECT_EQ(clipboardDword(L"CanUploadToCloudClipboard"), 0);
    }
}

TEST(Clipboard, ACopyWhileAnotherProgramHoldsTheClipboardSaysItFailed) {
    OwnerWindow owner;
    const Host host = win32Host();
    // Puts a known text in place first, so that the failed copy can be shown to have left it
    // there.
    ASSERT_TRUE(copyText(host, owner.hwnd, "987 654"));
    // Another thread holds the clipboard open for longer than the copy keeps trying (5 x 20 ms).
    std::atomic<int> held{0};
    // Only the thread that opened the clipboard can close it, so the test sets this flag and the
    // holder does the closing.
    std::atomic<bool> release{false};
    std::thread holder([&] {
        held = OpenClipboard(nullptr) ? 1 : -1;
        while (held == 1 && !release)
            Sleep(5);
        if (held == 1) CloseClipboard();
    });
    // 0 means that the holder has not tried yet, 1 that it has the clipboard open and -1 that it
    // could not open it. Copying before this is settled could succeed by getting there first.
    while (held == 0)
        Sleep(1);
    ASSERT_EQ(held, 1);
    EXPECT_FALSE(copyText(host, owner.hwnd, "111 222"));
    release = true;
    // The join ensures that the clipboard is closed again; clipboardText could not open it
    // otherwise.
    holder.join();
    EXPECT_EQ(clipboardText(), L"987 654") << "nothing was put there";
    // The same text goes through now, so the refusal above came from the held clipboard and not
    // from the text.
    EXPECT_TRUE(copyText(host, owner.hwnd, "111 222"));
    EXPECT_EQ(clipboardText(), L"111 222");
}

TEST(Clipboard, EmptyTextOrTextWithANulLeavesTheClipboardAsItWas) {
    OwnerWindow owner;
    const Host host = win32Host();
    copyText(host, owner.hwnd, "987 654");
    copyText(host, owner.hwnd, "");
    EXPECT_EQ(clipboardText(), L"987 654");
    // The literal is split because \0 followed by 222 would be read as the octal escape \022 and a
    // 2. The sv suffix keeps the full length of 7, where a plain C string would end at the null.
    copyText(host, owner.hwnd,
             "111\0"
             "222"sv);
    EXPECT_EQ(clipboardText(), L"987 654");
}

// Waits for the box titled `title`, looks at it, then presses `button`.
struct BoxAnswer {
    // Written by the watcher thread and read by the test, hence atomic. It is set before the box
    // has been inspected, so the test must call wait before it reads any of the results.
    std::atomic<bool> found{false};
    std::atomic<int> buttons{0};
    std::atomic<bool> errorIcon{false};
    std::atomic<bool> informationIcon{false};
    std::thread watcher;

    // Has to be constructed before the box opens, because the call that opens it blocks the test's
    // thread until a button is pressed. The watcher looks up to 500 times, 10 ms apart, so it
    // gives up after about 5 seconds.
    BoxAnswer(std::wstring title, int button) {
        watcher = std::thread([this, title, button] {
            for (int i = 0; i < 500 && !found; ++i) {
                // #32770 is the window class of system dialogs, message boxes included.
                HWND box = FindWindowW(L"#32770", title.c_str());
                if (!box) {
                    Sleep(10); // polling another thread's window: no message loop here to wait on
                    continue;
                }
                found = true;
                // The inspection comes before the button press, since the box and its children are
                // gone soon after.
                EnumChildWindows(box, &BoxAnswer::inspect, reinterpret_cast<LPARAM>(this));
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            }
        });
    }
    // Destroying a thread that is still joinable would end the process, so the destructor joins if
    // the test has not done so.
    ~BoxAnswer() { wait(); }
    void wait() {
        if (watcher.joinable()) watcher.join();
    }

    // Static, because EnumChildWindows takes a plain function pointer; the object arrives through
    // the LPARAM.
    static BOOL CALLBACK inspect(HWND child, LPARAM self) {
        auto* me = reinterpret_cast<BoxAnswer*>(self);
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        if (_wcsicmp(cls, L"Button") == 0 && IsWindowVisible(child)) ++me->buttons;
        if (_wcsicmp(cls, L"Static") == 0) {
            const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            // LoadIconW returns the shared handle of a system icon, so comparing handles
            // identifies it. A static control that only holds text has no icon and is skipped by
            // the null check.
            if (icon && icon == LoadIconW(nullptr, IDI_ERROR)) me->errorIcon = true;
            if (icon && icon == LoadIconW(nullptr, IDI_INFORMATION)) me->informationIcon = true;
        }
        return TRUE;
    }
};

TEST(MessageBoxes, AskIsTrueOnlyForYes) {
    const Host host = win32Host();
    for (int button : {IDYES, IDNO}) {
        BoxAnswer answer(L"Log Out", button);
        // ask blocks here until the watcher has pressed the button, and the title must match the
        // watcher's for the box to be found.
        EXPECT_EQ(ask(host, nullptr, "Log Out", "Log out of this device?"), button == IDYES);
        answer.wait();
        EXPECT_TRUE(answer.found);
        EXPECT_EQ(answer.buttons, 2);
    }
}

TEST(MessageBoxes, ErrorAndInformationBoxesHaveOneOkButtonAndTheirIcon) {
    const Host host = win32Host();
    for (bool error : {true, false}) {
        BoxAnswer ok(L"Backup", IDOK);
        message(host, nullptr, "Backup", "The backup was saved.", error);
        ok.wait();
        EXPECT_TRUE(ok.found);
        EXPECT_EQ(ok.buttons, 1);
        // Both flags are checked in each pass, so a box with the wrong icon fails just as one
        // without an icon does.
        EXPECT_EQ(ok.errorIcon, error);
        EXPECT_EQ(ok.informationIcon, !error);
    }
}

} // namespace
} // namespace velquin
