/*
 * Seals a short JSON text under a password, opens it again, and then checks that opening fails for
 * a wrong password, a changed byte, a cut file and foreign data. Both functions return either a
 * value or an error with a code, so a refusal is read from the result. After the first
 * full-strength seal the tests pass kBackupMinIterations, which keeps the repeated key derivations
 * cheap.
 */
#include <gtest/gtest.h>

#include "tools/devservice/backup_crypto.h"

namespace devservice {
namespace {

constexpr std::string_view kPassword = "correct horse battery staple";
const std::string kPlain = R"({"items":[{"title":"Café","secret":"JBSWY3DPEHPK3PXP"}]})";

TEST(BackupCrypto, RoundTripsAndHidesThePlaintext) {
    const auto sealed = encryptBackup(kPlain, kPassword); // the default, full-strength key derivation
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->find("JBSWY3DPEHPK3PXP"), std::string::npos);
    EXPECT_EQ(sealed->substr(0, 8), "VQBACKUP");
    const auto opened = decryptBackup(*sealed, kPassword);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(*opened, kPlain);
    // A fresh salt and nonce every time: the same input never gives the same file.
    EXPECT_NE(*encryptBackup(kPlain, kPassword, kBackupMinIterations),
              *encryptBackup(kPlain, kPassword, kBackupMinIterations));
}

TEST(BackupCrypto, RefusesAWrongPassword) {
    const auto sealed = encryptBackup(kPlain, kPassword, kBackupMinIterations);
    ASSERT_TRUE(sealed.has_value());
    // Near misses: one letter short, one letter in the other case, and nothing at all.
    for (std::string_view wrong : {"correct horse battery stapl", "Correct horse battery staple", ""}) {
        const auto opened = decryptBackup(*sealed, wrong);
        ASSERT_FALSE(opened.has_value()) << wrong;
        EXPECT_EQ(opened.error().code, "wrong_password_or_damaged");
    }
}

TEST(BackupCrypto, RefusesAFileWithAnyByteFlipped) {
    const auto sealed = encryptBackup(kPlain, kPassword, kBackupMinIterations);
    ASSERT_TRUE(sealed.has_value());
    // Magic, version, key derivation, rounds, salt, nonce, ciphertext and tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{9}, std::size_t{13}, std::size_t{20},
                           std::size_t{35}, std::size_t{50}, sealed->size() - 1}) {
        std::string damaged = *sealed;
        // XOR with 1 inverts the lowest bit, so the byte is sure to differ from the original; the
        // leading 'V', for example, becomes 'W'.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        EXPECT_FALSE(decryptBackup(damaged, kPassword).has_value()) << "byte " << at;
    }
}

TEST(BackupCrypto, RefusesTruncatedAndForeignFiles) {
    const auto sealed = encryptBackup(kPlain, kPassword, kBackupMinIterations);
    ASSERT_TRUE(sealed.has_value());
    // The cuts run from an empty file, through one byte short of the eight-byte magic, to a file
    // that lacks just its last byte.
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{7}, std::size_t{41}, std::size_t{57}, sealed->size() - 1}) {
        EXPECT_FALSE(decryptBackup(sealed->substr(0, keep), kPassword).has_value()) << keep << " bytes";
    }
    // Data without the magic is reported as not being a backup, which is a different code from the
    // one for a wrong password.
    EXPECT_EQ(
        decryptBackup("PK\x03\x04 this is a zip file, not a backup at all........", kPassword).error().code,
        "invalid_backup");
}

} // namespace
} // namespace devservice
