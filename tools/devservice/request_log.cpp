#include "tools/devservice/request_log.h"

#include <array>

namespace devservice {

namespace {

// Members whose values are credentials wherever they appear. "code" is only one on the sign-in
// path (a link code); elsewhere it names a one-time code that is shown on screen anyway.
// CSRF tokens stay readable: without the cookie they grant nothing, and tests compare them.
constexpr std::array<std::string_view, 6> kSecretMembers = {"password",      "secret",          "otpauth_uri",
                                                            "recovery_code", "backup_password", "link_code"};

bool isSecretMember(std::string_view name) {
    for (auto s : kSecretMembers) {
        if (equalsIgnoreCase(s, name)) return true;
    }
    return false;
}

json redactWith(const json& value, bool redactCode) {
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const bool secret = isSecretMember(it.key()) || (redactCode && it.key() == "code");
            if (secret && it->is_string()) {
                out[it.key()] = redactedMarker(it->get_ref<const std::string&>());
            } else if (secret) {
                out[it.key()] = "<redacted>";
            } else {
                out[it.key()] = redactWith(*it, redactCode);
            }
        }
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& v : value)
            out.push_back(redactWith(v, redactCode));
        return out;
    }
    return value;
}

} // namespace

std::string redactedMarker(std::string_view value) {
    // The length stays visible so that tests can tell, say, a password sent with its blanks.
    return "<redacted " + std::to_string(value.size()) + " bytes>";
}

json redactJSON(const json& value) {
    return redactWith(value, false);
}

std::string redactCookieHeader(std::string_view header) {
    std::string out;
    for (const auto& [name, value] : parseCookieHeader(header)) {
        if (!out.empty()) out += "; ";
        out += name + "=<redacted>";
    }
    return out;
}

void RequestLog::record(const Request& request, std::int64_t timeMs) {
    json headers = json::object();
    for (const auto& h : request.headers) {
        std::string value = h.value;
        if (equalsIgnoreCase(h.name, "Cookie")) {
            value = redactCookieHeader(h.value);
        } else if (equalsIgnoreCase(h.name, "Authorization") || equalsIgnoreCase(h.name, "X-Control-Token")) {
            value = "<redacted>";
        }
        // Repeated headers are joined the way HTTP allows.
        if (headers.contains(h.name)) {
            headers[h.name] = headers[h.name].get<std::string>() + ", " + value;
        } else {
            headers[h.name] = value;
        }
    }

    json entry{{"seq", nextSeq_++},      {"time_ms", timeMs},        {"method", request.method},
               {"path", request.path()}, {"query", request.query()}, {"headers", std::move(headers)}};
    const bool signIn = request.path() == "/native/login/";
    const std::string contentType = request.header("Content-Type");
    if (request.multipart) {
        json parts = json::array();
        for (const auto& p : request.parts) {
            json part{{"name", p.name}, {"size", p.content.size()}};
            if (!p.filename.empty() || !p.contentType.empty()) {
                part["filename"] = p.filename;
                part["content_type"] = p.contentType;
            } else {
                part["value"] = isSecretMember(p.name) ? json(redactedMarker(p.content)) : json(p.content);
            }
            parts.push_back(std::move(part));
        }
        entry["body"] = "";
        entry["form"] = std::move(parts);
    } else if (auto object = parseObject(request.body)) {
        // JSON is recognised by its content whatever the declared type: a JSON body sent as a
        // form must not have its password read as a form field name.
        json redacted = redactWith(*object, signIn);
        entry["body"] = dumpJSON(redacted);
        entry["json"] = std::move(redacted);
    } else if (contentType.find("application/x-www-form-urlencoded") != std::string::npos) {
        json form = json::object();
        if (auto pairs = parseQueryPairs(request.body, true)) {
            for (const auto& [k, v] : *pairs)
                form[k] = isSecretMember(k) ? redactedMarker(v) : v;
        }
        entry["body"] = "<form>";
        entry["form"] = std::move(form);
    } else {
        // Not JSON: keep only its size; it may hold anything.
        entry["body"] = request.body.empty() ? "" : "<" + std::to_string(request.body.size()) + " bytes>";
    }
    entries_.push_back(std::move(entry));
    while (entries_.size() > capacity_)
        entries_.pop_front();
}

json RequestLog::entries(std::int64_t after) const {
    json out = json::array();
    for (const auto& e : entries_) {
        if (e["seq"].get<std::int64_t>() > after) out.push_back(e);
    }
    return out;
}

void RequestLog::clear() {
    entries_.clear();
}

} // namespace devservice
