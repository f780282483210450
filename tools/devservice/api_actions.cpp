// The named actions of /app/api/ and /native/account/.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <variant>

#include "tools/devservice/crypto_util.h"
#include "tools/devservice/otpauth.h"
#include "tools/devservice/service.h"
#include "tools/devservice/text.h"

namespace devservice {

namespace {

// The client hands ids back exactly as it received them (a number here), or as text in
// "reorder_all"; both name the same entry.
std::optional<std::int64_t> idOf(const json& value) {
    // Numbers, whole floats and digit strings all reduce to one integer, so 12, 12.0 and "12" name
    // the same entry. Any other JSON type gives no id.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 12.0 passes and 12.5 does not. The bound lies just under 2^53, below which a double
        // holds each whole number exactly, so the cast can neither overflow nor land on a
        // neighbouring id.
        if (std::trunc(d) == d && std::abs(d) < 9e15) return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        // The empty string needs its own test, because all_of holds for an empty range and stoll
        // would then throw. Eighteen digits at most stay below the 64-bit limit of about 9.2e18,
        // so stoll cannot throw for range either. Signs and spaces are refused.
        if (s.empty() || s.size() > 18 ||
            !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return std::stoll(s);
    }
    return std::nullopt;
}

// A missing id, an unreadable id and an id without an entry all give end(), which the callers
// answer with one 404. The iterator points into account.items and is good only until that vector
// is changed.
std::vector<CodeEntry>::iterator findEntry(Account& account, const json& body) {
    const auto it = body.find("id");
    if (it == body.end()) return account.items.end();
    const auto id = idOf(*it);
    if (!id) return account.items.end();
    return std::find_if(account.items.begin(), account.items.end(),
                        [&](const CodeEntry& e) { return e.id == *id; });
}

// Answers 403 and not 401, because the session itself still holds; what it lacks is a recent
// password check.
Response reauthRequired() {
    return refusal(403, "reauth_required", "Confirm your password to continue.");
}

// The match is on the prefix up to the slash, so the version behind it does not matter. Every
// other non-empty agent counts as a browser.
std::string deviceLabel(const std::string& userAgent) {
    if (userAgent.starts_with("VelquinWindowsNative/")) return "Velquin for Windows";
    if (userAgent.empty()) return "Unknown device";
    return "Web browser";
}

} // namespace

// The secret is used to compute the codes but is not put in the answer. The time comes from the
// caller, so that all entries of one answer are computed for the same instant.
json Service::itemJSON(const CodeEntry& e, std::int64_t nowMs) const {
    const auto key = base32Decode(e.secret);
    // A secret that does not decode goes in as an empty key, so one such entry does not stop the
    // rest of the list from being answered.
    const CodeWindow w = totpWindow(key ? *key : std::string(), nowMs, e.period, e.algorithm, e.digits);
    const std::string icon = expandOrigin(e.iconUri);
    return json{{"id", e.id},
                {"title", e.title},
                {"issuer", e.issuer},
                {"account", e.account},
                {"url", e.url},
                {"color", e.color},
                {"icon_uri", icon},
                {"code", w.code},
                {"next_code", w.nextCode},
                {"following_code", w.followingCode},
                {"valid_until", w.validUntil},
                {"period", e.period},
                {"digits", e.digits},
                {"algorithm", algorithmName(e.algorithm)}};
}

// The common entry of api() and accountAction(): yields either everything an action needs or the
// refusal to send back. The session is checked first, so a request without one gets 401 whatever
// its body holds. The session and account in the result are plain pointers that the caller does
// not own; the body is moved in.
std::variant<Service::ActionCall, Response> Service::actionCall(const Request& request) {
    Session* session = currentSession(request);
    if (!session) return refusal(401, "not_signed_in", "Sign in to continue.");
    // This runs before the body is parsed, when the action is not yet known, so actions that only
    // read, such as "list", must pass it too.
    if (auto refused = checkStateChange(request, *session)) return *refused;
    auto body = parseObject(request.body);
    if (!body) return refusal(400, "bad_request", "The request is not a JSON object.");
    Account* account = state_.findAccount(session->email);
    // A session whose account can no longer be found is answered like no session at all.
    if (!account) return refusal(401, "not_signed_in", "Sign in to continue.");
    return ActionCall{session, account, std::move(*body)};
}

Response Service::api(const Request& request) {
    auto call = actionCall(request);
    if (auto* refused = std::get_if<Response>(&call)) return std::move(*refused);
    // These names refer into `call`, which therefore has to outlive the dispatch below. `session`
    // and `account` are pointers, while `body` is the parsed object itself.
    auto& [session, account, body] = std::get<ActionCall>(call);

    const std::string action = textMember(body, "action");
    if (action == "list") return listAction(*account);
    if (action == "codes") return codesAction(*account, body);
    if (action == "account_settings") return settingsAction(*account, body);
    if (action == "add") return addAction(*account, body);
    if (action == "update") return updateAction(*account, body);
    if (action == "delete") return deleteAction(*account, body);
    if (action == "reorder_all") return reorderAction(*account, body);
    // Reports the same test that guards "recovery_info", "revoke_other_web_devices" and
    // "create_web_link", so a client can learn beforehand whether those would ask for the
    // password. Asking needs no recent password check itself.
    if (action == "auth_recent_status") {
        return jsonResponse(200, json{{"ok", true}, {"recent_auth", recentlyAuthenticated(*session)}});
    }
    if (action == "linked_devices") return devicesAction(*session);
    if (action == "recovery_info") {
        if (!recentlyAuthenticated(*session)) return reauthRequired();
        // Counts with the same email filter as devicesAction(), so the number agrees with the
        // length of its "web_devices" list, the asking session included.
        const auto devices = std::count_if(state_.sessions.begin(), state_.sessions.end(),
                                           [&](const Session& s) { return s.email == account->email; });
        return jsonResponse(
            200, json{{"ok", true}, {"recovery_code", account->recoveryCode}, {"linked_devices", devices}});
    }
    if (action == "revoke_other_web_devices") {
        // Checked before anything is erased, so a refused call leaves the other sessions signed
        // in.
        if (!recentlyAuthenticated(*session)) return reauthRequired();
        return revokeAction(*session);
    }
    if (action == "create_web_link") {
        if (!recentlyAuthenticated(*session)) return reauthRequired();
        return linkAction(*session);
    }
    return refusal(400, "unknown_action", "This action is not supported.");
}

Response Service::accountAction(const Request& request) {
    auto call = actionCall(request);
    if (auto* refused = std::get_if<Response>(&call)) return std::move(*refused);
    auto& [session, account, body] = std::get<ActionCall>(call);
    // Only "info" is answered here; the names that api() knows are refused on this route.
    if (textMember(body, "action") != "info")
        return refusal(400, "unknown_action", "This action is not supported.");
    return jsonResponse(
        200,
        json{{"ok", true}, {"billing", {{"email", account->email}, {"status", account->billingStatus}}}});
}

Response Service::listAction(Account& account) {
    // Read once, so that the codes, their "valid_until" and "server_time_ms" all belong to one
    // moment even if a time step ends during the loop.
    const std::int64_t now = nowLocked();
    json items = json::array();
    for (const auto& e : account.items)
        items.push_back(itemJSON(e, now));
    return jsonResponse(200, json{{"ok", true},
                                  {"items", std::move(items)},
                                  {"revision", account.revision},
                                  {"settings", settingsJSON(account.settings)},
                                  {"server_time_ms", now}});
}

// The light refresh after "list": the client sends the revision it holds and gets bare codes if
// that is still current. The settings come along in both answers, because settingsAction() changes
// them without making a new revision.
Response Service::codesAction(Account& account, const json& body) {
    const std::int64_t now = nowLocked();
    json answer{{"ok", true},
                {"revision", account.revision},
                {"settings", settingsJSON(account.settings)},
                {"server_time_ms", now}};
    // The codes are matched to entries by position alone, so they are sent only when the client's
    // list has the same entries in the same order. Otherwise the answer says "changed" and carries
    // no codes, and the client needs a new "list".
    if (textMember(body, "revision") != account.revision) {
        answer["changed"] = true;
        return jsonResponse(200, answer);
    }
    json codes = json::array();
    for (const auto& e : account.items) {
        const json item = itemJSON(e, now);
        // The order within each row is part of the protocol, as the values carry no names: code,
        // next, following, end of validity. Taking them from itemJSON() keeps them equal to what
        // "list" would say.
        codes.push_back(
            json::array({item["code"], item["next_code"], item["following_code"], item["valid_until"]}));
    }
    answer["changed"] = false;
    answer["codes"] = std::move(codes);
    return jsonResponse(200, answer);
}

Response Service::settingsAction(Account& account, const json& body) {
    // Changes are made to a copy and stored only after every given value has passed. A valid theme
    // sent with an unknown density therefore changes neither.
    Settings next = account.settings;
    int given = 0;
    for (const char* key : {"theme", "density", "animation_style"}) {
        const auto it = body.find(key);
        // An absent or null member leaves that setting as it is and does not count as given.
        if (it == body.end() || it->is_null()) continue;
        ++given;
        if (!it->is_string())
            return refusal(400, "invalid_setting", std::string("The setting \"") + key + "\" must be text.");
        const std::string value = it->get<std::string>();
        if (std::string_view(key) == "theme") {
            // An empty result is taken to mean that the name is not a known theme.
            next.theme = canonicalTheme(value);
            if (next.theme.empty())
                return refusal(400, "invalid_setting", "\"" + value + "\" is not a theme.");
        } else if (std::string_view(key) == "density") {
            // Case is ignored and the lower-case form is what gets stored: "Compact" becomes
            // "compact".
            next.density = lower(value);
            if (next.density != "standard" && next.density != "compact" && next.density != "super") {
                return refusal(400, "invalid_setting", "\"" + value + "\" is not a card density.");
            }
        } else {
            next.animationStyle = lower(value);
            if (next.animationStyle != "progress" && next.animationStyle != "stopwatch") {
                return refusal(400, "invalid_setting", "\"" + value + "\" is not a countdown style.");
            }
        }
    }
    // Reached by an object with none of the three keys, or with nothing but nulls for them.
    if (given == 0) return refusal(400, "invalid_setting", "No setting was given.");
    account.settings = next;
    return jsonResponse(200, json{{"ok", true}, {"settings", settingsJSON(account.settings)}});
}

Response Service::addAction(Account& account, const json& body) {
    CodeEntry entry;
    const std::string uri = trimmed(textMember(body, "otpauth_uri"));
    const std::string secret = trimmed(textMember(body, "secret"));
    // The link wins when both are sent, and the separate secret is then not looked at. Only a link
    // sets algorithm, digits, period and issuer; a bare secret leaves them at the defaults of
    // CodeEntry.
    if (!uri.empty()) {
        auto parsed = parseOtpauthURI(uri);
        if (!parsed) return refusal(400, parsed.error().code, parsed.error().message);
        entry.secret = parsed->secret;
        entry.issuer = parsed->issuer;
        entry.account = parsed->account;
        entry.algorithm = parsed->algorithm;
        entry.digits = parsed->digits;
        entry.period = parsed->period;
    } else if (!secret.empty()) {
        auto normalized = normalizeSecret(secret);
        if (!normalized) return refusal(400, normalized.error().code, normalized.error().message);
        entry.secret = *normalized;
    } else {
        return refusal(400, "missing_secret", "Enter a setup key or an otpauth:// link.");
    }
    const std::string title = trimmed(textMember(body, "title"));
    // Falls back to the issuer, which at this point can only have come from a link.
    entry.title = title.empty() ? entry.issuer : title;
    // An account name typed by the user replaces the one from the link; without one, the link's
    // stays.
    if (hasText(body, "account")) entry.account = textMember(body, "account");
    entry.url = trimmed(textMember(body, "url"));
    entry.iconUri = trimmed(textMember(body, "icon_uri"));
    entry.color = trimmed(textMember(body, "color"));
    if (!entry.color.empty() && !validColor(entry.color)) {
        return refusal(400, "invalid_color", "The colour must be # followed by six hexadecimal digits.");
    }
    // The id is taken after the last check, so a refused request neither uses up an id nor touches
    // the list or its revision.
    entry.id = state_.takeId();
    account.items.push_back(entry);
    account.revision = newRevision();
    return jsonResponse(
        200, json{{"ok", true}, {"item", itemJSON(entry, nowLocked())}, {"revision", account.revision}});
}

Response Service::updateAction(Account& account, const json& body) {
    const auto it = findEntry(account, body);
    if (it == account.items.end()) return refusal(404, "not_found", "This code no longer exists.");
    // Edits go to a copy, so a bad colour after a good title leaves the stored entry untouched.
    // Title, account, url and colour are the only members read; the secret and the code parameters
    // cannot be changed here.
    CodeEntry next = *it;
    for (const char* key : {"title", "account", "url", "color"}) {
        const auto member = body.find(key);
        // Null means "not given". To clear a field the client sends an empty string, which the
        // colour check below lets through.
        if (member == body.end() || member->is_null()) continue;
        if (!member->is_string())
            return refusal(400, "bad_request", std::string("\"") + key + "\" must be text.");
        const std::string value = member->get<std::string>();
        const std::string_view name = key;
        if (name == "title") next.title = value;
        if (name == "account") next.account = value;
        if (name == "url") next.url = trimmed(value);
        if (name == "color") {
            next.color = trimmed(value);
            if (!next.color.empty() && !validColor(next.color)) {
                return refusal(400, "invalid_color",
                               "The colour must be # followed by six hexadecimal digits.");
            }
        }
    }
    *it = next;
    // Renewed even when no field was given, so clients then load the list again.
    account.revision = newRevision();
    return jsonResponse(
        200, json{{"ok", true}, {"item", itemJSON(next, nowLocked())}, {"revision", account.revision}});
}

Response Service::deleteAction(Account& account, const json& body) {
    const auto it = findEntry(account, body);
    if (it == account.items.end()) return refusal(404, "not_found", "This code no longer exists.");
    account.items.erase(it);
    // The rows of codesAction() would shift by one after the removal; the new revision keeps
    // clients from reading them against the old list.
    account.revision = newRevision();
    return jsonResponse(200, json{{"ok", true}, {"revision", account.revision}});
}

Response Service::reorderAction(Account& account, const json& body) {
    const auto ids = body.find("ids");
    const Response stale = refusal(400, "invalid_order",
                                   "The new order does not match the current list. Refresh and try again.");
    if (ids == body.end() || !ids->is_array()) return refusal(400, "bad_request", "\"ids\" must be a list.");
    // Only a complete permutation is accepted: an order made from a stale list must not drop
    // or duplicate entries.
    if (ids->size() != account.items.size()) return stale;
    std::vector<CodeEntry> ordered;
    // Equal length, no repeats and only known ids together prove a permutation. For the entries 1,
    // 2, 3 the order [1, 1, 2] has the right length but fails at the second 1, and so does [1,
    // "1", 2], since idOf() reads both as the same id.
    std::set<std::int64_t> seen;
    for (const auto& value : *ids) {
        const auto id = idOf(value);
        if (!id || !seen.insert(*id).second) return stale;
        const auto it = std::find_if(account.items.begin(), account.items.end(),
                                     [&](const CodeEntry& e) { return e.id == *id; });
        if (it == account.items.end()) return stale;
        // Copied, not moved: a later id may still be refused, and then the account's list has to
        // be intact.
        ordered.push_back(*it);
    }
    account.items = std::move(ordered);
    account.revision = newRevision();
    return jsonResponse(200, json{{"ok", true}, {"revision", account.revision}});
}

Response Service::devicesAction(const Session& current) {
    json devices = json::array();
    for (const auto& s : state_.sessions) {
        // Sessions of other accounts share this vector, so each one is matched by email. The token
        // then tells the asking session from the user's others.
        if (s.email != current.email) continue;
        devices.push_back(json{{"label", deviceLabel(s.userAgent)},
                               {"device_label", s.userAgent.empty() ? "Unknown device" : s.userAgent},
                               {"current", s.token == current.token},
                               {"created_ms", s.createdMs},
                               {"last_seen_ms", s.lastSeenMs}});
    }
    return jsonResponse(200, json{{"ok", true}, {"web_devices", std::move(devices)}});
}

Response Service::revokeAction(const Session& current) {
    // Copies, because `current` may refer to an element of the very vector being erased from.
    // Elements are shifted while the predicate runs, and a reference could then show another
    // session's values.
    const std::string email = current.email;
    const std::string token = current.token;
    // Keeps the asking session and the sessions of other accounts; the result is the number
    // removed.
    const auto revoked = std::erase_if(
        state_.sessions, [&](const Session& s) { return s.email == email && s.token != token; });
    return jsonResponse(200, json{{"ok", true}, {"revoked", revoked}});
}

Response Service::linkAction(const Session& session) {
    LinkCode link{randomLinkCode(), session.email, nowLocked() + config_.linkCodeLifetimeMs};
    // The answer is built before the link is moved into the state, since the move leaves link.code
    // without a dependable value.
    Response r =
        jsonResponse(200, json{{"ok", true}, {"link_code", link.code}, {"expires_ms", link.expiresMs}});
    state_.linkCodes.push_back(std::move(link));
    return r;
}

} // namespace devservice
