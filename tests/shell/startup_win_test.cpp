// The real program under Wine: one instance per session, the hand-over to the running window,
// the centred main window, the resources, and exit code 0.
#include "shell/startup_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/process_win.h"
#include "tests/support/pump_win.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace velquin {
namespace {

using testsupport::Process;

// The path comes from the VELQUIN_APP_EXE environment variable and is read again on each call, so
// the tests depend on the runner having set it.
std::wstring appExe() { return testsupport::hostPath(testsupport::envW(L"VELQUIN_APP_EXE")); }

// Collects each top-level window of the main class, whichever process owns it and whether or not
// it is visible. The vector travels through EnumWindows as an LPARAM, because a captureless
// callback has no other way to reach it.
std::vector<HWND> mainWindows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND h, LPARAM out) -> BOOL {
            wchar_t cls[64];
            // GetClassNameW returns 0 on failure, and the short circuit then keeps the unset
            // buffer from being read.
            if (GetClassNameW(h, cls, 64) && std::wstring(cls) == kMainClass)
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
            // TRUE continues the enumeration; stopping at the first match would make the count in
            // the second-instance test meaningless.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Looks the window up by class alone, so it cannot tell two instances apart. Each test therefore
// closes its program and waits for the exit before the next one starts another.
HWND waitForMainWindow(int ms) {
    HWND hwnd = nullptr;
    testsupport::pumpUntil(
        [&] {
            hwnd = FindWindowW(kMainClass, nullptr);
            return hwnd && IsWindowVisible(hwnd);
        },
        ms);
    return hwnd;
}

// The origin is half of the space left around a 500 x 700 window, cut off at zero. For 1366 x 768
// that is (1366 - 500) / 2 = 433 and (768 - 700) / 2 = 34; a 400-wide screen would give -50 and
// yields 0 instead.
TEST(Startup, CentredOriginForThePrimaryScreen) {
    const struct {
        int w, h, x, y;
    } cases[] = {{1366, 768, 433, 34}, {1920, 1080, 710, 190}, {400, 600, 0, 0}, {501, 699, 0, 0}, {800, 500, 150, 0}};
    for (const auto& c : cases) {
        const POINT p = centredOrigin(c.w, c.h);
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
    }
}

// Runs two processes in turn: the first is minimised, the second must restore it and leave with
// code 0, and only then is the first closed.
TEST(Startup, SecondInstanceBringsTheFirstForwardAndExits) {
    ASSERT_FALSE(appExe().empty()) << "VELQUIN_APP_EXE is not set (run through ctest)";
    Process first(appExe());
    ASSERT_TRUE(first.started);
    HWND hwnd = waitForMainWindow(20000);
    ASSERT_NE(hwnd, nullptr) << "the first instance never showed its window";

    // The position has to be read before the window is minimised, since a minimised window no
    // longer reports its normal rectangle.
    RECT rc;
    GetWindowRect(hwnd, &rc);
    const POINT at = centredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(rc.left, at.x);
    EXPECT_EQ(rc.top, at.y);
    EXPECT_EQ(rc.right - rc.left, 500);
    EXPECT_EQ(rc.bottom - rc.top, 700);

    // Minimising gives the hand-over a visible effect: the test waits until the window really is
    // iconic, so that a later non-iconic state can only come from a restore.
    ShowWindow(hwnd, SW_MINIMIZE);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return IsIconic(hwnd) != 0; }, 5000));

    Process second(appExe());
    ASSERT_TRUE(second.started);
    EXPECT_EQ(second.waitExit(20000), 0u);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !IsIconic(hwnd); }, 5000)) << "the first window stayed minimised";
    EXPECT_EQ(mainWindows().size(), 1u) << "the second instance created a window";

    // Posting WM_CLOSE lets the program shut down through its own message loop, so the exit code
    // is the one it chose.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.waitExit(20000), 0u);
}

// Asks the running window for its limits instead of dragging its border. WM_GETMINMAXINFO is a
// system message, so Windows carries the structure across the process boundary and back.
TEST(Startup, MinimumTrackingSizeIsRefusedBelow500x560) {
    Process app(appExe());
    ASSERT_TRUE(app.started);
    HWND hwnd = waitForMainWindow(20000);
    ASSERT_NE(hwnd, nullptr);
    MINMAXINFO info{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 500);
    EXPECT_EQ(info.ptMinTrackSize.y, 560);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.waitExit(20000), 0u);
}

// A listener on the service's port that takes connections and never answers: every session
// check of the program stays in flight until its own deadline or cancellation.
struct SilentListener {
    SOCKET listener = INVALID_SOCKET;
    // Appended to by the accept thread and read by the destructor after its wait on that thread;
    // there is no lock.
    std::vector<SOCKET> accepted;
    // Stays null when bind or listen fails, and the destructor then has nothing to wait for.
    HANDLE thread = nullptr;
    bool listening = false;

