#pragma once
// The WinHTTP transport of the program. Kept in a unit of its own: winhttp.h and wininet.h
// clash under MinGW.
#include "service/http.h"

namespace velquin {

// One WinHTTP session shared by every exchange of the returned transport, opened after the
// user's proxy settings as they are when it is made (service/proxy.h). HTTPS only, WinHTTP's
// own cookie handling off, redirects never followed, TLS 1.2 and 1.3 only (1.2 alone where the
// system has no 1.3); certificates are always checked. Every exchange is bounded by its
// context: when the deadline passes or the context is cancelled, the request is aborted and the
// caller gets a deadline or cancelled error at once, whatever the server does. A failed WinHTTP
// call's error names the call: "WinHttpSendRequest: The operation timed out".
HttpTransport winHttpTransport();

} // namespace velquin
