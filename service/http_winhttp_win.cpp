#include "service/http_winhttp_win.h"

#include "service/detached.h"
#include "service/api.h"
#include "service/handle_win.h"
#include "service/proxy.h"
#include "service/text_win.h"
#include "service/url.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velquin {

static_assert(static_cast<DWORD>(ProxyAccess::machineDefault) == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
static_assert(static_cast<DWORD>(ProxyAccess::named) == WINHTTP_ACCESS_TYPE_NAMED_PROXY);
static_assert(static_cast<DWORD>(ProxyAccess::automatic) == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY);

namespace {

// A failed WinHTTP call as a lost connection, named after the call; WinHTTP's own codes have
// their texts in winhttp.dll.
Error winHttpFailure(const char* call, DWORD code) {
    return transportError(win32CallError(call, code, GetModuleHandleW(L"winhttp.dll")));
}

struct WinHttpSession {
    UniqueInternet handle;
    std::string openFailure; // why there is no handle
};

// One request/response exchange. Blocking WinHTTP calls run on a worker thread so that the
// caller can give up at its deadline or cancel and leave at once; closing the request handle
// from the caller's side makes a blocked call return. A stage is one such blocking step.
struct Exchange {
    std::shared_ptr<WinHttpSession> session;
    std::mutex mu;
    std::condition_variable cv;
    UniqueInternet connect, request;
    bool aborted = false;
    bool inCall = false;
    bool stageDone = false;

    // The request, kept alive for WinHTTP while it sends.
    std::wstring host, method, target;
    std::vector<std::wstring> headerLines;
    INTERNET_PORT port = 0;
    Secret body; // the request body: may carry a credential
    DWORD timeoutMs = 12000;

    // Results of the stages.
    std::optional<Error> error;
    int status = 0;
    HttpHeaders responseHeaders;
    HttpBody received;

    // Gives up on the exchange. A call in progress is ended by closing its handles; otherwise
    // the worker closes them itself when it next looks.
    void abort() {
        std::lock_guard lock(mu);
        aborted = true;
        if (inCall) {
            request.reset();
            connect.reset();
        }
    }

    // Runs `call` with the request handle unless the exchange was aborted; false when aborted.
    // A failure is recorded under the name of the WinHTTP function `call` stands for.
    bool run(const char* name, const std::function<bool(HINTERNET)>& call, bool& ok) {
        HINTERNET h;
        {
            std::lock_guard lock(mu);
            if (aborted) {
                request.reset();
                connect.reset();
                return false;
            }
            inCall = true;
            h = request.get();
        }
        ok = call(h);
        const DWORD code = ok ? 0 : GetLastError();
        std::lock_guard lock(mu);
        inCall = false;
        if (aborted) {
            request.reset();
            connect.reset();
            return false;
        }
        if (!ok) error = winHttpFailure(name, code);
        return true;
    }

    void finishStage() {
        std::lock_guard lock(mu);
        stageDone = true;
        cv.notify_all();
    }
};

DWORD remainingMs(const Context& ctx) {
    if (!ctx.deadline) return 12000;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.deadline -
                                                                            std::chrono::steady_clock::now())
                          .count();
    return static_cast<DWORD>(std::clamp<long long>(left, 1, 24 * 3600 * 1000));
}

// Starts `stage` on a worker thread and waits for it or for the context to end.
std::optional<Error> runStage(const std::shared_ptr<Exchange>& ex, const Context& ctx,
                              std::function<void(Exchange&)> stage) {
    {
        std::lock_guard lock(ex->mu);
        ex->stageDone = false;
        ex->error.reset();
    }
    try {
        startDetached([ex, stage = std::move(stage)] {
            // The thread's last stop: a throw (memory for a large answer) fails this request.
            try {
                stage(*ex);
            } catch (...) {
                std::lock_guard lock(ex->mu);
                ex->error = transportError("the request failed: not enough memory");
            }
            ex->finishStage();
        });
    } catch (const std::system_error& e) {
        return transportError(std::string("cannot start a request thread: ") + e.what());
    }
    if (auto ended = waitWithContext(ctx, ex->cv, ex->mu, [&] { return ex->stageDone; })) {
        ex->abort();
        return ended;
    }
    std::lock_guard lock(ex->mu);
    if (ex->aborted) return transportError("the request was aborted");
    return ex->error;
}

void sendStage(Exchange& ex) {
    {
        std::lock_guard lock(ex.mu);
        if (ex.aborted) return;
        ex.connect.reset(WinHttpConnect(ex.session->handle.get(), ex.host.c_str(), ex.port, 0));
        if (!ex.connect) {
            ex.error = winHttpFailure("WinHttpConnect", GetLastError());
            return;
        }
        ex.request.reset(WinHttpOpenRequest(ex.connect.get(), ex.method.c_str(), ex.target.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
        if (!ex.request) {
            ex.error = winHttpFailure("WinHttpOpenRequest", GetLastError());
            return;
        }
        // The client's own jar keeps the cookies, and a 3xx answer is the response itself.
        DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(ex.request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) ||
            !WinHttpSetOption(ex.request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) {
            ex.error = winHttpFailure("WinHttpSetOption", GetLastError());
            return;
        }
        for (const auto& line : ex.headerLines)
            if (!WinHttpAddRequestHeaders(ex.request.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                          WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
                ex.error = winHttpFailure("WinHttpAddRequestHeaders", GetLastError());
                return;
            }
        // WinHTTP's own limits as a second line: a worker left behind by an abort that its
        // platform could not interrupt still ends by itself. Name resolution has none (0, as
        // WinHTTP's default): with a limit WinHTTP resolves on a thread of its own for every
        // request. The exchange's deadline already bounds the caller's wait, and the system's
        // resolver ends a lookup by itself.
        const int t = static_cast<int>(ex.timeoutMs);
        WinHttpSetTimeouts(ex.request.get(), 0, t, t, t);
    }
    bool ok = false;
    if (!ex.run(
            "WinHttpSendRequest",
            [&](HINTERNET h) {
                return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                          ex.body.empty() ? WINHTTP_NO_REQUEST_DATA : ex.body.data(),
                                          static_cast<DWORD>(ex.body.size()),
                                          static_cast<DWORD>(ex.body.size()), 0) != FALSE;
            },
            ok) ||
        !ok)
        return;
    if (!ex.run(
            "WinHttpReceiveResponse", [](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr) != FALSE; },
            ok) ||
        !ok)
        return;

    DWORD status = 0, size = sizeof status;
    if (!ex.run(
            "WinHttpQueryHeaders",
            [&](HINTERNET h) {
                return WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                           WINHTTP_NO_HEADER_INDEX) != FALSE;
            },
            ok) ||
        !ok)
        return;
    std::wstring raw;
    if (!ex.run(
            "WinHttpQueryHeaders",
            [&](HINTERNET h) {
                DWORD bytes = 0;
                WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                    WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
                if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
                raw.assign(bytes / sizeof(wchar_t) + 1, L'\0');
                if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                         raw.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
                    return false;
                raw.resize(bytes / sizeof(wchar_t));
                return true;
            },
            ok) ||
        !ok)
        return;
    std::lock_guard lock(ex.mu);
    ex.status = static_cast<int>(status);
    ex.responseHeaders = parseRawHeaders(narrow(raw));
}

void bodyStage(Exchange& ex, std::size_t limit) {
    HttpBody body;
    std::string chunk;
    bool ok = false;
    for (;;) {
        DWORD available = 0;
        if (!ex.run(
                "WinHttpQueryDataAvailable",
                [&](HINTERNET h) { return WinHttpQueryDataAvailable(h, &available) != FALSE; }, ok) ||
            !ok)
            return;
        if (available == 0) break;
        if (body.bytes.size() >= limit) {
            body.truncated = true;
            break;
        }
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>({available, limit - body.bytes.size(), 1u << 20}));
        chunk.resize(want);
        DWORD got = 0;
        if (!ex.run(
                "WinHttpReadData",
                [&](HINTERNET h) { return WinHttpReadData(h, chunk.data(), want, &got) != FALSE; }, ok) ||
            !ok)
            return;
        if (got == 0) break;
        body.bytes.append(chunk.data(), got);
    }
    std::lock_guard lock(ex.mu);
    ex.received = std::move(body);
}

