// The three action endpoints, their headers and the resume step; the action payloads.
#include "fakes.h"
#include "service/actions.h"

#include <gtest/gtest.h>

namespace {

using namespace velquin;
using fakes::json;

// One row of the table: call runs an endpoint on a client, and the strings after it say what the
// request must look like. The path and referer are joined to the origin. The body is compared as
// parsed JSON, so key order and spacing do not matter.
struct Endpoint {
    const char* name;
    std::function<Result<Json>(APIClient&)> call;
    const char* path;
    const char* referer;
    const char* body;
};

class Endpoints : public testing::TestWithParam<Endpoint> {};

// The resume comes first and takes the first reply, so sent[0] is the session check and sent[1] is
// the action under test.
TEST_P(Endpoints, SendTheirEnvelopeWithOriginRefererAndToken) {
    const Endpoint& e = GetParam();
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true,"csrf":"tok"})"));
    // This is where the client gets "tok" from the csrf member. Without it, account and reauth
    // would send an empty token and the header check below would fail.
    ASSERT_TRUE(client->resume());
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(e.call(*client));
    const auto sent = rig.service->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].url, std::string("https://svc.example.test") + e.path);
    EXPECT_EQ(decodeJSON(sent[1].body), decodeJSON(e.body));
    EXPECT_EQ(headerValue(sent[1].headers, "Origin"), "https://svc.example.test");
    EXPECT_EQ(headerValue(sent[1].headers, "Referer"), std::string("https://svc.example.test") + e.referer);
    EXPECT_EQ(headerValue(sent[1].headers, "X-CSRF-Token"), "tok");
    EXPECT_EQ(headerValue(sent[1].headers, "Content-Type"), "application/json");
}

// The reauth row differs from the others: its body says "op" where they say "action", and the
// spaces around the password must arrive untrimmed. The last lambda turns each row's name into
// part of the test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Endpoints,
    testing::Values(Endpoint{"api_list", [](APIClient& c) { return c.api("list"); }, "/app/api/", "/app/",
                             R"({"action":"list"})"},
                    Endpoint{"api_with_fields",
                             [](APIClient& c) { return c.api("codes", codesFields("r7")); }, "/app/api/",
                             "/app/", R"({"action":"codes","revision":"r7"})"},
                    Endpoint{"account_info", [](APIClient& c) { return c.account("info"); },
                             "/native/account/", "/account/", R"({"action":"info"})"},
                    Endpoint{"reauth", [](APIClient& c) { return c.reauth(" secret "); }, "/passkey/",
                             "/app/", R"({"op":"password_reauth","password":" secret "})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two calls make three requests. The first call has no token, so it sends the session check and
// then the action; the second reuses "tok" and goes straight to the action.
TEST(Actions, ApiWithoutTokenChecksTheSessionFirst) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true,"csrf":"tok"})"));
    rig.service->push(json(200, R"({"ok":true,"items":[]})"));
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(client->api("list"));
    ASSERT_TRUE(client->api("list"));
    const auto sent = rig.service->requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].url, "https://svc.example.test/native/session/");
    EXPECT_EQ(headerValue(sent[1].headers, "X-CSRF-Token"), "tok");
    EXPECT_EQ(sent[2].url, "https://svc.example.test/app/api/");
}

TEST(Actions, ApiWhoseSessionCheckFailsSendsNothingElse) {
    fakes::Rig rig;
    auto client = rig.client();
    // The send error takes the place of an answer, so the status of 200 does not count and the
    // caller gets the transport error.
    fakes::Reply down = json(200, "");
    down.sendError = transportError("no route");
    rig.service->push(down);
    auto r = client->api("list");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::transport);
    EXPECT_EQ(rig.service->requests().size(), 1u);
}

// A 401 on the session check does not stop the action, unlike a failed transport. Comparing the
// whole list of values shows that the token header is there exactly once and is empty.
TEST(Actions, ApiAfterAnExpiredCheckStillSendsTheActionWithAnEmptyToken) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(401, ""));
    // This one answers the action itself and becomes the session error that the caller sees.
    rig.service->push(json(401, ""));
    auto r = client->api("list");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isSessionError(r.error()));
    const auto sent = rig.service->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(headerValues(sent[1].headers, "X-CSRF-Token"), std::vector<std::string>{""});
}

