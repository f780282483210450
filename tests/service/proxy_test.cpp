// The proxy choice: the user's settings in, how the WinHTTP session is opened out.
#include "service/proxy.h"

#include <gtest/gtest.h>

namespace {

using namespace velquin;

// The rows fill UserProxySettings by position: the detection flag, the script address, the manual
// proxy and the bypass list. An omitted settings value, as in nothing_set, leaves every member at
// its default.
struct ProxyCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    UserProxySettings settings;
    // The proxy and bypass texts are filled only for named access; with automatic or machine
    // access both must come back empty, even when the user's settings hold a manual proxy.
    ProxyChoice expected;
};

class Proxy : public testing::TestWithParam<ProxyCase> {};

TEST_P(Proxy, FollowsTheUsersSettings) {
    // The three members are compared one by one, without stopping at the first difference, so a
    // failing row shows everything that is off.
    const ProxyChoice got = chooseProxy(GetParam().settings);
    EXPECT_EQ(got.access, GetParam().expected.access);
    EXPECT_EQ(got.proxy, GetParam().expected.proxy);
    EXPECT_EQ(got.bypass, GetParam().expected.bypass);
}

constexpr auto named = ProxyAccess::named;
constexpr auto automatic = ProxyAccess::automatic;
constexpr auto machine = ProxyAccess::machineDefault;

// Blank text counts as unset. In blank_proxy_is_none the three spaces trim to nothing, so the
// machine default is chosen and the bypass list is dropped with the proxy it belonged to.
INSTANTIATE_TEST_SUITE_P(
    Table, Proxy,
    testing::Values(ProxyCase{"nothing_set", {}, {machine, "", ""}},
                    ProxyCase{"manual", {false, "", "127.0.0.1:3128", ""}, {named, "127.0.0.1:3128", ""}},
                    ProxyCase{"manual_with_bypass",
                              {false, "", "proxy.corp.test:8080", "<local>;*.corp.test"},
                              {named, "proxy.corp.test:8080", "<local>;*.corp.test"}},
                    ProxyCase{"manual_per_scheme",
                              {false, "", "http=p.test:80;https=p.test:443", ""},
                              {named, "http=p.test:80;https=p.test:443", ""}},
                    ProxyCase{"manual_trimmed",
                              {false, "", "  p.test:8080 \r\n", " <local> "},
                              {named, "p.test:8080", "<local>"}},
                    ProxyCase{"blank_proxy_is_none", {false, "", "   ", "<local>"}, {machine, "", ""}},
                    ProxyCase{"bypass_alone_is_none", {false, "", "", "<local>"}, {machine, "", ""}},
                    ProxyCase{"detect", {true, "", "", ""}, {automatic, "", ""}},
                    ProxyCase{
                        "script", {false, "http://wpad.corp.test/proxy.pac", "", ""}, {automatic, "", ""}},
                    ProxyCase{"blank_script_is_none", {false, "  ", "", ""}, {machine, "", ""}},
                    // Detection and scripts come first, as in the browser; WinHTTP falls back to the
                    // manual proxy itself when they find nothing.
                    ProxyCase{"detect_and_manual", {true, "", "p.test:8080", "<local>"}, {automatic, "", ""}},
                    ProxyCase{"script_and_manual",
                              {false, "http://wpad.corp.test/proxy.pac", "p.test:8080", ""},
                              {automatic, "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
