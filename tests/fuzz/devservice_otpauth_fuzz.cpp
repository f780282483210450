// Provisioning links (otpauth://totp/...) and typed secrets as the stand-in service reads them.
// What it accepts is canonical and within the supported ranges, and a link written from the
// accepted parameters reads back to the same parameters.
#include "tests/fuzz/fuzz_support.h"
#include "tools/devservice/http_message.h"
#include "tools/devservice/otpauth.h"
#include "tools/devservice/text.h"

namespace {

using namespace devservice;
using fuzz::require;

void requireCanonicalSecret(const std::string& secret) {
    require(!secret.empty(), "a secret is not empty");
    for (const char c : secret)
        require((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'),
                "a secret is upper-case base32 without padding");
    const auto again = normalizeSecret(secret);
    require(again && *again == secret, "normalising a canonical secret changes nothing");
}

std::string linkFor(const OtpParameters& p) {
    return "otpauth://totp/" + percentEncode(p.issuer) + ":" + percentEncode(p.account) +
           "?secret=" + p.secret + "&issuer=" + percentEncode(p.issuer) +
           "&algorithm=" + std::string(algorithmName(p.algorithm)) + "&digits=" + std::to_string(p.digits) +
           "&period=" + std::to_string(p.period);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);

    if (const auto secret = normalizeSecret(text)) requireCanonicalSecret(*secret);

    const auto parsed = parseOtpauthURI(text);
    if (!parsed) {
        require(!parsed.error().code.empty() && !parsed.error().message.empty(), "a refusal says why");
        return 0;
    }
    const OtpParameters& p = *parsed;
    requireCanonicalSecret(p.secret);
    require(p.digits >= kMinDigits && p.digits <= kMaxDigits, "digits are within 6..8");
    require(p.period >= 1 && p.period <= kMaxPeriod, "the period is within a day");
    require(validUtf8(p.issuer) && validUtf8(p.account), "issuer and account are UTF-8");
    require(trimmed(p.issuer) == p.issuer && trimmed(p.account) == p.account,
            "issuer and account are trimmed");

    // The label splits at its first colon, so an issuer holding one cannot come back whole.
    if (p.issuer.find(':') != std::string::npos) return 0;
    const auto back = parseOtpauthURI(linkFor(p));
    require(back.has_value(), "a link written from accepted parameters is accepted");
    require(back->secret == p.secret && back->issuer == p.issuer && back->account == p.account &&
                back->algorithm == p.algorithm && back->digits == p.digits && back->period == p.period,
            "a link written from accepted parameters reads back to them");
    return 0;
}
