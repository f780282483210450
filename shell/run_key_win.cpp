/*
 * Turns the per-user Run value into UTF-8 text and back, going straight to the registry on each
 * call and keeping no state in between.
 */
#include "shell/run_key_win.h"

#include "service/text_win.h"
#include "shell/start_at_sign_in.h"

#include <vector>

namespace velquin {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

std::string runningExePath() {
    // Paths may be longer than MAX_PATH: the buffer grows until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A path that does not fit returns n equal to the buffer size, so only a smaller n proves
        // that nothing was cut off.
        if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
        // Doubling from 260 ends at 33280, past the longest path Windows allows; if even that is
        // too small, the answer is empty.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> readRunValue() {
    const std::wstring name = w(kRunValueName);
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The first call gave the size in bytes, so it is divided into characters, with one more as
    // room for a terminator.
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The buffer still holds terminators and the spare character, so the text ends at its first
    // null.
    data.resize(wcsnlen(data.c_str(), data.size()));
    return narrow(data);
}

bool writeRunValue(const std::string& exePath) {
    const std::optional<std::string> command = runCommandFor(exePath);
    if (!command) return false;
    const std::wstring data = w(*command);
    // The registry counts bytes, terminator included: 10 characters are stored as 22 bytes.
    return RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, w(kRunValueName).c_str(), REG_SZ, data.c_str(),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool deleteRunValue() {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, w(kRunValueName).c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

} // namespace velquin
