#pragma once
// The encrypted backup file. Layout (all integers big-endian):
//
//   offset  size  field
//   0       8     magic "VQBACKUP"
//   8       1     format version (1)
//   9       1     key derivation (1 = PBKDF2-HMAC-SHA256)
//   10      4     PBKDF2 iterations
//   14      16    salt
//   30      12    AES-256-GCM nonce
//   42      n     ciphertext
//   42+n    16    GCM tag
//
// The 42-byte header is authenticated as additional data, so changing any byte of the file
// (header included) makes decryption fail.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/devservice/failure.h"

namespace devservice {

constexpr std::uint32_t kBackupIterations = 600000;
// A file may declare fewer rounds than we write (older files), but never so many that opening
// it becomes a way to keep the service busy.
constexpr std::uint32_t kBackupMinIterations = 1000;
constexpr std::uint32_t kBackupMaxIterations = 5000000;

Result<std::string> encryptBackup(std::string_view plaintext, std::string_view password,
                                  std::uint32_t iterations = kBackupIterations);
Result<std::string> decryptBackup(std::string_view file, std::string_view password);

} // namespace devservice