Result<HttpResponse> send(const std::shared_ptr<WinHttpSession>& session, const Context& ctx,
                          const HttpRequest& request) {
    if (!session->handle) return std::unexpected(transportError(session->openFailure));
    const auto url = parseUrl(request.url);
    if (!url || url->scheme != "https") return std::unexpected(transportError("only https URLs are sent"));

    auto ex = std::make_shared<Exchange>();
    ex->session = session;
    ex->host = w(url->host);
    ex->port = url->port;
    ex->method = w(request.method);
    ex->target = w(url->target);
    for (const auto& h : request.headers)
        ex->headerLines.push_back(w(h.name + ": " + h.value));
    ex->body = request.body;
    ex->timeoutMs = remainingMs(ctx);

    if (auto failed = runStage(ex, ctx, sendStage)) return std::unexpected(*failed);

    HttpResponse response;
    {
        std::lock_guard lock(ex->mu);
        response.status = ex->status;
        response.headers = std::move(ex->responseHeaders);
    }
    response.readBody = [ex, ctx](std::size_t limit) -> Result<HttpBody> {
        if (auto failed = runStage(ex, ctx, [limit](Exchange& e) { bodyStage(e, limit); }))
            return std::unexpected(*failed);
        std::lock_guard lock(ex->mu);
        return std::move(ex->received);
    };
    return response;
}

