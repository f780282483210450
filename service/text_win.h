#pragma once
// The program's one UTF-8/UTF-16 conversion at the Win32 boundary, over the portable codec of
// service/unicode.h: invalid UTF-8 and a NUL inside the text become U+FFFD, so a text is always
// handed to Windows whole; an unpaired surrogate coming back becomes U+FFFD.
#include "service/unicode.h"

#include <string>
#include <string_view>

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

} // namespace velquin
