// Icons and the few pages a browser is sent to.
//   GET /static/icons/<name>                the sample icons (PNG, JPEG, GIF, WebP)
//   GET /static/redirect/<n>[/<name>]       n redirects (302), then the icon (default app.png)
//   GET /static/redirect-insecure/<name>    one redirect to the icon over plain http
#include <fstream>
#include <iterator>

#include "tools/devservice/service.h"

namespace devservice {

namespace {

constexpr std::string_view kDefaultIcon = "app.png";

bool safeName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string_view contentTypeOf(std::string_view name) {
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".jpg") || name.ends_with(".jpeg")) return "image/jpeg";
    if (name.ends_with(".gif")) return "image/gif";
    if (name.ends_with(".webp")) return "image/webp";
    return "application/octet-stream";
}

Response redirectTo(std::string location) {
    Response r;
    r.status = 302;
    r.setHeader("Location", std::move(location));
    r.setHeader("Content-Type", "text/plain; charset=utf-8");
    r.body = "Moved";
    return r;
}

Response page(int status, std::string_view title, std::string_view text) {
    Response r;
    r.status = status;
    r.setHeader("Content-Type", "text/html; charset=utf-8");
    r.body = "<!doctype html><meta charset=\"utf-8\"><title>" + std::string(title) + "</title><h1>" +
             std::string(title) + "</h1><p>" + std::string(text) + "</p>";
    return r;
}

} // namespace

Response Service::staticContent(const Request& request) {
    const std::string path = request.path();
    const auto notFound = [] { return refusal(404, "not_found", "There is nothing at this address."); };

    if (path.starts_with("/static/icons/")) {
        const std::string name = path.substr(std::string_view("/static/icons/").size());
        if (!safeName(name) || config_.iconDir.empty()) return notFound();
        std::ifstream in(config_.iconDir + "/" + name, std::ios::binary);
        if (!in) return notFound();
        Response r;
        r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        r.setHeader("Content-Type", std::string(contentTypeOf(name)));
        r.setHeader("Cache-Control", "public, max-age=86400");
        return r;
    }
    if (path.starts_with("/static/redirect/")) {
        std::string rest = path.substr(std::string_view("/static/redirect/").size());
        std::string name(kDefaultIcon);
        if (const auto slash = rest.find('/'); slash != std::string::npos) {
            name = rest.substr(slash + 1);
            rest = rest.substr(0, slash);
        }
        if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string::npos ||
            !safeName(name)) {
            return notFound();
        }
        const int remaining = std::stoi(rest);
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

Response Service::browserPage(const Request& request) {
    const std::string path = request.path();
    if (path == "/app/" || path == "/account/") {
        if (!currentSession(request)) {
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
