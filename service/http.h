#pragma once
// The HTTP client the service client sends through: a transport (WinHTTP in the program, a
// scripted one in tests), the cookie jar, and the overall time limit of one exchange. Redirects
// are never followed: a 3xx answer comes back as the response itself.
#include "service/context.h"
#include "service/cookie_jar.h"
#include "service/error.h"
#include "service/secret.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

struct HttpHeader {
    std::string name;
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first value of the header `name` (compared without regard to case); "" when absent.
std::string headerValue(const HttpHeaders& headers, std::string_view name);
// Every value of the header `name`, in the order received.
std::vector<std::string> headerValues(const HttpHeaders& headers, std::string_view name);
// Sets `name` to `value`, replacing every earlier value of that name.
void setHeader(HttpHeaders& headers, std::string_view name, std::string value);
// The headers of a raw response header block as a transport receives it: the status line, then
// "Name: value" lines separated by CRLF. The status line and lines without a name are skipped;
// blanks around a value are dropped; repeated headers stay, in order.
HttpHeaders parseRawHeaders(std::string_view raw);

struct HttpRequest {
    std::string method;
    std::string url;
    HttpHeaders headers;
    Secret body; // may carry a credential: wiped wherever it is let go
};

struct HttpBody {
    std::string bytes;
    bool truncated = false; // the body went on past the limit
};

// Reads the rest of the body, at most `limit` bytes. Destroying the reader closes the exchange.
using BodyReader = std::function<Result<HttpBody>(std::size_t limit)>;

struct HttpResponse {
    int status = 0;
    HttpHeaders headers; // in arrival order, repeated headers (every Set-Cookie) kept
    BodyReader readBody;
    std::vector<SetCookie> cookies; // parsed from the Set-Cookie headers by httpSend
    std::uint64_t jarGeneration = 0; // the jar's generation when the request went out
};

// The transport seam. `send` delivers one request and returns once the status line and headers
// have arrived; the context (already carrying the client's overall limit) bounds the whole
// exchange, body included: when its deadline passes or it is cancelled the exchange is aborted
// and the error is of kind deadline or cancelled. It never follows redirects and never handles
// cookies itself.
struct HttpTransport {
    std::function<Result<HttpResponse>(const Context& ctx, const HttpRequest& request)> send;
};

inline constexpr std::chrono::milliseconds kServiceTimeLimit{12000};
inline constexpr std::size_t kMaxResponseBody = 8 * 1024 * 1024;

struct HttpClient {
    HttpTransport transport;
    std::shared_ptr<CookieJar> jar; // null: no cookies
    std::chrono::milliseconds timeLimit = kServiceTimeLimit;
};

// Sends `request` with the jar's cookies, stores the cookies of the answer in the jar, and
// returns the response once its headers are in. Only https URLs are sent. A failure while
// reading the body counts as a lost connection only when a deadline ended it, so any other
// body failure comes back as a plain error.
Result<HttpResponse> httpSend(const HttpClient& client, const Context& ctx, HttpRequest request);

} // namespace velquin