// Neither call has a token, yet each sends just its own request: two calls, two requests, and the
// token header goes out empty.
TEST(Actions, AccountAndReauthNeverResume) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true,"billing":{"email":"a@b.c","status":"active"}})"));
    // A status of 200 is not enough: with "ok" false the call must still come back as a failure.
    rig.service->push(json(200, R"({"ok":false})"));
    auto info = client->account("info");
    ASSERT_TRUE(info);
    EXPECT_EQ(str(member(*info, "billing"), "email"), "a@b.c");
    EXPECT_FALSE(client->reauth("pw"));
    const auto sent = rig.service->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(headerValues(sent[0].headers, "X-CSRF-Token"), std::vector<std::string>{""});
    EXPECT_EQ(sent[1].url, "https://svc.example.test/passkey/");
}

// What a payload puts on the wire: its plain members and its secrets, as one JSON object.
Json sent(const Payload& p) {
    // A body that does not parse becomes the JSON string "not JSON", which equals none of the
    // expected objects, so the comparison fails and shows it.
    return decodeJSON(encodePayload(p.fields, p.secrets)).value_or(Json("not JSON"));
}

TEST(Payloads, SignInFieldsTrimAllButThePassword) {
    EXPECT_EQ(sent(passwordLoginFields(" a@b.c\t", " pw ")), (Json{{"email", "a@b.c"}, {"password", " pw "}}));
    EXPECT_EQ(sent(linkLoginFields(" 1234-5678 ")), (Json{{"code", "1234-5678"}}));
    EXPECT_EQ(sent(recoveryLoginFields(" a@b.c ", " RC-1 ")), (Json{{"email", "a@b.c"}, {"recovery_code", "RC-1"}}));
    // sent() merges the two halves of a payload, so only a look at fields alone tells which half
    // carries the password.
    EXPECT_FALSE(passwordLoginFields("a@b.c", "pw").fields.contains("password"))
        << "the password went into a JSON value, whose strings are freed unwiped";
}

TEST(Payloads, AddSendsAProvisioningUriOrASecret) {
    EXPECT_EQ(sent(addCodeFields(" Mail ", "  OTPAUTH://totp/x?secret=AB  ")),
              (Json{{"title", "Mail"}, {"otpauth_uri", "OTPAUTH://totp/x?secret=AB"}}));
    EXPECT_EQ(sent(addCodeFields("", "JBFHX9CSUMMI2IFV")), (Json{{"title", ""}, {"secret", "JBFHX9CSUMMI2IFV"}}));
    EXPECT_EQ(sent(addCodeFields("x", "otpauth:/totp")), (Json{{"title", "x"}, {"secret", "otpauth:/totp"}}));
    // One member means the title alone; the key has to travel among the secrets.
    EXPECT_TRUE(addCodeFields("x", "JBFHX9CSUMMI2IFV").fields.size() == 1) << "the key went into a JSON value";
}

// Secrets are written into the body by hand: every text must still come out as the JSON string
// it was, and the plain members stay as they were.
TEST(Payloads, SecretsAreEncodedAsTheJSONStringsTheyWere) {
    // These cover empty text, the characters JSON must escape (quote, backslash, everything below
    // 0x20), UTF-8 of two and four bytes, and characters that are legal as they are.
    const char* const texts[] = {"", "plain", "quote \" and \\ backslash", "tab\tnew\nline\r",
                                 "\x01\x1f control", "caf\xC3\xA9 \xF0\x9F\x94\x91", "</script>", "\x7f"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SecretFields secrets;
        secrets.push_back({"password", Secret(text)});
        // The member name holds a quote, so names need escaping just as values do.
        secrets.push_back({"na\"me", Secret("x")});
        EXPECT_EQ(decodeJSON(encodePayload(Json{{"email", "a@b.c"}, {"n", 1}}, secrets)),
                  (Json{{"email", "a@b.c"}, {"n", 1}, {"password", text}, {"na\"me", "x"}}));
        // With no plain members there must be no comma before the first secret. The null Json on
        // the next line has to act like an empty object.
        EXPECT_EQ(decodeJSON(encodePayload(Json::object(), secrets)), (Json{{"password", text}, {"na\"me", "x"}}));
        EXPECT_EQ(decodeJSON(encodePayload(Json(), secrets)), (Json{{"password", text}, {"na\"me", "x"}}));
    }
    EXPECT_EQ(encodePayload(Json{{"a", 1}}, {}), "{\"a\":1}");
}

