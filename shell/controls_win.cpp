/*
 * Creates the main window's child controls from the controlSpecs table and fits them to each
 * screen. controlHandle ties a table entry to its handle in App, and createControls fills those
 * handles, so it has to run before layout. layout gathers App's state into a LayoutState, lets
 * planLayout decide, and applies the resulting plan to rectangles, scrolling, texts, positions,
 * focus and repaints.
 */
#include "shell/controls_win.h"

#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "session/theme.h"
#include "session/app.h"
#include "session/app_lock_flow.h"

namespace velquin {

// The portable control table spells these Win32 values out; they must stay the real ones.
static_assert(kEditStyle == (WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL));
static_assert(kPasswordStyle == (WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD));
static_assert(kOwnerDrawButtonStyle == (WS_CHILD | WS_TABSTOP | BS_OWNERDRAW));
static_assert(kCtlColorEdit == WM_CTLCOLOREDIT && kCtlColorListBox == WM_CTLCOLORLISTBOX &&
              kCtlColorStatic == WM_CTLCOLORSTATIC);

// Returns a reference because createControls stores the new handle through it. Search takes the
// final return, so every path yields a field.
HWND& controlHandle(App& app, Control control) {
    switch (control) {
    case Control::Email: return app.email;
    case Control::Password: return app.password;
    case Control::Link: return app.link;
    case Control::Recovery: return app.recovery;
    case Control::Submit: return app.submit;
    case Control::Passkey: return app.passkey;
    case Control::Forgot: return app.forgot;
    case Control::Search: break;
    }
    return app.search;
}

void createControls(App& app) {
    for (const ControlSpec& entry : controlSpecs) {
        const std::wstring text = w(entry.text);
        // The size stays zero until layout places the control. For a child window the menu
        // parameter carries the control's id, which comes back in the low word of WM_COMMAND.
        HWND control = CreateWindowExW(
            0, w(entry.className).c_str(), entry.text.empty() ? nullptr : text.c_str(), entry.style, 0, 0, 0, 0,
            app.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), nullptr, nullptr);
        controlHandle(app, entry.control) = control;
    }
    setControlFonts(app);
}

void setControlFonts(App& app) {
    const int margin = px(4, app.dpi);
    for (const ControlSpec& entry : controlSpecs) {
        HWND control = controlHandle(app, entry.control);
        // A control that could not be created has a null handle and is passed over.
        if (!control) continue;
        HFONT font = entry.font == ControlFont::Button ? fontButton : fontBody;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (entry.edit) SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
    }
}

void show(HWND window, bool visible) {
    ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

void layout(App& app) {
    RECT client{};
    GetClientRect(app.hwnd, &client);
    const LayoutPlan plan =
        planLayout(LayoutState{app.authenticated, app.offline, app.connectionLoading, app.searchVisible,
                               app.loginMode, client.right - client.left, app.dpi, isLocked(app.lock),
                               helloOffered(app)});

    // Rebuilt from nothing, so a box the new screen lacks leaves no stale rectangle behind.
    app.inputRects.clear();
    for (const auto& [control, shell] : plan.shells)
        app.inputRects[controlHandle(app, control)] = shell;

    if (plan.resetScroll) {
        app.scrollY = 0;
        app.maxScroll = 0;
        ShowScrollBar(app.hwnd, SB_VERT, FALSE);
    }
    if (plan.submitText) SetWindowTextW(app.submit, w(*plan.submitText).c_str());
    if (plan.passkeyText) SetWindowTextW(app.passkey, w(*plan.passkeyText).c_str());

    // This loop must finish before the focus check below, which reads the visibility set here. An
    // entry without bounds keeps its last position and only its visibility is set.
    for (const ControlSpec& entry : controlSpecs) {
        HWND control = controlHandle(app, entry.control);
        const Placement& place = plan[entry.control];
        if (place.bounds)
            MoveWindow(control, place.bounds->left, place.bounds->top, place.bounds->width(),
                       place.bounds->height(), TRUE);
        show(control, place.visible);
    }

    // Keys must never go on to a control this screen no longer shows (the Sign In button once the
    // cards are up): the window itself takes the focus back, where the card keys work.
    if (HWND focused = GetFocus(); focused && GetParent(focused) == app.hwnd && !IsWindowVisible(focused))
        SetFocus(app.hwnd);

    if (plan.invalidateSubmit) InvalidateRect(app.submit, nullptr, TRUE);
    if (plan.invalidatePasskey) InvalidateRect(app.passkey, nullptr, TRUE);
}

} // namespace velquin
