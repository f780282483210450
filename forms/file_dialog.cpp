/*
 * Builds the strings a common file dialog needs, choosing the filters and the default extension by
 * the dialog's title.
 */
#include "forms/file_dialog.h"

#include "service/unicode.h"

#include <algorithm>

namespace velquin {

// {"a", "b"} becomes a, NUL, b, NUL, NUL. The dialog takes an empty text as the end of the list,
// so none may be passed in between.
std::u16string multiW(const std::vector<std::string>& texts) {
    std::u16string out;
    out.reserve(128);
    for (const auto& text : texts) {
        out += utf16(text);
        out += u'\0';
    }
    out += u'\0';
    return out;
}

std::u16string backupFilters() {
    return multiW({"Velquin backup (*.velquin)", "*.velquin", "All files (*.*)", "*.*"});
}

std::u16string imageFilters() {
    return multiW({"Images (PNG, JPEG, GIF, BMP, WebP)", "*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp", "All files (*.*)",
                   "*.*"});
}

// Only the exact image title selects pictures; any other title gets the backup filters.
DialogFilters dialogFilters(std::string_view title) {
    if (title == kQrImageDialogTitle) return {imageFilters(), u""};
    return {backupFilters(), u"velquin"};
}

// A name of 40000 units is cut to 32767.
std::u16string fileNameBuffer(std::string_view initialName) {
    std::u16string buffer(kFileNameUnits, u'\0');
    const std::u16string name = utf16(initialName);
    // The dialog reads the name up to its NUL: the last unit stays one, whatever the length.
    name.copy(buffer.data(), std::min(name.size(), kFileNameUnits - 1));
    return buffer;
}

} // namespace velquin
