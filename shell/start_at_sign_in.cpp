/*
 * Builds and reads the Run value's command line as plain text, without touching the registry or
 * Windows.
 */
#include "shell/start_at_sign_in.h"

#include "service/unicode.h"

#include <algorithm>

namespace velquin {

std::optional<std::string> runCommandFor(std::string_view exePath) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // count as control characters.
    const bool quotable = !exePath.empty() && std::none_of(exePath.begin(), exePath.end(), [](char c) {
        return c == '"' || static_cast<unsigned char>(c) < 0x20;
    });
    if (!quotable) return std::nullopt;
    std::string data;
    data.reserve(exePath.size() + kBackgroundFlag.size() + 3);
    data += '"';
    data += exePath;
    data += "\" ";
    data += kBackgroundFlag;
    return data;
}

bool runValueStartsExe(std::string_view data, std::string_view exePath) {
    const std::size_t start = data.find_first_not_of(" \t");
    if (start == std::string_view::npos || exePath.empty()) return false;
    data.remove_prefix(start);
    std::string_view program;
    if (data.front() == '"') {
        const std::size_t close = data.find('"', 1);
        if (close == std::string_view::npos) return false;
        program = data.substr(1, close - 1);
    } else {
        // With no blank, npos makes substr take the whole rest. An unquoted C:\My Apps\v.exe is
        // cut to C:\My and so does not match.
        program = data.substr(0, data.find_first_of(" \t"));
    }
    return equalFold(program, exePath);
}

bool startsInBackground(const std::vector<std::string>& args) {
    // Skips argv[0]; the min keeps the iterator in range for an empty list.
    return std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), kBackgroundFlag) != args.end();
}

} // namespace velquin
