#include "service/actions.h"

#include "service/ascii.h"

namespace velquin {

Json passwordLoginFields(std::string_view email, std::string_view password) {
    return Json{{"email", trimSpace(email)}, {"password", password}};
}

Json linkLoginFields(std::string_view code) {
    return Json{{"code", trimSpace(code)}};
}

Json recoveryLoginFields(std::string_view email, std::string_view recoveryCode) {
    return Json{{"email", trimSpace(email)}, {"recovery_code", trimSpace(recoveryCode)}};
}

Json addCodeFields(std::string_view name, std::string_view setup) {
    const std::string_view s = trimSpace(setup);
    Json fields{{"title", trimSpace(name)}};
    if (asciiLower(s.substr(0, 10)) == "otpauth://")
        fields["otpauth_uri"] = s;
    else
        fields["secret"] = s;
    return fields;
}

Json updateCodeFields(const Json& item, std::string_view title, std::string_view account,
                      std::string_view url, std::string_view color, std::string_view themeProgress) {
    Json fields{{"id", member(item, "id")}, {"title", title}, {"account", account}, {"url", trimSpace(url)}};
    const bool ownColour = !trimSpace(str(item, "color")).empty();
    const std::string_view chosen = trimSpace(color);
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
    if (!trimSpace(code).empty()) return code;
    return str(answer, "code");
}

std::vector<Json> linkedDevicesOf(const Json& answer) {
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
