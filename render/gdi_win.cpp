#include "render/gdi_win.h"

#include "render/unicode.h"

namespace velquin {

std::wstring w(std::string_view text) {
    const std::u16string units = utf16(text);
    return std::wstring(units.begin(), units.end());
}

} // namespace velquin
