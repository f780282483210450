// Control interface for tests. It exists only because the server listens on loopback alone.
// Every request must carry the header "X-Control-Token: <token>" (the --control-token value,
// also written to DIR/control-token); otherwise the answer is 403 {"ok":false,"error":
// "control_token",...}. Bodies are JSON objects. Control requests are not logged and no fault
// applies to them. Every answer is JSON with "ok"; refusals also have "error" and "message".
//
//   GET  /__control/health
//        → {"ok":true,"origin":"https://localhost:PORT","server_time_ms":N,"offset_ms":N}
//   GET  /__control/clock
//   POST /__control/clock          {"offset_ms":N} sets the offset added to the service clock;
//                                  {"advance_ms":N} adds to it
//        → {"ok":true,"offset_ms":N,"server_time_ms":N}
//        The offset moves every rule that reads the clock: codes and "valid_until",
//        "server_time_ms", session expiry (30 days), the recent sign-in window (5 minutes),
//        link codes and prepared backups (10 minutes).
//   POST /__control/fault          {"path":"/app/api/",      exact path, no query (required);
//                                                             "/app/export/*": every path under it
//                                   "method":"POST",          optional, any method when absent
//                                   "action":"list",          optional: only JSON bodies with
//                                                             this "action" (others pass)
//                                   "count":1,                how many requests it applies to
//                                   "mode":"respond",         "respond" | "drop" | "stall" |
//                                                             "truncate" | "oversize"
//                                   "status":503,             respond: status code (200 for
//                                                             truncate and oversize)
//                                   "body":"...",             respond: body text (default: a JSON
//                                                             refusal with "error":"injected_fault")
//                                   "content_type":"application/json",
//                                   "delay_ms":0,             wait this long before answering
//                                   "keep_bytes":N,           truncate: bytes sent (default half)
//                                   "size":8388609}           oversize: length of the whole body
//        respond:  answer with status/body after delay_ms; the request is not processed.
//        drop:     after delay_ms close the connection without any answer.
//        stall:    process the request normally but hold the answer for delay_ms.
//        truncate: announce the whole body in Content-Length, send only keep_bytes of it, then
//                  close. Without "body" the request is processed and its real answer is cut;
//                  with one, that body is cut and the request is not processed.
//        oversize: answer "body" (a JSON object, default {"ok":true}) padded with a "padding"
//                  member to exactly "size" bytes (default 8 MiB + 1), without processing it.
//        Faults are matched in the order they were added; each counts down and disappears.
//        → {"ok":true,"id":N}
//   GET  /__control/faults         → {"ok":true,"faults":[{id,path,method,remaining,mode,...}]}
//   POST /__control/faults/clear   → {"ok":true,"cleared":N}
//   POST /__control/expire-session {"all":true} | {"email":"..."} | {"latest":true}
//        ends those sessions (the next request with their cookie gets 401)
//        → {"ok":true,"expired":N}
//   POST /__control/end-recent-auth  same selectors; the sessions stay signed in but count as
//        not recently authenticated → {"ok":true,"changed":N}
//   POST /__control/link-code      {"email":"..."} (default: the first account)
//        → {"ok":true,"link_code":"ABCD-EFGH"} a one-time code for sign-in mode "link"
//   GET  /__control/items[?email=...]  the account's codes without secrets
//        → {"ok":true,"revision":"...","items":[{id,title,issuer,account,url,color,icon_uri,
//           algorithm,digits,period}],"settings":{...}}
//   POST /__control/reset          {"keep_sessions":false} back to the seed: accounts, codes,
//        settings; clears sessions (unless kept), link codes, backups, faults and the clock
//        offset. The request log is kept. → {"ok":true}
//   GET  /__control/log[?since=SEQ]  requests received after SEQ (default 0), oldest first:
//        → {"ok":true,"last_seq":N,"requests":[{"seq","time_ms","method","path","query",
//           "headers":{name:value},"body":"<text>","json":{...} (JSON bodies),
//           "form":{name:value} (url-encoded bodies) or, for multipart bodies, the parts in
//           the order sent: [{"name","size","value"} | {"name","size","filename","content_type"}]
//           }]}
//        Requests answered by a fault are logged too. Passwords, secrets, otpauth URIs,
//        recovery and link codes read "<redacted N bytes>"; cookie values read "<redacted>";
//        file contents and other bodies that are neither JSON nor forms only give their size.
//   POST /__control/log/clear      → {"ok":true}
//   GET  /__control/origin
//   POST /__control/origin         {"origin":"https://localhost:PORT"} the origin the service
//        answers as: what Origin and Referer must match and what "{origin}" in the seed's icon
//        URLs becomes. For a client built for another port that reaches this one through a
//        proxy; it stays until set again (reset keeps it). → {"ok":true,"origin":"..."}
#include <algorithm>

#include "tools/devservice/crypto_util.h"
#include "tools/devservice/service.h"

