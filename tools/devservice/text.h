#pragma once
// Small text helpers shared by the request handlers and the provisioning-link parser.
#include <cctype>
#include <string>
#include <string_view>

namespace devservice {

// Without leading and trailing blanks (space, tab, CR, LF).
inline std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// ASCII lower case; other bytes unchanged.
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace devservice
