#pragma once
// The two radix codings of setup codes: base64, in which a migration export carries its
// message, and base32, in which a setup link carries a secret key. Both handle secrets: the
// caller wipes what they return once it is used.
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// Standard and URL-safe alphabets alike; '=' only as trailing padding, and padding optional.
// Nothing for any other character or a length no encoding can have.
std::optional<std::string> base64Decode(std::string_view text);

// RFC 4648 base32, upper case and without padding, as setup links write their "secret".
std::string base32Encode(std::string_view bytes);

} // namespace velquin
