/*
 * Turns a backup into one password-protected byte string and back, with AES-256-GCM under a key
 * derived by PBKDF2. The string is a plain header, the ciphertext and the tag. The header carries
 * the salt, nonce and iteration count, so decrypting needs only the file and the password. It is
 * also authenticated with the data, so a change to it fails the tag as well. Both directions share
 * the constants and deriveKey(), and a change to either makes existing backups unreadable.
 */
#include "tools/devservice/backup_crypto.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "tools/devservice/crypto_util.h"

namespace devservice {

namespace {

constexpr std::string_view kMagic = "VQBACKUP";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Magic, version, derivation id, iteration count, salt, nonce: 42 bytes in all, with the salt at
// offset 14 and the nonce at 30. decryptBackup() reads at these offsets as literals, so both have
// to change together.
constexpr std::size_t kHeaderSize = 8 + 1 + 1 + 4 + kSaltSize + kNonceSize;
constexpr unsigned char kVersion = 1;
constexpr unsigned char kPbkdf2Sha256 = 1;

// Lets the context be freed on each early return of the functions below.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The 32 bytes are the key size of AES-256. The same password, salt and count give the same key,
// which is why the latter two travel in the header.
Result<std::array<unsigned char, 32>> deriveKey(std::string_view password, std::string_view salt,
                                                std::uint32_t iterations) {
    std::array<unsigned char, 32> key{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        return fail("crypto", "The backup key could not be derived.");
    }
    return key;
}

} // namespace

// The count is written as given, so it has to lie within the bounds that decryptBackup() accepts
// for the file to be readable again.
Result<std::string> encryptBackup(std::string_view plaintext, std::string_view password,
                                  std::uint32_t iterations) {
    std::string header(kMagic);
    header.push_back(static_cast<char>(kVersion));
    header.push_back(static_cast<char>(kPbkdf2Sha256));
    // Highest byte first: 600000 is written as 00 09 27 C0.
    for (int shift = 24; shift >= 0; shift -= 8)
        header.push_back(static_cast<char>((iterations >> shift) & 0xFF));
    const std::string salt = randomBytes(kSaltSize);
    // GCM must not see the same nonce twice under one key; a new salt and nonce for each backup
    // see to that even when the password is reused.
    const std::string nonce = randomBytes(kNonceSize);
    header += salt;
    header += nonce;

    auto key = deriveKey(password, salt, iterations);
    if (!key) return std::unexpected(key.error());

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string out = header;
    // GCM does not pad, so the ciphertext is as long as the plaintext: 100 bytes become 42 + 100 +
    // 16 = 158.
    out.resize(kHeaderSize + plaintext.size() + kTagSize);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + kHeaderSize);
    int length = 0;
    int total = 0;
    // The cipher is set first without a key, because the nonce length has to be fixed before the
    // nonce is given. The update with a null output feeds the header in as authenticated data, and
    // must come before the plaintext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(header), static_cast<int>(header.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plaintext), static_cast<int>(plaintext.size())) !=
            1) {
        return fail("crypto", "The backup could not be encrypted.");
    }
    total = length;
    // The tag can be fetched only after the final call has completed it.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out.data() + kHeaderSize + plaintext.size()) != 1) {
        return fail("crypto", "The backup could not be encrypted.");
    }
    return out;
}

Result<std::string> decryptBackup(std::string_view file, std::string_view password) {
    // The length is checked first, so the fixed offsets and the subtractions below stay in range.
    // The smallest file is 58 bytes, a backup of nothing.
    if (file.size() < kHeaderSize + kTagSize || file.substr(0, kMagic.size()) != kMagic) {
        return fail("invalid_backup", "This file is not a Velquin encrypted backup.");
    }
    const auto version = static_cast<unsigned char>(file[8]);
    const auto kdf = static_cast<unsigned char>(file[9]);
    if (version != kVersion || kdf != kPbkdf2Sha256) {
        return fail("invalid_backup", "This backup was made by a newer version and cannot be read.");
    }
    std::uint32_t iterations = 0;
    // Without the cast to unsigned, a byte such as C0 could be sign-extended and overwrite the
    // higher bytes already gathered.
    for (std::size_t i = 10; i < 14; ++i)
        iterations = (iterations << 8) | static_cast<unsigned char>(file[i]);
    // The count is used before the tag can vouch for it, so the bounds keep a damaged value from
    // causing an endless derivation.
    if (iterations < kBackupMinIterations || iterations > kBackupMaxIterations) {
        return fail("invalid_backup", "The backup file is damaged.");
    }
    const std::string_view header = file.substr(0, kHeaderSize);
    const std::string_view salt = file.substr(14, kSaltSize);
    const std::string_view nonce = file.substr(14 + kSaltSize, kNonceSize);
    const std::string_view cipher = file.substr(kHeaderSize, file.size() - kHeaderSize - kTagSize);
    // A copy, because the call that sets the tag takes a pointer to non-const data.
    std::string tag(file.substr(file.size() - kTagSize));

    auto key = deriveKey(password, salt, iterations);
    if (!key) return std::unexpected(key.error());

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // Holds unverified bytes until the final call accepts the tag; on each failure before that it
    // is dropped, not returned.
    std::string plain(cipher.size(), '\0');
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(header), static_cast<int>(header.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, bytes(cipher),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) {
        return fail("crypto", "The backup could not be decrypted.");
    }
    int finalLength = 0;
    // GCM cannot tell a wrong password from altered bytes: both fail the tag.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                            &finalLength) != 1) {
        return fail("wrong_password_or_damaged",
                    "The backup password is wrong, or the backup file is damaged.");
    }
    plain.resize(static_cast<std::size_t>(length + finalLength));
    return plain;
}

} // namespace devservice
