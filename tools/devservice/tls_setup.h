#pragma once
// The service's own certificate authority and its localhost certificate, made once per state
// folder and reused afterwards:
//   DIR/ca.pem, DIR/ca-key.pem            the local CA (trusted by the client's tests)
//   DIR/server.pem, DIR/server-key.pem    localhost + 127.0.0.1, serverAuth, signed by the CA
#include <string>

#include "tools/devservice/failure.h"

namespace devservice {

struct TlsFiles {
    std::string caCert;
    std::string caKey;
    std::string serverCert; // leaf followed by the CA
    std::string serverKey;
};

Result<TlsFiles> ensureCertificates(const std::string& dir);

} // namespace devservice
