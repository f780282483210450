#pragma once
// The codes the stand-in service computes (RFC 6238 over BCrypt's HMAC), recomputed by a test so
// that what the program shows or copies is checked against the service's own rule, not against
// what the program received.
#include <windows.h>

#include <bcrypt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string hmac(const wchar_t* algorithm, std::string_view key, std::string_view message) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0) return {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string out(64, '\0');
    DWORD length = 0, got = 0;
    BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0);
    out.resize(length);
    if (BCryptCreateHash(alg, &hash, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                         static_cast<ULONG>(key.size()), 0) == 0) {
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                       static_cast<ULONG>(message.size()), 0);
        BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), length, 0);
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return out;
}

// The code of time step `step` for the secret's bytes.
inline std::string totpCode(std::string_view secret, const wchar_t* algorithm, int digits,
                            std::uint64_t step) {
    std::string counter(8, '\0');
    for (int i = 0; i < 8; ++i)
        counter[std::size_t(i)] = char(step >> (56 - 8 * i) & 0xFF);
    const std::string mac = hmac(algorithm, secret, counter);
    if (mac.empty()) return "no HMAC";
    const auto offset = std::size_t(std::uint8_t(mac.back()) & 0x0F);
    const std::uint32_t bits = (std::uint32_t(std::uint8_t(mac[offset])) & 0x7F) << 24 |
                               std::uint32_t(std::uint8_t(mac[offset + 1])) << 16 |
                               std::uint32_t(std::uint8_t(mac[offset + 2])) << 8 |
                               std::uint8_t(mac[offset + 3]);
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    std::string code = std::to_string(bits % modulus);
    return std::string(std::size_t(digits) - code.size(), '0') + code;
}

// RFC 4648 base32 (upper case, padding optional), as the seed file writes its secrets.
inline std::optional<std::string> base32Decode(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= '2' && c <= '7') v = c - '2' + 26;
        if (v < 0) return std::nullopt;
        buffer = buffer << 5 | std::uint32_t(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char(buffer >> bits & 0xFF));
        }
    }
    return out;
}

} // namespace testsupport
