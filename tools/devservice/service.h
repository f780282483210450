#pragma once
// The stand-in code service as a function of request → response. The socket layer
// (http_server.cpp) only translates; every rule of the service is here and in the route files:
//   session_routes.cpp  session check, sign-in, sign-out, passkey re-authentication
//   api_actions.cpp     /app/api/ actions and /native/account/
//   backup_routes.cpp   encrypted backup export, download and import
//   static_routes.cpp   icons, redirects and the few browser pages
//   control_routes.cpp  /__control/ for tests
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/devservice/failure.h"
#include "tools/devservice/http_message.h"
#include "tools/devservice/request_log.h"
#include "tools/devservice/store.h"

namespace devservice {

// Wall clock in milliseconds since the Unix epoch; tests inject their own.
using Clock = std::function<std::int64_t()>;
std::int64_t systemClockMs();

constexpr std::string_view kSessionCookie = "velquin_session";

struct ServiceConfig {
    std::string origin = "https://localhost:8443"; // what Origin and Referer must match
    std::string controlToken;                      // empty: control interface refused
    std::string iconDir;                           // folder of the sample icons
    json seed;                                     // fixture document (store.h format)
    // Origins of the further listeners (--extra-listeners), which serve the same routes on
    // ports of their own: foreign icon hosts on the service's host.
    std::vector<std::string> listenerOrigins;
    std::int64_t sessionLifetimeMs = 30LL * 24 * 3600 * 1000;
    std::int64_t recentAuthMs = 5LL * 60 * 1000;
    std::int64_t linkCodeLifetimeMs = 10LL * 60 * 1000;
    std::int64_t backupLifetimeMs = 10LL * 60 * 1000;
    std::uint32_t backupIterations = 600000;
};

// A test-controlled failure of the next `remaining` requests to one path.
struct Fault {
    enum class Mode { respond, drop, stall, truncate, oversize };
    std::int64_t id = 0;
    std::string method; // empty: any
    std::string path;
    std::string action; // empty: any; else only JSON bodies whose "action" is this
    int remaining = 1;
    Mode mode = Mode::respond;
    int status = 503;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    bool ownBody = false; // truncate: cut `body` instead of the answer the request would get
    long keepBytes = -1;  // truncate: bytes actually sent; -1 for half of the body
    long size = 0;        // oversize: the whole length of the answer
};

// A complete JSON object of exactly `size` bytes: `object` (a JSON object text) with a padding
// member, so a client that read past its limit would find an answer it could accept.
std::string paddedObject(std::string object, std::size_t size);
// How many bytes of a body of `bodySize` a truncate fault sends.
long cutPoint(const Fault& fault, std::size_t bodySize);

class Service {
  public:
    // Fails when the seed document is not a valid fixture.
    static Result<std::unique_ptr<Service>> create(ServiceConfig config, Clock clock = systemClockMs);

    Response handle(const Request& request);

    void setOrigin(std::string origin);
    std::string origin() const;
    void setListenerOrigins(std::vector<std::string> origins);
    // The service clock: wall clock plus the offset a test set.
    std::int64_t now() const;

    json saveState() const;
    Result<void> restoreState(const json& document);

  private:
    Service(ServiceConfig config, Clock clock, State state);

    using Lock = std::unique_lock<std::mutex>;
    std::int64_t nowLocked() const;
    Response route(const Request& request, Lock& lock);
    std::optional<Fault> takeFault(const Request& request);

    // Session rules (session_routes.cpp).
    Session* currentSession(const Request& request);
    std::optional<Response> checkSameOrigin(const Request& request) const;
    std::optional<Response> checkStateChange(const Request& request, const Session& session,
                                             std::string_view formToken = {}) const;
    bool recentlyAuthenticated(const Session& session) const;
    Response startSession(Account& account, const Request& request);
    Response sessionCheck(const Request& request);
    Response login(const Request& request);
    Response logout(const Request& request);
    Response passkey(const Request& request);

    // Actions (api_actions.cpp). Both action endpoints first check the session, the request's
    // origin and token, and that the body is a JSON object.
    struct ActionCall {
        Session* session;
        Account* account;
        json body;
    };
    std::variant<ActionCall, Response> actionCall(const Request& request);
    Response api(const Request& request);
    Response accountAction(const Request& request);
    json itemJSON(const CodeEntry& entry, std::int64_t nowMs) const;
    Response listAction(Account& account);
    Response codesAction(Account& account, const json& body);
    Response settingsAction(Account& account, const json& body);
    Response addAction(Account& account, const json& body);
    Response updateAction(Account& account, const json& body);
    Response deleteAction(Account& account, const json& body);
    Response reorderAction(Account& account, const json& body);
    Response devicesAction(const Session& session);
    Response revokeAction(const Session& session);
    Response linkAction(const Session& session);

    // Backups (backup_routes.cpp).
    Response exportBackup(const Request& request, Lock& lock);
    Response downloadBackup(const Request& request);
    Response importBackup(const Request& request, Lock& lock);

    // Listener 0 is the service's own origin, 1.. the further listeners; empty when there is
    // no such listener.
    std::string listenerOrigin(std::size_t index) const;
    // A fixture's icon URL with "{origin}" or "{listener:N}" at its start replaced by that
    // origin: the ports are only known once the servers listen.
    std::string expandOrigin(const std::string& uri) const;

    // Static content (static_routes.cpp).
    Response staticContent(const Request& request);
    Response browserPage(const Request& request);

    // Control interface (control_routes.cpp).
    Response control(const Request& request);

    mutable std::mutex mu_;
    ServiceConfig config_;
    Clock clock_;
    State state_;
    std::int64_t offsetMs_ = 0;
    std::vector<Fault> faults_;
    std::int64_t nextFaultId_ = 1;
    RequestLog log_;
};

} // namespace devservice
