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

// The user's proxy settings as Windows keeps them for WinHttpGetIEProxyConfigForCurrentUser:
// the binary value DefaultConnectionSettings. While an override lives, the user has a manual
// proxy and an empty bypass list; afterwards the earlier value (or none) is back.
class UserProxyOverride {
  public:
    explicit UserProxyOverride(const std::string& proxy) {
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                            &key_, &disposition) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        createdKey_ = disposition == REG_CREATED_NEW_KEY;
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key_, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<BYTE> old(size);
            if (RegQueryValueExW(key_, kValue, nullptr, &type, old.data(), &size) == ERROR_SUCCESS) {
                old.resize(size);
                saved_ = std::move(old);
            }
        }
        const std::vector<BYTE> value = settings(proxy);
        written_ = RegSetValueExW(key_, kValue, 0, REG_BINARY, value.data(),
                                  static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
    }
    ~UserProxyOverride() {
        if (!key_) return;
        if (saved_)
            RegSetValueExW(key_, kValue, 0, REG_BINARY, saved_->data(), static_cast<DWORD>(saved_->size()));
        else
            RegDeleteValueW(key_, kValue);
        RegCloseKey(key_);
        if (createdKey_) RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    }
    UserProxyOverride(const UserProxyOverride&) = delete;
    UserProxyOverride& operator=(const UserProxyOverride&) = delete;

    bool written() const { return written_; }

  private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";

    // Little-endian: the format mark 0x46, a change counter, the flags (direct + manual proxy),
    // the proxy text and the bypass list each after its length, no setup script, zero padding.
    static std::vector<BYTE> settings(const std::string& proxy) {
        std::vector<BYTE> out;
        const auto dword = [&](DWORD v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<BYTE>(v >> (8 * i)));
        };
        constexpr DWORD kDirect = 1, kManualProxy = 2;
        dword(0x46);
        dword(1);
        dword(kDirect | kManualProxy);
        dword(static_cast<DWORD>(proxy.size()));
        out.insert(out.end(), proxy.begin(), proxy.end());
        dword(0); // bypass list: empty, so localhost too goes through the proxy
        dword(0); // setup script
        out.resize(out.size() + 32, 0);
        return out;
    }

    HKEY key_ = nullptr;
    bool createdKey_ = false;
    std::optional<std::vector<BYTE>> saved_;
    bool written_ = false;
};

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
