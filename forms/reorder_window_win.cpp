/*
 * Shows the reorder dialog and keeps its state in a map keyed by window handle. openReorderWindow
 * creates the window, registers the state and fills the controls; the window procedure then looks
 * the state up for each message and hands button commands to move and save. Moves change only the
 * entries in memory, and nothing is sent until Save Order. Closing by any button or a finished
 * save ends in WM_DESTROY, which erases the state and ends the modal state begun on opening.
 */
#include "forms/forms_win.h"

#include "forms/reorder.h"
#include "render/buttons_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "service/text_win.h"

#include <algorithm>
#include <map>

namespace velquin {

namespace {

// The map owns this state. The control handles need no cleanup of their own, because Windows
// destroys child windows with their parent.
struct ReorderWindow {
    App* app = nullptr;
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    HWND list = nullptr;
    ReorderList entries; // ids and names in the order shown
    HWND up = nullptr;
    HWND down = nullptr;
    HWND save = nullptr;
    HWND cancel = nullptr;
};

// Only the UI thread creates, reads and destroys the reorder window.
std::map<HWND, ReorderWindow>& reorderWindows() {
    // Never deleted, so no destructor at program exit can take the map away from a late message.
    static auto* windows = new std::map<HWND, ReorderWindow>();
    return *windows;
}

// The pointer survives the adding of other windows, since std::map does not move its nodes, but
// not the erase in WM_DESTROY.
ReorderWindow* findReorder(HWND hwnd) {
    auto& windows = reorderWindows();
    const auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

// Scales both edges rather than the size: x 22 with width 92 puts the right edge at px(114).
Rect scaled(int x, int y, int width, int height, int dpi) {
    return {px(x, dpi), px(y, dpi), px(x + width, dpi), px(y + height, dpi)};
}

// For a child window the menu argument carries the control id, which comes back in WM_COMMAND and
// WM_DRAWITEM.
HWND child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, const Rect& r, int id) {
    HWND h = CreateWindowExW(0, cls, text, style, r.left, r.top, r.width(), r.height(), parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (h) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fontBody), 1);
    return h;
}

// The list box has no LBS_SORT, so row numbers equal indexes into entries; move relies on that.
void rebuild(ReorderWindow& window) {
    SendMessageW(window.list, LB_RESETCONTENT, 0, 0);
    for (const auto& name : window.entries.names)
        SendMessageW(window.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w(name).c_str()));
}

void move(ReorderWindow& window, int step) {
    // Without a selection this is LB_ERR (-1), which moveEntry refuses.
    const int selected = static_cast<int>(SendMessageW(window.list, LB_GETCURSEL, 0, 0));
    const auto target = moveEntry(window.entries, selected, step);
    if (!target) return;
    // The reset drops the selection, so it is set again afterwards on the entry's new row;
    // repeated clicks then keep moving the same entry.
    rebuild(window);
    SendMessageW(window.list, LB_SETCURSEL, static_cast<WPARAM>(*target), 0);
}

// Passes a copy of the ids, so moves made while the request runs do not alter it. The callbacks
// keep the handle rather than `window`, whose map entry may be erased by then.
void save(ReorderWindow& window) {
    App& app = *window.app;
    HWND hwnd = window.hwnd;
    // The window may be gone by the time the answer comes (Cancel while saving): then there is
    // nothing to close, and an error is owned by the main window instead.
    saveReorder(
        app, window.entries.ids,
        [hwnd] {
            if (findReorder(hwnd)) DestroyWindow(hwnd);
        },
        [&app, hwnd](const std::string& text) {
            message(app.host, findReorder(hwnd) ? hwnd : app.hwnd, "Reorder Codes", text, true);
        });
}

