// floor [--url URL] [--exit-after-first-paint] | floor --show CLASS minimise|restore|hide|show
//
// The yardstick scripts/measure holds the app
// against. An empty window of the main window's size that repaints itself double-buffered every
// 33 ms, as the main screen does, and nothing else of the app: whatever the app costs beyond this
// is its own. So that Wine's own share is the same on both sides, it loads the DLLs the app
// loads, starts GDI+, protects and unprotects a few bytes as the session file is, creates the
// imaging factory icons are decoded with, and makes one HTTPS request through WinHTTP (TLS and
// the certificate store are large and private to each process).
//
// URL is the address asked for (default $VELQUIN_FLOOR_URL); the CA of a local service must be
// trusted in the prefix (tools/trustca). The first paint after the answer has arrived is the
// floor's "first paint", the counterpart of the app's first main screen with cards: when
// VELQUIN_PRINT_FIRST_PAINT names a file, its moment goes there (Unix microseconds), and with
// --exit-after-first-paint the program then ends.
#include "service/handle_win.h"
#include "shell/first_paint_win.h"
#include "shell/startup_win.h"

#include <windows.h>
// gdiplus.h needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>

#include <bcrypt.h>
#include <commdlg.h>
#include <gdiplus.h>
#include <shellapi.h>
#include <wincodec.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using velquin::UniqueBitmap;
using velquin::UniqueBrush;
using velquin::UniqueInternet;
using velquin::UniqueMemoryDC;

constexpr wchar_t kFloorClass[] = L"Velquin.Floor";
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT wmAnswered = WM_APP + 1;

struct Floor {
    std::wstring url;
    bool exitAfterFirstPaint = false;
    // --show CLASS minimise|restore|hide|show: what a taskbar click, or a notification-area
    // icon's, does to another program's window.
    std::wstring showClass, showCommand;
    std::atomic<bool> answered{false};
    bool firstPaintTaken = false;
    // The off-screen frame, kept while the client size stays the same.
    UniqueMemoryDC memory;
    UniqueBitmap bitmap;
    HGDIOBJ previous = nullptr;
    SIZE size{};
    UniqueBrush background{CreateSolidBrush(RGB(0x12, 0x16, 0x1F))};
};

Floor state;

// Written with the address of one entry of each DLL the app imports but the floor has no work
// for, so that the floor imports it too.
const void* volatile imported = nullptr;

std::wstring environment(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), n));
    return value;
}

// GET `url` and read the whole body; the status, or 0 when the exchange failed.
DWORD fetch(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return 0;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);
    const UniqueInternet session(WinHttpOpen(L"VelquinFloor/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return 0;
    const UniqueInternet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return 0;
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    const UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request || !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return 0;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    char buffer[4096];
    DWORD read = 0;
    while (WinHttpReadData(request.get(), buffer, sizeof buffer, &read) && read > 0) {
    }
    return status;
}

// The libraries the app reaches at start-up and on its first screen, each made to load and do a
// little of its work, as the app's does.
void touchLibraries() {
    // crypt32: the session file is read through the user's data protection.
    char secret[] = "floor";
    DATA_BLOB plain{sizeof secret, reinterpret_cast<BYTE*>(secret)}, sealed{}, opened{};
    if (CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, 0, &sealed)) {
        if (CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, 0, &opened)) LocalFree(opened.pbData);
        LocalFree(sealed.pbData);
    }
    // bcrypt: icon files are named by a SHA-256.
    BCRYPT_ALG_HANDLE sha = nullptr;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        BCryptCloseAlgorithmProvider(sha, 0);
    // ole32 and windowscodecs: icons are decoded by WIC in the multithreaded apartment.
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        IWICImagingFactory* factory = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
            factory->Release();
        CoUninitialize();
    }
    // uxtheme and dwmapi are looked up at run time for the dark menus and frame; they stay loaded.
    LoadLibraryW(L"uxtheme.dll");
    LoadLibraryW(L"dwmapi.dll");
    // The rest are imported as the app imports them; their cost is in being loaded. A store to a
    // volatile is never optimised away, so each address, and with it the import, stays.
    imported = reinterpret_cast<const void*>(&AlphaBlend);             // msimg32
    imported = reinterpret_cast<const void*>(&CommDlgExtendedError);   // comdlg32
    imported = reinterpret_cast<const void*>(&ShellExecuteW);          // shell32
    imported = reinterpret_cast<const void*>(&WICConvertBitmapSource); // windowscodecs
}

