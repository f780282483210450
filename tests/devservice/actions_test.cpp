// The /app/api/ actions and /native/account/, driven through the handler.
#include <gtest/gtest.h>

#include "tests/devservice/service_test_support.h"
#include "tools/devservice/totp.h"

namespace devservice::testing {
namespace {

// GoogleTest builds a new fixture for each test, so entries or settings changed by one test do not
// reach the next. The sign-in is an ASSERT because a failure there skips the test body, where
// every later answer would fail for the same reason.
struct SignedIn : ::testing::Test {
    void SetUp() override { ASSERT_EQ(h.login().status, 200); }
    json list() { return bodyOf(h.api({{"action", "list"}})); }
    // Returns the ids in the order the list shows them, which is what the reorder and delete
    // checks compare.
    std::vector<std::int64_t> ids() {
        std::vector<std::int64_t> out;
        // The answer needs a name of its own: before C++23, looping straight over list()["items"]
        // would leave the loop holding a reference into a temporary that is already destroyed.
        const json answer = list();
        for (const auto& item : answer["items"])
            out.push_back(item["id"].get<std::int64_t>());
        return out;
    }
    Harness h;
};

using Actions = SignedIn;

TEST_F(Actions, ListCarriesEveryItemMemberWithRealCodes) {
    // One second before a 30 s step ends: 1111111109 / 30 rounds down to step 37037036, which runs
    // from 1111111080 to 1111111110.
    h.clockMs = 1111111109000; // an RFC 6238 vector moment
    const json answer = list();
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["server_time_ms"], 1111111109000);
    EXPECT_TRUE(answer["revision"].is_string() && !answer["revision"].get<std::string>().empty());
    EXPECT_EQ(answer["settings"]["theme"], "Midnight");
    ASSERT_EQ(answer["items"].size(), 3u);

    const json& mail = answer["items"][0];
    for (const char* key : {"id", "title", "account", "url", "color", "icon_uri", "code", "next_code",
                            "following_code", "valid_until", "period"}) {
        EXPECT_TRUE(mail.contains(key)) << key;
    }
    // Compared as text, because the code has a leading zero that a number would lose.
    EXPECT_EQ(mail["code"], "07081804");
    EXPECT_EQ(mail["valid_until"], 1111111110); // end of the 30 s window
    EXPECT_EQ(mail["period"], 30);
    EXPECT_EQ(mail["color"], "#112233");
    EXPECT_EQ(mail["icon_uri"], "/static/icons/mail.png");

    const json& untitled = answer["items"][1];
    EXPECT_EQ(untitled["title"], "");
    EXPECT_EQ(untitled["period"], 60);
    EXPECT_EQ(untitled["icon_uri"], std::string(kOrigin) + "/static/icons/chat.webp");
    // A 60 s window ends on a whole minute, here 1111111140 with remainder 0. The end of a 30 s
    // window, 1111111110, would leave 30, so an entry timed with the wrong period fails.
    EXPECT_EQ(untitled["valid_until"].get<std::int64_t>() % 60, 0);

