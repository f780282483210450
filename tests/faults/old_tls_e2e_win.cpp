// A service that offers nothing newer than TLS 1.1 is refused: the real window started against
// the stand-in capped at TLS 1.1 (tools/devservice --tls-max 1.1) ends its connection attempts
// on the offline screen with the no-connection message, and the stand-in's certificate being
// trusted changes nothing.
#include "tests/support/certs_win.h"
#include "tests/support/main_window_win.h"

namespace velquin {
namespace {

class OldTls : public testsupport::MainWindowTest {};

TEST_F(OldTls, ServiceOfferingOnlyTls11EndsOnTheNoConnectionMessage) {
    const std::wstring dir = testsupport::hostPath(testsupport::envW(L"VELQUIN_OLD_TLS_DIR"));
    ASSERT_FALSE(dir.empty()) << "VELQUIN_OLD_TLS_DIR is not set (run through ctest)";
    ASSERT_EQ(testsupport::trustRootCertificate(dir + L"/ca.pem"), "");
    const std::string origin =
        "https://localhost:" + testsupport::trimmed(testsupport::readFileBytes(dir + L"/port"));

    start(origin);
    ASSERT_TRUE(run([&] { return app->offline && !app->connectionLoading; }, 60000))
        << "the connection attempts did not end offline; status: " << app->offlineStatus;
    EXPECT_FALSE(app->authenticated);
    EXPECT_EQ(app->offlineStatus, "Check your internet connection, then try again.");
}

} // namespace
} // namespace velquin
