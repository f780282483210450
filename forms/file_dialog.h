#pragma once
// The backup file dialogs' portable half: the filter list and the file-name buffer in the UTF-16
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

// kFileNameUnits units: the initial name, cut so that at least one NUL always ends it.
std::u16string fileNameBuffer(std::string_view initialName);

} // namespace velquin