    const json& cafe = answer["items"][2];
    EXPECT_EQ(cafe["title"], "Café Zürich");
    EXPECT_EQ(cafe["account"], "山田");
    // The seed mixes code lengths: eight digits on the first entry, seven on this one.
    EXPECT_EQ(cafe["code"].get<std::string>().size(), 7u);
}

// The codes answer holds no ids. It is matched to the list by index, which works as long as the
// revision sent is the one the list has now.
TEST_F(Actions, CodesFollowTheListByPositionUntilTheRevisionIsStale) {
    const json first = list();
    // 45 s is longer than a 30 s step, so the first entry's codes must have moved on, while the
    // revision does not depend on the time and still matches.
    h.advance(45 * 1000);
    const json codes = bodyOf(h.api({{"action", "codes"}, {"revision", first["revision"]}}));
    EXPECT_EQ(codes["changed"], false);
    EXPECT_EQ(codes["server_time_ms"], h.clockMs);
    // Read again at the same clock time, because the list from before the advance holds older
    // codes.
    const json now = list();
    ASSERT_EQ(codes["codes"].size(), now["items"].size());
    for (std::size_t i = 0; i < now["items"].size(); ++i) {
        const json& item = now["items"][i];
        EXPECT_EQ(codes["codes"][i], json::array({item["code"], item["next_code"], item["following_code"],
                                                  item["valid_until"]}));
    }

    // A revision that does not match is not an error. The answer stays ok but says changed and
    // leaves the codes out, since their positions could point at the wrong entries.
    const json stale = bodyOf(h.api({{"action", "codes"}, {"revision", "not-the-revision"}}));
    EXPECT_EQ(stale["ok"], true);
    EXPECT_EQ(stale["changed"], true);
    EXPECT_FALSE(stale.contains("codes"));
    EXPECT_TRUE(stale.contains("server_time_ms"));
}

TEST_F(Actions, EveryChangeOfTheListChangesTheRevisionAndSettingsDoNot) {
    const auto revision = [&] { return list()["revision"].get<std::string>(); };
    std::string before = revision();
    // Sends one change and tells whether the revision moved. It carries before forward, so a call
    // is measured against the previous call and not against the start. The status check matters
    // most for the settings change: a refused request would also leave the revision alone and look
    // like a pass.
    const auto changed = [&](const json& body) {
        const Response r = h.api(body);
        EXPECT_EQ(r.status, 200) << body.dump() << " " << r.body;
        const std::string after = revision();
        const bool differs = after != before;
        before = after;
        return differs;
    };
    EXPECT_FALSE(changed({{"action", "account_settings"}, {"theme", "daylight"}}));
    EXPECT_TRUE(changed({{"action", "add"}, {"title", "New"}, {"secret", "JBFHX9CSUMMI2IFV"}}));
    EXPECT_TRUE(changed({{"action", "update"}, {"id", 1}, {"title", "Renamed"}}));
    // The seed holds ids 1 to 3 and the add above received 4; a reorder has to name all of them.
    EXPECT_TRUE(changed({{"action", "reorder_all"}, {"ids", {"4", "3", "2", "1"}}}));
    EXPECT_TRUE(changed({{"action", "delete"}, {"id", 4}}));
}

TEST_F(Actions, AddReadsProvisioningLinksAndBareKeys) {
    Response r =
        h.api({{"action", "add"},
               {"title", ""},
               {"otpauth_uri", "otpauth://totp/ACME:jo@example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&"
                               "algorithm=SHA1&digits=8&period=30&issuer=ACME"}});
    ASSERT_EQ(r.status, 200) << r.body;
    json item = bodyOf(r)["item"];
    EXPECT_EQ(item["title"], "ACME"); // the issuer stands in for an empty title
    EXPECT_EQ(item["account"], "jo@example.com");
    // The link's Base32 secret decodes to these twenty ASCII digits, so the expected code is
    // worked out from the raw key with the algorithm, digits and period that the link names.
    EXPECT_EQ(item["code"], totpWindow("12345678901234567890", h.clockMs, 30, HashAlgorithm::sha1, 8).code);

    // A bare key may be typed in lower case and in groups with spaces. With no link to say
    // otherwise, the entry gets a 30 s period and six digits. The title loses its outer spaces.
    r = h.api({{"action", "add"}, {"title", "  Typed  "}, {"secret", "jbsw y3dp ehpk 3pxp"}});
    ASSERT_EQ(r.status, 200) << r.body;
    item = bodyOf(r)["item"];
    EXPECT_EQ(item["title"], "Typed");
    EXPECT_EQ(item["period"], 30);
    EXPECT_EQ(item["code"].get<std::string>().size(), 6u);
    // Three seeded entries plus the two added here.
    EXPECT_EQ(list()["items"].size(), 5u);
}

TEST_F(Actions, BadInputIsRefusedWithOkFalseAnErrorAndAMessage) {
    struct Case {
        json body;
        int status;
        const char* error;
    };
    // The entries have ids 1 to 3, so the three refused orders leave one out, name one twice while
    // keeping the count right, and name one that does not exist. The colour "#12345" is one hex
    // digit short.
    const Case cases[] = {
        {{{"action", "add"}, {"secret", "not base32!"}}, 400, "invalid_secret"},
        {{{"action", "add"}, {"title", "x"}}, 400, "missing_secret"},
        {{{"action", "add"}, {"otpauth_uri", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV"}},
         400,
         "unsupported_type"},
        {{{"action", "add"}, {"secret", "JBFHX9CSUMMI2IFV"}, {"color", "red"}}, 400, "invalid_color"},
        {{{"action", "update"}, {"id", 99}, {"title", "x"}}, 404, "not_found"},
        {{{"action", "update"}, {"id", "1"}, {"color", "#12345"}}, 400, "invalid_color"},
        {{{"action", "delete"}, {"id", 99}}, 404, "not_found"},
        {{{"action", "delete"}}, 404, "not_found"},
        {{{"action", "reorder_all"}, {"ids", {"1", "2"}}}, 400, "invalid_order"},
        {{{"action", "reorder_all"}, {"ids", {"1", "1", "2"}}}, 400, "invalid_order"},
        {{{"action", "reorder_all"}, {"ids", {"1", "2", "9"}}}, 400, "invalid_order"},
        {{{"action", "account_settings"}, {"theme", "Sepia"}}, 400, "invalid_setting"},
        {{{"action", "account_settings"}, {"density", "roomy"}}, 400, "invalid_setting"},
        {{{"action", "account_settings"}}, 400, "invalid_setting"},
        {{{"action", "launch_rockets"}}, 400, "unknown_action"},
    };
    // The items include codes that depend on the time, so the comparison after the loop holds
    // because nothing in between moves the clock.
    const json before = list()["items"];
    for (const auto& c : cases) {
        const Response r = h.api(c.body);
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_EQ(bodyOf(r)["ok"], false) << c.body.dump();
        EXPECT_EQ(bodyOf(r)["error"], c.error) << c.body.dump();
        // value() gives the empty default when the member is absent, so a missing message fails
        // the check instead of throwing.
        EXPECT_FALSE(bodyOf(r).value("message", "").empty()) << c.body.dump();
    }
    EXPECT_EQ(list()["items"], before) << "a refused request changes nothing";
}

TEST_F(Actions, UpdateDeleteAndReorderNameEntriesByIdAsNumberOrText) {
    // The id is text here, an integer in the next update and 1.0 in the delete below, and all
    // three forms must find their entry. The url is stored without its outer spaces.
    ASSERT_EQ(h.api({{"action", "update"},
                     {"id", "2"},
                     {"title", "Named"},
                     {"account", "a"},
                     {"url", " https://x.example "},
                     {"color", "#ABCDEF"}})
                  .status,
              200);
    const json named = list()["items"][1];
    EXPECT_EQ(named["title"], "Named");
    EXPECT_EQ(named["url"], "https://x.example");
    EXPECT_EQ(named["color"], "#ABCDEF");
    // An empty colour is accepted, unlike a malformed one, and clears the colour set above.
    ASSERT_EQ(h.api({{"action", "update"}, {"id", 2}, {"color", ""}}).status, 200);
    EXPECT_EQ(list()["items"][1]["color"], "");

    ASSERT_EQ(h.api({{"action", "reorder_all"}, {"ids", {"3", "1", "2"}}}).status, 200);
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{3, 1, 2}));
    // Removing the middle entry must not disturb the new order of the rest: 3, 1, 2 becomes 3, 2.
    ASSERT_EQ(h.api({{"action", "delete"}, {"id", 1.0}}).status, 200);
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{3, 2}));
}

