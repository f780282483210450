#pragma once
// Time-based one-time codes (HOTP/TOTP) and the base32 text that carries their secrets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/devservice/failure.h"

namespace devservice {

enum class HashAlgorithm { sha1, sha256, sha512 };

// "SHA1", "SHA256", "SHA512" in any letter case (also with a hyphen: "SHA-256").
std::optional<HashAlgorithm> parseAlgorithm(std::string_view name);
std::string_view algorithmName(HashAlgorithm algorithm);

// Secrets as people type them: letters in any case, blanks and hyphens between groups, and
// optional "=" padding at the end. Refuses anything else and an empty key.
Result<std::string> base32Decode(std::string_view text);
// Upper case, no padding: the form the service stores and hands back.
std::string base32Encode(std::string_view bytes);

// digits must be 6..8; the caller validates.
std::string hotp(std::string_view key, std::uint64_t counter, HashAlgorithm algorithm, int digits);

struct CodeWindow {
    std::string code;
    std::string nextCode;
    std::string followingCode;
    std::int64_t validUntil = 0; // seconds: end of the current code's window
};

// The code valid at unixMs and the two after it, for a period in seconds (> 0).
CodeWindow totpWindow(std::string_view key, std::int64_t unixMs, int period, HashAlgorithm algorithm,
                      int digits);

} // namespace devservice
