#pragma once
// Everything the service knows: accounts with their codes and settings, sessions, one-time link
// codes and prepared backups. Plain records; Service guards them with its lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devservice/failure.h"
#include "tools/devservice/http_message.h"
#include "tools/devservice/totp.h"

namespace devservice {

// The nine theme names, in the order the client shows them.
extern const std::vector<std::string_view> kThemeNames;

struct Settings {
    std::string theme = "Midnight";
    std::string density = "super";
    std::string animationStyle = "stopwatch";
};

struct CodeEntry {
    std::int64_t id = 0;
    std::string title;
    std::string issuer;
    std::string account;
    std::string url;
    std::string color; // "" or "#rrggbb"
    std::string iconUri;
    std::string secret; // canonical base32
    HashAlgorithm algorithm = HashAlgorithm::sha1;
    int digits = 6;
    int period = 30;
};

struct Account {
    std::string email;
    std::string password;
    std::string recoveryCode;
    std::string billingStatus = "Free";
    Settings settings;
    std::vector<CodeEntry> items;
    std::string revision;
};

struct Session {
    std::string token; // the cookie value
    std::string csrf;
    std::string email;
    std::string userAgent;
    std::int64_t createdMs = 0;
    std::int64_t expiresMs = 0;
    std::int64_t authMs = 0; // last sign-in or password confirmation
    std::int64_t lastSeenMs = 0;
};

struct LinkCode {
    std::string code;
    std::string email;
    std::int64_t expiresMs = 0;
};

struct PreparedBackup {
    std::string token;
    std::string email;
    std::string bytes;
    std::int64_t expiresMs = 0;
};

struct State {
    std::vector<Account> accounts;
    std::vector<Session> sessions;
    std::vector<LinkCode> linkCodes;
    std::vector<PreparedBackup> backups;
    std::int64_t nextId = 1;

    Account* findAccount(std::string_view email);
    Session* findSession(std::string_view token);
    std::int64_t takeId() { return nextId++; }
};

// Canonical theme name for a name in any letter case, or "" when it is not one of the nine.
std::string canonicalTheme(std::string_view name);
bool validColor(std::string_view color);
std::string newRevision();

// The seed fixture and the saved state share one format (state adds "sessions" and the like).
// Secrets in it are base32 text; the loader checks every entry.
Result<State> stateFromJSON(const json& document);
json stateToJSON(const State& state);

json settingsJSON(const Settings& settings);

// One code entry with its secret, as stored in the state file and inside backups.
Result<CodeEntry> codeEntryFromJSON(const json& object);
json codeEntryToJSON(const CodeEntry& entry);

} // namespace devservice
