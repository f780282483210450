#pragma once
// The session file "session.json": the service's cookies as a JSON array, protected with the
// user's data protection, replaced whole through "session.json.tmp".
#include "service/cookie_jar.h"
#include "service/error.h"
#include "service/set_cookie.h"
#include "service/timestamp.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// One cookie as stored: the cookie the jar keeps, with the Expires date that gave it its lifetime.
struct persistedCookie {
    std::string Name;
    std::string Value;
    std::string Path;
    std::string Domain;
    bool Secure = false;
    bool HttpOnly = false;
    std::optional<Timestamp> Expires; // nothing: no expiry date (written as the zero time)
};

// Compact JSON array, members in the order name, value, path, domain, secure, http_only, expires;
// the optional ones only when set. Nothing when a date cannot be written.
std::optional<std::string> encodeSessionCookies(const std::vector<persistedCookie>& cookies);
// Nothing when the text is not such an array (unknown members are ignored, a member of the
// wrong type fails the whole file).
std::optional<std::vector<persistedCookie>> decodeSessionCookies(std::string_view json);

// The cookie a stored record stands for, as handed to the jar.
SetCookie cookieFromPersisted(const persistedCookie& p);
// The record for a cookie of a response (Max-Age is not recorded, only Expires).
persistedCookie persistedFromCookie(const SetCookie& c);
// The record for a cookie as the jar keeps it: its own path, its domain only when it is not
// host-only (restored as set by the service, a host-only cookie comes back host-only), and the
// Expires date that gave it its lifetime (none when Max-Age did: Max-Age is not recorded).
persistedCookie persistedFromStored(const StoredCookie& c);

// The data-protection seam (DPAPI of the current user in the program).
struct DataProtection {
    std::function<Result<std::string>(std::string_view plain)> protect;
    std::function<Result<std::string>(std::string_view sealed)> unprotect;
};

// Bytes of a session file that are already a plain JSON array (after white space) are used as
// they are; anything else is unprotected.
Result<std::string> openSessionBytes(const DataProtection& protection, std::string_view bytes);

// Larger files are not session files; they are not read, so a stray huge file costs no memory.
inline constexpr std::uintmax_t kMaxSessionFileSize = 4 * 1024 * 1024;

Result<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxSize);

// UTF-8 text to a path and back, right on Windows too (non-ASCII user names).
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& path);

// Creates `folder` with its missing parents, owner-only (0700) where the platform has modes.
void createFolder(const std::filesystem::path& folder);

// The state folder: `localAppData` joined with "Velquin", or `tempFolder` when it is empty.
std::filesystem::path stateFolderFor(std::string_view localAppData, const std::filesystem::path& tempFolder);

} // namespace velquin
