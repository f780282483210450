// Icons and the few pages a browser is sent to.
//   GET /static/icons/<name>                the sample icons (PNG, JPEG, GIF, WebP)
//   GET /static/redirect/<n>[/<name>]       n redirects (302), then the icon (default app.png)
//   GET /static/redirect-insecure/<name>    one redirect to the icon over plain http
//   GET /static/set-cookies/<n>/<name>      the icon with n Set-Cookie headers (1..1000), as a
//                                           hostile icon host floods a client's cookie jar
//   GET /static/redirect-listener/<k>/<name>  one redirect to the icon on listener k (0: the
//                                           service's own origin; 1..: --extra-listeners)
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "tools/devservice/crypto_util.h"

#include "tools/devservice/service.h"

namespace devservice {

namespace {

// Stands in when /static/redirect/<n> comes without a name; staticContent still puts it through
// the same name check.
constexpr std::string_view kDefaultIcon = "app.png";

constexpr int kMaxSetCookies = 1000;

// An allowlist, because the name is joined to the icon directory and copied into Location headers.
// Slashes, percent signs and line breaks are refused, and so is a leading dot: "../app.png" fails
// on its first character and "a/b.png" on the slash, while "a.b.png" passes.
bool safeName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The suffix match is case-sensitive, so "app.PNG" is served as application/octet-stream.
std::string_view contentTypeOf(std::string_view name) {
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".jpg") || name.ends_with(".jpeg")) return "image/jpeg";
    if (name.ends_with(".gif")) return "image/gif";
    if (name.ends_with(".webp")) return "image/webp";
    return "application/octet-stream";
}

// The location goes into the header as given, either a path or a full origin with a path. Callers
// check the icon name before they build it.
Response redirectTo(std::string location) {
    Response r;
    r.status = 302;
    r.setHeader("Location", std::move(location));
    r.setHeader("Content-Type", "text/plain; charset=utf-8");
    r.body = "Moved";
    return r;
}

// Title and text are put into the markup without escaping, so pass fixed strings here, not text
// from a request.
Response page(int status, std::string_view title, std::string_view text) {
    Response r;
    r.status = status;
    r.setHeader("Content-Type", "text/html; charset=utf-8");
    r.body = "<!doctype html><meta charset=\"utf-8\"><title>" + std::string(title) + "</title><h1>" +
             std::string(title) + "</h1><p>" + std::string(text) + "</p>";
    return r;
}

// "<number>/<name>" after a route's prefix, the number at most three digits and the name safe.
std::optional<std::pair<int, std::string>> countAndName(std::string_view rest) {
    const auto slash = rest.find('/');
    // The index of the slash is also the number of digits: "12/app.png" gives 2. Zero means the
    // number is missing, and the limit of three keeps std::stoi below from overflowing.
    if (slash == std::string_view::npos || slash == 0 || slash > 3) return std::nullopt;
    const std::string_view digits = rest.substr(0, slash);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Takes what follows the first slash, so a second slash ends up in the name and safeName
    // refuses it.
    const std::string name(rest.substr(slash + 1));
    if (!safeName(name)) return std::nullopt;
    return std::pair{std::stoi(std::string(digits)), name};
}

} // namespace

