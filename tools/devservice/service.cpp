/*
 * Turns each request into a response for the development service. Service::handle takes the mutex,
 * passes control paths straight on, logs everything else, looks for a planned fault, and lets
 * route choose a handler by path and method. A fault either replaces the answer or spoils one that
 * a handler really produced. The mutex guards configuration, state, faults and log together, and
 * std::mutex is not recursive, so code reached from handle must use nowLocked and stay away from
 * the public methods that lock.
 */
#include "tools/devservice/service.h"

#include <algorithm>
#include <chrono>

namespace devservice {

std::int64_t systemClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<std::unique_ptr<Service>> Service::create(ServiceConfig config, Clock clock) {
    // The seed is parsed before config is moved into the constructor, and a bad seed ends here
    // without any Service being built.
    auto state = stateFromJSON(config.seed);
    if (!state) return std::unexpected(state.error());
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<Service>(new Service(std::move(config), std::move(clock), std::move(*state)));
}

Service::Service(ServiceConfig config, Clock clock, State state)
    : config_(std::move(config)), clock_(std::move(clock)), state_(std::move(state)) {}

void Service::setOrigin(std::string origin) {
    std::lock_guard lock(mu_);
    config_.origin = std::move(origin);
}

std::string Service::origin() const {
    std::lock_guard lock(mu_);
    return config_.origin;
}

void Service::setListenerOrigins(std::vector<std::string> origins) {
    std::lock_guard lock(mu_);
    config_.listenerOrigins = std::move(origins);
}

// Takes no lock, so the caller must hold mu_. Index 1 is listenerOrigins[0]; an index past the end
// gives an empty string, which expandOrigin reads as "no such listener".
std::string Service::listenerOrigin(std::size_t index) const {
    if (index == 0) return config_.origin;
    return index <= config_.listenerOrigins.size() ? config_.listenerOrigins[index - 1] : std::string();
}

std::string Service::expandOrigin(const std::string& uri) const {
    // The 8 is the length of "{origin}".
    if (uri.starts_with("{origin}")) return config_.origin + uri.substr(8);
    constexpr std::string_view kListener = "{listener:";
    if (!uri.starts_with(kListener)) return uri;
    const auto close = uri.find('}', kListener.size());
    const std::string digits =
        close == std::string::npos ? std::string() : uri.substr(kListener.size(), close - kListener.size());
    // At most two decimal digits get through, so std::stoi below can neither throw nor overflow.
    // With "{listener:2}/a.png" the digits are "2" and the result is the second further origin
    // plus "/a.png". A malformed placeholder or unknown listener leaves the URI unchanged.
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
        return uri;
    const std::string origin = listenerOrigin(static_cast<std::size_t>(std::stoi(digits)));
    return origin.empty() ? uri : origin + uri.substr(close + 1);
}

std::int64_t Service::now() const {
    std::lock_guard lock(mu_);
    return nowLocked();
}

std::int64_t Service::nowLocked() const {
    return clock_() + offsetMs_;
}

json Service::saveState() const {
    std::lock_guard lock(mu_);
    return stateToJSON(state_);
}

Result<void> Service::restoreState(const json& document) {
    // Parsing comes before the lock and the assignment, so a document that fails leaves the
    // running state untouched. Success replaces state_ alone: the clock offset, planned faults and
    // request log carry on.
    auto state = stateFromJSON(document);
    if (!state) return std::unexpected(state.error());
    std::lock_guard lock(mu_);
    state_ = std::move(*state);
    return {};
}

std::string paddedObject(std::string object, std::size_t size) {
    // Text that does not end in a brace cannot take a member, so it is filled with blanks instead;
    // text already long enough is not shortened.
    if (object.size() < 2 || object.back() != '}') {
        if (object.size() < size) object.resize(size, ' ');
        return object;
    }
    object.pop_back();
    // Looks past the opening brace, because an object without members must get its padding without
    // a leading comma.
    const bool empty = object.find_first_not_of(" \t\r\n", 1) == std::string::npos;
    const std::string member = empty ? "\"padding\":\"" : ",\"padding\":\"";
    const std::size_t fixed = object.size() + member.size() + 2; // the closing quote and brace
    // With no room for even one padding character the object goes back whole and unpadded, so the
    // result can be longer than size. For "{}" and size 20, fixed is 1 + 11 + 2 = 14, and six
    // letters fill the rest.
    if (fixed >= size) return object + "}";
    object += member;
    object.append(size - fixed, 'a');
    object += "\"}";
    return object;
}

namespace {

// The "action" of a JSON request body; empty for any other body.
std::string actionOf(const Request& request) {
    const auto body = parseObject(request.body);
    return body ? textMember(*body, "action") : std::string();
}

} // namespace

long cutPoint(const Fault& fault, std::size_t bodySize) {
    const long whole = static_cast<long>(bodySize);
    // A negative count means half, rounded down: 9 bytes give 4. Otherwise a 10-byte body with
    // keepBytes 50 sends 9, and an empty body sends 0.
    if (fault.keepBytes < 0) return whole / 2;
    // At least one byte stays unsent, or the answer would not be cut at all.
    return std::min(fault.keepBytes, std::max(0L, whole - 1));
}

std::optional<Fault> Service::takeFault(const Request& request) {
    const std::string path = request.path();
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // A path ending in "*" stands for every path that begins with what comes before it.
        const bool matches = it->path.ends_with('*') ? path.starts_with(std::string_view(it->path).substr(0, it->path.size() - 1))
                                                     : it->path == path;
        if (!matches || (!it->method.empty() && !equalsIgnoreCase(it->method, request.method)))
            continue;
        // The body is parsed only for a fault that names an action, after path and method have
        // matched.
        if (!it->action.empty() && actionOf(request) != it->action) continue;
        // Copied before the count drops, since erase would destroy the element. The first match in
        // list order wins, and a fault with remaining 1 is gone after this request.
        Fault fault = *it;
        if (--it->remaining <= 0) faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

Response Service::handle(const Request& request) {
    Lock lock(mu_);
    const std::string path = request.path();
    // Control requests leave before logging and fault matching, so they neither appear in the log
    // nor use up a fault.
    if (path.starts_with("/__control/")) return control(request);

    log_.record(request, nowLocked());
    const auto fault = takeFault(request);
    // Stall, and truncate without a body of its own, serve the request and spoil the answer.
    const bool served = fault && (fault->mode == Fault::Mode::stall ||
                                  (fault->mode == Fault::Mode::truncate && !fault->ownBody));
    if (fault && !served) {
        Response r;
        r.status = fault->status;
        r.body = fault->mode == Fault::Mode::oversize ? paddedObject(fault->body, fault->size) : fault->body;
        if (!fault->contentType.empty()) r.setHeader("Content-Type", fault->contentType);
        r.delayMs = fault->delayMs;
        r.drop = fault->mode == Fault::Mode::drop;
        if (fault->mode == Fault::Mode::truncate) r.truncateTo = cutPoint(*fault, r.body.size());
        return r;
    }
    // Under a stall or truncate fault the handler still runs in full, so its changes to the state
    // stand even though the client gets a spoiled answer.
    Response response = route(request, lock);
    if (fault) {
        response.delayMs = fault->delayMs;
        if (fault->mode == Fault::Mode::truncate) response.truncateTo = cutPoint(*fault, response.body.size());
    }
    return response;
}

Response Service::route(const Request& request, Lock& lock) {
    const std::string path = request.path();
    const std::string& method = request.method;
    const bool get = method == "GET" || method == "HEAD";
    const bool post = method == "POST";

    const auto only = [&](bool allowed, auto&& handler) -> Response {
        if (!allowed) {
            Response r = refusal(405, "method_not_allowed", "This method is not allowed here.");
            r.setHeader("Allow", get ? "POST" : "GET");
            return r;
        }
        return handler();
    };

    if (path == "/native/session/") return only(get, [&] { return sessionCheck(request); });
    if (path == "/native/login/") return only(post, [&] { return login(request); });
    if (path == "/native/logout/") return only(post, [&] { return logout(request); });
    if (path == "/app/api/") return only(post, [&] { return api(request); });
    if (path == "/native/account/") return only(post, [&] { return accountAction(request); });
    if (path == "/passkey/") return only(post, [&] { return passkey(request); });
    // The exact path must be tested before the prefix below, which would match it too and demand
    // GET.
    if (path == "/app/export/") return only(post, [&] { return exportBackup(request, lock); });
    if (path.starts_with("/app/export/")) return only(get, [&] { return downloadBackup(request); });
    if (path == "/app/import/") return only(post, [&] { return importBackup(request, lock); });
    if (path.starts_with("/static/")) return only(get, [&] { return staticContent(request); });
    if (path == "/" || path == "/login/" || path == "/help/" || path == "/app/" || path == "/account/") {
        return only(get, [&] { return browserPage(request); });
    }
    return refusal(404, "not_found", "There is nothing at this address.");
}

} // namespace devservice