void paintFrame(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    if (rc.right > 0 && rc.bottom > 0) {
        if (!state.memory || state.size.cx != rc.right || state.size.cy != rc.bottom) {
            if (state.memory && state.previous) SelectObject(state.memory.get(), state.previous);
            state.bitmap.reset(CreateCompatibleBitmap(dc, rc.right, rc.bottom));
            state.memory.reset(CreateCompatibleDC(dc));
            state.previous = state.memory && state.bitmap ? SelectObject(state.memory.get(), state.bitmap.get()) : nullptr;
            state.size = {rc.right, rc.bottom};
        }
        if (state.previous) {
            FillRect(state.memory.get(), &rc, state.background.get());
            BitBlt(dc, 0, 0, rc.right, rc.bottom, state.memory.get(), 0, 0, SRCCOPY);
        } else {
            FillRect(dc, &rc, state.background.get());
        }
    }
    EndPaint(hwnd, &ps);

    if (state.firstPaintTaken || !state.answered) return;
    state.firstPaintTaken = true;
    const std::int64_t now = velquin::unixMicroseconds();
    const std::wstring file = environment(velquin::kFirstPaintVariable);
    if (!file.empty())
        velquin::writeTimestamp(file, now);
    else if (state.exitAfterFirstPaint)
        std::printf("%lld\n", static_cast<long long>(now));
    if (state.exitAfterFirstPaint) DestroyWindow(hwnd);
}

LRESULT CALLBACK floorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paintFrame(hwnd); return 0;
    case WM_TIMER:
        // As the app's tick: a minimised or hidden window paints nothing.
        if (wp == kFrameTimer && !IsIconic(hwnd) && IsWindowVisible(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case wmAnswered: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_DESTROY:
        if (state.memory && state.previous) SelectObject(state.memory.get(), state.previous);
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// Per-monitor aware like the app, so both windows have the same pixels to fill.
void enableDPIAwareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC proc = user32 ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (proc && reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(proc))(
                    reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))))
        return;
    SetProcessDPIAware();
}

int screenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void readArguments() {
    state.url = environment(L"VELQUIN_FLOOR_URL");
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--url" && i + 1 < argc)
            state.url = argv[++i];
        else if (arg == L"--exit-after-first-paint")
            state.exitAfterFirstPaint = true;
        else if (arg == L"--show" && i + 2 < argc) {
            state.showClass = argv[++i];
            state.showCommand = argv[++i];
        }
    }
    LocalFree(argv);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    enableDPIAwareness();
    readArguments();
    if (!state.showClass.empty()) {
        HWND other = FindWindowW(state.showClass.c_str(), nullptr);
        if (!other) return 1;
        const int how = state.showCommand == L"restore" ? SW_RESTORE
                        : state.showCommand == L"hide"  ? SW_HIDE
                        : state.showCommand == L"show"  ? SW_SHOW
                                                        : SW_MINIMIZE;
        ShowWindow(other, how);
        return 0;
    }

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR gdiplus = 0;
    const bool gdiplusRunning = Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr) == Gdiplus::Ok;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = floorProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kFloorClass;
    RegisterClassExW(&wc);
    const int dpi = screenDpi();
    const int width = MulDiv(velquin::kMainWidth, dpi, 96), height = MulDiv(velquin::kMainHeight, dpi, 96);
    HWND hwnd = CreateWindowExW(0, kFloorClass, L"Velquin floor", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetTimer(hwnd, kFrameTimer, 33, nullptr);

    // The app's start-up work happens beside its window as well: a thread of its own, the
    // window told when the answer is in.
    std::thread startUp([hwnd, url = state.url] {
        touchLibraries();
        const DWORD status = url.empty() ? 0 : fetch(url);
        if (!url.empty() && status == 0) std::fputs("floor: the request failed\n", stderr);
        state.answered = true;
        PostMessageW(hwnd, wmAnswered, 0, 0);
    });

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    startUp.join();
    if (gdiplusRunning) Gdiplus::GdiplusShutdown(gdiplus);
    return 0;
}
