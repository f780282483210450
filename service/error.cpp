/*
 * Builds the error values and answers the questions callers ask of them. The factories fix the
 * kind, wrapError changes only the text and the depth, and the tests read the kind and the API
 * status. An error can therefore gather context on its way up without changing how it is
 * classified.
 */
#include "service/error.h"

#include <cstdio>

namespace velquin {

std::string systemCodeText(unsigned long code) {
    char buf[24];
    // Keeps the low 32 bits where unsigned long is wider. 5 gives "5" and 0x80070005 gives
    // "0x80070005".
    const auto bits = static_cast<unsigned long>(code & 0xFFFFFFFFul);
    if (bits & 0x80000000ul) std::snprintf(buf, sizeof buf, "0x%08lX", bits);
    else std::snprintf(buf, sizeof buf, "%lu", bits);
    return buf;
}

Error transportError(std::string text) {
    return Error{ErrorKind::transport, std::move(text), {}, 0};
}
Error deadlineError() {
    return Error{ErrorKind::deadline, "The request timed out.", {}, 0};
}
Error cancelledError() {
    return Error{ErrorKind::cancelled, "The request was cancelled.", {}, 0};
}
// Shares its kind with cancelledError, so isConnectivityError holds for it too.
Error endedSessionError() {
    return Error{ErrorKind::cancelled, "The session this request belonged to has ended.", {}, 0};
}
Error apiError(APIError e) {
    // Copied before `e` is moved into the result below.
    std::string text = e.Message;
    return Error{ErrorKind::api, std::move(text), std::move(e), 0};
}
Error fileError(std::string text) {
    return Error{ErrorKind::file, std::move(text), {}, 0};
}
Error decodeError(std::string text) {
    return Error{ErrorKind::decode, std::move(text), {}, 0};
}
Error plainError(std::string text) {
    return Error{ErrorKind::plain, std::move(text), {}, 0};
}

// Only `text` gains the prefix; api.Message stays as the service sent it.
Error wrapError(Error inner, std::string_view context) {
    inner.text = std::string(context) + ": " + inner.text;
    ++inner.wrapDepth;
    return inner;
}

// The pointer leads into `e` and must not outlive it.
const APIError* bareAPIError(const Error& e) {
    return e.kind == ErrorKind::api && e.wrapDepth == 0 ? &e.api : nullptr;
}

const APIError* findAPIError(const Error& e) {
    return e.kind == ErrorKind::api ? &e.api : nullptr;
}

bool isConnectivityError(const Error& e) {
    switch (e.kind) {
    case ErrorKind::transport:
    case ErrorKind::deadline:
    case ErrorKind::cancelled: return true;
    // 503 and 429 count, 404 does not.
    case ErrorKind::api: return e.api.Status >= 500 || e.api.Status == 408 || e.api.Status == 429;
    case ErrorKind::file:
    case ErrorKind::decode:
    case ErrorKind::plain: return false;
    }
    return false;
}

// No error counts as no connectivity problem.
bool isConnectivityError(const std::optional<Error>& e) {
    return e && isConnectivityError(*e);
}

bool isSessionError(const Error& e) {
    const APIError* api = findAPIError(e);
    return api != nullptr && api->Status == 401;
}

bool isSessionError(const std::optional<Error>& e) {
    return e && isSessionError(*e);
}

} // namespace velquin
