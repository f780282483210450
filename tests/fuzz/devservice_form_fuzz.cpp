// Form bodies (application/x-www-form-urlencoded), query strings, percent-escapes and the
// Cookie header as the stand-in service reads them. Percent-encoding is undone exactly, parsed
// pairs written back read back the same, and cookie names never hold the separators.
#include "tests/fuzz/fuzz_support.h"
#include "tools/devservice/http_message.h"

namespace {

using namespace devservice;
using fuzz::require;

std::string formOf(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += percentEncode(name) + "=" + percentEncode(value);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);

    const std::string encoded = percentEncode(text);
    require(percentDecode(encoded, false) == std::string(text), "percent-decoding undoes percent-encoding");
    require(percentDecode(encoded, true) == std::string(text), "an encoded plus stays a plus in a form");

    for (const bool form : {true, false}) {
        const auto pairs = parseQueryPairs(text, form);
        if (!pairs) continue;
        const auto again = parseQueryPairs(formOf(*pairs), form);
        require(again && *again == *pairs, "pairs written back read back the same");
        for (const auto& [name, value] : *pairs)
            require(findPair(*pairs, name).has_value(), "every parsed name can be found");
    }

    for (const auto& [name, value] : parseCookieHeader(text)) {
        require(!name.empty() && name.find(';') == std::string::npos && name.find('=') == std::string::npos,
                "a cookie name is not empty and holds no ; or =");
        require(value.find(';') == std::string::npos, "a cookie value holds no ;");
    }
    return 0;
}
