/*
 * Hashes a byte string with SHA-256 through BCrypt, opening a provider and a hash object for each
 * call so that calls share no state, and returns no digest when a step fails.
 */
#include "icons/icons_win.h"

#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace velquin {

namespace {

struct AlgorithmCloser {
    BCRYPT_ALG_HANDLE h = nullptr;
    ~AlgorithmCloser() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
};

struct HashCloser {
    BCRYPT_HASH_HANDLE h = nullptr;
    ~HashCloser() {
        if (h) BCryptDestroyHash(h);
    }
};

std::optional<std::array<std::uint8_t, 32>> sha256(std::string_view bytes) {
    AlgorithmCloser alg;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return std::nullopt;
    // Declared after the provider so that it is destroyed first.
    HashCloser hash;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(alg.h, &hash.h, nullptr, 0, nullptr, 0, 0))) return std::nullopt;
    while (!bytes.empty()) {
        // BCryptHashData takes a 32-bit length, so longer input goes in pieces, which gives the
        // same digest. Empty input skips the loop and still gets its digest.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), ULONG_MAX));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.h, data, chunk, 0))) return std::nullopt;
        bytes.remove_prefix(chunk);
    }
    std::array<std::uint8_t, 32> digest{};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.h, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        return std::nullopt;
    return digest;
}

} // namespace

Sha256 bcryptSha256() {
    return sha256;
}

} // namespace velquin
