/*
 * Captures a window's screen area into a GDI bitmap and writes bitmaps out through GDI+'s flat
 * API. The window capture ends in the plain bitmap save, so both report failure as false.
 */
#include "tests/support/png_win.h"

#include "service/handle_win.h"
#include "tests/support/paths_win.h"

#include <objidl.h>
#include <gdiplus.h>

namespace testsupport {

namespace {

constexpr CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

} // namespace

bool savePNG(HBITMAP bitmap, const std::wstring& path) {
    Gdiplus::GpBitmap* image = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) != Gdiplus::Ok) return false;
    const bool ok = Gdiplus::DllExports::GdipSaveImageToFile(image, path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
    Gdiplus::DllExports::GdipDisposeImage(image);
    return ok;
}

bool saveWindowPNG(HWND window, const std::wstring& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    velquin::UniqueMemoryDC memory(CreateCompatibleDC(screen));
    velquin::UniqueBitmap bitmap(CreateCompatibleBitmap(screen, width, height));
    bool ok = false;
    if (memory && bitmap) {
        HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
        // The source is the screen, not the window, so whatever covers the window is captured too;
        // CAPTUREBLT adds layered windows.
        ok = BitBlt(memory.get(), 0, 0, width, height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT) != 0;
        // GDI+ must not be given a bitmap that is still selected into a DC, so it is taken out
        // before savePNG.
        SelectObject(memory.get(), previous);
    }
    ReleaseDC(nullptr, screen);
    return ok && savePNG(bitmap.get(), path);
}

std::wstring previewFolder() {
    const std::wstring dir = envW(L"VELQUIN_PREVIEW_DIR");
    if (dir.empty()) return {};
    const std::wstring folder = hostPath(dir);
    // Fails harmlessly when the folder exists; only the last path component is created.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

} // namespace testsupport
