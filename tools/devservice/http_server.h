#pragma once
// The socket layer: HTTPS on 127.0.0.1 through cpp-httplib. It translates requests and answers
// to and from Service and carries out the transport faults (delays, dropped connections);
// it decides nothing else.
#include <memory>
#include <string>

#include "tools/devservice/service.h"
#include "tools/devservice/tls_setup.h"

namespace devservice {

class HttpsFrontEnd {
  public:
    // tlsMax "1.0" .. "1.3" offers TLS up to that version only and down to 1.0, the way an old
    // or misconfigured server would; empty keeps OpenSSL's own range. valid() is false for
    // another value.
    HttpsFrontEnd(Service& service, const TlsFiles& tls, bool quiet, const std::string& tlsMax = {});
    ~HttpsFrontEnd();
    HttpsFrontEnd(const HttpsFrontEnd&) = delete;
    HttpsFrontEnd& operator=(const HttpsFrontEnd&) = delete;

    bool valid() const;
    // Binds 127.0.0.1:port (0: any free port). Returns the port, or -1.
    int bind(int port);
    // Serves until stop(); returns false when serving could not start.
    bool run();
    // Safe from any thread; also ends delays in progress.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace devservice
