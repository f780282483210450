// The further listeners as foreign icon hosts: fixture icon URLs that name them by number, an
// icon answered with a flood of cookies, and a redirect to another listener's port.
#include <gtest/gtest.h>

#include <set>

#include "tests/devservice/service_test_support.h"

namespace devservice::testing {
namespace {

// The position in the vector handed to setListenerOrigins gives the number: kFirst is listener 1,
// kSecond listener 2, and 0 stands for the service's own origin. Nothing here connects to these
// ports; they only appear as text in answers.
constexpr std::string_view kFirst = "https://localhost:9001";
constexpr std::string_view kSecond = "https://localhost:9002";

// Unlike Harness, this points iconDir at the real icon folder, so icon routes have files to send.
// A failed ASSERT in SetUp makes gtest skip the test body, so get never runs on a null service.
struct ForeignHosts : ::testing::Test {
    void SetUp() override {
        ServiceConfig config;
        config.origin = std::string(kOrigin);
        config.iconDir = std::string(VELQUIN_DEVSERVICE_DIR) + "/icons";
        config.seed = testSeed();
        auto created = Service::create(std::move(config));
        ASSERT_TRUE(created.has_value());
        service = std::move(*created);
        service->setListenerOrigins({std::string(kFirst), std::string(kSecond)});
    }
    // Sends neither cookie nor headers, so a 200 also shows that the icon routes need no session.
    Response get(std::string target) { return service->handle(makeRequest("GET", std::move(target), "")); }

    std::unique_ptr<Service> service;
};

// Only a placeholder at the very start of the URL that is closed and holds a known number is
// replaced; anything else comes back unchanged.
TEST(ForeignHostList, FixtureIconURLsNameAListenerByNumber) {
    const struct {
        const char* fixture;
        std::string listed;
    } cases[] = {
        {"{listener:1}/static/icons/a.png", std::string(kFirst) + "/static/icons/a.png"},
        {"{listener:2}/x", std::string(kSecond) + "/x"},
        {"{listener:0}/x", std::string(kOrigin) + "/x"},
        {"{origin}/x", std::string(kOrigin) + "/x"},
        // Nothing to name: left as written, for the client to refuse or resolve.
        {"{listener:3}/x", "{listener:3}/x"},
        {"{listener:}/x", "{listener:}/x"},
        {"{listener:1x}/x", "{listener:1x}/x"},
        {"{listener:1", "{listener:1"},
        {"/static/{listener:1}", "/static/{listener:1}"},
    };
    // Ids start at 100 to stay clear of the seeded 1, 2 and 3.
    json seed = testSeed();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        seed["accounts"][0]["items"].push_back({{"id", 100 + i},
                                                {"title", "t"},
                                                {"icon_uri", cases[i].fixture},
                                                {"secret", std::string(kRfcSecret)}});
    Harness h(seed);
    // The seed went in before the origins are known, so the placeholders have to be resolved after
    // creation.
    h.service->setListenerOrigins({std::string(kFirst), std::string(kSecond)});
    ASSERT_EQ(h.login().status, 200);
    const json items = bodyOf(h.api({{"action", "list"}}))["items"];
    // Three seeded codes plus nine cases make 12. ASSERT, because the loop below indexes items[3]
    // to items[11].
    ASSERT_EQ(items.size(), 3 + std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(items[3 + i]["icon_uri"], cases[i].listed) << cases[i].fixture;
}

TEST_F(ForeignHosts, SetCookiesAnswersTheIconWithThatManyDistinctCookies) {
    const Response plain = get("/static/icons/app.png");
    ASSERT_EQ(plain.status, 200);
    const Response r = get("/static/set-cookies/500/app.png");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, plain.body);
    EXPECT_EQ(r.header("Content-Type"), "image/png");
    // A set drops repeated names, so 500 entries need 500 different cookies. Several cookies
    // joined in one header would count once, since the name is cut at the first '='.
    std::set<std::string> names;
    for (const Header& h : r.headers) {
        if (!equalsIgnoreCase(h.name, "Set-Cookie")) continue;
        EXPECT_NE(h.value.find("; Path=/"), std::string::npos) << h.value;
        names.insert(h.value.substr(0, h.value.find('=')));
    }
    EXPECT_EQ(names.size(), 500u) << "each a header of its own, each its own cookie";
}

TEST_F(ForeignHosts, RedirectListenerLeadsToThatListenersIcon) {
    const struct {
        const char* target;
        std::string location;
    } cases[] = {
        {"/static/redirect-listener/2/mail.png", std::string(kSecond) + "/static/icons/mail.png"},
        {"/static/redirect-listener/1/mail.png", std::string(kFirst) + "/static/icons/mail.png"},
        {"/static/redirect-listener/0/mail.png", std::string(kOrigin) + "/static/icons/mail.png"},
    };
    for (const auto& c : cases) {
        const Response r = get(c.target);
        EXPECT_EQ(r.status, 302) << c.target;
        EXPECT_EQ(r.header("Location"), c.location) << c.target;
    }
}

// Counts of 0 and 1001 are refused while 500 is served above. Listener 3 is one past the two
// origins set in SetUp. The ".." path would reach the seed.json beside the icon folder, a file
// that does exist, so its 404 is a refusal and not a missing file.
TEST_F(ForeignHosts, MalformedOrOutOfRangeRequestsFindNothing) {
    for (const char* target :
         {"/static/set-cookies/0/app.png", "/static/set-cookies/1001/app.png",
          "/static/set-cookies/5/missing.png", "/static/set-cookies/5/../seed.json",
          "/static/set-cookies/x/app.png", "/static/set-cookies/5", "/static/set-cookies//app.png",
          "/static/redirect-listener/3/mail.png", "/static/redirect-listener/1/.hidden",
          "/static/redirect-listener/1234/mail.png"}) {
        const Response r = get(target);
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_EQ(r.header("Set-Cookie"), "") << target;
    }
}

} // namespace
} // namespace devservice::testing
