/*
 * Takes the UI thread from process start to exit. runVelquin settles DPI awareness and the single
 * instance first, then registers the window classes and lets openMainWindow fill the App record
 * around a new window, and afterwards runs the message loop and tears down. The DPI helpers ask
 * the newest system call first and fall back to older ones, looking each up at run time so that
 * the exe still loads where it does not exist. The App record is shared with the window procedure
 * through theApp, so the order of the steps in openMainWindow matters.
 */
#include "shell/startup_win.h"

#include "forms/forms_win.h"
#include "forms/qr_sources_win.h"
#include "render/dark_mode_win.h"
#include "menus/menu_bar_win.h"
#include "shell/app_lock_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"
#include "service/api.h"
#include "icons/icons_win.h"
#include "session/flow.h"
#include "shell/controls_win.h"
#include "shell/main_wndproc_win.h"
#include "shell/host_win.h"
#include "shell/notify_icon_win.h"
#include "shell/start_at_sign_in.h"
#include "service/text_win.h"
#include "shell/quick_pick_win.h"
#include "assets/resource_ids.h"

#include <shellapi.h>

#include <algorithm>

namespace velquin {

App* theApp = nullptr;

namespace {

// Finds a function in a module that is already loaded, since GetModuleHandleW loads nothing;
// nullptr when the module or the function is absent, so callers test the result before calling.
template <class Fn>
Fn procAddress(const wchar_t* module, const char* name) {
    HMODULE h = GetModuleHandleW(module);
    return h ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(h, name))) : nullptr;
}

} // namespace

std::vector<std::string> programArguments() {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            args.push_back(narrow(argv[i]));
        // CommandLineToArgvW hands out one block for the array and its strings, so a single
        // LocalFree releases it all, after every string has been copied.
        LocalFree(argv);
    }
    return args;
}

void enableDPIAwareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // Per-monitor awareness is tried first. Where the function is missing or refuses, the process
    // settles for system-wide awareness.
    if (auto set = procAddress<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
        if (set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
    }
    using SetAware = BOOL(WINAPI*)();
    if (auto set = procAddress<SetAware>(L"user32.dll", "SetProcessDPIAware")) set();
}

InstanceLock enforceSingleInstance(bool startAtSignIn) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
    // With no mutex there is no telling whether another instance runs, so the program starts
    // anyway, without a lock.
    if (!mutex) return {nullptr, true};
    // Must directly follow CreateMutexW: any call in between could overwrite the last error, the
    // only sign that the mutex already existed.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // A start by the user brings the running window up, from the notification area too; a
        // second start at sign-in leaves it where it is.
        HWND other = FindWindowW(kMainClass, nullptr);
        if (other && !startAtSignIn) {
            // Hidden and minimised are separate states, and a window can be in both, so each is
            // undone by its own call before the window is brought to the front.
            if (!IsWindowVisible(other)) ShowWindow(other, SW_SHOW);
            if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
            SetForegroundWindow(other);
        }
        CloseHandle(mutex);
        return {nullptr, false};
    }
    return {mutex, true};
}

HICON loadAppIcon(HINSTANCE instance, int side96, int dpi) {
    const int side = px(side96, dpi);
    // Loaded without LR_SHARED, so each call makes a new icon that belongs to the caller; null
    // when the exe has no such resource.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_VELQUIN), IMAGE_ICON, side, side, 0));
}

void registerClasses(HINSTANCE instance, HICON icon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    const struct {
        WNDPROC proc;
        const wchar_t* name;
    } classes[] = {
        {mainWndProc, kMainClass},
        {formWndProc, kFormWindowClass},
        {reorderWndProc, kReorderWindowClass},
        {quickPickWndProc, kQuickPickClass},
    };
    // One record serves all the classes, with only the procedure and the name changed on each
    // pass. A class must be registered before a window of it can be created.
    for (const auto& c : classes) {
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        RegisterClassExW(&wc);
    }
}

