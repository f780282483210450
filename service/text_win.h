#pragma once
// The program's one UTF-8/UTF-16 conversion at the Win32 boundary, over the portable codec of
// service/unicode.h: invalid UTF-8 and a NUL inside the text become U+FFFD, so a text is always
// handed to Windows whole; an unpaired surrogate coming back becomes U+FFFD.
#include "service/secret.h"
#include "service/unicode.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// NUL-terminated UTF-16 copy of UTF-8 `text` for Win32.
inline std::wstring w(std::string_view text) {
    const std::u16string units = utf16(text);
    return std::wstring(units.begin(), units.end());
}

// UTF-8 copy of UTF-16 text from Win32.
inline std::string narrow(std::wstring_view text) {
    return utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Sets the text of a window from UTF-8 through wiped storage only: the text may be a credential
// (a setup key filling a form). Invalid UTF-8 becomes U+FFFD; the text stops at a NUL.
inline void setWindowText(HWND window, std::string_view text) {
    const int n = text.empty() ? 0
                               : MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t, WipingAllocator<wchar_t>> wide(static_cast<std::size_t>(n > 0 ? n : 0) + 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    SetWindowTextW(window, wide.data());
}

// The text of a window (an edit box) as UTF-8, held in wiped storage from the control to the
// caller: a password read here leaves no copy behind. An unpaired surrogate becomes U+FFFD.
inline Secret windowText(HWND window) {
    const int n = GetWindowTextLengthW(window);
    Secret out;
    if (n <= 0) return out;
    std::vector<wchar_t, WipingAllocator<wchar_t>> wide(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(window, wide.data(), n + 1);
    if (got <= 0) return out;
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return out;
    out.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace velquin
