/*
 * Gives tests a loopback CONNECT proxy and a registry override that points the current user's
 * proxy settings at a given address. One thread accepts connections and starts a further thread
 * for each client, which reads the request head, connects to a loopback port and copies bytes both
 * ways. The threads watch a shared stop flag between short waits, and a mutex guards the list of
 * tunnels and the list of requested targets. Both classes undo their work in their destructors, so
 * their lifetime bounds the effect.
 */
#include "tests/support/proxy_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {
namespace {

// Sockets are polled in short steps so that the proxy can stop without a connection closing.
constexpr long kPollMicroseconds = 100'000;

// Waits in 100 ms steps until the socket has something to read, returning false on a stop or a
// select error. A pending connection on a listener counts as readable, and so does a peer's close,
// which the following recv reports as 0.
bool readable(SOCKET s, const std::atomic<bool>& stopping) {
    while (!stopping) {
        // select overwrites the set, so it is filled again on every turn.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval step{0, kPollMicroseconds};
        const int n = select(0, &set, nullptr, nullptr, &step);
        if (n < 0) return false;
        if (n > 0) return true;
    }
    return false;
}

// send may take only part of the data, so the loop goes on from the first unsent byte.
bool sendAll(SOCKET s, const char* data, int size) {
    while (size > 0) {
        const int n = send(s, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

SOCKET connectLoopback(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Copies bytes both ways until either side closes.
void relay(SOCKET a, SOCKET b, const std::atomic<bool>& stopping) {
    char buffer[16384];
    while (!stopping) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(a, &set);
        FD_SET(b, &set);
        timeval step{0, kPollMicroseconds};
        const int n = select(0, &set, nullptr, nullptr, &step);
        if (n < 0) return;
        // After a time-out the set is empty and both directions are skipped. The end of either
        // direction ends the whole tunnel; the caller closes the sockets.
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            if (!FD_ISSET(from, &set)) continue;
            const int got = recv(from, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(to, buffer, got)) return;
        }
    }
}

constexpr const wchar_t* kConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kSettingsValue = L"DefaultConnectionSettings";

// Little-endian: the format mark 0x46, a change counter, the flags (direct + manual proxy), the
// proxy text and the bypass list each after its length, no setup script, zero padding.
std::vector<BYTE> manualProxySettings(const std::string& proxy) {
    // For the 14 characters of "localhost:8080" the block is 16 bytes of leading numbers, 14 of
    // text, 8 for the two zero fields and 32 of padding, 70 in all.
    std::vector<BYTE> out;
    const auto dword = [&](DWORD v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    constexpr DWORD kDirect = 1, kManualProxy = 2;
    dword(0x46);
    dword(1);
    dword(kDirect | kManualProxy);
    dword(static_cast<DWORD>(proxy.size()));
    out.insert(out.end(), proxy.begin(), proxy.end());
    dword(0); // bypass list: empty, so localhost too goes through the proxy
    dword(0); // setup script
    out.resize(out.size() + 32, 0);
    return out;
}

} // namespace

// Keeps the old value in saved_ before writing the new one. If the key cannot be opened, key_
// stays unset and the destructor has nothing to undo.
UserProxyOverride::UserProxyOverride(const std::string& proxy) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key, &disposition) != ERROR_SUCCESS)
        return;
    key_ = key;
    // Remembered so that the destructor removes the key only if it was made here.
    createdKey_ = disposition == REG_CREATED_NEW_KEY;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, kSettingsValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> old(size);
        if (RegQueryValueExW(key, kSettingsValue, nullptr, &type, old.data(), &size) == ERROR_SUCCESS) {
            old.resize(size);
            saved_ = std::move(old);
        }
    }
    const std::vector<BYTE> value = manualProxySettings(proxy);
    written_ = RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, value.data(),
                              static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
}

