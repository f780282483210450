// Encrypted backup files as the stand-in service opens them on import. Input: the password on
// the first line, then the file. A password line starting with "!" instead seals the rest as a
// backup and checks the round trip: the file opens to what was sealed, and changing any one
// byte of it (header included) makes it fail.
//
// Key derivation is deliberately slow (up to 5,000,000 rounds a file may declare); a declared
// count within the accepted range is lowered to the minimum so the fuzzer spends its time on
// parsing, not hashing. Counts outside the range are kept: refusing them is under test.
#include "tests/fuzz/fuzz_support.h"
#include "tools/devservice/backup_crypto.h"

#include <string>

namespace {

using namespace devservice;
using fuzz::require;

constexpr std::size_t kIterationsAt = 10; // after the magic, version and key-derivation bytes

void lowerIterations(std::string& file) {
    if (file.size() < kIterationsAt + 4) return;
    std::uint32_t n = 0;
    for (std::size_t i = kIterationsAt; i < kIterationsAt + 4; ++i)
        n = (n << 8) | static_cast<unsigned char>(file[i]);
    if (n <= kBackupMinIterations || n > kBackupMaxIterations) return;
    for (std::size_t i = 0; i < 4; ++i)
        file[kIterationsAt + i] = static_cast<char>((kBackupMinIterations >> (8 * (3 - i))) & 0xFF);
}

void requireKnownRefusal(const Failure& f) {
    require(f.code == "invalid_backup" || f.code == "wrong_password_or_damaged" || f.code == "crypto",
            "a refused backup has a known code");
    require(!f.message.empty(), "a refused backup says why");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [password, rest] = fuzz::splitFirst(fuzz::bytesOf(data, size), "\n");

    if (password.starts_with("!")) {
        const std::string_view key = password.substr(1);
        const auto sealed = encryptBackup(rest, key, kBackupMinIterations);
        require(sealed.has_value(), "any text can be sealed");
        const auto opened = decryptBackup(*sealed, key);
        require(opened && *opened == rest, "a sealed backup opens to what was sealed");
        std::string damaged = *sealed;
        damaged[key.size() % damaged.size()] ^= 0x01;
        const auto refused = decryptBackup(damaged, key);
        require(!refused.has_value(), "a backup with one byte changed does not open");
        requireKnownRefusal(refused.error());
        return 0;
    }

    std::string file(rest);
    lowerIterations(file);
    if (const auto opened = decryptBackup(file, password); !opened) requireKnownRefusal(opened.error());
    return 0;
}
