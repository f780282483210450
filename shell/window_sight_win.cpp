#include "shell/window_sight_win.h"

#include "shell/window_sight.h"

#include <dwmapi.h>

#include <vector>

namespace velquin {

namespace {

// Windows beyond this many above ours are not looked at: the window then counts as seen.
constexpr std::size_t kMostWindowsAbove = 256;

Rect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The part of the screen `w` paints over, or nothing when it may let what lies below show.
bool coveringRect(HWND w, Rect& out) {
    if (!IsWindowVisible(w) || IsIconic(w)) return false;
    const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    if (ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) return false;
    BOOL cloaked = FALSE;
    if (SUCCEEDED(DwmGetWindowAttribute(w, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked) return false;
    // The frame as drawn: without the invisible resize borders a window rectangle includes.
    RECT r{};
    if (FAILED(DwmGetWindowAttribute(w, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) && !GetWindowRect(w, &r))
        return false;
    out = rectOf(r);
    return true;
}

} // namespace

WindowSight windowSight(HWND hwnd) {
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) return WindowSight::Unseen;
    RECT client{};
    if (!GetClientRect(hwnd, &client)) return WindowSight::Seen;
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT onScreen{};
    if (!IntersectRect(&onScreen, &client, &screen)) return WindowSight::Covered;
    std::vector<Rect> above;
    std::size_t looked = 0;
    for (HWND w = GetWindow(hwnd, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
        if (++looked > kMostWindowsAbove) return WindowSight::Seen;
        if (Rect r; coveringRect(w, r)) above.push_back(r);
    }
    return coveredBy(rectOf(onScreen), above) ? WindowSight::Covered : WindowSight::Seen;
}

} // namespace velquin
