#include "shell/host_win.h"

#include "render/gdi_win.h"

#include <shellapi.h>

#include <cstdint>
#include <cstring>

namespace velquin {

namespace {

// Moveable global memory holding `size` bytes from `data`; nullptr when it cannot be had.
HGLOBAL globalCopy(const void* data, SIZE_T size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* p = GlobalLock(memory);
    if (!p) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(p, data, size);
    GlobalUnlock(memory);
    return memory;
}

// On success the clipboard owns the memory; otherwise it is still ours to free.
bool putOnClipboard(UINT format, HGLOBAL memory) {
    if (!memory) return false;
    if (SetClipboardData(format, memory)) return true;
    GlobalFree(memory);
    return false;
}

// Codes, recovery codes and link codes are secrets: these registered formats ask Windows to keep
// the clipboard content out of clipboard history, out of cloud clipboard sync and away from
// clipboard monitors. The text itself is unchanged.
void markPrivate() {
    const DWORD zero = 0;
    if (UINT f = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing"))
        putOnClipboard(f, globalCopy(&zero, sizeof zero));
    if (UINT f = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory"))
        putOnClipboard(f, globalCopy(&zero, sizeof zero));
    if (UINT f = RegisterClipboardFormatW(L"CanUploadToCloudClipboard"))
        putOnClipboard(f, globalCopy(&zero, sizeof zero));
}

} // namespace

void messageBoxWin32(HWND owner, const std::string& title, const std::string& text, bool error) {
    MessageBoxW(owner, w(text).c_str(), w(title).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

bool askWin32(HWND owner, const std::string& title, const std::string& question) {
    return MessageBoxW(owner, w(question).c_str(), w(title).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void openURLWin32(const std::string& url) {
    ShellExecuteW(nullptr, L"open", w(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Another program (a clipboard manager, a remote desktop client) may hold the clipboard open for
// a moment: try a few times, 20 ms apart, before telling the user it could not be copied.
bool copyTextWin32(HWND owner, const std::string& text) {
    if (text.empty()) return false;
    constexpr int kTries = 5;
    bool open = false;
    for (int i = 0; i < kTries && !(open = OpenClipboard(owner) != FALSE); ++i)
        Sleep(20);
    if (!open) return false;
    EmptyClipboard();
    const std::wstring wide = w(text);
    const bool put = putOnClipboard(CF_UNICODETEXT, globalCopy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)));
    if (put) markPrivate();
    CloseClipboard();
    return put;
}

// Opened, checked and emptied in one hold of the clipboard, so nothing copied in between can be
// taken for ours.
bool clearClipboardIfWin32(HWND owner, std::uint32_t sequence) {
    if (!OpenClipboard(owner)) return false;
    const bool ours = GetClipboardSequenceNumber() == sequence;
    if (ours) EmptyClipboard();
    CloseClipboard();
    return ours;
}

void wireWin32System(Host& host) {
    host.message = messageBoxWin32;
    host.ask = askWin32;
    host.openURL = openURLWin32;
    host.copyText = copyTextWin32;
    host.clipboardSequence = [] { return static_cast<std::uint32_t>(GetClipboardSequenceNumber()); };
    host.clearClipboardIf = clearClipboardIfWin32;
}

} // namespace velquin
