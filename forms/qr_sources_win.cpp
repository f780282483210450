#include "forms/qr_sources_win.h"

#include "forms/forms_win.h"
#include "icons/icons_win.h"
#include "service/handle_win.h"
#include "service/text_win.h"

#include <dwmapi.h>

#include <algorithm>

namespace velquin {

namespace {

// The clipboard, open for the life of this record.
struct OpenClipboardScope {
    bool open;
    explicit OpenClipboardScope(HWND owner) : open(OpenClipboard(owner) != FALSE) {}
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    ~OpenClipboardScope() {
        if (open) CloseClipboard();
    }
};

// The bytes of one clipboard format, while the clipboard is open; empty when it is absent.
std::string_view clipboardBytes(UINT format, HGLOBAL& locked) {
    HANDLE data = GetClipboardData(format);
    if (!data) return {};
    const SIZE_T size = GlobalSize(data);
    const void* bytes = GlobalLock(data);
    if (!bytes) return {};
    locked = static_cast<HGLOBAL>(data);
    return {static_cast<const char*>(bytes), size};
}

struct Unlock {
    HGLOBAL h = nullptr;
    ~Unlock() {
        if (h) GlobalUnlock(h);
    }
};

bool isOwnPopup(HWND hwnd) {
    wchar_t name[64] = {};
    if (!GetClassNameW(hwnd, name, 64)) return false;
    return lstrcmpW(name, kFormWindowClass) == 0 || lstrcmpW(name, kReorderWindowClass) == 0;
}

// An EnumThreadWindows callback (a named stdcall function: a lambda does not convert to one in
// the 32-bit build).
BOOL CALLBACK collectOwnPopup(HWND hwnd, LPARAM list) {
    if (IsWindowVisible(hwnd) && !IsIconic(hwnd) && isOwnPopup(hwnd))
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

} // namespace

std::vector<HWND> ownVisibleWindows(HWND main) {
    std::vector<HWND> found;
    if (main && IsWindowVisible(main) && !IsIconic(main)) found.push_back(main);
    EnumThreadWindows(GetCurrentThreadId(), collectOwnPopup, reinterpret_cast<LPARAM>(&found));
    return found;
}

Result<GreyImage> captureScreenWithout(const std::vector<HWND>& hide) {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0) return std::unexpected(plainError("The screen size could not be read."));
    if (static_cast<std::int64_t>(width) * height > kMaxQrPixels)
        return std::unexpected(plainError("The screen is too large to scan."));

    for (HWND h : hide) ShowWindow(h, SW_HIDE);
    // The desktop composes what lay under the hidden windows on its next passes; wait for them
    // rather than for a guessed time. Without composition (older systems) this returns at once.
    DwmFlush();
    DwmFlush();

    Result<GreyImage> grey = [&]() -> Result<GreyImage> {
        HDC screen = GetDC(nullptr);
        if (!screen) return std::unexpected(plainError(win32CallError("GetDC", GetLastError())));
        const UniqueMemoryDC memory(CreateCompatibleDC(screen));
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const UniqueBitmap bitmap(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!memory || !bitmap || !bits) {
            ReleaseDC(nullptr, screen);
            return std::unexpected(plainError("Not enough memory to read the screen."));
        }
        const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
        const BOOL copied = BitBlt(memory.get(), 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT);
        const DWORD error = GetLastError();
        SelectObject(memory.get(), previous);
        ReleaseDC(nullptr, screen);
        if (!copied) return std::unexpected(plainError(win32CallError("BitBlt", error)));
        GdiFlush();
        return greyFromBGRA(width, height, static_cast<const std::uint8_t*>(bits), static_cast<std::size_t>(width) * 4,
                            false);
    }();

    for (auto it = hide.rbegin(); it != hide.rend(); ++it) ShowWindow(*it, SW_SHOW);
    return grey;
}

ClipboardContent readClipboardWin32(HWND owner) {
    ClipboardContent out;
    const OpenClipboardScope clipboard(owner);
    if (!clipboard.open) return out;
    {
        Unlock lock;
        const std::string_view text = clipboardBytes(CF_UNICODETEXT, lock.h);
        if (text.size() >= sizeof(wchar_t)) {
            // Only as far as the longest text a link may be: a huge text is never copied or
            // converted here on the UI thread. Past that it counts as no link.
            const std::wstring_view wide = std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()),
                                                             text.size() / sizeof(wchar_t))
                                               .substr(0, kMaxPastedText + 1);
            const std::wstring_view used = wide.substr(0, wide.find(L'\0'));
            if (used.size() <= kMaxPastedText) out.text = narrow(used);
        }
    }
    // A picture with transparency is best read from "PNG" (browsers put it there), then from
    // the version 5 bitmap, whose alpha mask is honoured, then from the plain one.
    static const UINT png = RegisterClipboardFormatW(L"PNG");
    if (png && IsClipboardFormatAvailable(png)) {
        Unlock lock;
        const std::string_view bytes = clipboardBytes(png, lock.h);
        if (!bytes.empty() && bytes.size() <= kMaxQrImageBytes) {
            out.png = std::string(bytes);
            return out;
        }
    }
    for (const UINT format : {UINT(CF_DIBV5), UINT(CF_DIB)}) {
        if (!IsClipboardFormatAvailable(format)) continue;
        Unlock lock;
        const std::string_view dib = clipboardBytes(format, lock.h);
        if (auto grey = greyFromDIB(dib)) {
            out.picture = std::move(*grey);
            return out;
        }
    }
    return out;
}

QrSources win32QrSources() {
    QrSources sources;
    sources.captureScreen = [](App& app) { return captureScreenWithout(ownVisibleWindows(app.hwnd)); };
    sources.readClipboard = [] { return readClipboardWin32(nullptr); };
    sources.imageDecoder = wicImageDecoder();
    return sources;
}

} // namespace velquin
