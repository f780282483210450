/*
 * Shows the Windows open or save dialog with the filters and buffer from the portable half, and
 * returns the chosen path.
 */
#include "forms/file_dialog.h"
#include "forms/forms_win.h"

#include "service/unicode.h"

#include <commdlg.h>

namespace velquin {

FileChoice fileDialogWin32(WindowHandle owner, bool save, const std::string& title, const std::string& initialName) {
    const DialogFilters kind = dialogFilters(title);
    // Copied by range, not from a C string, because the NULs inside the list must survive.
    const std::wstring filters(kind.filters.begin(), kind.filters.end());
    const std::wstring extension(kind.defaultExtension.begin(), kind.defaultExtension.end());
    const std::u16string buffer16 = fileNameBuffer(initialName);
    std::wstring buffer(buffer16.begin(), buffer16.end());
    const std::wstring caption = w(title);

    // The structure only points at the strings above, so they must live until the dialog returns.
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(kFileNameUnits);
    ofn.lpstrTitle = caption.c_str();
    ofn.Flags = save ? (OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT)
                     : (OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // Cancelling and a dialog error both end here, as an empty choice.
    if (!chosen) return {};
    // The buffer keeps its full length; c_str() ends the path at its first NUL.
    return {narrow(std::wstring_view(buffer.c_str())), true};
}

} // namespace velquin