// Puts the saved value back, or deletes the value when none was saved.
UserProxyOverride::~UserProxyOverride() {
    if (!key_) return;
    const HKEY key = static_cast<HKEY>(key_);
    if (saved_)
        RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, saved_->data(),
                       static_cast<DWORD>(saved_->size()));
    else
        RegDeleteValueW(key, kSettingsValue);
    RegCloseKey(key);
    if (createdKey_) RegDeleteKeyW(HKEY_CURRENT_USER, kConnectionsKey);
}

// A failure at any step returns early without an accept thread; the destructor checks what was set
// up before releasing it.
ConnectProxy::ConnectProxy(int targetPort) : listener_(INVALID_SOCKET), targetPort_(targetPort) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    winsock_ = true;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    // The port in the address is zero, so the system picks a free one and getsockname reads it
    // back.
    if (bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        closesocket(s);
        return;
    }
    // Set before the thread starts, because acceptLoop reads it.
    listener_ = s;
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: once the accept thread has been joined, no new tunnel can be added to the
// list.
ConnectProxy::~ConnectProxy() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> tunnels;
    {
        std::lock_guard lock(mu_);
        // The threads are joined outside the lock, since serve takes the same mutex to record its
        // target and would otherwise deadlock with this join.
        tunnels.swap(tunnels_);
    }
    for (auto& t : tunnels)
        t.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (winsock_) WSACleanup();
}

// Returns a copy taken under the lock, as tunnel threads may still be adding entries.
std::vector<std::string> ConnectProxy::connects() {
    std::lock_guard lock(mu_);
    return connects_;
}

void ConnectProxy::acceptLoop() {
    while (readable(listener_, stopping_)) {
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        std::lock_guard lock(mu_);
        // Finished tunnels stay in the list until the destructor joins them.
        tunnels_.emplace_back([this, client] { serve(client); });
    }
}

void ConnectProxy::serve(std::uintptr_t clientSocket) {
    const SOCKET client = clientSocket;
    // The request head: "CONNECT host:port HTTP/1.1", headers, an empty line.
    std::string head;
    char buffer[4096];
    std::size_t end;
    // Reads until the empty line arrives, the head reaches 16384 bytes, the client closes or the
    // proxy stops. Without the empty line, end stays npos and the request is refused below.
    while ((end = head.find("\r\n\r\n")) == std::string::npos && head.size() < 16384) {
        if (!readable(client, stopping_)) break;
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, got);
    }
    const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
    // The target starts at 8, the length of "CONNECT ". In "CONNECT localhost:443 HTTP/1.1" the
    // next space is at 21, which gives the 13 characters "localhost:443".
    const std::size_t space = line.find(' ', 8);
    const std::string target = line.starts_with("CONNECT ") && space != std::string_view::npos
                                   ? std::string(line.substr(8, space - 8))
                                   : "";
    // Searching from the right finds the port even when the host has colons of its own, as in
    // "[::1]:443".
    const std::size_t colon = target.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
    if (end == std::string::npos || target.empty() || port <= 0) {
        static constexpr char refused[] = "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\n\r\n";
        sendAll(client, refused, sizeof refused - 1);
        closesocket(client);
        return;
    }
    {
        // Recorded before connecting, so a target whose connection fails is listed too. The inner
        // scope frees the lock before the connect, which may take time.
        std::lock_guard lock(mu_);
        connects_.push_back(target);
    }
    // The requested host is not used: the tunnel goes to loopback, at the fixed target port if one
    // was given, else at the requested port.
    const SOCKET server = connectLoopback(targetPort_ > 0 ? targetPort_ : port);
    if (server == INVALID_SOCKET) {
        static constexpr char failed[] = "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n";
        sendAll(client, failed, sizeof failed - 1);
        closesocket(client);
        return;
    }
    static constexpr char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    const std::string early = head.substr(end + 4); // the client may not wait for the answer
    // The client gets its 200 answer before any server bytes, and early data reaches the server
    // before what relay copies, which keeps the stream in order.
    if (sendAll(client, established, sizeof established - 1) &&
        (early.empty() || sendAll(server, early.data(), static_cast<int>(early.size()))))
        relay(client, server, stopping_);
    closesocket(server);
    closesocket(client);
}

} // namespace testsupport
