#pragma once
// Pictures for a person to look at: a bitmap or a piece of the screen written as a PNG file
// (GDI+'s built-in encoder; GDI+ must be started).
#include <windows.h>

#include <string>

namespace testsupport {

bool savePNG(HBITMAP bitmap, const std::wstring& path);

// Copies the screen under `window` (as the user sees it, children and frame included).
bool saveWindowPNG(HWND window, const std::wstring& path);

// The folder named by VELQUIN_PREVIEW_DIR (created when missing), as a Windows path; empty when
// the variable is not set.
std::wstring previewFolder();

} // namespace testsupport
