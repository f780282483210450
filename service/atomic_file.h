#pragma once
// Replacing a file whole, the one way the client writes the files it keeps (the session file,
// the icon cache) and the backups it saves: the bytes go to a temporary file beside the target,
// are flushed to the disk, and the temporary file is renamed over the target. A reader, or the
// program after a crash, finds the old file or the whole new one, never a part of either.
#include "service/error.h"

#include <filesystem>
#include <string_view>

namespace velquin {

// How the temporary file beside the target is named.
enum class TempName {
    // target + ".tmp", truncated and used again by each write: for a file with one writer at a
    // time (the session file), so that a temporary file left by a crash is taken over rather
    // than joined by another.
    fixed,
    // target + "." + 16 random hexadecimal digits + ".tmp", made only if no such file exists:
    // for writers that may run at once (icon downloads) and for a target the user chose, beside
    // which a file of the fixed name could be one of the user's own.
    unique,
};

// Writes `bytes` to the temporary file (owner-only where the platform has modes), flushes it
// and renames it over `target`. On any failure `target` is as it was, a temporary file made
// here is removed again, and the error (a file error) names the target and the reason.
Result<void> replaceFile(const std::filesystem::path& target, std::string_view bytes,
                         TempName tempName = TempName::fixed);

} // namespace velquin
