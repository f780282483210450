#pragma once
// The Win32 versions of the platform services; start-up installs them with
// setPlatform(win32Platform()).
#include "session/platform.h"

#include <windows.h>

#include <string>

namespace velquin {

// message, ask, openURL and copyText through MessageBoxW, ShellExecuteW and the clipboard. The
// dialog members stay empty here; their units add them.
Platform win32Platform();

void messageBoxWin32(HWND owner, const std::string& title, const std::string& text, bool error);
bool askWin32(HWND owner, const std::string& title, const std::string& question);
void openURLWin32(const std::string& url);

// CF_UNICODETEXT of `text`, plus the registered formats that keep a secret out of clipboard
// history, cloud clipboard sync and clipboard monitors.
bool copyTextWin32(HWND owner, const std::string& text);

} // namespace velquin
