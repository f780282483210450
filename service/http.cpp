/*
 * Sends an HTTPS request through the client's transport and ties it to the cookie jar. httpSend
 * checks the URL and headers, applies the time limit, adds the jar's cookies, sends, and stores
 * the cookies that come back. The header helpers compare names without regard to case, and
 * parseRawHeaders turns a raw block into the list they work on.
 */
#include "service/http.h"

#include "service/ascii.h"
#include "service/url.h"

namespace velquin {

// Returns the first match; a missing header and an empty one look the same.
std::string headerValue(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers)
        if (equalsIgnoreCase(h.name, name)) return h.value;
    return {};
}

std::vector<std::string> headerValues(const HttpHeaders& headers, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& h : headers)
        if (equalsIgnoreCase(h.name, name)) out.push_back(h.value);
    return out;
}

// Drops every earlier header of that name, so exactly one remains.
void setHeader(HttpHeaders& headers, std::string_view name, std::string value) {
    std::erase_if(headers, [&](const HttpHeader& h) { return equalsIgnoreCase(h.name, name); });
    headers.push_back({std::string(name), std::move(value)});
}

HttpHeaders parseRawHeaders(std::string_view raw) {
    HttpHeaders out;
    bool first = true;
    while (!raw.empty()) {
        const std::size_t eol = raw.find("\r\n");
        const std::string_view line = raw.substr(0, eol);
        // A last line without a line break is still read, and then ends the loop.
        raw = eol == std::string_view::npos ? std::string_view() : raw.substr(eol + 2);
        if (first) { // the status line
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        // Lines without a colon or without a name are skipped, the empty closing line among them.
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        out.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return out;
}

namespace {

// A header that could end the line it is on would let a value the service chose (the CSRF
// token is one) add headers of its own; such a request is refused instead of sent.
bool validHeader(const HttpHeader& h) {
    if (h.name.empty()) return false;
    for (const char c : h.name) {
        // Without the cast, bytes above 0x7F could be negative where char is signed.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == ':') return false;
    }
    for (const char c : h.value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

} // namespace

Result<HttpResponse> httpSend(const HttpClient& client, const Context& ctx, HttpRequest request) {
    const auto url = parseUrl(request.url);
    if (!url || url->scheme != "https")
        return std::unexpected(plainError("refusing to send to " + request.url));
    if (!client.transport.send) return std::unexpected(transportError("no transport"));
    for (const auto& h : request.headers)
        if (!validHeader(h)) return std::unexpected(plainError("invalid request header " + h.name));

    const Context bounded = ctx.withTimeout(client.timeLimit);
    // A context that has already ended returns its error here, before the jar or the transport is
    // touched.
    if (auto ended = bounded.done()) return std::unexpected(*ended);

    // Read before the cookies: a sign-out that clears the jar in between makes this request's
    // answer one of an ended session, whose cookies the jar then refuses.
    const std::uint64_t generation = client.jar ? client.jar->generation() : 0;
    if (client.jar) {
        const std::string cookie = client.jar->cookieHeader(request.url);
        if (!cookie.empty()) setHeader(request.headers, "Cookie", cookie);
    }

    auto response = client.transport.send(bounded, request);
    if (!response) return response;

    response->cookies = parseSetCookies(headerValues(response->headers, "Set-Cookie"));
    response->jarGeneration = generation;
    // Cookies are taken whatever the status, and before the body is read.
    if (client.jar) client.jar->setCookies(request.url, response->cookies, generation);

    BodyReader raw = std::move(response->readBody);
    response->readBody = [raw = std::move(raw)](std::size_t limit) -> Result<HttpBody> {
        if (!raw) return HttpBody{};
        auto body = raw(limit);
        // A deadline keeps its kind. Other read failures become plain, so isConnectivityError is
        // false for them: the service did answer.
        if (!body && body.error().kind != ErrorKind::deadline)
            return std::unexpected(plainError(body.error().text));
        return body;
    };
    return response;
}

} // namespace velquin
