#pragma once
// URI references after RFC 3986: parsing into the five components, resolution against a base
// URI (section 5.2, strict form) with removal of dot segments, and recomposition. Icon
// references come from the service and from redirects of arbitrary sites, so everything the
// grammar does not allow is refused here rather than passed on to a request line.
#include "service/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace velquin {

struct UriReference {
    std::optional<std::string> scheme; // lower case
    // The authority, present for "//..." references (it may be empty: "file:///x").
    bool hasAuthority = false;
    std::optional<std::string> userInfo; // present when the authority has an "@"
    std::string host;                    // lower case; an IP literal keeps its brackets
    std::string port;                    // digits only, "" when absent or empty
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Splits `text` into its components and checks each against the grammar of RFC 3986. Bytes
// the grammar has no place for in a path, query or fragment (spaces, non-ASCII, `"<>\^`{|}`)
// are percent-encoded, as browsers do; control characters, a malformed percent-escape, a
// malformed scheme, host or port (above 65535) are parse errors.
Result<UriReference> parseUriReference(std::string_view text);

// The target URI of `ref` against `base` (RFC 3986 section 5.2.2). `base` must have a scheme.
UriReference resolveReference(const UriReference& base, const UriReference& ref);

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path);

// Text of the reference (RFC 3986 section 5.3).
std::string recompose(const UriReference& uri);

} // namespace velquin
