#pragma once
// The encrypted backup's files and wire format: the service builds and reads the backup, the
// client only moves its bytes. The two transfers themselves are exportBackup and importBackup of
// APIClient (service/backup.cpp).
#include "service/error.h"
#include "service/secret.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// No backup the service prepares is larger; a bigger download or file is not a backup.
inline constexpr std::size_t kMaxBackupSize = 64 * 1024 * 1024;

inline constexpr std::string_view kExportPath = "/app/export/";
inline constexpr std::string_view kImportPath = "/app/import/";

inline constexpr std::string_view kInvalidBackupResponse = "invalid backup response";
inline constexpr std::string_view kExportRefused = "Unable to prepare backup.";
inline constexpr std::string_view kInvalidBackupURL = "invalid backup URL";
inline constexpr std::string_view kImportRefused = "Unable to import backup.";

// Writes `bytes` to `target` without ever damaging an existing file there (replaceFile): a
// temporary file in the same folder under a random name, so that no file of the user's beside
// the target is touched, flushed and closed, then renamed over the target. On any failure the
// temporary file is removed and the target is as it was. Owner-only (0600) where the platform
// has permission bits.
Result<void> saveBackupFile(const std::filesystem::path& target, std::string_view bytes);

// "Velquin-Backup-YYYY-MM-DD.velquin" for a local date.
std::string defaultBackupName(int year, int month, int day);

// A fresh multipart boundary from the system's random source.
Result<std::string> randomBoundary();
// The first candidate of `next` that occurs in none of `contents`; a boundary inside a part
// would end that part early on the service's side.
Result<std::string> chooseBoundary(const std::vector<std::string_view>& contents,
                                   const std::function<Result<std::string>()>& next);

} // namespace velquin
