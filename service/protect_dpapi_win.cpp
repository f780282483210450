#include "service/protect_dpapi_win.h"

#include <windows.h>

#include <dpapi.h> // after windows.h, which it needs

namespace velquin {
namespace {

// Output blob of CryptProtectData / CryptUnprotectData, freed with LocalFree.
struct Blob {
    DATA_BLOB b{};
    ~Blob() {
        if (b.pbData) LocalFree(b.pbData);
    }
    Blob() = default;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
};

DATA_BLOB input(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string failure(const char* what) {
    return std::string(what) + " failed (" + std::to_string(GetLastError()) + ")";
}

} // namespace

DataProtection dpapiProtection() {
    return DataProtection{
        [](std::string_view plain) -> std::expected<std::string, Error> {
            DATA_BLOB in = input(plain);
            Blob out;
            if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.b))
                return std::unexpected(plainError(failure("CryptProtectData")));
            return std::string(reinterpret_cast<const char*>(out.b.pbData), out.b.cbData);
        },
        [](std::string_view sealed) -> std::expected<std::string, Error> {
            DATA_BLOB in = input(sealed);
            Blob out;
            if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                    &out.b))
                return std::unexpected(decodeError(failure("CryptUnprotectData")));
            return std::string(reinterpret_cast<const char*>(out.b.pbData), out.b.cbData);
        }};
}

} // namespace velquin
