/*
 * Turns a Win32 error code into readable text, falling back to the bare number when the system has
 * no message.
 */
#include "service/handle_win.h"

#include "service/error.h"
#include "service/text_win.h"

namespace velquin {

std::string win32CallError(const char* call, unsigned long code, HMODULE module) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, so its address is passed in the cast argument and
    // UniqueLocal frees it. Inserts are ignored because no arguments are supplied.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    const DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UniqueLocal owned(buffer);
    std::string text = n > 0 && buffer ? narrow(std::wstring_view(buffer, n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "error " + systemCodeText(code);
    return std::string(call) + ": " + text;
}

} // namespace velquin