    // Binds to the loopback address only, and starts the accept thread only once bind and listen
    // have both succeeded. The thread keeps a pointer to this object, so the object must stay at
    // its address until the destructor has run.
    explicit SilentListener(unsigned short port) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening = bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(listener, 16) == 0;
        if (listening)
            thread = CreateThread(
                nullptr, 0,
                [](void* self) -> DWORD {
                    auto* l = static_cast<SilentListener*>(self);
                    for (;;) {
                        SOCKET s = accept(l->listener, nullptr, nullptr);
                        // Closing the listening socket in the destructor makes the blocked accept
                        // fail, which is how this endless loop ends.
                        if (s == INVALID_SOCKET) return 0;
                        // The socket is kept open: closing it would tell the client that the
                        // connection ended, and its check would no longer be left waiting.
                        l->accepted.push_back(s);
                    }
                },
                this, 0, nullptr);
    }
    // The order matters. Closing the listener releases the thread from accept, the wait lets it
    // finish with the vector, then the kept connections are closed, and WSACleanup comes last
    // because closesocket needs Winsock running.
    ~SilentListener() {
        closesocket(listener);
        if (thread) {
            WaitForSingleObject(thread, 5000);
            CloseHandle(thread);
        }
        for (SOCKET s : accepted)
            closesocket(s);
        WSACleanup();
    }
};

// Closing the window while session checks are in flight: the tasks finish during the process's
// exit and must find their queue alive. Several moments of closing, so some land while a check
// is being set up, some while it waits.
TEST(Startup, ClosingWhileTasksAreInFlightExitsWithCodeZero) {
    // Declared outside the loop so that one listener serves all four runs of the program.
    const SilentListener service(8443); // the origin this build talks to
    // Milliseconds between the window being found and the close request; 0 closes it at once.
    for (DWORD delay : {0u, 300u, 1200u, 2500u}) {
        SCOPED_TRACE(delay);
        Process app(appExe());
        ASSERT_TRUE(app.started);
        HWND hwnd = waitForMainWindow(20000);
        ASSERT_NE(hwnd, nullptr);
        Sleep(delay);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(app.waitExit(20000), 0u);
    }
}

// Builds a path such as \StringFileInfo\040904B0\CompanyName and looks it up in the version block.
// A missing key gives an empty string, so the caller's comparison fails and shows the mismatch.
// The value points into the block, so it is returned as a copy.
std::wstring versionString(const std::vector<BYTE>& block, const wchar_t* key) {
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\040904B0\\%ls", key);
    void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), path, &value, &len) || !value) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(Startup, ProgramCarriesManifestVersionAndIcon) {
    const std::wstring exe = appExe();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // The pointers that VerQueryValueW hands out point into this buffer, so it has to outlive
    // them.
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 1));
    EXPECT_EQ(versionString(block, L"CompanyName"), L"Tamberlo LLC");
    EXPECT_EQ(versionString(block, L"ProductName"), L"Velquin");
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Velquin");
    EXPECT_EQ(versionString(block, L"FileVersion"), L"1.0.1");

    // Mapped as data only: the resources can be read without running any of the program's code.
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(manifest, nullptr);
    // A resource has no terminating null, so its size must be passed along. The copy also stays
    // valid after FreeLibrary.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                           SizeofResource(image, manifest));
    for (const char* needle : {"asInvoker", "PerMonitorV2", "<longPathAware", ">true<",
                               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
    EXPECT_EQ(text.find("Common-Controls"), std::string::npos);
    EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
    FreeLibrary(image);
}

// Returns the width of the icon in pixels, or 0 for a null icon or a failed query, which matches
// none of the expected sides. GetIconInfo creates new bitmaps that belong to the caller, so both
// are deleted here. A monochrome icon has no colour bitmap, and its mask is measured instead.
int iconSide(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bm.bmWidth;
}

TEST(Startup, TheWindowIconComesFromTheExeAtItsDpi) {
    HMODULE image = LoadLibraryExW(appExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    struct Case {
        int side96, dpi, side;
    };
    // The expected side is the 96-DPI side times dpi / 96: 16 at 144 gives 24, and 32 at 192 gives
    // 64.
    for (const Case c : {Case{16, 96, 16}, Case{32, 96, 32}, Case{16, 144, 24}, Case{32, 144, 48}, Case{32, 192, 64}}) {
        HICON icon = loadAppIcon(image, c.side96, c.dpi);
        EXPECT_EQ(iconSide(icon), c.side) << c.side96 << " at " << c.dpi;
        if (icon) DestroyIcon(icon);
    }
    FreeLibrary(image);

    // A file planted where a fixed temporary name would be is neither replaced nor read.
    wchar_t temp[MAX_PATH + 1];
    // The returned length excludes the terminating null, and the path ends in a backslash, so a
    // file name can be appended directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(n, 0u);
    const std::wstring planted = std::wstring(temp, n) + L"Velquin-Tamberlo.ico";
    const std::string junk = "not an icon";
    {
        HANDLE f = CreateFileW(planted.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, junk.data(), static_cast<DWORD>(junk.size()), &written, nullptr);
        // Closed before the program starts, because the handle was opened without sharing and
        // would itself keep the program away from the file.
        CloseHandle(f);
    }
    Process app(appExe());
    ASSERT_TRUE(app.started);
    HWND hwnd = waitForMainWindow(30000);
    ASSERT_NE(hwnd, nullptr);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.waitExit(30000), 0u);
    // 64 bytes are more than the 11 bytes planted, so longer contents would show up as a
    // difference too.
    std::string after(64, '\0');
    HANDLE f = CreateFileW(planted.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD read = 0;
    ReadFile(f, after.data(), static_cast<DWORD>(after.size()), &read, nullptr);
    CloseHandle(f);
    // Deleted before the comparison, so a mismatch does not leave the file behind.
    DeleteFileW(planted.c_str());
    EXPECT_EQ(after.substr(0, read), junk) << "the temporary icon file was written";
}

} // namespace
} // namespace velquin
