#pragma once
// The file dialogs' portable half: the filter lists and the file-name buffer in the UTF-16
// form the common dialogs take.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// Units of the file-name buffer, also the dialog's nMaxFile.
inline constexpr std::size_t kFileNameUnits = 32768;

// Each text followed by a NUL, and one more NUL after the last.
std::u16string multiW(const std::vector<std::string>& texts);

// "Velquin backup (*.velquin)", "*.velquin", "All files (*.*)", "*.*" as multiW.
std::u16string backupFilters();

// The open dialog of "Add Code from QR Image..." goes through the same seam as the backup
// dialogs; its title tells it apart, and it lists pictures instead of backups.
inline constexpr std::string_view kQrImageDialogTitle = "Add Code from QR Image";

// "Images (PNG, JPEG, GIF, BMP, WebP)" with their patterns, then "All files (*.*)", as multiW.
std::u16string imageFilters();

// The filter list and default extension (none for pictures) of the dialog titled `title`.
struct DialogFilters {
    std::u16string filters;
    std::u16string defaultExtension;
};
DialogFilters dialogFilters(std::string_view title);

// kFileNameUnits units: the initial name, cut so that at least one NUL always ends it.
std::u16string fileNameBuffer(std::string_view initialName);

} // namespace velquin
