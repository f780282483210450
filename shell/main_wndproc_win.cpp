#include "shell/main_wndproc_win.h"

#include "forms/code_editing.h"
#include "forms/forms_win.h"
#include "forms/qr_import.h"
#include "commands/commands.h"
#include "render/dark_mode_win.h"
#include "menus/menu_bar_win.h"
#include "render/buttons_win.h"
#include "render/card_layout.h"
#include "render/draw_win.h"
#include "render/screens_win.h"
#include "render/gdi_win.h"
#include "menus/menu_model.h"
#include "shell/layout.h"
#include "session/flow.h"
#include "session/sync.h"
#include "session/timing.h"
#include "session/async.h"
#include "session/app_lock_flow.h"
#include "session/clipboard.h"
#include "shell/accessibility_win.h"
#include "shell/app_lock_win.h"
#include "shell/card_focus.h"
#include "shell/controls_win.h"
#include "shell/first_paint_win.h"
#include "shell/quick_pick_win.h"
#include "session/host.h"
#include "shell/startup_win.h"
#include "shell/copy_mark_win.h"
#include "shell/notify_icon_win.h"
#include "shell/window_sight_win.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <optional>
#include <utility>

namespace velquin {

namespace {

LRESULT onGetMinMaxInfo(LPARAM lp) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lp);
    const int dpi = theApp ? theApp->dpi : kDefaultDpi;
    info->ptMinTrackSize = {px(kMinTrackWidth, dpi), px(kMinTrackHeight, dpi)};
    return 0;
}

LRESULT onDestroy(App& app) {
    removeNotifyIcon(app);
    if (app.connectionCancel) app.connectionCancel();
    clearClipboardOnExit(app);
    disconnectAccessible(app);
    PostQuitMessage(0);
    return 0;
}

