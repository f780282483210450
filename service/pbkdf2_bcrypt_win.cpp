/*
 * Derives keys through Windows CNG: each call checks its sizes, opens its own HMAC-SHA256
 * provider, fills a buffer sized beforehand and closes the provider on return, so calls share no
 * state.
 */
#include "service/pbkdf2_win.h"

#include "service/handle_win.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>

namespace velquin {

namespace {

void closeAlgorithm(BCRYPT_ALG_HANDLE h) {
    BCryptCloseAlgorithmProvider(h, 0);
}
using UniqueAlgorithm = UniqueHandle<BCRYPT_ALG_HANDLE, closeAlgorithm>;

std::optional<Secret> derive(std::string_view password, std::string_view salt, std::uint32_t iterations,
                             std::size_t length) {
    // CNG takes lengths as 32-bit ULONG; with a 64-bit size_t the casts below would otherwise turn
    // 4294967297 into 1.
    if (iterations == 0 || length == 0 || password.size() > ULONG_MAX || salt.size() > ULONG_MAX ||
        length > ULONG_MAX)
        return std::nullopt;
    BCRYPT_ALG_HANDLE opened = nullptr;
    // The HMAC flag makes the provider one that PBKDF2 can key with the password.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return std::nullopt;
    // Owns the handle from here on, so the failure return and the normal one both close it.
    const UniqueAlgorithm alg(opened);
    Secret key;
    key.resize(length);
    // CNG declares these inputs non-const but only reads them, hence the casts.
    auto* pass = reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
    auto* saltBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data()));
    if (!BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(
            alg.get(), pass, static_cast<ULONG>(password.size()), saltBytes, static_cast<ULONG>(salt.size()),
            iterations, reinterpret_cast<PUCHAR>(key.data()), static_cast<ULONG>(length), 0)))
        return std::nullopt;
    return key;
}

} // namespace

Pbkdf2 bcryptPbkdf2() {
    return derive;
}

} // namespace velquin
