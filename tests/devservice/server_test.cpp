// The real executable: port 0, its own CA, a real HTTPS exchange, a clean stop that saves.
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the same environment as the test.
extern char** environ;

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Polls until `done` holds or the time is up; never a fixed sleep.
template <class F> bool waitUntil(F done, std::chrono::milliseconds limit) {
    return testsupport::waitUntil(done, limit, std::chrono::milliseconds(50));
}

// A file that is missing or cannot be opened reads as "", which the port-file polling and the JSON
// checks then treat as no content.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real executable started in a fresh state folder with `extra` options; stopped and its
// folder removed with the object.
struct Spawned {
    fs::path dir;
    // 0 means that nothing was started. The destructor has to test it, because kill with pid 0
    // would signal the test's own process group.
    pid_t pid = 0;
    // Stays 0 when any step of the start fails. A constructor cannot use ASSERT, so each test
    // checks port first.
    int port = 0;
    int status = 0;
    // True once waitpid has collected the child. Its pid may belong to another process after that
    // and must not be signalled again.
    bool exited = false;

    explicit Spawned(std::vector<std::string> extra = {}) {
        char dirTemplate[] = "/tmp/devservice-test-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the template is a writable
        // array. On failure dir stays empty and the destructor removes nothing.
        if (!mkdtemp(dirTemplate)) return;
        dir = dirTemplate;
        const std::string exe = VELQUIN_DEVSERVICE_EXE;
        const std::string portFile = (dir / "port").string();
        std::vector<std::string> args = {exe,       "--origin",   "https://localhost:0",
                                         "--state", dir.string(), "--port-file",
                                         portFile,  "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // argv only points into the strings of args, so args must be complete before this loop and
        // must outlive the spawn. The closing nullptr marks the end of the list.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid = 0;
            return;
        }
        // The file can exist before its text has been written, so the wait is for content, not
        // just for the name.
        if (waitUntil([&] { return fs::exists(portFile) && !readAll(portFile).empty(); },
                      std::chrono::seconds(60)))
            port = std::stoi(readAll(portFile));
    }
    // The child is killed and collected before its folder is removed; otherwise it could still be
    // writing there, and would stay behind as a zombie.
    ~Spawned() {
        if (pid && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }
    // A copy would kill the same process and remove the same folder a second time.
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // Trusts the CA that the service wrote to its own state folder and keeps verification on, so a
    // request succeeds only if the certificate chains to that CA and is valid for localhost.
    std::unique_ptr<httplib::SSLClient> client(int onPort) const {
        auto c = std::make_unique<httplib::SSLClient>("localhost", onPort);
        c->set_ca_cert_path((dir / "ca.pem").c_str());
        c->enable_server_certificate_verification(true);
        c->set_connection_timeout(10);
        c->set_read_timeout(10);
        return c;
    }
    // SIGTERM, then true once it has exited with status 0.
    bool stop() {
        if (kill(pid, SIGTERM) != 0) return false;
        waitUntil(
            [&] {
                // WNOHANG returns 0 while the child runs, so each poll comes back at once. If the
                // 20 seconds pass, exited stays false, stop() reports failure and the destructor
                // kills the child.
                exited = waitpid(pid, &status, WNOHANG) == pid;
                return exited;
            },
            std::chrono::seconds(20));
        return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST(DevserviceProcess, ServesHttpsOnAFreePortWithItsOwnCaAndSavesOnStop) {
    Spawned service;
    ASSERT_GT(service.port, 0) << "no port file";
    const fs::path dir = service.dir;
    auto connection = service.client(service.port);
    httplib::SSLClient& client = *connection;
    const auto session = client.Get("/native/session/");
    ASSERT_TRUE(session) << "HTTPS exchange failed: " << httplib::to_string(session.error());
    EXPECT_EQ(session->status, 401);
    // The default is true on purpose: an answer without "ok" fails the check too.
    EXPECT_EQ(json::parse(session->body, nullptr, false).value("ok", true), false);

    // No seed is passed on the command line, so this sign-in works only if the executable's
    // accounts agree with this file.
    const json seed = json::parse(readAll(fs::path(VELQUIN_DEVSERVICE_DIR) / "seed.json"));
    const json& demo = seed["accounts"][0];
    const auto login = client.Post(
        "/native/login/",
        json{{"mode", "password"}, {"email", demo["email"]}, {"password", demo["password"]}}.dump(),
        "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
    const std::string setCookie = login->get_header_value("Set-Cookie");
    // Keeps "name=value" and drops the attributes after the first ';', which a client does not
    // send back.
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    const auto checked = client.Get("/native/session/", {{"Cookie", cookie}});
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->status, 200);
    const json body = json::parse(checked->body, nullptr, false);
    EXPECT_EQ(body.value("ok", false), true);
    EXPECT_FALSE(body.value("csrf", "").empty());
    EXPECT_TRUE(body.contains("settings"));

    // state.json is read only after the process has ended, because the stop is what saves it. One
    // sign-in was made, hence one session.
    EXPECT_TRUE(service.stop());
    const json saved = json::parse(readAll(dir / "state.json"), nullptr, false);
    EXPECT_EQ(saved["sessions"].size(), 1u) << "the session survives a restart";
}

TEST(DevserviceProcess, ExtraListenersServeTheSameServiceOnPortsOfTheirOwn) {
    Spawned service({"--extra-listeners", "2", "--control-token", "token"});
    ASSERT_GT(service.port, 0) << "no port file";
    std::vector<int> extra;
    // Read without waiting, so the service has to write this file before the port file that the
    // constructor waits for. Its order is the listener numbering: extra[0] is listener 1.
    std::istringstream listed(readAll(service.dir / "extra-ports"));
    for (int p = 0; listed >> p;)
        extra.push_back(p);
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_NE(extra[0], extra[1]);
    EXPECT_NE(extra[0], service.port);
    EXPECT_NE(extra[1], service.port);

    for (const int port : extra) {
        const auto icon = service.client(port)->Get("/static/icons/app.png");
        ASSERT_TRUE(icon) << port << ": " << httplib::to_string(icon.error());
        EXPECT_EQ(icon->status, 200);
    }
    const auto first = service.client(extra[0]);
    const auto hop = first->Get("/static/redirect-listener/2/app.png");
    ASSERT_TRUE(hop);
    EXPECT_EQ(hop->status, 302);
    EXPECT_EQ(hop->get_header_value("Location"),
              "https://localhost:" + std::to_string(extra[1]) + "/static/icons/app.png");
    const auto flood = first->Get("/static/set-cookies/3/app.png");
    ASSERT_TRUE(flood);
    EXPECT_EQ(flood->get_header_value_count("Set-Cookie"), 3u);

    // One service behind every port: one log, each request with the port it was sent to.
    const auto log = service.client(service.port)->Get("/__control/log", {{"X-Control-Token", "token"}});
    ASSERT_TRUE(log);
    std::vector<std::string> hosts;
    for (const json& r : json::parse(log->body, nullptr, false)["requests"])
        hosts.push_back(r["headers"].value("Host", r["headers"].value("host", "")));
    // The first extra port got the icon, the redirect and the cookie request, so 3. The second got
    // only its icon, so 1; the client does not follow the redirect, which would have made it 2.
    const auto seen = [&](int port) {
        return std::count(hosts.begin(), hosts.end(), "localhost:" + std::to_string(port));
    };
    EXPECT_EQ(seen(extra[0]), 3);
    EXPECT_EQ(seen(extra[1]), 1);
    EXPECT_TRUE(service.stop()) << "every listener stops on SIGTERM";
}

} // namespace
