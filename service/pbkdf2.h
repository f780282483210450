#pragma once
// PBKDF2-HMAC-SHA256 as a seam: BCrypt in the program (service/pbkdf2_win.h); the native tests
// wire OpenSSL's, which only they use.
#include "service/secret.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velquin {

// `length` bytes derived from `password` and `salt` over `iterations` rounds; nothing when the
// system's implementation refused.
using Pbkdf2 = std::function<std::optional<Secret>(std::string_view password, std::string_view salt,
                                                   std::uint32_t iterations, std::size_t length)>;

} // namespace velquin
