#include "tools/devservice/crypto_util.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace devservice {

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        // Without randomness every token would be guessable; a stand-in service may stop here.
        std::abort();
    }
    return out;
}

std::string randomHex(std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : randomBytes(count)) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::string randomLinkCode() {
    // No 0/O or 1/I: the code is read off one screen and typed into another.
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    const std::string bytes = randomBytes(8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4) out.push_back('-');
        out.push_back(alphabet[static_cast<unsigned char>(bytes[i]) % 32]);
    }
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace devservice
