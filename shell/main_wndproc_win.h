#pragma once
// The main window: its procedure, the Win32 side of WindowOps, and the UI thread's message loop.
#include "session/app.h"

#include <windows.h>

namespace velquin {

inline constexpr UINT_PTR kAnimationTimer = 1; // every 33 ms
inline constexpr UINT_PTR kPollTimer = 2;      // every 60 s
inline constexpr UINT_PTR kClipboardTimer = 3; // once, when a copied secret is due to go
inline constexpr int kMinTrackWidth = 500;
inline constexpr int kMinTrackHeight = 560;

LRESULT CALLBACK mainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// WindowOps of the main window: what the flows ask of it, done with Win32.
WindowOps mainWindowOps(HWND hwnd);

// Runs until WM_QUIT. Before sign-in, Enter anywhere in the process submits the sign-in form or
// retries the connection; dialog keys move between the controls.
void runMessageLoop(App& app);

// One pass of the loop's routing for `msg`; true when the message was consumed.
bool preTranslate(App& app, const MSG& msg);

} // namespace velquin