LRESULT onAsync(App& app) {
    drainAsync();
    InvalidateRect(app.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT onOpenForm(App& app) {
    openNextForm(app, app.hwnd);
    return 0;
}

// The animation tick at the pace the window needs: every 33 ms while it is seen; while minimised,
// hidden or covered only when a code is due to move on (the tick also advances the codes and
// polls), and a covered window at least once a second, to notice it shows again. A seen window's
// own ticks look again every half second; showing, hiding, activating and painting look at once.
void paceAnimation(App& app, HWND hwnd) {
    constexpr int kTicksBetweenLooks = 15;
    const WindowSight was = app.sight;
    // The lock screen has no countdown to animate: its ticks sleep as a hidden window's do.
    app.sight = lockScreenShown(app) ? WindowSight::Unseen : windowSight(hwnd);
    app.ticksToSightCheck = kTicksBetweenLooks;
    if (app.sight == WindowSight::Seen && was == WindowSight::Seen) return; // ticking every 33 ms already
    const auto delay = animationTickDelay(app.sight, std::chrono::milliseconds(kAnimationMs),
                                          app.sight == WindowSight::Seen ? std::chrono::milliseconds(kAnimationMs)
                                                                         : hiddenTickDelay(app));
    SetTimer(hwnd, kAnimationTimer, static_cast<UINT>(delay.count()), nullptr);
}

LRESULT onSize(App& app, HWND hwnd, WPARAM kind) {
    // Minimised, restored or maximised: the tick's pace follows.
    if (kind == SIZE_MINIMIZED || kind == SIZE_RESTORED || kind == SIZE_MAXIMIZED) paceAnimation(app, hwnd);
    layout(app);
    InvalidateRect(app.hwnd, nullptr, TRUE);
    return 0;
}

// Moved to a monitor of another DPI (or its scale changed): the new fonts, the rectangle Windows
// suggests for the new scale, and a fresh layout. Icons and the logo keep their bitmaps; they
// are stretched when drawn.
LRESULT onDpiChanged(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    useDpi(app, LOWORD(wp));
    if (const auto* r = reinterpret_cast<const RECT*>(lp))
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    layout(app);
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

LRESULT onTimer(App& app, HWND hwnd, WPARAM id, LPARAM lp) {
    if (id == kAnimationTimer) {
        onAnimationTick(app);
        if (app.sight != WindowSight::Seen || --app.ticksToSightCheck <= 0) paceAnimation(app, hwnd);
    } else if (id == kPollTimer) {
        onPollTick(app);
    } else if (id == kClipboardTimer) {
        KillTimer(hwnd, kClipboardTimer);
        onClipboardTimer(app, std::chrono::steady_clock::now());
    } else if (id == kCopyMarkTimer) {
        onCopyMarkTimer(app);
    } else {
        return DefWindowProcW(hwnd, WM_TIMER, id, lp);
    }
    return 0;
}

LRESULT onSearchChanged(App& app) {
    std::string text = app.host.getText ? app.host.getText(app.search) : std::string();
    // The box also reports gaining and losing the focus, scrolling and more: only another
    // filter shows other cards, and only then does the focus start again at the first match.
    if (text == app.searchText) return 0;
    app.searchText = std::move(text);
    if (app.focusedCard > 0) app.focusedCard = 0;
    InvalidateRect(app.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT onCommand(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    switch (LOWORD(wp)) {
    case controlId(Control::Submit): app.offline ? retryOffline(app) : submitLogin(app); return 0;
    case controlId(Control::Passkey): onPasskeyButton(app); return 0;
    case controlId(Control::Search): return onSearchChanged(app);
    default:
        if (LOWORD(wp) >= cmd::First && LOWORD(wp) <= cmd::Last) {
            handleMenu(app, LOWORD(wp));
            return 0;
        }
        return DefWindowProcW(hwnd, WM_COMMAND, wp, lp);
    }
}

LRESULT onCtlColorMessage(App& app, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (HBRUSH brush = onCtlColor(app, reinterpret_cast<HDC>(wp), ColourWindow::Main, msg))
        return reinterpret_cast<LRESULT>(brush);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// While a popup of the painted bar is open, Left and Right at its top level close it and open
// the neighbouring title's popup, as a system menu bar does; inside a submenu, and on an item that
// opens one, they keep their usual meaning. The menu's own loop reports the selection
// (WM_MENUSELECT) and hands its keys to the thread's message filter first.
struct MenuWalk {
    HMENU top = nullptr;     // the open popup
    HMENU current = nullptr; // the popup that holds the selection
    bool onSubmenu = false;  // the selected item opens a submenu
    int step = 0;            // -1 or 1 once the user walked off to a neighbour
    int command = 0;         // the command chosen
};
MenuWalk menuWalk;

void unhook(HHOOK hook) { UnhookWindowsHookEx(hook); }
using UniqueHook = UniqueHandle<HHOOK, unhook>;

LRESULT CALLBACK menuKeyFilter(int code, WPARAM wp, LPARAM lp) {
    const auto* msg = reinterpret_cast<const MSG*>(lp);
    if (code == MSGF_MENU && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT)) {
        const bool left = msg->wParam == VK_LEFT;
        if (menuWalk.top && menuWalk.current == menuWalk.top && (left || !menuWalk.onSubmenu)) {
            menuWalk.step = left ? -1 : 1;
            EndMenu();
            return TRUE;
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT onMenuSelect(WPARAM wp, LPARAM lp) {
    if (HIWORD(wp) == 0xFFFF && !lp) return 0; // the menu closed
    menuWalk.current = reinterpret_cast<HMENU>(lp);
    menuWalk.onSubmenu = (HIWORD(wp) & MF_POPUP) != 0;
    return 0;
}

// Opens the popup of title `index` (from the keyboard with its first item selected) and follows
// the walk to its neighbours; the chosen command runs once no popup is open any more.
void openMenu(App& app, std::size_t index, bool byKeyboard) {
    const std::size_t count = app.menus.size();
    while (index < count) {
        menuWalk = MenuWalk{app.menus[index].menu, app.menus[index].menu};
        {
            const UniqueHook filter(SetWindowsHookExW(WH_MSGFILTER, menuKeyFilter, nullptr, GetCurrentThreadId()));
            if (byKeyboard) PostMessageW(app.hwnd, WM_KEYDOWN, VK_DOWN, 0); // read by the popup's loop
            showMenuAt(app, index, [](App&, int id) { menuWalk.command = id; });
        }
        const MenuWalk walked = std::exchange(menuWalk, MenuWalk{});
        if (walked.command) {
            handleMenu(app, walked.command);
            return;
        }
        if (!walked.step) return;
        index = walked.step < 0 ? (index + count - 1) % count : (index + 1) % count;
        byKeyboard = true;
    }
}

// What a click at (x, y) would act on; two positions with the same target are one click.
struct ClickTarget {
    std::optional<std::size_t> menu;
    const Json* card = nullptr;
    bool onCode = false;
    std::optional<ModeTabHit> tab;
    friend bool operator==(const ClickTarget&, const ClickTarget&) = default;
};

ClickTarget clickTargetAt(const App& app, HWND hwnd, int x, int y) {
    ClickTarget t;
    if (app.authenticated && y >= 0 && y < px(kMenuBarHeight, app.dpi)) t.menu = menuTitleAt(app.menus, x, y);
    if (app.authenticated && !t.menu) {
        if (const auto hit = cardClickAt(app.cardHits, x, y, listTopOf(app.searchVisible, app.dpi))) {
            t.card = hit->item.get();
            t.onCode = hit->onCode;
        }
    }
    if (!app.authenticated && !app.offline) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        t.tab = modeTabAt(app, x, y, rc.right - rc.left);
    }
    return t;
}

LRESULT onLButtonDown(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    app.pressAt = std::pair{static_cast<int>(static_cast<short>(LOWORD(lp))), static_cast<int>(static_cast<short>(HIWORD(lp)))};
    // The release comes here even off the window, so a press dragged away and let go is no click.
    SetCapture(hwnd);
    return DefWindowProcW(hwnd, WM_LBUTTONDOWN, wp, lp);
}

LRESULT onCaptureChanged(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    // A menu, a dialog or another window took the mouse: the press is over without a click.
    if (reinterpret_cast<HWND>(lp) != hwnd) app.pressAt.reset();
    return DefWindowProcW(hwnd, WM_CAPTURECHANGED, wp, lp);
}

LRESULT onLButtonUp(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    const int x = static_cast<short>(LOWORD(lp));
    const int y = static_cast<short>(HIWORD(lp));
    const auto press = std::exchange(app.pressAt, std::nullopt);
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!press || clickTargetAt(app, hwnd, press->first, press->second) != clickTargetAt(app, hwnd, x, y))
        return DefWindowProcW(hwnd, WM_LBUTTONUP, wp, lp);
    if (app.authenticated && y >= 0 && y < px(kMenuBarHeight, app.dpi)) {
        if (const auto index = menuTitleAt(app.menus, x, y)) {
            openMenu(app, *index, false);
            return 0;
        }
    }
    // The offline screen draws no cards, and its hit records are those of the last main-screen
    // paint: a code copied from there could be a stale one, so such clicks are ignored.
    if (app.authenticated) {
        if (const auto hit = cardClickAt(app.cardHits, x, y, listTopOf(app.searchVisible, app.dpi))) {
            if (wp & MK_SHIFT) {
                copyCode(app, hit->item, CopyWhich::Next); // anywhere on the card
            } else if (hit->onCode) {
                copyCode(app, hit->item);
            } else {
                customize(app, hit->item);
            }
            return 0;
        }
    }
    if (!app.authenticated && !app.offline) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (onModeTabClick(app, x, y, rc.right - rc.left)) return 0;
    }
    return DefWindowProcW(hwnd, WM_LBUTTONUP, wp, lp);
}

LRESULT onPaint(App& app, HWND hwnd) {
    // Only a screen painted afresh can tell a screen reader something new: a tick's copy of the
    // countdowns it drew cannot.
    if (paint(app, hwnd, paintMenuBar)) notifyAccessibleChanges(app);
    noteMainPaint(app);
    // Asked to paint while taken for unseen: something uncovered it.
    if (app.sight != WindowSight::Seen) paceAnimation(app, hwnd);
    return 0;
}

// Shown, hidden, brought to the top or sent below another: what can be seen has changed.
LRESULT onWindowPosChanged(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
    if (pos && (pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW) || !(pos->flags & SWP_NOZORDER)))
        paceAnimation(app, hwnd);
    return DefWindowProcW(hwnd, WM_WINDOWPOSCHANGED, wp, lp); // which sends WM_SIZE and WM_MOVE
}

LRESULT onDrawItem(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!lp) return DefWindowProcW(hwnd, WM_DRAWITEM, wp, lp);
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    if (item->CtlID == static_cast<UINT>(controlId(Control::Forgot)))
        drawLinkButton(app, item);
    else
        drawOwnerButton(app, item, item->CtlID == static_cast<UINT>(controlId(Control::Submit)));
    return 1;
}

void scrollTo(App& app, int y) {
    const int clamped = std::clamp(y, 0, std::max(0, app.maxScroll));
    if (clamped == app.scrollY) return;
    app.scrollY = clamped;
    InvalidateRect(app.hwnd, nullptr, TRUE);
}

LRESULT onMouseWheel(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!app.authenticated || app.maxScroll <= 0) return DefWindowProcW(hwnd, WM_MOUSEWHEEL, wp, lp);
    app.scrollY = wheelScroll(app.scrollY, static_cast<short>(HIWORD(wp)), app.maxScroll, app.dpi);
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

// A scroll bar that is shown but cannot be dragged reads as broken, so it scrolls the list too:
// by a wheel step per arrow, by the visible part per page, and to wherever the thumb is taken.
LRESULT onVScroll(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!app.authenticated || app.maxScroll <= 0) return DefWindowProcW(hwnd, WM_VSCROLL, wp, lp);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(hwnd, SB_VERT, &info);
    const int line = px(40, app.dpi);
    const int page = std::max(line, static_cast<int>(info.nPage));
    switch (LOWORD(wp)) {
    case SB_LINEUP: scrollTo(app, app.scrollY - line); break;
    case SB_LINEDOWN: scrollTo(app, app.scrollY + line); break;
    case SB_PAGEUP: scrollTo(app, app.scrollY - page); break;
    case SB_PAGEDOWN: scrollTo(app, app.scrollY + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: scrollTo(app, info.nTrackPos); break;
    case SB_TOP: scrollTo(app, 0); break;
    case SB_BOTTOM: scrollTo(app, app.maxScroll); break;
    default: break;
    }
    return 0;
}

std::optional<FocusKey> focusKeyOf(WPARAM key) {
    switch (key) {
    case VK_LEFT: return FocusKey::Left;
    case VK_RIGHT: return FocusKey::Right;
    case VK_UP: return FocusKey::Up;
    case VK_DOWN: return FocusKey::Down;
    case VK_HOME: return FocusKey::Home;
    case VK_END: return FocusKey::End;
    case VK_PRIOR: return FocusKey::PageUp;
    case VK_NEXT: return FocusKey::PageDown;
    default: return std::nullopt;
    }
}

// The card grid's keys: the arrows, Home/End and the page keys move the keyboard focus, Enter and
// Ctrl+C copy the focused card's code (by the click's rule). False for every other key.
bool onCardKey(App& app, HWND hwnd, WPARAM key, bool ctrl) {
    if (!app.authenticated || app.offline) return false;
    const ItemList cards = filteredItems(app.items, app.searchText);
    if (const std::optional<FocusKey> move = focusKeyOf(key)) {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        const GridMetrics g = gridMetrics(app.density, rc.right, rc.bottom, app.searchVisible, cards.size(), app.dpi);
        app.keyboardCues = true;
        focusCard(app, moveCardFocus(app.focusedCard, *move, static_cast<int>(cards.size()), g.columns,
                                     visibleRows(g, rc.bottom)));
        return true;
    }
    if ((key == VK_RETURN && !ctrl) || (key == 'C' && ctrl)) {
        if (app.focusedCard >= 0 && app.focusedCard < static_cast<int>(cards.size()))
            copyCode(app, cards[static_cast<std::size_t>(app.focusedCard)]);
        return true;
    }
    // N copies the focused card's next code, while the focus ring shows which card that is;
    // without a ring, N starts a search as every other letter does.
    if (key == 'N' && !ctrl && app.keyboardCues && app.focusedCard >= 0 &&
        app.focusedCard < static_cast<int>(cards.size())) {
        copyCode(app, cards[static_cast<std::size_t>(app.focusedCard)], CopyWhich::Next);
        MSG typed;
        PeekMessageW(&typed, hwnd, WM_CHAR, WM_CHAR, PM_REMOVE); // the letter is no search text here
        return true;
    }
    return false;
}

// Ctrl shortcuts of the main screen; Ctrl with any other key is swallowed.
LRESULT onKeyDown(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (onCardKey(app, hwnd, wp, ctrl)) return 0;
    if (!ctrl || !app.authenticated) return DefWindowProcW(hwnd, WM_KEYDOWN, wp, lp);
    if (wp == 'F')
        handleMenu(app, cmd::Search);
    else if (wp == 'N')
        openAdd(app);
    else if (wp == 'R')
        refresh(app);
    else if (wp == 'V')
        pasteQr(app);
    return 0;
}

// Typing on the main screen searches: a printable character opens the search box (or goes back
// into it) and lands at the end of its text.
LRESULT onChar(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!app.authenticated || app.offline || !app.search || wp < 0x20 || wp == 0x7F)
        return DefWindowProcW(hwnd, WM_CHAR, wp, lp);
    if (!app.searchVisible)
        handleMenu(app, cmd::Search);
    else
        SetFocus(app.search);
    const int end = GetWindowTextLengthW(app.search);
    SendMessageW(app.search, EM_SETSEL, static_cast<WPARAM>(end), end);
    const wchar_t typed[2] = {static_cast<wchar_t>(wp), L'\0'};
    SendMessageW(app.search, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed));
    return 0;
}

// Alt or F10 alone opens the first menu, Alt with a title's initial opens that title's menu: the
// bar is painted, so the system's menu keys would find no menu of their own. Alt+Space stays the
// window menu.
LRESULT onSysCommand(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if ((wp & 0xFFF0) != SC_KEYMENU || !app.authenticated || app.offline || app.menus.empty() || lp == ' ')
        return DefWindowProcW(hwnd, WM_SYSCOMMAND, wp, lp);
    if (lp == 0) {
        openMenu(app, 0, true);
        return 0;
    }
    const auto key = std::towlower(static_cast<wint_t>(lp));
    for (std::size_t i = 0; i < app.menus.size(); ++i) {
        const std::wstring title = w(app.menus[i].title);
        if (!title.empty() && std::towlower(static_cast<wint_t>(title[0])) == key) {
            openMenu(app, i, true);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, WM_SYSCOMMAND, wp, lp);
}

// The Applications key and Shift+F10 (a position of -1, -1): the focused card's edit form, which
// a click on the card away from its code opens.
LRESULT onContextMenu(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    const bool fromKeys = static_cast<short>(LOWORD(lp)) == -1 && static_cast<short>(HIWORD(lp)) == -1;
    if (!fromKeys || reinterpret_cast<HWND>(wp) != hwnd || !app.authenticated || app.offline)
        return DefWindowProcW(hwnd, WM_CONTEXTMENU, wp, lp);
    const ItemList cards = filteredItems(app.items, app.searchText);
    if (app.focusedCard >= 0 && app.focusedCard < static_cast<int>(cards.size()))
        customize(app, cards[static_cast<std::size_t>(app.focusedCard)]);
    return 0;
}

// Back in the window (from the search box, a form or another program): a reader hears the card
// that has the focus, and the ring comes back.
LRESULT onSetFocus(App& app) {
    notifyCardFocus(app);
    InvalidateRect(app.hwnd, nullptr, FALSE);
    return 0;
}

// Tab and Shift+Tab on the main screen: between the search box, when it shows, and the cards.
void tabBetweenSearchAndCards(App& app, bool fromCards) {
    app.keyboardCues = true;
    if (fromCards && app.searchVisible) {
        SetFocus(app.search);
        SendMessageW(app.search, EM_SETSEL, 0, -1);
        InvalidateRect(app.hwnd, nullptr, FALSE);
        return;
    }
    SetFocus(app.hwnd);
    focusCard(app, std::max(app.focusedCard, 0));
}

} // namespace

LRESULT CALLBACK mainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETMINMAXINFO) return onGetMinMaxInfo(lp);
    App* app = theApp;
    if (!app) return DefWindowProcW(hwnd, msg, wp, lp);
    if (const std::optional<LRESULT> handled = onNotificationAreaMessage(*app, msg, wp, lp)) return *handled;
    if (const std::optional<LRESULT> handled = onAppLockMessage(*app, hwnd, msg, wp, lp)) return *handled;
    switch (msg) {
    case WM_DESTROY: return onDestroy(*app);
    case WM_SIZE: return onSize(*app, hwnd, wp);
    case WM_PAINT: return onPaint(*app, hwnd);
    case WM_WINDOWPOSCHANGED: return onWindowPosChanged(*app, hwnd, wp, lp);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND: return onCommand(*app, hwnd, wp, lp);
    case WM_TIMER: return onTimer(*app, hwnd, wp, lp);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: return onCtlColorMessage(*app, hwnd, msg, wp, lp);
    case WM_LBUTTONDOWN: return onLButtonDown(*app, hwnd, wp, lp);
    case WM_LBUTTONUP: return onLButtonUp(*app, hwnd, wp, lp);
    case WM_CAPTURECHANGED: return onCaptureChanged(*app, hwnd, wp, lp);
    case WM_DRAWITEM: return onDrawItem(*app, hwnd, wp, lp);
    case WM_MOUSEWHEEL: return onMouseWheel(*app, hwnd, wp, lp);
    case WM_VSCROLL: return onVScroll(*app, hwnd, wp, lp);
    case WM_KEYDOWN: return onKeyDown(*app, hwnd, wp, lp);
    case WM_CHAR: return onChar(*app, hwnd, wp, lp);
    case WM_SYSCOMMAND: return onSysCommand(*app, hwnd, wp, lp);
    case WM_MENUSELECT: return onMenuSelect(wp, lp);
    case WM_CONTEXTMENU: return onContextMenu(*app, hwnd, wp, lp);
    case WM_SETFOCUS: return onSetFocus(*app);
    case WM_GETOBJECT: return onGetObject(*app, hwnd, wp, lp);
    case WM_DPICHANGED: return onDpiChanged(*app, hwnd, wp, lp);
    case wmAsync: return onAsync(*app);
    case wmOpenForm: return onOpenForm(*app);
    case WM_HOTKEY: return onQuickPickHotkey(*app, wp);
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void wireMainWindow(Host& ops, HWND hwnd) {
    ops.layout = [](App& app) { layout(app); };
    ops.show = [hwnd] {
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
    };
    ops.invalidate = [hwnd] { InvalidateRect(hwnd, nullptr, TRUE); };
    // The animation tick's repaint. A minimised window, or one with no client area, shows
    // nothing: the tick still moves codes on and polls, but paints nobody's pixels.
    ops.redraw = [hwnd] {
        if (theApp) redrawMoved(*theApp, hwnd, paintMenuBar);
    };
    ops.focus = [](WindowHandle w) { SetFocus(w); };
    ops.showScrollBar = [hwnd](bool on) { ShowScrollBar(hwnd, SB_VERT, on); };
    ops.post = [hwnd](unsigned wParam) { PostMessageW(hwnd, wmAsync, wParam, 0); };
    ops.getText = [](WindowHandle w) { return std::string(windowText(w).view()); };
    ops.getSecret = [](WindowHandle w) { return windowText(w); };
    ops.updateBrushes = [](App& app) { updateBrushes(app); };
    ops.preferDarkMenus = [hwnd](bool dark) { preferDarkMenus(hwnd, dark); };
    ops.updateMenuChecks = [](App& app) { updateMenuChecks(app); };
    ops.setText = [](WindowHandle box, std::string_view text) { SetWindowTextW(box, w(text).c_str()); };
    ops.destroy = [hwnd] { DestroyWindow(hwnd); };
    ops.runForm = [](App& app, formReq& req) { return runFormModal(app, req); };
    ops.openReorder = [](App& app, ReorderList list) { openReorderWindow(app, std::move(list)); };
    ops.clipboardTimer = [hwnd](std::chrono::milliseconds wait) {
        const auto ms = std::min<long long>(wait.count(), USER_TIMER_MAXIMUM);
        SetTimer(hwnd, kClipboardTimer, static_cast<UINT>(std::max<long long>(ms, USER_TIMER_MINIMUM)), nullptr);
    };
}

bool preTranslate(App& app, const MSG& msg) {
    if (app.authenticated && !app.offline && msg.message == WM_KEYDOWN && msg.wParam == VK_TAB &&
        (msg.hwnd == app.hwnd || (msg.hwnd == app.search && app.search))) {
        tabBetweenSearchAndCards(app, msg.hwnd == app.hwnd);
        return true;
    }
    // In the search box, Escape clears and closes it, and Ctrl+F closes it as it opened it; the
    // keyboard focus goes back to the cards.
    if (app.authenticated && !app.offline && app.search && msg.hwnd == app.search && msg.message == WM_KEYDOWN &&
        app.searchVisible &&
        (msg.wParam == VK_ESCAPE || (msg.wParam == 'F' && (GetKeyState(VK_CONTROL) & 0x8000) != 0))) {
        handleMenu(app, cmd::Search);
        SetFocus(app.hwnd);
        return true;
    }
    // Enter on the sign-in or offline screen (a form over it takes its own keys).
    const bool onMainWindow = msg.hwnd == app.hwnd || (app.hwnd && IsChild(app.hwnd, msg.hwnd));
    if (!app.authenticated && onMainWindow && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        if (app.offline)
            retryOffline(app);
        else
            submitLogin(app);
        return true;
    }
    HWND active = GetActiveWindow();
    if (active && (!app.authenticated || active != app.hwnd))
        return IsDialogMessageW(active, const_cast<MSG*>(&msg)) != 0;
    return false;
}

void pumpOne(App& app, MSG& msg) {
    if (preTranslateAppLock(app, msg)) return;
    if (preTranslate(app, msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool runLoopUntil(App& app, const std::function<bool()>& done) {
    MSG msg;
    for (;;) {
        if (done()) return true;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // For the loops outside this one: the program is ending.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (got == -1) return false;
        pumpOne(app, msg);
    }
}

void runMessageLoop(App& app) {
    runLoopUntil(app, [] { return false; });
}

FormResult runFormModal(App& app, formReq& req) {
    if (!requestForm(app, req)) return cancelledResult();
    FormResult answer = cancelledResult();
    runLoopUntil(app, [&] {
        auto result = req.result->tryTake();
        if (result) answer = std::move(*result);
        return result.has_value();
    });
    return answer;
}

} // namespace velquin
