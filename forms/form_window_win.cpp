#include "forms/forms_win.h"

#include "forms/forms.h"
#include "render/dark_mode_win.h"
#include "render/buttons_win.h"
#include "session/colour.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "session/theme.h"
#include "service/text_win.h"
#include "session/async.h"
#include "session/flow.h"

#include <commdlg.h>

#include <array>
#include <map>

namespace velquin {

namespace {

// The state of one open form; an entry lives from just after its window is created until its
// WM_DESTROY.
struct FormWindow {
    App* app = nullptr;
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    formReq* req = nullptr;
    std::map<int, FieldSpec> edits;
    std::map<int, HWND> handles;
    std::map<int, Rect> boxes;
    std::map<int, std::string> colorValues;
    HWND submit = nullptr;
    HWND cancel = nullptr;
    HWND danger = nullptr;
};

// Only the UI thread creates, reads and destroys form windows.
std::map<HWND, FormWindow>& formWindows() {
    static auto* windows = new std::map<HWND, FormWindow>();
    return *windows;
}

FormWindow* findForm(HWND hwnd) {
    auto& windows = formWindows();
    const auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

// The colour chooser's custom colours, kept for the life of the process.
std::array<COLORREF, 16> customColors{};

HWND child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, const Rect& r, int id, HFONT font) {
    HWND h = CreateWindowExW(0, cls, text, style, r.left, r.top, r.width(), r.height(), parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (h && font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
    return h;
}

constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

// Puts the form's one answer on its queue, then closes it. The answer is there before WM_DESTROY
// re-enables the owner, so the waiting loop finds it on its next pass.
void answer(FormWindow& form, FormResult result) {
    form.req->result->tryPut(std::move(result));
    DestroyWindow(form.hwnd);
}

void submitValues(FormWindow& form) {
    std::map<std::string, Secret> values;
    for (const auto& [id, field] : form.edits) {
        const auto colour = form.colorValues.find(id);
        values[field.Key] = colour != form.colorValues.end() ? Secret(colour->second) : windowText(form.handles[id]);
    }
    answer(form, FormResult{std::move(values), false, {}});
}

void onCommand(FormWindow& form, int id) {
    if (const auto colour = form.colorValues.find(id); colour != form.colorValues.end()) {
        const ColourChoice choice = chooseColour(form.app->host, form.hwnd, colour->second);
        if (choice.chosen) {
            colour->second = choice.colour;
            InvalidateRect(form.handles[id], nullptr, TRUE);
        }
        return;
    }
    if (id == kFormSubmit) return submitValues(form);
    if (id == kFormCancel) return answer(form, cancelledResult());
    if (id == kFormDanger) return answer(form, FormResult{std::nullopt, false, "danger"});
}

void onPaint(FormWindow& form) {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(form.hwnd, &ps);
    RECT client;
    GetClientRect(form.hwnd, &client);
    {
        PaintBuffer buffer(target, client);
        HDC dc = buffer.dc();
        const App& app = *form.app;
        const Theme& theme = app.theme;
        const int dpi = app.dpi;
        fillRect(dc, client.left, client.top, client.right, client.bottom, theme.Dialog);
        const Rect heading = formHeadingRect(client.right, dpi);
        textDraw(dc, form.req->title, heading.left, heading.top, heading.right, heading.bottom, theme.Title, fontTitle,
                 DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        for (std::size_t i = 0; i < form.req->fields.size(); ++i) {
            const int index = static_cast<int>(i);
            const Rect label = fieldLabelRect(index, client.right, dpi);
            textDraw(dc, form.req->fields[i].Label, label.left, label.top, label.right, label.bottom, theme.Meta, fontSmall,
                     DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            if (const auto box = form.boxes.find(kFormFieldFirst + index); box != form.boxes.end())
                roundBox(dc, box->second, theme.Input, theme.Track, px(10, dpi));
        }
    }
    EndPaint(form.hwnd, &ps);
}

LRESULT onDrawItem(FormWindow& form, const DRAWITEMSTRUCT* item) {
    const int id = static_cast<int>(item->CtlID);
    if (const auto colour = form.colorValues.find(id); colour != form.colorValues.end())
        drawColorPickerButton(*form.app, item, colour->second);
    else if (id == kFormDanger)
        drawDangerButton(*form.app, item);
    else
        drawOwnerButton(*form.app, item, id == kFormSubmit);
    return 1;
}

} // namespace

ColourChoice chooseColourWin32(WindowHandle owner, const std::string& current) {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = owner;
    cc.rgbResult = rgb(current);
    cc.lpCustColors = customColors.data();
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&cc)) return {current, false};
    return {colorRefHex(cc.rgbResult), true};
}

namespace {
std::map<HWND, int>& modalCounts() {
    static std::map<HWND, int> counts;
    return counts;
}
} // namespace

void beginModal(HWND owner) {
    if (modalCounts()[owner]++ == 0) EnableWindow(owner, FALSE);
}

void endModal(HWND owner) {
    const auto open = modalCounts().find(owner);
    if (open == modalCounts().end()) return;
    if (--open->second > 0) return;
    modalCounts().erase(open);
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
}

bool requestForm(App& app, formReq& req) {
    // The queue never fills (one place per nested form); were it full, waiting for room here
    // would wait for the UI thread itself.
    if (!formQueue().tryPut(&req)) return false;
    // Without the message the form would never open and the caller's loop would wait for ever:
    // open it here and now.
    if (!PostMessageW(app.hwnd, wmOpenForm, 0, 0)) openNextForm(app, app.hwnd);
    return true;
}

void openNextForm(App& app, HWND parent) {
    const auto next = formQueue().tryTake();
    if (!next || !*next) return;
    formReq& req = **next;
    const int n = static_cast<int>(req.fields.size());
    const int dpi = app.dpi;

    std::optional<Rect> owner;
    if (RECT pr; parent && GetWindowRect(parent, &pr)) owner = Rect{pr.left, pr.top, pr.right, pr.bottom};
    const Point at = formOrigin(owner, n, dpi);
    HWND hwnd = CreateWindowExW(0, kFormWindowClass, w(req.title).c_str(), WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                at.x, at.y, px(kFormWidth, dpi), formHeight(n, dpi), parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        // No window means no button will ever answer: the caller would wait forever.
        req.result->tryPut(cancelledResult());
        return;
    }
    FormWindow& form = formWindows()[hwnd];
    form.app = &app;
    form.hwnd = hwnd;
    form.parent = parent;
    form.req = &req;

    for (int i = 0; i < n; ++i) {
        const FieldSpec& field = req.fields[static_cast<std::size_t>(i)];
        const int id = kFormFieldFirst + i;
        // The field without its starting text: that may be a setup key read from a QR code,
        // and this copy would outlive the form unwiped.
        form.edits[id] = FieldSpec{field.Key, field.Label, field.Secret, {}};
        const Rect where = fieldControlRect(field, i, dpi);
        HWND control = nullptr;
        if (isColourField(field)) {
            form.colorValues[id] = initialColour(field);
            control = child(hwnd, L"BUTTON", L"Choose Card Color", kButtonStyle, where, id, fontButton);
        } else {
            form.boxes[id] = fieldBoxRect(i, dpi);
            const DWORD style = kEditStyle | (field.Secret ? ES_PASSWORD : 0);
            control = child(hwnd, L"EDIT", L"", style, where, id, isLinkCodeDisplay(field) ? fontDisplay : fontBody);
            if (control) setWindowText(control, field.Value);
            if (control) SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(px(4, dpi), px(4, dpi)));
        }
        form.handles[id] = control;
    }

    const FormButtons buttons = formButtons(n, dpi);
    form.submit = child(hwnd, L"BUTTON", w(req.submit).c_str(), kButtonStyle, buttons.submit, kFormSubmit, fontButton);
    form.cancel = child(hwnd, L"BUTTON", L"Cancel", kButtonStyle, buttons.cancel, kFormCancel, fontBody);
    if (!req.danger.empty())
        form.danger = child(hwnd, L"BUTTON", w(req.danger).c_str(), kButtonStyle, buttons.danger, kFormDanger, fontButton);

    beginModal(parent);
    preferDarkMenus(hwnd, rowOf(app.themeId).dark);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    if (const auto first = form.handles.find(kFormFieldFirst); first != form.handles.end() && first->second)
        SetFocus(first->second);
}

LRESULT CALLBACK formWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) return 1;
    FormWindow* form = findForm(hwnd);
    // Until the form is recorded (during its creation) the system's own minimum holds, so the
    // window keeps the height its fields ask for.
    if (msg == WM_GETMINMAXINFO && lp && form) {
        const Point least = formMinTrackSize(static_cast<int>(form->req->fields.size()), form->app->dpi);
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {least.x, least.y};
        return 0;
    }
    if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_DESTROY: {
        HWND parent = form->parent;
        formWindows().erase(hwnd);
        endModal(parent);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_PAINT: onPaint(*form); return 0;
    case WM_CLOSE: answer(*form, cancelledResult()); return 0;
    case WM_DRAWITEM:
        if (!lp) break;
        return onDrawItem(*form, reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
    case WM_COMMAND: {
        int id = LOWORD(wp);
        // Enter and Escape, as the dialog keys deliver them: Escape does what Cancel does; Enter
        // presses the button that has the focus, else the form's primary button.
        if (id == IDCANCEL) id = kFormCancel;
        if (id == IDOK) {
            const HWND focus = GetFocus();
            const int focused = focus && GetParent(focus) == hwnd ? GetDlgCtrlID(focus) : 0;
            const bool onButton = focused == kFormCancel || focused == kFormDanger || form->colorValues.contains(focused);
            id = onButton ? focused : kFormSubmit;
        }
        if (form->colorValues.contains(id) || id == kFormSubmit || id == kFormCancel || id == kFormDanger) {
            onCommand(*form, id);
            return 0;
        }
        break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        if (HBRUSH brush = onCtlColor(*form->app, reinterpret_cast<HDC>(wp), ColourWindow::Form, msg))
            return reinterpret_cast<LRESULT>(brush);
        break;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace velquin
