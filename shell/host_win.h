#pragma once
// The Win32 versions of the system's members of the Host; start-up wires them once with
// wireWin32System(app.host).
#include "session/host.h"

#include <windows.h>

#include <string>

namespace velquin {

// message, ask, openURL and the clipboard's members through MessageBoxW, ShellExecuteW and the
// clipboard; the main window's members are left as they are. The dialog members stay as they
// are too: their units fill them in.
void wireWin32System(Host& host);

void messageBoxWin32(HWND owner, const std::string& title, const std::string& text, bool error);
bool askWin32(HWND owner, const std::string& title, const std::string& question);
void openURLWin32(const std::string& url);

// CF_UNICODETEXT of `text`, plus the registered formats that keep a secret out of clipboard
// history, cloud clipboard sync and clipboard monitors.
bool copyTextWin32(HWND owner, const std::string& text);

} // namespace velquin
