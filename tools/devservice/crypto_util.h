#pragma once
// Randomness and comparisons for tokens: session cookies, CSRF tokens, link codes.
#include <cstddef>
#include <string>
#include <string_view>

namespace devservice {

std::string randomBytes(std::size_t count);
// Lower-case hexadecimal of count random bytes.
std::string randomHex(std::size_t count);
// Grouped upper-case code that is easy to type: "7QK4-M2XD".
std::string randomLinkCode();
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace devservice
