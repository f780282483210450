/*
 * Builds the member sets that service requests carry and picks values out of the answers. The
 * sign-in and add builders return a Payload that keeps credentials apart from the plain members,
 * while the other builders return plain JSON. The two halves meet in encodePayload, which writes
 * the secrets straight into the wiped body buffer. The functions keep no state between calls.
 */
#include "service/actions.h"

#include "service/ascii.h"

namespace velquin {

Secret encodePayload(const Json& fields, const SecretFields& secrets) {
    // Anything but an object becomes {}, so the text always ends in the brace that is cut off
    // below.
    const std::string text = encodeJSON(fields.is_object() ? fields : Json::object());
    Secret out;
    if (secrets.empty()) {
        out.append(text);
        return out;
    }
    std::size_t size = text.size();
    for (const SecretField& f : secrets)
        size += f.name.size() + 6 * f.value.size() + 6;
    // Room for the worst case up front: a growing buffer would leave earlier copies behind
    // (wiped, but there is no need to make them).
    out.reserve(size);
    out.append(std::string_view(text).substr(0, text.size() - 1)); // without the closing brace
    // With no plain members a comma would follow the opening brace directly. {"a":1} and a secret
    // b of "x" give {"a":1,"b":"x"}, but {} gives {"b":"x"}.
    bool first = text == "{}";
    for (const SecretField& f : secrets) {
        if (!first) out += ',';
        first = false;
        appendJSONString(out, f.name);
        out += ':';
        appendJSONString(out, f.value);
    }
    out += '}';
    return out;
}

Payload passwordLoginFields(std::string_view email, std::string_view password) {
    SecretFields secrets;
    // Unlike the email, the password is not trimmed, since spaces may belong to it.
    secrets.push_back({"password", Secret(password)});
    return Payload(Json{{"email", trimSpace(email)}}, std::move(secrets));
}

Payload linkLoginFields(std::string_view code) {
    SecretFields secrets;
    secrets.push_back({"code", trimmed(code)});
    return Payload(Json::object(), std::move(secrets));
}

Payload recoveryLoginFields(std::string_view email, std::string_view recoveryCode) {
    SecretFields secrets;
    secrets.push_back({"recovery_code", trimmed(recoveryCode)});
    return Payload(Json{{"email", trimSpace(email)}}, std::move(secrets));
}

Payload addCodeFields(std::string_view name, std::string_view setup) {
    const std::string_view s = trimSpace(setup);
    // Compared in place: a lower-cased copy of the first letters would be a copy of the key.
    SecretFields secrets;
    // The prefix is ten characters long; substr merely returns less for a shorter setup text.
    secrets.push_back({equalsIgnoreCase(s.substr(0, 10), "otpauth://") ? "otpauth_uri" : "secret", Secret(s)});
    return Payload(Json{{"title", trimSpace(name)}}, std::move(secrets));
}

Json updateCodeFields(const Json& item, std::string_view title, std::string_view account,
                      std::string_view url, std::string_view color, std::string_view themeProgress) {
    Json fields{{"id", member(item, "id")}, {"title", title}, {"account", account}, {"url", trimSpace(url)}};
    const bool ownColour = !trimSpace(str(item, "color")).empty();
    const std::string_view chosen = trimSpace(color);
    // An item with its own colour sends the choice even when it is blank or equals the theme's.
    // Without one, "#AABBCC" chosen under a theme progress of "#aabbcc" is left out.
    if (ownColour || !equalsIgnoreCase(chosen, themeProgress)) fields["color"] = chosen;
    return fields;
}

Json deleteCodeFields(const Json& item) {
    return Json{{"id", member(item, "id")}};
}

Json reorderFields(const std::vector<Json>& items) {
    Json ids = Json::array();
    for (const auto& item : items)
        ids.push_back(str(item, "id"));
    return Json{{"ids", std::move(ids)}};
}

Json codesFields(std::string_view revision) {
    return Json{{"revision", revision}};
}

Json settingFields(std::string_view key, std::string_view value) {
    return Json{{std::string(key), value}};
}

std::string linkCodeOf(const Json& answer) {
    std::string code = str(answer, "link_code");
    // Trimming serves only the blank test; the code is returned with any surrounding spaces.
    if (!trimSpace(code).empty()) return code;
    return str(answer, "code");
}

std::vector<Json> linkedDevicesOf(const Json& answer) {
    // Anything but an array yields an empty list, and entries that are not objects are dropped.
    const auto objects = [](const Json& list) {
        std::vector<Json> out;
        if (list.is_array())
            for (const auto& e : list)
                if (e.is_object()) out.push_back(e);
        return out;
    };
    const Json& web = member(answer, "web_devices");
    if (web.is_array() && !web.empty()) return objects(web);
    return objects(member(answer, "devices"));
}

bool recentAuthOf(const Json& answer) {
    return boolv(answer, "recent_auth");
}

} // namespace velquin
