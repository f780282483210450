#include "tools/devservice/otpauth.h"

#include <cctype>
#include <charconv>

#include "tools/devservice/http_message.h"
#include "tools/devservice/text.h"

namespace devservice {

namespace {

// The whole text must be the number: std::from_chars takes no leading blank or plus sign, and the
// end check refuses leftovers such as "30s". Overflow is reported through ec. "what" serves both
// the code and the message, so "digits" yields "invalid_digits".
Result<int> parseNumber(std::string_view text, int low, int high, const char* what) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        return fail(std::string("invalid_") + what,
                    std::string("The ") + what + " value \"" + std::string(text) + "\" is not supported.");
    }
    return value;
}

} // namespace

// Decoding and encoding again gives secrets with the same bytes the same spelling, however they
// were typed. A decoding error is passed on unchanged.
Result<std::string> normalizeSecret(std::string_view typed) {
    auto bytes = base32Decode(trimmed(typed));
    if (!bytes) return std::unexpected(bytes.error());
    return base32Encode(*bytes);
}

Result<OtpParameters> parseOtpauthURI(std::string_view uriText) {
    const std::string uri = trimmed(uriText);
    constexpr std::string_view scheme = "otpauth://";
    if (uri.size() < scheme.size() || lower(std::string_view(uri).substr(0, scheme.size())) != scheme) {
        return fail("invalid_uri", "The setup link must begin with otpauth://.");
    }
    std::string_view rest = std::string_view(uri).substr(scheme.size());
    // The fragment goes first, so that a "/" or "?" inside it is not taken for a separator.
    const auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const auto slash = rest.find('/');
    const auto question = rest.find('?');
    // npos is the largest value, so min picks whichever separator exists; with neither, all of the
    // rest is the type.
    const std::string_view type = rest.substr(0, std::min(slash, question));
    if (lower(type) == "hotp")
        return fail("unsupported_type", "Counter-based (HOTP) codes are not supported.");
    if (lower(type) != "totp") return fail("invalid_uri", "The setup link is not a time-based (TOTP) code.");

    std::string_view labelText;
    // A slash after the question mark belongs to a parameter value, as in "totp?issuer=a/b", and
    // leaves the label empty.
    if (slash != std::string_view::npos && (question == std::string_view::npos || slash < question)) {
        // For "totp/Ex:bob?..." the slash is at 4 and the question mark at 11, so 6 characters are
        // taken: "Ex:bob".
        labelText = rest.substr(slash + 1, question == std::string_view::npos ? std::string_view::npos
                                                                              : question - slash - 1);
    }
    const std::string_view queryText =
        question == std::string_view::npos ? std::string_view{} : rest.substr(question + 1);

    // A plus sign stays a plus here, which keeps account names like "bob+test" intact.
    auto label = percentDecode(labelText, false);
    if (!label || !validUtf8(*label))
        return fail("invalid_uri", "The setup link's label is not correctly encoded.");

    OtpParameters p;
    // Searched after decoding, so "%3A" separates as well as ":". Only the first colon counts:
    // "A:b:c" gives issuer "A" and account "b:c".
    const auto colon = label->find(':');
    if (colon != std::string::npos) {
        p.issuer = trimmed(std::string_view(*label).substr(0, colon));
        p.account = trimmed(std::string_view(*label).substr(colon + 1));
    } else {
        p.account = trimmed(*label);
    }

    auto params = parseQueryPairs(queryText, false);
    if (!params) return fail("invalid_uri", "The setup link's parameters are not correctly encoded.");
    // Covers unknown and repeated parameters too, and runs before the loop below quotes values in
    // its messages.
    for (const auto& [name, value] : *params) {
        if (!validUtf8(name) || !validUtf8(value))
            return fail("invalid_uri", "The setup link's parameters are not correctly encoded.");
    }

    bool haveSecret = false;
    bool seen[5] = {};
    for (const auto& [rawName, value] : *params) {
        const std::string name = lower(rawName);
        // The first occurrence of a parameter decides; later repeats are ignored.
        if (name == "secret") {
            if (seen[0]) continue;
            seen[0] = true;
            auto secret = normalizeSecret(value);
            if (!secret) return std::unexpected(secret.error());
            p.secret = *secret;
            haveSecret = true;
        } else if (name == "issuer") {
            if (seen[1]) continue;
            // Set even for a blank value: "issuer=&issuer=X" keeps the label's issuer.
            seen[1] = true;
            if (!trimmed(value).empty()) p.issuer = trimmed(value);
        } else if (name == "algorithm") {
            if (seen[2]) continue;
            seen[2] = true;
            auto algorithm = parseAlgorithm(value);
            if (!algorithm)
                return fail("invalid_algorithm", "The algorithm \"" + value + "\" is not supported.");
            p.algorithm = *algorithm;
        } else if (name == "digits") {
            if (seen[3]) continue;
            seen[3] = true;
            auto digits = parseNumber(value, kMinDigits, kMaxDigits, "digits");
            if (!digits) return std::unexpected(digits.error());
            p.digits = *digits;
        } else if (name == "period") {
            if (seen[4]) continue;
            seen[4] = true;
            auto period = parseNumber(value, 1, kMaxPeriod, "period");
            if (!period) return std::unexpected(period.error());
            p.period = *period;
        }
    }
    // A malformed secret has already returned its own error, so this is reached only when the
    // parameter is absent.
    if (!haveSecret) return fail("invalid_secret", "The setup link has no secret key.");
    return p;
}

} // namespace devservice