void onPaint(ReorderWindow& window) {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(window.hwnd, &ps);
    RECT client;
    GetClientRect(window.hwnd, &client);
    {
        // The inner block ends the buffer's life before EndPaint releases the device context it
        // was built on.
        PaintBuffer buffer(target, client);
        const App& app = *window.app;
        fillRect(buffer.dc(), client.left, client.top, client.right, client.bottom, app.theme.Dialog);
        textDraw(buffer.dc(), "Reorder Codes", px(22, app.dpi), px(16, app.dpi), client.right - px(22, app.dpi),
                 px(52, app.dpi), app.theme.Title, fontTitle, DT_SINGLELINE | DT_NOPREFIX);
    }
    EndPaint(window.hwnd, &ps);
}

} // namespace

void openReorderWindow(App& app, ReorderList list) {
    const int dpi = app.dpi;
    // At (360, 180), moved in as far as needed to lie whole on the work area of the main window's
    // monitor: at 150 % on a small screen the scaled window would reach past its bottom edge.
    const int width = px(500, dpi), height = px(560, dpi);
    int x = px(360, dpi), y = px(180, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(app.hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& work = monitor.rcWork;
        x = std::max<int>(work.left, std::min<int>(x, work.right - width));
        // The outer max wins when the window is taller than the work area: height 840 in an area
        // from 0 to 728 gives -112, then 0, so the title bar stays visible.
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
    }
    // Messages sent during this call arrive before the map has an entry, so the window procedure
    // must cope with finding none.
    HWND hwnd = CreateWindowExW(0, kReorderWindowClass, L"Reorder Codes", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                                width, height, app.hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return;
    ReorderWindow& window = reorderWindows()[hwnd];
    window.app = &app;
    window.hwnd = hwnd;
    window.parent = app.hwnd;
    window.entries = std::move(list);
    window.list = child(hwnd, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY,
                        scaled(22, 62, 440, 390, dpi), kReorderList);
    rebuild(window);
    SendMessageW(window.list, LB_SETCURSEL, 0, 0);

    constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
    window.up = child(hwnd, L"BUTTON", L"Move Up", button, scaled(22, 470, 92, 38, dpi), kReorderUp);
    window.down = child(hwnd, L"BUTTON", L"Move Down", button, scaled(122, 470, 102, 38, dpi), kReorderDown);
    window.cancel = child(hwnd, L"BUTTON", L"Cancel", button, scaled(268, 470, 86, 38, dpi), kReorderCancel);
    window.save = child(hwnd, L"BUTTON", L"Save Order", button, scaled(362, 470, 100, 38, dpi), kReorderSave);

    // Comes after the early return above, so a failed creation leaves no modal state behind;
    // WM_DESTROY makes the matching endModal call.
    beginModal(app.hwnd);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
}

LRESULT CALLBACK reorderWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    ReorderWindow* window = findReorder(hwnd);
    if (msg == WM_GETMINMAXINFO && lp) {
        // Windows can ask for the size limits while the window is still being created, when no
        // state and so no app DPI is available.
        const int dpi = window ? window->app->dpi : kDefaultDpi;
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {px(390, dpi), px(560, dpi)};
        return 0;
    }
    if (!window) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_DESTROY: {
        // Copied first, because the erase on the next line invalidates `window`.
        HWND parent = window->parent;
        reorderWindows().erase(hwnd);
        endModal(parent);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_PAINT: onPaint(*window); return 0;
    // onPaint fills the whole client area, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_DRAWITEM:
        if (!lp) break;
        {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            drawOwnerButton(*window->app, item, item->CtlID == kReorderSave);
        }
        return 1;
    case WM_COMMAND:
        // List box notifications also arrive here and fall through to the default case.
        switch (LOWORD(wp)) {
        case kReorderUp: move(*window, -1); break;
        case kReorderDown: move(*window, +1); break;
        case kReorderSave: save(*window); break;
        // WM_DESTROY runs inside this call and erases the state, so `window` must not be used
        // after it.
        case kReorderCancel: DestroyWindow(hwnd); break;
        default: break;
        }
        return 0;
    case WM_CTLCOLORLISTBOX:
        if (HBRUSH brush = onCtlColor(*window->app, reinterpret_cast<HDC>(wp), ColourWindow::Reorder, msg))
            return reinterpret_cast<LRESULT>(brush);
        break;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace velquin
