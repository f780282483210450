// Encrypted backups: POST /app/export/ prepares one, GET /app/export/<token> downloads it,
// POST /app/import/ reads one back (merging by default, replacing with the form field
// "mode" = "replace").
#include <algorithm>
#include <ctime>
#include <tuple>

#include "tools/devservice/backup_crypto.h"
#include "tools/devservice/crypto_util.h"
#include "tools/devservice/service.h"

namespace devservice {

namespace {

// Counted in code points by utf8Length, not in bytes. The refusal text in exportBackup spells the
// number out, so change both together.
constexpr std::size_t kMinBackupPasswordChars = 15;
constexpr std::string_view kBackupFormat = "velquin-backup";

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per code
// point. "é" is C3 A9: C3 counts, A9 & C0 is 80 and does not, so the length is 1. The input is not
// validated here.
std::size_t utf8Length(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The date is the UTC day. With a four-digit year the name has 33 characters and fits the buffer
// with its terminator; strftime leaves the contents unspecified when the text does not fit, so a
// longer pattern may need a larger buffer.
std::string backupFileName(std::int64_t nowMs) {
    const std::time_t t = static_cast<std::time_t>(nowMs / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[48];
    std::strftime(buffer, sizeof buffer, "Velquin-Backup-%Y-%m-%d.velquin", &tm);
    return buffer;
}

// Returns a tuple of references into e, cheap to compare but valid only while e lives. Other
// fields, such as the id, play no part, so an entry that differs only there counts as the same
// generator.
auto sameGenerator(const CodeEntry& e) {
    return std::tie(e.secret, e.algorithm, e.digits, e.period);
}

} // namespace

// Call with the lock held; it is released during the encryption and held again on return.
Response Service::exportBackup(const Request& request, Lock& lock) {
    Session* session = currentSession(request);
    if (!session) return refusal(401, "not_signed_in", "Sign in to continue.");
    const auto form = parseQueryPairs(request.body, true);
    if (!form) return refusal(400, "bad_request", "The form could not be read.");
    if (auto refused = checkStateChange(request, *session, findPair(*form, "csrf").value_or("")))
        return *refused;
    // The plaintext built below carries the secrets of the codes, so being signed in is not enough
    // by itself.
    if (!recentlyAuthenticated(*session))
        return refusal(403, "reauth_required", "Confirm your password to continue.");
    const std::string password = findPair(*form, "backup_password").value_or("");
    if (utf8Length(password) < kMinBackupPasswordChars) {
        return refusal(400, "weak_password", "The backup password must be at least 15 characters long.");
    }
    Account* account = state_.findAccount(session->email);
    if (!account) return refusal(401, "not_signed_in", "Sign in to continue.");

    const std::string email = account->email;
    const std::int64_t now = nowLocked();
    json items = json::array();
    for (const auto& e : account->items)
        items.push_back(codeEntryToJSON(e));
    const std::string plaintext = dumpJSON(
        json{{"format", kBackupFormat}, {"version", 1}, {"exported_ms", now}, {"items", std::move(items)}});

    // Key derivation is deliberately slow; other requests go on meanwhile.
    const std::uint32_t iterations = config_.backupIterations;
    // After this, session and account are not touched again: another request may change or replace
    // state_ while the lock is free, so the rest works from local copies.
    lock.unlock();
    auto sealed = encryptBackup(plaintext, password, iterations);
    lock.lock();
    if (!sealed) return refusal(500, sealed.error().code, sealed.error().message);

    // now was read before the encryption, so the time spent on key derivation counts against the
    // lifetime. A backup whose expiresMs equals now is dropped, which agrees with the strict > in
    // downloadBackup.
    std::erase_if(state_.backups, [&](const PreparedBackup& b) { return b.expiresMs <= now; });
    PreparedBackup backup{randomHex(16), email, std::move(*sealed), now + config_.backupLifetimeMs};
    // Must come before the push_back, which moves the token out of backup.
    const std::string url = "/app/export/" + backup.token;
    state_.backups.push_back(std::move(backup));
    return jsonResponse(200, json{{"ok", true}, {"download_url", url}, {"file_name", backupFileName(now)}});
}

// The entry stays in state_.backups after a download, so the same link works again until the
// backup expires.
Response Service::downloadBackup(const Request& request) {
    const std::string path = request.path();
    Session* session = currentSession(request);
    if (!session) {
        // A browser-style address: send the visitor to sign in and come back.
        Response r;
        r.status = 303;
        r.setHeader("Location", "/login/?next=" + percentEncode(path));
        r.setHeader("Content-Type", "text/html; charset=utf-8");
        r.body = "<!doctype html><title>Sign in</title><p>Sign in to download this backup.</p>";
        return r;
    }
    // Needs a path at least as long as the 12-character prefix, since substr throws past the end.
    // "/app/export/ab12/" leaves "ab12/", and the next line drops the slash.
    std::string token = path.substr(std::string_view("/app/export/").size());
    if (token.ends_with('/')) token.pop_back();
    const std::int64_t now = nowLocked();
    // A wrong token, another account's backup and an expired one all end in the same 404, so the
    // answer does not reveal which it was.
    const auto it = std::find_if(state_.backups.begin(), state_.backups.end(), [&](const PreparedBackup& b) {
        return constantTimeEquals(b.token, token) && b.email == session->email && b.expiresMs > now;
    });
    if (it == state_.backups.end())
        return refusal(404, "not_found", "This backup is no longer available. Export it again.");
    Response r;
    r.body = it->bytes;
    r.setHeader("Content-Type", "application/octet-stream");
    r.setHeader("Content-Disposition", "attachment; filename=\"" + backupFileName(now) + "\"");
    r.setHeader("Cache-Control", "no-store");
    return r;
}

Response Service::importBackup(const Request& request, Lock& lock) {
    Session* session = currentSession(request);
    if (!session) return refusal(401, "not_signed_in", "Sign in to continue.");
    if (!request.multipart) return refusal(400, "bad_request", "Send the backup as multipart/form-data.");
    const FormPart* csrf = request.part("csrf");
    // A missing csrf part is passed on as empty text, leaving the decision to checkStateChange.
    if (auto refused = checkStateChange(request, *session,
                                        csrf ? std::string_view(csrf->content) : std::string_view{})) {
        return *refused;
    }
    const FormPart* file = request.part("backup");
    if (!file || file->content.empty())
        return refusal(400, "missing_file", "Choose a backup file to import.");
    const FormPart* passwordPart = request.part("backup_password");
    if (!passwordPart || passwordPart->content.empty())
        return refusal(400, "missing_password", "Enter the backup password.");
    const FormPart* modePart = request.part("mode");
    // Only the exact lower-case text replaces; a missing part or any other value, "Replace"
    // included, merges.
    const bool replace = modePart && modePart->content == "replace";
    const std::string email = session->email;

    // Copied before the unlock, like email above. The account is looked up only after the lock is
    // back, so no pointer into state_ has to survive the decryption.
    const std::string bytes = file->content;
    const std::string password = passwordPart->content;
    lock.unlock();
    auto plaintext = decryptBackup(bytes, password);
    lock.lock();
    if (!plaintext) return refusal(400, plaintext.error().code, plaintext.error().message);

    const auto document = parseObject(*plaintext);
    // The contains test has to precede the indexing: on a const json object, operator[] with a
    // missing key is undefined behaviour.
    if (!document || textMember(*document, "format") != kBackupFormat || !document->contains("items") ||
        !(*document)["items"].is_array()) {
        return refusal(400, "invalid_backup", "The backup's contents cannot be read.");
    }
    // Every entry is parsed before the account is touched, so one unreadable entry refuses the
    // import and leaves the existing codes intact, even in replace mode.
    std::vector<CodeEntry> incoming;
    for (const auto& item : (*document)["items"]) {
        auto entry = codeEntryFromJSON(item);
        if (!entry) return refusal(400, "invalid_backup", "The backup holds an entry that cannot be read.");
        incoming.push_back(std::move(*entry));
    }

    Account* account = state_.findAccount(email);
    if (!account) return refusal(401, "not_signed_in", "Sign in to continue.");
    if (replace) account->items.clear();
    int imported = 0;
    int skipped = 0;
    // Accepted entries join account->items at once, so repeats within the file are skipped too: A,
    // A, B into an empty list gives imported 2 and skipped 1.
    for (auto& entry : incoming) {
        // Merging keeps what is already there: the same generator is not added twice.
        const bool present =
            std::any_of(account->items.begin(), account->items.end(),
                        [&](const CodeEntry& e) { return sameGenerator(e) == sameGenerator(entry); });
        if (present) {
            ++skipped;
            continue;
        }
        // Whatever id the entry carries is overwritten with one taken from this state.
        entry.id = state_.takeId();
        account->items.push_back(std::move(entry));
        ++imported;
    }
    // Renewed even when every entry was skipped.
    account->revision = newRevision();
    return jsonResponse(200, json{{"ok", true},
                                  {"imported", imported},
                                  {"skipped", skipped},
                                  {"mode", replace ? "replace" : "merge"},
                                  {"revision", account->revision}});
}

} // namespace devservice
