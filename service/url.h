#pragma once
// The parts of an absolute http(s) URL that requests and cookies need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case, without brackets or port
    std::uint16_t port = 0;
    std::string path;   // "/" when the URL has none; without query and fragment
    std::string target; // path plus query, as sent on the request line
};

// Nothing when the text is not scheme://host[:port][/path][?query][#fragment] or holds control
// characters or spaces.
std::optional<UrlParts> parseUrl(std::string_view url);

} // namespace velquin