// Each prefix ends in a slash, so "/static/redirect/" does not catch
// "/static/redirect-insecure/..." and the order of the branches is free. A branch that cannot
// serve the request answers 404 itself instead of trying the next one.
Response Service::staticContent(const Request& request) {
    const std::string path = request.path();
    // A bad name, a bad count and a missing icon get the same answer.
    const auto notFound = [] { return refusal(404, "not_found", "There is nothing at this address."); };

    // Gives nullopt for a refused name, an unset icon directory or a file that does not open. The
    // name is checked before the path is built from it.
    const auto icon = [&](const std::string& name) -> std::optional<Response> {
        if (!safeName(name) || config_.iconDir.empty()) return std::nullopt;
        // Binary mode, since the bytes of the image must reach the body unchanged.
        std::ifstream in(config_.iconDir + "/" + name, std::ios::binary);
        if (!in) return std::nullopt;
        Response r;
        r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        r.setHeader("Content-Type", std::string(contentTypeOf(name)));
        r.setHeader("Cache-Control", "public, max-age=86400");
        return r;
    };

    if (path.starts_with("/static/icons/")) {
        auto r = icon(path.substr(std::string_view("/static/icons/").size()));
        return r ? std::move(*r) : notFound();
    }
    if (path.starts_with("/static/set-cookies/")) {
        const auto parsed =
            countAndName(std::string_view(path).substr(std::string_view("/static/set-cookies/").size()));
        // countAndName accepts "0/app.png", so the lower bound has to be checked here.
        if (!parsed || parsed->first < 1 || parsed->first > kMaxSetCookies) return notFound();
        // The icon is loaded first, so a missing one answers 404 without cookies. The cookies then
        // get the names flood0, flood1 and so on, which keeps a jar from replacing one with the
        // next.
        auto r = icon(parsed->second);
        if (!r) return notFound();
        // Each its own header (not setHeader, which replaces): that is how a flood arrives.
        for (int i = 0; i < parsed->first; ++i)
            r->headers.push_back(
                {"Set-Cookie", "flood" + std::to_string(i) + "=" + randomHex(8) + "; Path=/; Max-Age=86400"});
        return std::move(*r);
    }
    if (path.starts_with("/static/redirect-listener/")) {
        const auto parsed = countAndName(
            std::string_view(path).substr(std::string_view("/static/redirect-listener/").size()));
        if (!parsed) return notFound();
        // An empty origin is taken to mean that there is no listener with this number.
        const std::string target = listenerOrigin(static_cast<std::size_t>(parsed->first));
        if (target.empty()) return notFound();
        return redirectTo(target + "/static/icons/" + parsed->second);
    }
    if (path.starts_with("/static/redirect/")) {
        std::string rest = path.substr(std::string_view("/static/redirect/").size());
        std::string name(kDefaultIcon);
        // "2/logo.png" splits into the count 2 and the name logo.png. With "2/" the name becomes
        // empty and is refused below; the default applies only when there is no slash.
        if (const auto slash = rest.find('/'); slash != std::string::npos) {
            name = rest.substr(slash + 1);
            rest = rest.substr(0, slash);
        }
        // The same limits as in countAndName, written out because the name may be absent here.
        if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string::npos ||
            !safeName(name)) {
            return notFound();
        }
        const int remaining = std::stoi(rest);
        // The count travels in the address, so nothing is remembered between requests. Starting at
        // 3, the client is sent to 2, then 1, then the icon, which makes three redirects. A count
        // of 0 acts like 1.
        if (remaining <= 1) return redirectTo("/static/icons/" + name);
        return redirectTo("/static/redirect/" + std::to_string(remaining - 1) + "/" + name);
    }
    if (path.starts_with("/static/redirect-insecure/")) {
        const std::string name = path.substr(std::string_view("/static/redirect-insecure/").size());
        if (!safeName(name)) return notFound();
        std::string insecure = config_.origin;
        if (insecure.starts_with("https://")) insecure.replace(0, 8, "http://");
        return redirectTo(insecure + "/static/icons/" + name);
    }
    return notFound();
}

// Only /app/ and /account/ ask for a session. A path that matches none of the branches gets the
// general page with status 200, not a 404.
Response Service::browserPage(const Request& request) {
    const std::string path = request.path();
    if (path == "/app/" || path == "/account/") {
        if (!currentSession(request)) {
            // 303 makes the browser fetch the sign-in page with GET. The wanted path is encoded
            // because it travels as a query value.
            Response r = page(303, "Sign in", "Sign in to continue.");
            r.setHeader("Location", "/login/?next=" + percentEncode(path));
            return r;
        }
        if (path == "/account/")
            return page(200, "Account", "Account and passkey settings of the stand-in service.");
        return page(200, "Velquin", "Your codes are shown in the Velquin app.");
    }
    if (path == "/login/")
        return page(200, "Sign in", "This stand-in service signs in through the Velquin app.");
    if (path == "/help/") return page(200, "Help", "Velquin shows your two-factor codes.");
    return page(200, "Velquin", "Stand-in code service for development and tests.");
}

} // namespace devservice
