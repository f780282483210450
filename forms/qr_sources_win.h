#pragma once
// Where the QR commands find their pictures on Windows: the whole virtual screen with the
// program's own windows out of the way, the clipboard's bitmap, "PNG" or text, and WIC for
// picture files. Start-up installs them once with setQrSources(win32QrSources()).
#include "forms/qr_import.h"

#include <windows.h>

namespace velquin {

QrSources win32QrSources();

// Every monitor (the virtual screen) as grey pixels, `hide` windows hidden while it is read
// and shown again afterwards.
Result<GreyImage> captureScreenWithout(const std::vector<HWND>& hide);

// The program's visible windows: the main window and any form or reorder window of its thread.
std::vector<HWND> ownVisibleWindows(HWND main);

// What the clipboard holds for a paste; empty when it cannot be opened.
ClipboardContent readClipboardWin32(HWND owner);

} // namespace velquin