// The user's proxy settings; none when they cannot be read (WinHTTP then reads the machine's).
UserProxySettings userProxySettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
    // The strings are WinHTTP's to allocate and the caller's to free.
    const UniqueGlobal autoConfigUrl(config.lpszAutoConfigUrl), proxy(config.lpszProxy),
        bypass(config.lpszProxyBypass);
    const auto text = [](const wchar_t* s) { return s ? narrow(s) : std::string(); };
    return UserProxySettings{config.fAutoDetect != FALSE, text(config.lpszAutoConfigUrl),
                             text(config.lpszProxy), text(config.lpszProxyBypass)};
}

// TLS 1.2 and 1.3 only, whatever the system would also allow (TLS 1.0 and 1.1 are on by default
// on many Windows 10 machines, and a downgraded connection carries the password). Windows before
// 11 refuses the 1.3 flag as an invalid parameter; 1.2 alone then, and the session stays usable.
void limitProtocols(HINTERNET session) {
    for (DWORD protocols : {DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3},
                            DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2}})
        if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return;
}

// Opens the one WinHTTP session after the user's proxy settings. Should WinHTTP refuse the
// chosen access type, the machine-wide setting still gives a working session.
std::shared_ptr<WinHttpSession> openSession(const ProxyChoice& choice) {
    auto session = std::make_shared<WinHttpSession>();
    const std::wstring agent = w(kUserAgent), proxy = w(choice.proxy), bypass = w(choice.bypass);
    const bool named = choice.access == ProxyAccess::named;
    session->handle.reset(WinHttpOpen(
        agent.c_str(), static_cast<DWORD>(choice.access), named ? proxy.c_str() : WINHTTP_NO_PROXY_NAME,
        named && !bypass.empty() ? bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session->handle && choice.access != ProxyAccess::machineDefault)
        session->handle.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session->handle) {
        session->openFailure =
            win32CallError("WinHttpOpen", GetLastError(), GetModuleHandleW(L"winhttp.dll"));
        return session;
    }
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session->handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    limitProtocols(session->handle.get());
    return session;
}

} // namespace

HttpTransport winHttpTransport() {
    auto session = openSession(chooseProxy(userProxySettings()));
    return HttpTransport{
        [session](const Context& ctx, const HttpRequest& request) { return send(session, ctx, request); }};
}

} // namespace velquin
