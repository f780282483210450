/*
 * Finds accounts and sessions in the service's state and converts that state to JSON and back.
 * Loading fills a new State with the accounts first, then numbers entries that lack an id, and
 * last takes in sessions and link codes, whose owners are looked up among those accounts. A faulty
 * account or entry fails the whole load, while a session or link code without its required text or
 * a known owner is dropped. Saving writes the keys that loading reads, so the two must change
 * together; prepared backups are not saved.
 */
#include "tools/devservice/store.h"

#include <algorithm>
#include <cctype>

#include "tools/devservice/crypto_util.h"
#include "tools/devservice/otpauth.h"

namespace devservice {

// canonicalTheme returns the spelling used here, so this is also the form in which themes are
// stored.
const std::vector<std::string_view> kThemeNames = {"Midnight", "Graphite",  "Neon Blue", "Violet",  "Elite",
                                                   "Black",    "Pink Nova", "Ember",     "Daylight"};

// A linear search that ignores letter case. The pointer leads into the accounts vector and stops
// being valid when an account is added or removed.
Account* State::findAccount(std::string_view email) {
    for (auto& a : accounts) {
        if (equalsIgnoreCase(a.email, email)) return &a;
    }
    return nullptr;
}

// Tokens are compared in constant time, so the time taken does not tell how much of a guess was
// right. Expiry plays no part here: a session past its expiresMs is still returned. The pointer is
// valid until the sessions vector changes.
Session* State::findSession(std::string_view token) {
    for (auto& s : sessions) {
        if (constantTimeEquals(s.token, token)) return &s;
    }
    return nullptr;
}

// "neon blue" gives "Neon Blue"; an unknown name gives an empty string, which stateFromJSON turns
// into an error.
std::string canonicalTheme(std::string_view name) {
    for (auto theme : kThemeNames) {
        if (equalsIgnoreCase(theme, name)) return std::string(theme);
    }
    return {};
}

// "#1aF09c" passes, while the short form "#fff" fails on its length. The cast is needed because
// std::isxdigit is undefined for negative char values.
bool validColor(std::string_view color) {
    if (color.size() != 7 || color[0] != '#') return false;
    return std::all_of(color.begin() + 1, color.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Random rather than counted: two revisions can be compared for equality, but not for which is
// newer.
std::string newRevision() {
    return randomHex(8);
}

json settingsJSON(const Settings& settings) {
    return json{{"theme", settings.theme},
                {"density", settings.density},
                {"animation_style", settings.animationStyle}};
}

namespace {

// A missing key, a string such as "8" and a fraction such as 8.0 all give the fallback rather than
// an error.
std::int64_t intMember(const json& o, std::string_view key, std::int64_t fallback) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return fallback;
    return it->get<std::int64_t>();
}

// Stops at the first problem. The text in where opens each message, so that the reader can tell
// which account the entry belongs to.
Result<CodeEntry> entryFromJSON(const json& o, std::string_view where) {
    if (!o.is_object()) return fail("invalid_state", std::string(where) + ": an entry is not an object");
    CodeEntry e;
    // 0 marks an entry without an id. stateFromJSON numbers such entries later; codeEntryFromJSON
    // hands the 0 to its caller.
    e.id = intMember(o, "id", 0);
    e.title = textMember(o, "title");
    e.issuer = textMember(o, "issuer");
    e.account = textMember(o, "account");
    e.url = textMember(o, "url");
    e.color = textMember(o, "color");
    e.iconUri = textMember(o, "icon_uri");
    auto secret = normalizeSecret(textMember(o, "secret"));
    if (!secret)
        return fail("invalid_state", std::string(where) + " \"" + e.title + "\": " + secret.error().message);
    e.secret = *secret;
    // Without a name the entry keeps the SHA-1 default of CodeEntry. An unknown name is an error,
    // because falling back would produce wrong codes without a sign of it.
    if (hasText(o, "algorithm")) {
        auto algorithm = parseAlgorithm(textMember(o, "algorithm"));
        if (!algorithm)
            return fail("invalid_state", std::string(where) + " \"" + e.title + "\": unknown algorithm");
        e.algorithm = *algorithm;
    }
    e.digits = static_cast<int>(intMember(o, "digits", 6));
    e.period = static_cast<int>(intMember(o, "period", 30));
    // A period of at least 1 matters beyond this check, since totpWindow divides by it.
    if (e.digits < kMinDigits || e.digits > kMaxDigits || e.period < 1 || e.period > kMaxPeriod) {
        return fail("invalid_state",
                    std::string(where) + " \"" + e.title + "\": digits or period out of range");
    }
    // An empty colour is allowed and means that none was set.
    if (!e.color.empty() && !validColor(e.color)) {
        return fail("invalid_state", std::string(where) + " \"" + e.title + "\": colour must be #rrggbb");
    }
    return e;
}

} // namespace

// For a single entry outside the state file; the word "entry" takes the place of the account's
// email in messages.
Result<CodeEntry> codeEntryFromJSON(const json& object) {
    return entryFromJSON(object, "entry");
}

// algorithmName writes a form that parseAlgorithm reads back, so an entry survives saving and
// loading.
json codeEntryToJSON(const CodeEntry& e) {
    return json{{"id", e.id},
                {"title", e.title},
                {"issuer", e.issuer},
                {"account", e.account},
                {"url", e.url},
                {"color", e.color},
                {"icon_uri", e.iconUri},
                {"secret", e.secret},
                {"algorithm", algorithmName(e.algorithm)},
                {"digits", e.digits},
                {"period", e.period}};
}

// Works on a local State, so a failed load leaves the caller with an error and no half-filled
// state.
Result<State> stateFromJSON(const json& document) {
    if (!document.is_object()) return fail("invalid_state", "the document is not a JSON object");
    State state;
    const auto accounts = document.find("accounts");
    if (accounts == document.end() || !accounts->is_array() || accounts->empty()) {
        return fail("invalid_state", "\"accounts\" must be a non-empty list");
    }
    // Kept across all accounts, because ids are handed out from one sequence for the whole state.
    std::int64_t maxId = 0;
    for (const auto& a : *accounts) {
        if (!a.is_object()) return fail("invalid_state", "an account is not an object");
        Account account;
        account.email = textMember(a, "email");
        account.password = textMember(a, "password");
        account.recoveryCode = textMember(a, "recovery_code");
        if (hasText(a, "billing_status")) account.billingStatus = textMember(a, "billing_status");
        if (account.email.empty() || account.password.empty()) {
            return fail("invalid_state", "every account needs \"email\" and \"password\"");
        }
        // Runs before the account is added, so it is not compared with itself. Addresses that
        // differ only in letter case count as duplicates.
        if (state.findAccount(account.email))
            return fail("invalid_state", "duplicate account " + account.email);
        if (const auto s = a.find("settings"); s != a.end() && s->is_object()) {
            if (hasText(*s, "theme")) account.settings.theme = canonicalTheme(textMember(*s, "theme"));
            if (hasText(*s, "density")) account.settings.density = textMember(*s, "density");
            if (hasText(*s, "animation_style"))
                account.settings.animationStyle = textMember(*s, "animation_style");
            // The default theme is not empty, so an empty one here means that canonicalTheme did
            // not know the name. Density and animation style are taken as they come.
            if (account.settings.theme.empty())
                return fail("invalid_state", account.email + ": unknown theme");
        }
        // An account without "items" starts empty; any other type than a list is an error.
        if (const auto items = a.find("items"); items != a.end()) {
            if (!items->is_array())
                return fail("invalid_state", account.email + ": \"items\" must be a list");
            for (const auto& i : *items) {
                auto entry = entryFromJSON(i, account.email);
                if (!entry) return std::unexpected(entry.error());
                account.items.push_back(std::move(*entry));
            }
        }
        // A saved revision is kept, so it stays the same across a restart; a seed account without
        // one gets a fresh one.
        account.revision = hasText(a, "revision") ? textMember(a, "revision") : newRevision();
        for (const auto& e : account.items)
            maxId = std::max(maxId, e.id);
        state.accounts.push_back(std::move(account));
    }
    // Seed entries may leave out their ids; number them after the highest one given.
    std::int64_t next = std::max<std::int64_t>(intMember(document, "next_id", 1), maxId + 1);
    // A second pass, since the highest id is known only after the last account. With ids 5, none
    // and none and no "next_id", next starts at 6, the two entries get 6 and 7, and nextId becomes
    // 8.
    for (auto& account : state.accounts) {
        for (auto& e : account.items) {
            if (e.id <= 0) e.id = next++;
        }
    }
    state.nextId = next;

    if (const auto sessions = document.find("sessions"); sessions != document.end() && sessions->is_array()) {
        for (const auto& s : *sessions) {
            if (!s.is_object()) continue;
            Session session;
            session.token = textMember(s, "token");
            session.csrf = textMember(s, "csrf");
            session.email = textMember(s, "email");
            session.userAgent = textMember(s, "user_agent");
            session.createdMs = intMember(s, "created_ms", 0);
            session.expiresMs = intMember(s, "expires_ms", 0);
            session.authMs = intMember(s, "auth_ms", 0);
            session.lastSeenMs = intMember(s, "last_seen_ms", 0);
            // A session whose account has gone from the file is dropped here. Expired ones are
            // still loaded.
            if (session.token.empty() || session.csrf.empty() || !state.findAccount(session.email)) continue;
            state.sessions.push_back(std::move(session));
        }
    }
    if (const auto links = document.find("link_codes"); links != document.end() && links->is_array()) {
        for (const auto& l : *links) {
            LinkCode link{textMember(l, "code"), textMember(l, "email"), intMember(l, "expires_ms", 0)};
            if (!link.code.empty() && state.findAccount(link.email))
                state.linkCodes.push_back(std::move(link));
        }
    }
    return state;
}

json stateToJSON(const State& state) {
    json accounts = json::array();
    for (const auto& a : state.accounts) {
        json items = json::array();
        for (const auto& e : a.items)
            items.push_back(codeEntryToJSON(e));
        accounts.push_back(json{{"email", a.email},
                                {"password", a.password},
                                {"recovery_code", a.recoveryCode},
                                {"billing_status", a.billingStatus},
                                {"settings", settingsJSON(a.settings)},
                                {"revision", a.revision},
                                {"items", std::move(items)}});
    }
    json sessions = json::array();
    for (const auto& s : state.sessions) {
        sessions.push_back(json{{"token", s.token},
                                {"csrf", s.csrf},
                                {"email", s.email},
                                {"user_agent", s.userAgent},
                                {"created_ms", s.createdMs},
                                {"expires_ms", s.expiresMs},
                                {"auth_ms", s.authMs},
                                {"last_seen_ms", s.lastSeenMs}});
    }
    json links = json::array();
    for (const auto& l : state.linkCodes)
        links.push_back(json{{"code", l.code}, {"email", l.email}, {"expires_ms", l.expiresMs}});
    // next_id is saved as well as the entries, so that the id of a deleted entry is not given out
    // again after a restart.
    return json{{"next_id", state.nextId},
                {"accounts", std::move(accounts)},
                {"sessions", std::move(sessions)},
                {"link_codes", std::move(links)}};
}

} // namespace devservice
