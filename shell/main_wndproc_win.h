#pragma once
// The main window: its procedure, its half of the Host, and the UI thread's message loop.
#include "session/app.h"

#include <windows.h>

#include <functional>

namespace velquin {

inline constexpr UINT_PTR kAnimationTimer = 1; // every 33 ms while seen, see paceAnimation
inline constexpr UINT kAnimationMs = 33;
inline constexpr UINT_PTR kPollTimer = 2;      // every 60 s
inline constexpr UINT_PTR kClipboardTimer = 3; // once, when a copied secret is due to go
inline constexpr int kMinTrackWidth = 500;
inline constexpr int kMinTrackHeight = 560;

LRESULT CALLBACK mainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Wires the main window's members of `host` (layout, repaints, controls, forms, the reorder
// window, the clipboard timer) to `hwnd`; the system's members are left as they are.
void wireMainWindow(Host& host, HWND hwnd);

// Runs until WM_QUIT. Before sign-in, Enter anywhere in the process submits the sign-in form or
// retries the connection; dialog keys move between the controls.
void runMessageLoop(App& app);

// The program's one routing of a message, for every loop it runs (the main loop, a form's, a
// test's): the keys of the main screen (Tab between the search box and the cards, Escape and
// Ctrl+F in the search box, Enter on the sign-in and offline screens), then the dialog keys of
// the active window (Enter, Escape and Tab of a form), then the window procedures.
void pumpOne(App& app, MSG& msg);

// Runs the program's messages until `done` holds (asked before every wait). False when WM_QUIT
// ended it; the quit is posted again for the loops outside.
bool runLoopUntil(App& app, const std::function<bool()>& done);

// Opens `req` over the main window (wmOpenForm) and runs the program's messages until it answers;
// cancelled when the program ends first.
FormResult runFormModal(App& app, formReq& req);

// The key rules of pumpOne; true when the message was consumed.
bool preTranslate(App& app, const MSG& msg);

} // namespace velquin