// Colour is sent if the item already has one, or if the chosen colour differs from the last
// argument. Case is ignored there: "#3B82F6" against "#3b82f6" is no change. The url and colour
// are trimmed, while title and account keep their spaces.
TEST(Payloads, UpdateSendsColourOnlyWhenOwnedOrChanged) {
    const Json plain{{"id", 42}, {"title", "t"}};
    const Json coloured{{"id", "abc"}, {"color", " #aa00cc "}};
    const auto noColour = updateCodeFields(plain, " T", "acc ", " https://x.test ", "#3B82F6", "#3b82f6");
    EXPECT_EQ(noColour, (Json{{"id", 42}, {"title", " T"}, {"account", "acc "}, {"url", "https://x.test"}}));
    EXPECT_EQ(member(updateCodeFields(plain, "t", "", "", " #112233 ", "#3b82f6"), "color"), "#112233");
    // The two colours are equal here, so only the item's own "color" member makes it go out.
    EXPECT_EQ(member(updateCodeFields(coloured, "t", "", "", "#aa00cc", "#aa00cc"), "color"), "#aa00cc");
    EXPECT_EQ(member(updateCodeFields(coloured, "t", "", "", "#aa00cc", "#aa00cc"), "id"), "abc");
}

// Delete passes the id on with its JSON type, so 7.5 stays a number. Reorder turns each id into
// text: 3 becomes "3", and the floating-point 1e6 becomes "1000000", not an exponent form.
TEST(Payloads, DeleteAndReorderCarryIds) {
    EXPECT_EQ(deleteCodeFields(Json{{"id", 7.5}}), (Json{{"id", 7.5}}));
    // Ids go back as the service wrote them: a numeric id of a million or more as its digits.
    EXPECT_EQ(reorderFields({Json{{"id", 3}}, Json{{"id", "b"}}, Json{{"id", 1e6}}, Json{{"id", 1234567}},
                             Json{{"id", 12345678901LL}}}),
              (Json{{"ids", {"3", "b", "1000000", "1234567", "12345678901"}}}));
    EXPECT_EQ(settingFields("theme", "Dark"), (Json{{"theme", "Dark"}}));
}

// A blank link_code gives way to code, and a numeric code is returned as text. An empty
// web_devices gives way to devices, where the 5 is dropped because it is not an object, leaving
// two of three entries.
TEST(Readers, LinkCodeDevicesAndRecentAuth) {
    EXPECT_EQ(linkCodeOf(Json{{"link_code", "L1"}, {"code", "C1"}}), "L1");
    EXPECT_EQ(linkCodeOf(Json{{"link_code", "  "}, {"code", 123456}}), "123456");
    const Json devices{{"web_devices", Json::array()},
                       {"devices", {Json{{"label", "a"}}, 5, Json{{"label", "b"}}}}};
    ASSERT_EQ(linkedDevicesOf(devices).size(), 2u);
    EXPECT_EQ(str(linkedDevicesOf(devices)[1], "label"), "b");
    // The two lists are not joined: one entry in each still gives one.
    EXPECT_EQ(
        linkedDevicesOf(Json{{"web_devices", {Json{{"label", "w"}}}}, {"devices", {Json::object()}}}).size(),
        1u);
    // Only the JSON boolean true counts; the text "true" and the number 1 do not.
    EXPECT_TRUE(recentAuthOf(Json{{"recent_auth", true}}));
    EXPECT_FALSE(recentAuthOf(Json{{"recent_auth", "true"}}));
    EXPECT_FALSE(recentAuthOf(Json{{"recent_auth", 1}}));
}

} // namespace
