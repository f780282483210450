#pragma once
// Provisioning URIs: otpauth://totp/Issuer:account?secret=...&issuer=...&algorithm=...
#include <string>
#include <string_view>

#include "tools/devservice/failure.h"
#include "tools/devservice/totp.h"

namespace devservice {

struct OtpParameters {
    std::string secret; // canonical base32 (upper case, no padding)
    std::string issuer;
    std::string account;
    HashAlgorithm algorithm = HashAlgorithm::sha1;
    int digits = 6;
    int period = 30;
};

constexpr int kMinDigits = 6;
constexpr int kMaxDigits = 8;
constexpr int kMaxPeriod = 86400;

// Canonical base32 of a typed secret, or the reason it is not one.
Result<std::string> normalizeSecret(std::string_view typed);

Result<OtpParameters> parseOtpauthURI(std::string_view uri);

} // namespace devservice
