// Icon references from the service and redirect targets from any site. Whatever resolves is an
// https URL with a host, no user information and no fragment, and resolving it again changes
// nothing; whatever parses recomposes to text that parses to the same reference.
#include "icons/icon_store.h"
#include "icons/uri_reference.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace velquin;
using fuzz::require;

constexpr std::string_view kOrigin = "https://codes.example.test";

void checkResolved(const std::string& url) {
    const auto parsed = parseUriReference(url);
    require(parsed.has_value(), "a resolved URL parses");
    require(parsed->scheme == "https", "a resolved URL is https");
    require(parsed->hasAuthority && !parsed->host.empty(), "a resolved URL has a host");
    require(!parsed->userInfo, "a resolved URL carries no user information");
    require(!parsed->fragment, "a resolved URL has no fragment");
    const auto again = resolveIconURL(url, kOrigin);
    require(again.has_value() && *again == url, "resolving a resolved URL changes nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);

    if (const auto ref = parseUriReference(text)) {
        const auto back = parseUriReference(recompose(*ref));
        require(back.has_value(), "a recomposed reference parses");
        require(recompose(*back) == recompose(*ref), "parse -> recompose -> parse is stable");
        require(removeDotSegments(removeDotSegments(ref->path)) == removeDotSegments(ref->path),
                "removing dot segments twice changes nothing");
    }
    if (const auto url = resolveIconURL(text, kOrigin)) checkResolved(*url);
    if (const auto url = redirectTarget("https://icons.example.test/a/b?c", text)) checkResolved(*url);
    return 0;
}
