#pragma once
// The service client: every request to the service goes through one APIClient and
// requestJSONContext. The cookie session (session.json, resume, sign-in and sign-out) and the
// three action endpoints are operations of the same record.
#include "service/actions.h"
#include "service/context.h"
#include "service/cookie_jar.h"
#include "service/error.h"
#include "service/http.h"
#include "service/json_value.h"
#include "service/session_file.h"

#include "velquin_config.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// The https origin of the service (scheme, host, optional port; no trailing "/").
inline constexpr std::string_view ServiceOrigin = VELQUIN_SERVICE_ORIGIN;
inline constexpr std::string_view kUserAgent = "VelquinWindowsNative/1.0.1";

inline constexpr std::string_view kSessionExpiredMessage = "Your session expired. Sign in again.";
inline constexpr std::string_view kInvalidResponseMessage = "The server returned an invalid response.";
inline constexpr std::string_view kProxyAuthMessage = "Your proxy requires sign-in. Velquin cannot connect through it.";
inline constexpr std::string_view kRefusedMessage = "Unable to complete the request.";

inline constexpr std::chrono::milliseconds kLogoutTimeLimit{10000};
// How long the program's exit waits for a sign-out request still on its way to the service.
inline constexpr std::chrono::milliseconds kSignOutGrace{2000};

// The wall clock seam: milliseconds since the Unix epoch.
struct Clock {
    std::function<std::int64_t()> nowMs;
};
Clock systemClock();

// Everything newAPIClient takes from the platform; the program's defaults come from
// productionAPIClientOptions (Windows), tests pass their own.
struct APIClientOptions {
    std::string origin{ServiceOrigin};
    std::filesystem::path stateFolder;
    HttpTransport transport;
    DataProtection protection;
    Clock clock = systemClock();
};

struct APIClient {
    std::string origin; // ServiceOrigin unless a test points the client elsewhere
    HttpClient http;
    std::shared_ptr<CookieJar> jar;
    std::string csrf;
    std::filesystem::path statePath;
    std::mutex mu; // guards csrf, persisted and the session file; never held across a request
    std::map<std::string, persistedCookie> persisted; // by name, as last loaded from or written to the file
    DataProtection protection;
    Clock clock;
    // The sign-out requests on their way; shared with their tasks, which may outlive the client.
    struct PendingSignOuts {
        std::mutex mu;
        std::condition_variable cv;
        int count = 0;
    };
    std::shared_ptr<PendingSignOuts> signOuts = std::make_shared<PendingSignOuts>();

    // Request core.
    // `secrets` join the members of `body` in the request body (and make one when `body` is
    // null).
    Result<Json> requestJSONContext(const Context& ctx, std::string_view method, std::string_view path,
                                    const Json* body, const HttpHeaders* headers,
                                    const SecretFields* secrets = nullptr);
    Result<Json> requestJSON(std::string_view method, std::string_view path, const Json* body,
                             const HttpHeaders* headers, const SecretFields* secrets = nullptr);

    // Cookie session.
    void loadCookies();
    // Records the cookies the jar now sends to the service's root, after it has taken in those
    // of a response to a request sent in the jar's generation `sentIn`, and rewrites the session
    // file when that changes it. Nothing is written once a sign-out has cleared the jar since:
    // a late answer must not bring back the file of a session that has ended.
    void saveCookiesFrom(std::optional<std::uint64_t> sentIn);
    void clearCookies();
    Result<Json> resumeContext(const Context& ctx);
    Result<Json> resume();
    Result<Json> login(std::string_view mode, const Payload& fields);
    std::string csrfToken();
    // Ends the session here at once and tells the service on a task of its own, which the
    // program's exit waits for through awaitSignOut.
    void logout();
    // Waits at most `limit` for the sign-out requests still on their way; true when none is.
    bool awaitSignOut(std::chrono::milliseconds limit);

    // Actions. `fields` is an object of extra members, or null for none.
    Result<Json> api(std::string_view action, const Payload& fields = Payload());
    Result<Json> account(std::string_view action, const Payload& fields = Payload());
    Result<Json> reauth(std::string_view password);

    // Encrypted backups (service/backup.cpp).
    // The encrypted backup of the account, as the service prepares it (at most 64 MiB).
    Result<std::string> exportBackup(std::string_view backupPassword);
    // Sends the backup file at `file` with its password; the reply object on success.
    Result<Json> importBackup(const std::filesystem::path& file, std::string_view backupPassword);

  private:
    HttpHeaders actionHeaders(std::string_view referer);
    std::vector<CookiePair> originCookies();
};

// The program's client: WinHTTP, DPAPI, the state folder under %LOCALAPPDATA% (Windows only).
std::unique_ptr<APIClient> newAPIClient();
// A client over the given seams; creates the state folder and loads the stored cookies.
std::unique_ptr<APIClient> newAPIClient(APIClientOptions options);

} // namespace velquin
