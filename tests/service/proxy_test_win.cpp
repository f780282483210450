// The user's manual proxy, as set in Windows' settings, carries the service requests: the
// client's WinHTTP session follows it, and TLS still runs end to end with the stand-in's
// certificate checked. Runs alone: the setting is the whole prefix's while it is in place.
#include "service/api_win.h"
#include "tests/support/proxy_win.h"
#include "tests/support/standin_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using namespace velquin;
using testsupport::ConnectProxy;
using testsupport::StandIn;
using testsupport::UserProxyOverride;

class UserProxy : public testing::Test {
  protected:
    void SetUp() override {
        // The control client is made before the override: it goes to the stand-in directly.
        service.reset(StandIn::attachNew());
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(service->reset());
        ASSERT_NE(proxy.port(), 0);
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() / ("velquin-proxy-" + std::to_string(rd()));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::unique_ptr<APIClient> client(const std::string& origin) {
        APIClientOptions o = windowsAPIClientOptions();
        o.origin = origin;
        o.stateFolder = folder / "Velquin";
        return newAPIClient(std::move(o));
    }

    std::unique_ptr<StandIn> service;
    ConnectProxy proxy;
    std::filesystem::path folder;
};

TEST_F(UserProxy, ServiceRequestsTunnelThroughTheUsersManualProxy) {
    const std::string port = service->origin.substr(service->origin.rfind(':') + 1);
    std::unique_ptr<APIClient> proxied, misnamed;
    {
        // The proxy's host is written as an address, the service's as a name: Wine does not
        // tunnel to a target written exactly like its proxy.
        UserProxyOverride user("127.0.0.1:" + std::to_string(proxy.port()));
        ASSERT_TRUE(user.written());
        proxied = client(service->origin);
        misnamed = client("https://127.0.0.2:" + port);
    }
    // The settings are read once, when the session is opened: the override is gone by now.
    // First a host the stand-in's certificate does not cover, through a tunnel of its own to
    // the same stand-in: refused, so the certificate is checked through the proxy.
    const auto refused = misnamed->resumeContext(backgroundContext().withTimeout(std::chrono::seconds(10)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::transport) << refused.error().text;
    EXPECT_EQ(proxy.connects(), std::vector<std::string>{"127.0.0.2:" + port});
    EXPECT_TRUE(service->log().empty());

    // The service's own name goes through, and the stand-in answers the session check (no one is
    // signed in) over the checked TLS session.
    const auto resumed = proxied->resumeContext(backgroundContext().withTimeout(std::chrono::seconds(10)));
    ASSERT_TRUE(resumed || findAPIError(resumed.error())) << resumed.error().text;
    EXPECT_EQ(proxy.connects(), (std::vector<std::string>{"127.0.0.2:" + port, "localhost:" + port}));
    const Json logged = service->logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(str(logged[0], "method"), "GET");
    EXPECT_EQ(str(logged[0], "path"), "/native/session/");

    // A client opened after the user's setting is gone goes direct again.
    auto direct = client(service->origin);
    const auto plain = direct->resume();
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_EQ(proxy.connects().size(), 2u);
}

} // namespace
