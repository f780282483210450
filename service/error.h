#pragma once
// The error value every service operation hands back. Its kind decides between the offline
// screen, the sign-in screen and a message box, so those decisions are switches on the kind and
// never look at the text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// The service's own refusal. `Error()` is the text shown to the user.
struct APIError {
    std::string Message;
    int Status = 0;
    std::string Code;

    const std::string& Error() const { return Message; }
};

enum class ErrorKind {
    transport, // no response: connection, name resolution, TLS, the client's own time limit
    deadline,  // the cancellation context's deadline passed
    cancelled, // the cancellation context was cancelled while the request was being sent
    api,       // the service answered and refused (an APIError)
    file,      // reading or writing a local file
    decode,    // bytes that should have been JSON, a date, ... were not
    plain,     // anything else, shown by its text
};

struct Error {
    ErrorKind kind = ErrorKind::plain;
    std::string text;
    APIError api; // the refusal when kind is api
    // How many times context was put around the original error. The session-expiry hand-off of
    // the UI thread only acts on an APIError that is not wrapped.
    int wrapDepth = 0;

    const std::string& message() const { return text; }
};

// What every operation that can fail hands back: the value, or the error that took its place.
template <class T> using Result = std::expected<T, Error>;

Error transportError(std::string text);
Error deadlineError();
Error cancelledError();
// The answer came for a session that has been signed out since the request went out.
Error endedSessionError();
Error apiError(APIError e);
Error fileError(std::string text);
Error decodeError(std::string text);
Error plainError(std::string text);

// `context`: `inner`'s text, keeping the inner kind (and APIError) for the tests below.
Error wrapError(Error inner, std::string_view context);

// A system error code as people look it up: HRESULTs (the failure bit set) in hexadecimal as
// Windows writes them ("0x88982F07"), Win32 error codes in decimal ("12029").
std::string systemCodeText(unsigned long code);

// The APIError when `e` is one itself (not wrapped), else null.
const APIError* bareAPIError(const Error& e);
// The APIError when `e` is or wraps one, else null.
const APIError* findAPIError(const Error& e);

// True when the service could not be reached or cannot answer for the moment: no response,
// a deadline, or a refusal with status 408, 429 or 500 and above.
bool isConnectivityError(const Error& e);
bool isConnectivityError(const std::optional<Error>& e);
// True when the error is, or wraps, an APIError with status 401 (the session expired).
bool isSessionError(const Error& e);
bool isSessionError(const std::optional<Error>& e);

} // namespace velquin
