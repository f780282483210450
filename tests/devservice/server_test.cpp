// The real executable: port 0, its own CA, a real HTTPS exchange, a clean stop that saves.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Polls until `done` holds or the time is up; never a fixed sleep.
template <class F> bool waitUntil(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DevserviceProcess, ServesHttpsOnAFreePortWithItsOwnCaAndSavesOnStop) {
    char dirTemplate[] = "/tmp/devservice-test-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const fs::path dir = dirTemplate;
    const std::string exe = VELQUIN_DEVSERVICE_EXE;
    const std::string state = dir.string();
    const std::string portFile = (dir / "port").string();
    std::vector<std::string> args = {
        exe, "--origin", "https://localhost:0", "--state", state, "--port-file", portFile, "--quiet"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    int status = 0;
    bool exited = false;
    const auto finish = [&] {
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        fs::remove_all(dir);
    };
    ASSERT_TRUE(waitUntil([&] { return fs::exists(portFile) && !readAll(portFile).empty(); },
                          std::chrono::seconds(60)))
        << "no port file";
    const int port = std::stoi(readAll(portFile));
    ASSERT_GT(port, 0);

    httplib::SSLClient client("localhost", port);
    client.set_ca_cert_path((dir / "ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);

    const auto session = client.Get("/native/session/");
    ASSERT_TRUE(session) << "HTTPS exchange failed: " << httplib::to_string(session.error());
    EXPECT_EQ(session->status, 401);
    EXPECT_EQ(json::parse(session->body, nullptr, false).value("ok", true), false);

    const json seed = json::parse(readAll(fs::path(VELQUIN_DEVSERVICE_DIR) / "seed.json"));
    const json& demo = seed["accounts"][0];
    const auto login = client.Post(
        "/native/login/",
        json{{"mode", "password"}, {"email", demo["email"]}, {"password", demo["password"]}}.dump(),
        "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
    const std::string setCookie = login->get_header_value("Set-Cookie");
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    const auto checked = client.Get("/native/session/", {{"Cookie", cookie}});
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->status, 200);
    const json body = json::parse(checked->body, nullptr, false);
    EXPECT_EQ(body.value("ok", false), true);
    EXPECT_FALSE(body.value("csrf", "").empty());
    EXPECT_TRUE(body.contains("settings"));

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            exited = waitpid(pid, &status, WNOHANG) == pid;
            return exited;
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const json saved = json::parse(readAll(dir / "state.json"), nullptr, false);
    EXPECT_EQ(saved["sessions"].size(), 1u) << "the session survives a restart";
    finish();
}

} // namespace