TEST_F(Actions, SettingsAreStoredCanonicallyAndReachEveryAnswer) {
    // Values are matched without regard to case and stored in the service's own spelling. Sending
    // them one at a time also shows that setting one member leaves the others as they were.
    ASSERT_EQ(h.api({{"action", "account_settings"}, {"theme", "pink nova"}}).status, 200);
    ASSERT_EQ(h.api({{"action", "account_settings"}, {"density", "Compact"}}).status, 200);
    ASSERT_EQ(h.api({{"action", "account_settings"}, {"animation_style", "PROGRESS"}}).status, 200);
    const json expected{{"theme", "Pink Nova"}, {"density", "compact"}, {"animation_style", "progress"}};
    EXPECT_EQ(list()["settings"], expected);
    EXPECT_EQ(bodyOf(h.get("/native/session/"))["settings"], expected);
    EXPECT_EQ(bodyOf(h.api({{"action", "codes"}, {"revision", ""}}))["settings"], expected);
}

TEST_F(Actions, DevicesAreTheAccountsSessionsAndOthersCanBeSignedOut) {
    Harness& phone = h; // same service, a second session below
    // phone is a reference to h, so the second login replaces its cookie and token as well. Both
    // are copied first, or the first session could not be used again below.
    const std::string first = phone.cookie;
    const std::string firstToken = phone.csrf;
    ASSERT_EQ(h.login().status, 200);
    const std::string second = h.cookie;

    json devices = bodyOf(h.api({{"action", "linked_devices"}}))["web_devices"];
    ASSERT_EQ(devices.size(), 2u);
    int current = 0;
    for (const auto& d : devices) {
        EXPECT_EQ(d["label"], "Velquin for Windows");
        EXPECT_EQ(d["device_label"], "VelquinWindowsNative/1.0.1");
        // Counted over the whole array, so the check does not depend on the order in which
        // sessions are listed.
        current += d["current"].get<bool>() ? 1 : 0;
    }
    EXPECT_EQ(current, 1);

    const Response revoked = h.api({{"action", "revoke_other_web_devices"}});
    ASSERT_EQ(revoked.status, 200);
    // Of the two sessions the one that asks is kept, which leaves one to revoke. The request after
    // this confirms that the caller is still signed in.
    EXPECT_EQ(bodyOf(revoked)["revoked"], 1);
    EXPECT_EQ(h.get("/native/session/").status, 200);
    // The cookie and the token belong to one session, so they are put back together.
    h.cookie = first;
    h.csrf = firstToken;
    EXPECT_EQ(h.get("/native/session/").status, 401);
    h.cookie = second;
}

TEST_F(Actions, AccountInfoGivesTheBillingEmailAndStatus) {
    const Response r = h.post("/native/account/", {{"action", "info"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(bodyOf(r)["billing"], (json{{"email", kDemoEmail}, {"status", "Premium"}}));
    EXPECT_EQ(h.post("/native/account/", {{"action", "delete_everything"}}).status, 400);
}

} // namespace
} // namespace devservice::testing
