// The raw header block of a response as the transport receives it (status line, then
// "Name: value" lines separated by CRLF), and the header lookups and Set-Cookie parsing that
// read it. Every header has a name without ":" and a value without surrounding blanks; every
// Set-Cookie header of the block is among those looked up, in order.
#include "service/ascii.h"
#include "service/http.h"
#include "service/set_cookie.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace velquin;
using fuzz::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = fuzz::bytesOf(data, size);
    const HttpHeaders headers = parseRawHeaders(raw);

    std::size_t lineCount = 1;
    for (std::size_t at = raw.find("\r\n"); at != std::string_view::npos; at = raw.find("\r\n", at + 2))
        ++lineCount;
    require(headers.size() < lineCount, "the status line is no header");

    std::vector<std::string> setCookies;
    for (const auto& h : headers) {
        require(!h.name.empty() && h.name.find(':') == std::string::npos,
                "a header name is not empty and has no colon");
        require(h.name.find("\r\n") == std::string::npos && h.value.find("\r\n") == std::string::npos,
                "no header spans two lines");
        require(!h.value.starts_with(' ') && !h.value.starts_with('\t') && !h.value.ends_with(' ') &&
                    !h.value.ends_with('\t'),
                "a value has no surrounding blanks");
        if (equalsIgnoreCase(h.name, "Set-Cookie")) setCookies.push_back(h.value);
    }
    require(headerValues(headers, "set-cookie") == setCookies, "every Set-Cookie header is found, in order");
    if (!headers.empty())
        require(headerValue(headers, headers.front().name) == headers.front().value,
                "the first value of a name wins");
    (void)parseSetCookies(setCookies);
    return 0;
}
