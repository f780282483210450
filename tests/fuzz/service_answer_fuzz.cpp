// Whole answers of the service (status line, headers, body) through the request core of the
// client: the session check, sign-in and both action endpoints. Input: an HTTP response,
//   "HTTP/1.1 200 OK" (the first three-digit number is the status; none gives 200),
//   header lines "Name: value", an empty line, then the body.
// Every outcome is a value the flows know how to show (never an exception or a stray error
// kind), a 401 always reads as an expired session, the cookies the answer set never break a
// request header, and the session file written is one a restarted client reads back into the
// same cookies.
#include "service/actions.h"
#include "service/api.h"
#include "tests/fuzz/client_rig.h"

namespace {

using namespace velquin;
using fuzz::require;

fakes::Reply replyFrom(std::string_view input) {
    fakes::Reply reply;
    bool first = true;
    while (!input.empty()) {
        const std::size_t eol = input.find('\n');
        std::string_view line = input.substr(0, eol);
        input = eol == std::string_view::npos ? std::string_view{} : input.substr(eol + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (first) {
            first = false;
            const std::size_t digit = line.find_first_of("0123456789");
            if (digit != std::string_view::npos)
                reply.status = static_cast<int>(fuzz::leadingNumber(line.substr(digit, 3), 0, 999, 200));
            continue;
        }
        if (line.empty()) break;
        const auto [name, value] = fuzz::splitFirst(line, ":");
        std::string_view v = value;
        while (v.starts_with(' '))
            v.remove_prefix(1);
        reply.headers.push_back({std::string(name), std::string(v)});
    }
    reply.body = std::string(input);
    return reply;
}

void checkOutcome(const Result<Json>& r, int status, bool isSessionCheck) {
    if (r) {
        require(r->is_object(), "an accepted answer is an object");
        if (isSessionCheck && status == 401) {
            require(!boolv(*r, "ok"), "a refused session check reads as signed out");
            return;
        }
        require(status >= 200 && status <= 299 && boolv(*r, "ok"),
                "only a 2xx answer with ok true is accepted");
        return;
    }
    const Error& e = r.error();
    if (e.kind == ErrorKind::plain) {
        // A token from the service that could end a header line is refused before sending.
        require(e.text.starts_with("invalid request header"), "a plain error is a refused request header");
        return;
    }
    require(e.kind == ErrorKind::api, "a refused answer is an APIError");
    const APIError* api = findAPIError(e);
    require(api != nullptr && !api->Message.empty(), "a refusal has a text to show");
    if (status == 401) require(isSessionError(e), "a 401 is an expired session");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ClientRig rig;
    const fakes::Reply reply = replyFrom(fuzz::bytesOf(data, size));
    rig.forgetSessionFile();
    auto client = rig.client();

    // Each call meets the same answer (the action endpoints may check the session first).
    const auto sentHeadersHold = [&] {
        for (const auto& request : rig.service->requests())
            for (const auto& h : request.headers)
                require(!fuzz::breaksHeaderLine(h.value), "no request header sent holds CR, LF or NUL");
    };
    rig.answerWith(reply, 2);
    checkOutcome(client->resume(), reply.status, true);
    sentHeadersHold();
    if (reply.status == 401) {
        require(client->jar->cookies(rig.origin + "/").empty(), "a refused session check leaves no cookie");
        std::error_code ec;
        require(!std::filesystem::exists(rig.sessionFile(), ec),
                "a refused session check removes the session file");
    }
    rig.answerWith(reply, 2);
    checkOutcome(client->login("password", passwordLoginFields("a@example.test", "pw")), reply.status, false);
    sentHeadersHold();
    rig.answerWith(reply, 2);
    checkOutcome(client->api("list"), reply.status, false);
    sentHeadersHold();
    rig.answerWith(reply, 2);
    checkOutcome(client->account("linked_devices"), reply.status, false);
    sentHeadersHold();

    fuzz::requireReadableSessionFile(rig);
    const auto before = fuzz::sentCookies(*client);
    client.reset();
    auto restarted = rig.client();
    fuzz::requireSameSession(before, fuzz::sentCookies(*restarted));
    return 0;
}