namespace devservice {

namespace {

Fault::Mode modeOf(std::string_view text, bool& ok) {
    ok = true;
    if (text.empty() || text == "respond") return Fault::Mode::respond;
    if (text == "drop") return Fault::Mode::drop;
    if (text == "stall") return Fault::Mode::stall;
    if (text == "truncate") return Fault::Mode::truncate;
    if (text == "oversize") return Fault::Mode::oversize;
    ok = false;
    return Fault::Mode::respond;
}

std::string_view modeName(Fault::Mode mode) {
    switch (mode) {
    case Fault::Mode::respond: return "respond";
    case Fault::Mode::drop: return "drop";
    case Fault::Mode::stall: return "stall";
    case Fault::Mode::truncate: return "truncate";
    case Fault::Mode::oversize: return "oversize";
    }
    return "respond";
}

std::int64_t intOr(const json& o, std::string_view key, std::int64_t fallback) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return fallback;
    return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

bool boolMember(const json& o, std::string_view key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

Response Service::control(const Request& request) {
    if (config_.controlToken.empty() ||
        !constantTimeEquals(request.header("X-Control-Token"), config_.controlToken)) {
        return refusal(403, "control_token", "The control token is missing or wrong.");
    }
    const std::string path = request.path();
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    json body = json::object();
    if (post && !request.body.empty()) {
        auto parsed = parseObject(request.body);
        if (!parsed) return refusal(400, "bad_request", "The control request is not a JSON object.");
        body = std::move(*parsed);
    }
    const auto wrongMethod = [] {
        return refusal(405, "method_not_allowed", "This method is not allowed here.");
    };
    const auto clockAnswer = [&] {
        return jsonResponse(200,
                            json{{"ok", true}, {"offset_ms", offsetMs_}, {"server_time_ms", nowLocked()}});
    };
    // Sessions chosen by {"all":true}, {"email":...} or {"latest":true}.
    const auto selected = [&]() -> std::vector<Session*> {
        std::vector<Session*> out;
        if (boolMember(body, "latest")) {
            Session* latest = nullptr;
            for (auto& s : state_.sessions) {
                if (!latest || s.createdMs >= latest->createdMs) latest = &s;
            }
            if (latest) out.push_back(latest);
            return out;
        }
        const std::string email = textMember(body, "email");
        const bool all = boolMember(body, "all");
        for (auto& s : state_.sessions) {
            if (all || (!email.empty() && equalsIgnoreCase(s.email, email))) out.push_back(&s);
        }
        return out;
    };

    if (path == "/__control/health") {
        if (!get) return wrongMethod();
        return jsonResponse(200, json{{"ok", true},
                                      {"origin", config_.origin},
                                      {"server_time_ms", nowLocked()},
                                      {"offset_ms", offsetMs_}});
    }
    if (path == "/__control/clock") {
        if (get) return clockAnswer();
        if (!post) return wrongMethod();
        if (body.contains("offset_ms")) offsetMs_ = intOr(body, "offset_ms", 0);
        if (body.contains("advance_ms")) offsetMs_ += intOr(body, "advance_ms", 0);
        return clockAnswer();
    }
    if (path == "/__control/fault") {
        if (!post) return wrongMethod();
        Fault fault;
        fault.path = textMember(body, "path");
        if (!fault.path.starts_with("/") || fault.path.starts_with("/__control/")) {
            return refusal(400, "bad_request", "\"path\" must be a service path beginning with /.");
        }
        bool ok = true;
        fault.mode = modeOf(textMember(body, "mode"), ok);
        if (!ok)
            return refusal(400, "bad_request", "\"mode\" must be respond, drop, stall, truncate or oversize.");
        fault.method = textMember(body, "method");
        fault.action = textMember(body, "action");
        fault.remaining = static_cast<int>(std::max<std::int64_t>(1, intOr(body, "count", 1)));
        const bool spoilsASuccess = fault.mode == Fault::Mode::truncate || fault.mode == Fault::Mode::oversize;
        fault.status = static_cast<int>(intOr(body, "status", spoilsASuccess ? 200 : 503));
        if (fault.status < 100 || fault.status > 599)
            return refusal(400, "bad_request", "\"status\" must be 100..599.");
        fault.delayMs = static_cast<int>(std::clamp<std::int64_t>(intOr(body, "delay_ms", 0), 0, 600000));
        fault.body =
            hasText(body, "body")
                ? textMember(body, "body")
                : json{{"ok", false}, {"error", "injected_fault"}, {"message", "The service is unavailable."}}
                      .dump();
        fault.ownBody = hasText(body, "body");
        if (fault.mode == Fault::Mode::oversize && !fault.ownBody) fault.body = R"({"ok":true})";
        fault.keepBytes = static_cast<long>(std::clamp<std::int64_t>(intOr(body, "keep_bytes", -1), -1, 1L << 30));
        fault.size = static_cast<long>(
            std::clamp<std::int64_t>(intOr(body, "size", 8 * 1024 * 1024 + 1), 0, 64L * 1024 * 1024));
        if (hasText(body, "content_type")) fault.contentType = textMember(body, "content_type");
        fault.id = nextFaultId_++;
        faults_.push_back(fault);
        return jsonResponse(200, json{{"ok", true}, {"id", fault.id}});
    }
    if (path == "/__control/faults") {
        if (!get) return wrongMethod();
        json list = json::array();
        for (const auto& f : faults_) {
            list.push_back(json{{"id", f.id},
                                {"path", f.path},
                                {"method", f.method},
                                {"action", f.action},
                                {"remaining", f.remaining},
                                {"mode", modeName(f.mode)},
                                {"status", f.status},
                                {"delay_ms", f.delayMs}});
        }
        return jsonResponse(200, json{{"ok", true}, {"faults", std::move(list)}});
    }
    if (path == "/__control/faults/clear") {
        if (!post) return wrongMethod();
        const auto cleared = faults_.size();
        faults_.clear();
        return jsonResponse(200, json{{"ok", true}, {"cleared", cleared}});
    }
    if (path == "/__control/expire-session") {
        if (!post) return wrongMethod();
        std::vector<std::string> tokens;
        for (Session* s : selected())
            tokens.push_back(s->token);
        std::erase_if(state_.sessions, [&](const Session& s) {
            return std::find(tokens.begin(), tokens.end(), s.token) != tokens.end();
        });
        return jsonResponse(200, json{{"ok", true}, {"expired", tokens.size()}});
    }
    if (path == "/__control/end-recent-auth") {
        if (!post) return wrongMethod();
        const auto sessions = selected();
        for (Session* s : sessions)
            s->authMs = 0;
        return jsonResponse(200, json{{"ok", true}, {"changed", sessions.size()}});
    }
    if (path == "/__control/link-code") {
        if (!post) return wrongMethod();
        const std::string email =
            hasText(body, "email") ? textMember(body, "email") : state_.accounts.front().email;
        if (!state_.findAccount(email)) return refusal(404, "not_found", "No such account.");
        LinkCode link{randomLinkCode(), state_.findAccount(email)->email,
                      nowLocked() + config_.linkCodeLifetimeMs};
        Response r = jsonResponse(200, json{{"ok", true}, {"link_code", link.code}});
        state_.linkCodes.push_back(std::move(link));
        return r;
    }
    if (path == "/__control/items") {
        if (!get) return wrongMethod();
        const auto query = parseQueryPairs(request.query(), true).value_or(Pairs{});
        const std::string email = findPair(query, "email").value_or(state_.accounts.front().email);
        Account* account = state_.findAccount(email);
        if (!account) return refusal(404, "not_found", "No such account.");
        json items = json::array();
        for (const auto& e : account->items) {
            json item = codeEntryToJSON(e);
            item.erase("secret");
            items.push_back(std::move(item));
        }
        return jsonResponse(200, json{{"ok", true},
                                      {"revision", account->revision},
                                      {"items", std::move(items)},
                                      {"settings", settingsJSON(account->settings)}});
    }
    if (path == "/__control/reset") {
        if (!post) return wrongMethod();
        auto seeded = stateFromJSON(config_.seed);
        if (!seeded) return refusal(500, seeded.error().code, seeded.error().message);
        if (boolMember(body, "keep_sessions")) {
            for (auto& s : state_.sessions) {
                if (seeded->findAccount(s.email)) seeded->sessions.push_back(std::move(s));
            }
        }
        state_ = std::move(*seeded);
        faults_.clear();
        offsetMs_ = 0;
        return jsonResponse(200, json{{"ok", true}});
    }
    if (path == "/__control/log") {
        if (!get) return wrongMethod();
        const auto query = parseQueryPairs(request.query(), true).value_or(Pairs{});
        std::int64_t since = 0;
        if (auto text = findPair(query, "since");
            text && !text->empty() && text->find_first_not_of("0123456789") == std::string::npos &&
            text->size() < 18) {
            since = std::stoll(*text);
        }
        json requests = log_.entries(since);
        const std::int64_t last = requests.empty() ? since : requests.back()["seq"].get<std::int64_t>();
        return jsonResponse(200, json{{"ok", true}, {"last_seq", last}, {"requests", std::move(requests)}});
    }
    if (path == "/__control/origin") {
        if (post) {
            const std::string origin = textMember(body, "origin");
            const auto loopbackHttps = [&](std::string_view prefix) {
                if (!origin.starts_with(prefix)) return false;
                const std::string_view port = std::string_view(origin).substr(prefix.size());
                return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
            };
            if (!loopbackHttps("https://localhost:") && !loopbackHttps("https://127.0.0.1:"))
                return refusal(400, "bad_request", "\"origin\" must be https://localhost:PORT.");
            config_.origin = origin;
        } else if (!get) {
            return wrongMethod();
        }
        return jsonResponse(200, json{{"ok", true}, {"origin", config_.origin}});
    }
    if (path == "/__control/log/clear") {
        if (!post) return wrongMethod();
        log_.clear();
        return jsonResponse(200, json{{"ok", true}});
    }
    return refusal(404, "not_found", "No such control request.");
}

} // namespace devservice
