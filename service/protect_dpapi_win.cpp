#include "service/protect_dpapi_win.h"

#include "service/handle_win.h"
#include "service/secret.h"

#include <windows.h>

#include <dpapi.h> // after windows.h, which it needs

namespace velquin {
namespace {

// The output blobs of CryptProtectData / CryptUnprotectData are the caller's to LocalFree
// (UniqueLocal).
DATA_BLOB input(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string bytesOf(const DATA_BLOB& blob) {
    return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
}

} // namespace

DataProtection dpapiProtection() {
    return DataProtection{
        [](std::string_view plain) -> Result<std::string> {
            DATA_BLOB in = input(plain), out{};
            if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
                return std::unexpected(plainError(win32CallError("CryptProtectData", GetLastError())));
            const UniqueLocal owned(out.pbData);
            return bytesOf(out);
        },
        [](std::string_view sealed) -> Result<std::string> {
            DATA_BLOB in = input(sealed), out{};
            if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
                return std::unexpected(decodeError(win32CallError("CryptUnprotectData", GetLastError())));
            const UniqueLocal owned(out.pbData);
            std::string plain = bytesOf(out);
            // The session's cookies in the clear: zeroed before the block goes back to the heap.
            wipeBytes(out.pbData, out.cbData);
            return plain;
        }};
}

} // namespace velquin