int monitorDpi(POINT at) {
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    using ForSystem = UINT(WINAPI*)();
    // Resolved once: GetDpiForMonitor arrived with Windows 8.1 (shcore), GetDpiForSystem with 10.
    static const ForMonitor forMonitor = [] {
        // Unlike user32, shcore may not be loaded yet, so it is loaded here, from the system
        // folder only. It is never freed, because the static pointer into it is used for the rest
        // of the process.
        HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<ForMonitor>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    static const ForSystem forSystem = procAddress<ForSystem>(L"user32.dll", "GetDpiForSystem");
    UINT x = 0, y = 0;
    if (forMonitor && SUCCEEDED(forMonitor(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x)
        return static_cast<int>(x);
    if (forSystem)
        if (const UINT dpi = forSystem()) return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // Reached with 0 when there is no screen DC, so callers get a positive DPI in every case.
    return dpi > 0 ? dpi : kDefaultDpi;
}

int windowDpi(HWND hwnd) {
    using ForWindow = UINT(WINAPI*)(HWND);
    static const ForWindow forWindow = procAddress<ForWindow>(L"user32.dll", "GetDpiForWindow");
    if (forWindow)
        if (const UINT dpi = forWindow(hwnd)) return static_cast<int>(dpi);
    RECT r{};
    GetWindowRect(hwnd, &r);
    // The monitor is chosen by the window's centre, so a window straddling two takes the DPI of
    // the one its middle is on.
    return monitorDpi(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void useDpi(App& app, int dpi) {
    app.dpi = dpi > 0 ? dpi : kDefaultDpi;
    initFonts(app.dpi);
    setControlFonts(app);
}

POINT centredOrigin(int screenWidth, int screenHeight, int dpi) {
    // At 96 DPI a 1920 by 1040 area gives (1920 - 500) / 2 = 710 and (1040 - 700) / 2 = 170. A
    // window larger than the area would give a negative offset, which becomes 0 and keeps the
    // title bar in reach.
    return {std::max(0, (screenWidth - px(kMainWidth, dpi)) / 2), std::max(0, (screenHeight - px(kMainHeight, dpi)) / 2)};
}

bool openMainWindow(App& app, HINSTANCE instance, const std::function<std::shared_ptr<APIClient>()>& makeClient,
                    bool startAtSignIn) {
    // Sized for the monitor it opens on (the primary one, where it is centred), and never larger
    // than its work area: 700 px at 150 % is taller than many laptop screens.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    useDpi(app, monitorDpi(POINT{work.left + workWidth / 2, work.top + workHeight / 2}));
    const POINT at = centredOrigin(workWidth, workHeight, app.dpi);
    // Created without WS_VISIBLE, so nothing shows while the rest is built. Messages reach
    // mainWndProc during this call already, while theApp is still null.
    HWND hwnd = CreateWindowExW(0, kMainClass, L"Velquin", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_CLIPCHILDREN,
                                work.left + at.x, work.top + at.y, std::min(px(kMainWidth, app.dpi), workWidth),
                                std::min(px(kMainHeight, app.dpi), workHeight), nullptr, nullptr, instance, nullptr);
    if (!hwnd) return false;
    app.hwnd = hwnd;
    // The window may report another DPI than the monitor estimate; fonts and size are then redone,
    // again no larger than the work area.
    if (const int dpi = windowDpi(hwnd); dpi != app.dpi) {
        useDpi(app, dpi);
        SetWindowPos(hwnd, nullptr, 0, 0, std::min(px(kMainWidth, dpi), workWidth), std::min(px(kMainHeight, dpi), workHeight),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The client comes first: the state folder is taken from its path, the preferences are read
    // from that folder, and the icon store is built on the client.
    app.client = makeClient();
    app.stateFolder = app.client->statePath.parent_path();
    app.devicePrefs = loadDevicePrefs(app.stateFolder);
    app.iconStore = newIconStore(*app.client);
    app.iconImages.logoImage = decodeLogoImage();
    app.iconImages.createBitmap = ownedDIBBitmap;
    wireMainWindow(app.host, hwnd);
    wireNotificationArea(app);
    installFlows(app);
    startQuickPick(app);
    startAppLock(app);
    theApp = &app;

    app.menus = createMainMenus();
    updateMenuChecks(app);
    updateBrushes(app);
    preferDarkMenus(hwnd, true);
    createControls(app);
    // Drawn at the window's DPI; where the exe has no icon (a test's) the class icon stands.
    if (HICON big = loadAppIcon(instance, 32, app.dpi)) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (HICON small = loadAppIcon(instance, 16, app.dpi))
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    layout(app);
    SetTimer(hwnd, kAnimationTimer, kAnimationMs, nullptr);
    // Once a minute. With no callback given, both timers arrive as WM_TIMER at the window.
    SetTimer(hwnd, kPollTimer, 60000, nullptr);
    openNotificationArea(app, startAtSignIn);
    showOffline(app);
    return true;
}

int runVelquin() {
    // Has to run before any window exists, as Windows fixes the awareness of a process early.
    enableDPIAwareness();
    const bool startAtSignIn = startsInBackground(programArguments());
    const InstanceLock lock = enforceSingleInstance(startAtSignIn);
    if (!lock.proceed) return 0;

    setQrSources(win32QrSources());
    startGDIPlus();

    HINSTANCE instance = GetModuleHandleW(nullptr);
    // No window exists yet to give a DPI, so the class icon is made for the default one;
    // openMainWindow later sets icons at the real DPI.
    registerClasses(instance, loadAppIcon(instance, 32, kDefaultDpi));

    // Never destroyed: background tasks still running at exit hold references into it, and the
    // runtime's exit must not pull it from under them.
    App& app = *new App;
    wireWin32System(app.host);
    app.host.chooseColour = chooseColourWin32;
    app.host.fileDialog = fileDialogWin32;
    if (openMainWindow(app, instance, [] { return std::shared_ptr<APIClient>(newAPIClient()); }, startAtSignIn))
        runMessageLoop(app);
    // A sign-out just before the exit gets its moment to reach the service: without it the
    // service would keep a session the user ended.
    if (app.client) app.client->awaitSignOut(kSignOutGrace);
    stopGDIPlus();
    // Held until the very end, so a program started while the sign-out is still finishing finds
    // the mutex and stops.
    if (lock.mutex) CloseHandle(lock.mutex);
    return 0;
}

} // namespace velquin
