#pragma once
// Payloads of the service actions and the readers of their answers, so that every flow sends
// the same members and reads them the same way.
#include "service/json_value.h"
#include "service/secret.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

// The members of a request: the plain ones as JSON, the credentials apart, so that they are
// only ever written into the request body's own wiped storage.
struct Payload {
    Json fields = Json::object();
    SecretFields secrets;

    Payload() = default;
    Payload(Json plain) : fields(std::move(plain)) {}
    Payload(Json plain, SecretFields secret) : fields(std::move(plain)), secrets(std::move(secret)) {}
};

// The JSON text of a body: the plain members, then the secrets. Plain members that are not an
// object (null) send just the secrets.
Secret encodePayload(const Json& plain, const SecretFields& secrets);

// Sign-in fields, after "mode" (which login adds). The password, the link code and the recovery
// code are secrets.
Payload passwordLoginFields(std::string_view email, std::string_view password);
Payload linkLoginFields(std::string_view code);
Payload recoveryLoginFields(std::string_view email, std::string_view recoveryCode);

// "add": the title trimmed, and the setup text trimmed as "otpauth_uri" when it begins with
// "otpauth://" in any letter case, else as "secret"; either way a secret.
Payload addCodeFields(std::string_view name, std::string_view setup);
// "update": the id exactly as received, title and account as typed, url and color trimmed;
// color only when the item had its own or the chosen one differs (ignoring case) from the
// theme's progress colour.
Json updateCodeFields(const Json& item, std::string_view title, std::string_view account,
                      std::string_view url, std::string_view color, std::string_view themeProgress);
// "delete": the id exactly as received.
Json deleteCodeFields(const Json& item);
// "reorder_all": every item's id as text, in the new order.
Json reorderFields(const std::vector<Json>& items);
// "codes": the revision of the list held.
Json codesFields(std::string_view revision);
// "account_settings": one of "theme", "density", "animation_style".
Json settingFields(std::string_view key, std::string_view value);

// "create_web_link": "link_code" when not blank, else "code" as text.
std::string linkCodeOf(const Json& answer);
// "linked_devices": the objects of "web_devices", or of "devices" when that gives none.
std::vector<Json> linkedDevicesOf(const Json& answer);
// "auth_recent_status": only the JSON value true counts.
bool recentAuthOf(const Json& answer);

} // namespace velquin
