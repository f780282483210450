// The tests' SHA-256 in the native build, where the program's BCrypt does not exist.
#include "icon_fakes.h"

#include <openssl/evp.h>

namespace iconfakes {

Sha256 testSha256() {
    return [](std::string_view bytes) -> std::optional<std::array<std::uint8_t, 32>> {
        std::array<std::uint8_t, 32> digest{};
        unsigned int size = 0;
        if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) ||
            size != 32)
            return std::nullopt;
        return digest;
    };
}

} // namespace iconfakes
