#include "tools/devservice/http_server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace devservice {

namespace {

// httplib adds the peer's address as pseudo-headers; they were never sent by the client.
bool pseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Caps the server's TLS versions at `max` ("1.0" .. "1.3"). Versions below 1.2 sign the
// handshake with SHA-1 and MD5, which OpenSSL's default security level (and Debian's
// configuration) refuse; level 0 lets the old versions through, as an old server would offer them.
bool capTls(SSL_CTX* ctx, const std::string& max) {
    const struct {
        const char* name;
        int version;
    } versions[] = {
        {"1.0", TLS1_VERSION}, {"1.1", TLS1_1_VERSION}, {"1.2", TLS1_2_VERSION}, {"1.3", TLS1_3_VERSION}};
    for (const auto& v : versions) {
        if (max != v.name) continue;
        if (v.version < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx, 0);
        return SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION) == 1 &&
               SSL_CTX_set_max_proto_version(ctx, v.version) == 1;
    }
    return false;
}

} // namespace

struct HttpsFrontEnd::Impl {
    Impl(Service& s, const TlsFiles& tls, bool q)
        : service(s), server(tls.serverCert.c_str(), tls.serverKey.c_str()), quiet(q) {}

    Service& service;
    httplib::SSLServer server;
    bool quiet;
    bool tlsRangeSet = true;
    std::mutex mu;
    std::condition_variable wake;
    bool stopping = false;

    // Returns false when the server is stopping.
    bool pause(int ms) {
        std::unique_lock lock(mu);
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }

    // Bodies are read here rather than by httplib's own form parsing, which would sort the parts
    // of a multipart body by name: tests check the order the client sent them in.
    void serveWithBody(const httplib::Request& in, httplib::Response& out,
                       const httplib::ContentReader& reader) {
        Request request;
        bool ok = true;
        if (in.is_multipart_form_data()) {
            request.multipart = true;
            ok = reader(
                [&](const httplib::MultipartFormData& header) {
                    request.parts.push_back({header.name, header.filename, header.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    if (!request.parts.empty()) request.parts.back().content.append(data, length);
                    return true;
                });
        } else {
            ok = reader([&](const char* data, std::size_t length) {
                request.body.append(data, length);
                return true;
            });
        }
        if (!ok) {
            out.status = 400;
            return;
        }
        serve(in, out, std::move(request));
    }

    // A client that reached us through a proxy tunnel may name the whole URL on the request line
    // ("GET https://localhost:8443/path"); HTTP servers must accept that absolute form.
    static std::string originForm(const std::string& target) {
        const auto scheme = target.find("://");
        if (scheme == std::string::npos || target.front() == '/') return target;
        const auto path = target.find('/', scheme + 3);
        return path == std::string::npos ? "/" : target.substr(path);
    }

    void serve(const httplib::Request& in, httplib::Response& out, Request request) {
        request.method = in.method;
        request.target = originForm(in.target);
        for (const auto& [name, value] : in.headers) {
            if (!pseudoHeader(name)) request.headers.push_back({name, value});
        }
        if (request.body.empty() && !request.multipart) request.body = in.body;

        Response answer = service.handle(request);
        if (answer.delayMs > 0) pause(answer.delayMs);
        if (answer.drop) {
            // Shut the socket under the TLS session: the client gets neither status nor body.
            if (in.ssl) ::shutdown(SSL_get_fd(in.ssl), SHUT_RDWR);
            out.status = 500;
            out.set_header("Connection", "close");
            if (!quiet) std::printf("%s %s -> dropped\n", in.method.c_str(), request.path().c_str());
            return;
        }
        out.status = answer.status;
        std::string contentType = "application/octet-stream";
        for (const auto& h : answer.headers) {
            if (equalsIgnoreCase(h.name, "Content-Type")) {
                contentType = h.value;
            } else {
                out.headers.emplace(h.name, h.value);
            }
        }
        if (answer.truncateTo >= 0) {
            // Content-Length announces the whole body; the provider writes the first part and then
            // refuses, which makes the server close the connection mid-body.
            const auto cut = std::min(static_cast<std::size_t>(answer.truncateTo), answer.body.size());
            out.set_content_provider(
                answer.body.size(), contentType.c_str(),
                [body = std::move(answer.body), cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < cut) sink.write(body.data() + offset, cut - offset);
                    return false;
                });
            if (!quiet)
                std::printf("%s %s -> %d, cut after %zu bytes\n", in.method.c_str(), request.path().c_str(),
                            answer.status, cut);
            return;
        }
        out.set_content(answer.body, contentType.c_str());
        if (!quiet) std::printf("%s %s -> %d\n", in.method.c_str(), request.path().c_str(), answer.status);
    }
};

HttpsFrontEnd::HttpsFrontEnd(Service& service, const TlsFiles& tls, bool quiet, const std::string& tlsMax)
    : impl_(std::make_unique<Impl>(service, tls, quiet)) {
    auto& server = impl_->server;
    if (!tlsMax.empty()) impl_->tlsRangeSet = server.is_valid() && capTls(server.ssl_context(), tlsMax);
    // Stalled answers hold their worker; leave room for the client's other requests meanwhile.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_payload_max_length(64 * 1024 * 1024);
    server.set_keep_alive_max_count(1000);
    const auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        impl_->serve(in, out, {});
    };
    const auto withBody = [this](const httplib::Request& in, httplib::Response& out,
                                 const httplib::ContentReader& reader) {
        impl_->serveWithBody(in, out, reader);
    };
    server.Get(".*", handler);
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    server.Patch(".*", withBody);
    server.Delete(".*", withBody);
    server.Options(".*", handler);
}

HttpsFrontEnd::~HttpsFrontEnd() = default;

bool HttpsFrontEnd::valid() const {
    return impl_->server.is_valid() && impl_->tlsRangeSet;
}

int HttpsFrontEnd::bind(int port) {
    if (port == 0) return impl_->server.bind_to_any_port("127.0.0.1");
    return impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
}

bool HttpsFrontEnd::run() {
    return impl_->server.listen_after_bind();
}

void HttpsFrontEnd::stop() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server.stop();
}

} // namespace devservice
