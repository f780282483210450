#pragma once
// Quick pick: a code from anywhere in two keystrokes. The system-wide shortcut (registered on the
// main window, so it works while that window is minimised or hidden) opens a small window on the
// monitor under the mouse; typing filters the codes as the main screen's search does, Enter
// copies the selected one and Shift+Enter types it into the window that had the focus before.
#include "session/app.h"

#include <windows.h>

namespace velquin {

inline constexpr wchar_t kQuickPickClass[] = L"Tamberlo.Velquin.QuickPick";
// The main window's one hotkey id.
inline constexpr int kQuickPickHotkeyId = 1;

LRESULT CALLBACK quickPickWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Registers the stored shortcut on the main window and wires the Host's quick-pick members. A
// shortcut another program already holds is left unregistered (the settings form says why when
// it is tried again); the stored preference is kept.
void startQuickPick(App& app);

// Makes `next` the shortcut on `hwnd` in place of `previous`: "" when registered, else the
// system's reason, with `previous` registered again.
std::string replaceQuickPickHotkey(HWND hwnd, const Hotkey& previous, const Hotkey& next);

// WM_HOTKEY of the main window.
LRESULT onQuickPickHotkey(App& app, WPARAM id);

// Opens the window (or brings it back to the front when it is open), remembering the window that
// has the focus now, to give it back.
void openQuickPick(App& app);

// Sends `text` as typed characters (each a Unicode character, whatever the keyboard layout) to
// whatever has the keyboard focus; true when all went.
bool typeUnicode(std::string_view text);

// The open quick-pick window, or nullptr; and whether it has been painted yet.
HWND quickPickWindow();
bool quickPickPainted(HWND hwnd);

} // namespace velquin
