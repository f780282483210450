#pragma once
// A CONNECT proxy on loopback for tests of the client's proxy use. It notes the target of every
// CONNECT and then relays the bytes both ways without looking at them, so TLS runs end to end
// through it: the client still sees, and checks, the server's own certificate.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ConnectProxy {
  public:
    // Listens on 127.0.0.1 at a free port. Every tunnel leads to 127.0.0.1 at the port named in
    // its CONNECT line, whatever host it names: the test never looks a name up. With a
    // `targetPort`, at that port instead: a program built for the service's own port reaches
    // the stand-in on whatever port it got.
    explicit ConnectProxy(int targetPort = 0);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; } // 0 when it could not start
    // The CONNECT targets seen ("localhost:8443"), oldest first.
    std::vector<std::string> connects();

  private:
    void acceptLoop();
    void serve(std::uintptr_t client);

    bool winsock_ = false;
    std::uintptr_t listener_;
    int port_ = 0;
    int targetPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::string> connects_;
    std::vector<std::thread> tunnels_;
};

// The user's proxy settings as Windows keeps them for WinHttpGetIEProxyConfigForCurrentUser: the
// binary value DefaultConnectionSettings. While an override lives, the user has a manual proxy
// and an empty bypass list; afterwards the earlier value (or none) is back. The setting is the
// whole prefix's: a test that makes one runs alone.
class UserProxyOverride {
  public:
    explicit UserProxyOverride(const std::string& proxy);
    ~UserProxyOverride();
    UserProxyOverride(const UserProxyOverride&) = delete;
    UserProxyOverride& operator=(const UserProxyOverride&) = delete;

    bool written() const { return written_; }

  private:
    void* key_ = nullptr; // HKEY
    bool createdKey_ = false;
    std::optional<std::vector<unsigned char>> saved_;
    bool written_ = false;
};

} // namespace testsupport
