/* Another program's window for the quick-pick tests: a top-level window titled "Quick pick
   target" whose one edit box keeps the keyboard focus whenever the window is active, as a login
   form's box would. The test reads the box with WM_GETTEXT. */
#include <windows.h>

static HWND box;

static LRESULT CALLBACK targetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 260, 26,
                              hwnd, NULL, NULL, NULL);
        return box ? 0 : -1;
    case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE) SetFocus(box);
        return 0;
    case WM_SETFOCUS: SetFocus(box); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR cmd, int show) {
    (void)previous;
    (void)cmd;
    (void)show;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = targetProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"VelquinQuickPickTarget";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Quick pick target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                300, 100, NULL, NULL, instance, NULL);
    if (!hwnd) return 1;
    SetForegroundWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
