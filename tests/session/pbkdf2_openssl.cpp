// The native build's PBKDF2 for the lock's tests.
#include "pbkdf2_rig.h"

#include <openssl/evp.h>

#include <climits>

namespace velquin::locktest {

Pbkdf2 testPbkdf2() {
    return [](std::string_view password, std::string_view salt, std::uint32_t iterations,
              std::size_t length) -> std::optional<Secret> {
        // OpenSSL takes these counts as int, so a larger value would turn negative in the casts
        // below. Zero is refused as well: no iterations or no length gives no key.
        if (iterations == 0 || iterations > INT_MAX || length == 0 || length > INT_MAX) return std::nullopt;
        Secret key;
        key.resize(length);
        // Returns 1 on success and writes exactly length bytes, which is why key was resized
        // first.
        if (!PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()),
                               static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                               static_cast<int>(length), reinterpret_cast<unsigned char*>(key.data())))
            return std::nullopt;
        return key;
    };
}

} // namespace velquin::locktest
