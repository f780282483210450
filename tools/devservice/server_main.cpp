// devservice --origin https://localhost:8443 --state DIR [--seed FILE] [--port-file FILE]
//            [--control-token TOKEN] [--demo-password PASSWORD] [--icons DIR] [--quiet]
//            [--tls-max 1.0|1.1|1.2|1.3] [--extra-listeners N]
//
// --extra-listeners N (up to 4) also serves the same routes on N further free ports of the same
// host, written one a line to DIR/extra-ports: hosts that are not the service's origin for the
// client, as an icon host named by the list is (see static_routes.cpp).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/devservice/crypto_util.h"
#include "tools/devservice/http_server.h"
#include "tools/devservice/service.h"
#include "tools/devservice/tls_setup.h"

using namespace devservice;

namespace {

// Defaults stand for options that are not given. An empty portFile means no port file, and an
// empty controlToken means a random one. demoPassword is optional rather than empty, so that an
// empty password can be asked for explicitly.
struct Options {
    std::string origin = "https://localhost:8443";
    std::string stateDir;
    std::string seedFile = std::string(VELQUIN_DEVSERVICE_DIR) + "/seed.json";
    std::string portFile;
    std::string controlToken;
    std::optional<std::string> demoPassword;
    std::string iconDir = std::string(VELQUIN_DEVSERVICE_DIR) + "/icons";
    bool quiet = false;
    std::string tlsMax; // empty: OpenSSL's own range
    int extraListeners = 0;
};

// Must stay a single digit, because the option is parsed as one character; the usage message
// repeats the limit in words.
constexpr int kMaxExtraListeners = 4;

// Returns the exit status for a bad command line, so that main can return the call directly.
// Failures after the options are accepted exit with 1 instead.
int usage(const char* message) {
    std::fprintf(
        stderr,
        "devservice: %s\n"
        "usage: devservice --origin https://localhost:PORT --state DIR [--seed FILE] [--port-file FILE]\n"
        "                  [--control-token TOKEN] [--demo-password PASSWORD] [--icons DIR] [--quiet]\n"
        "                  [--tls-max 1.0|1.1|1.2|1.3] [--extra-listeners N]\n"
        "PORT 0 picks a free port (see --port-file).\n",
        message);
    return 2;
}

// nullopt means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaced whole through a temporary file, so a reader never sees half of it.
bool writeFile(const std::string& path, const std::string& content, mode_t mode) {
    // Placed beside the target, so both are in the same directory and rename can replace one with
    // the other in a single step.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    std::size_t written = 0;
    // write may accept fewer bytes than asked, so the loop continues from where it stopped. An
    // error leaves "written" short, which the check below turns into a failure.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // close comes first in the condition so that the descriptor is released even after a short
    // write.
    const bool ok = ::close(fd) == 0 && written == content.size();
    // On failure only the temporary file is removed; an earlier file at the path keeps its
    // content.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// https://localhost:PORT or https://127.0.0.1:PORT; anything else would not match the
// certificate or would listen beyond loopback.
bool parseOrigin(const std::string& origin, std::string& host, int& port) {
    for (const char* h : {"localhost", "127.0.0.1"}) {
        const std::string prefix = std::string("https://") + h + ":";
        if (!origin.starts_with(prefix)) continue;
        const std::string digits = origin.substr(prefix.size());
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        port = std::stoi(digits);
        host = h;
        // 99999 passes the digit checks and fails here, after host and port were assigned, so
        // callers may use them only when the result is true. Port 0 passes and later means any
        // free port.
        return port <= 65535;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering makes each message appear at once even when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i past the value, so call it once per option. Whatever follows is taken as the
        // value: "--state --quiet" names a directory "--quiet".
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (arg == "--quiet") {
            options.quiet = true;
            continue;
        }
        // Checked before a value is consumed, so an unknown last argument is reported as unknown,
        // not as lacking a value. A new option must be added both here and to the assignments
        // below.
        if (arg != "--origin" && arg != "--state" && arg != "--seed" && arg != "--port-file" &&
            arg != "--control-token" && arg != "--demo-password" && arg != "--icons" && arg != "--tls-max" &&
            arg != "--extra-listeners") {
            return usage(("unknown option " + arg).c_str());
        }
        v = value();
        if (!v) return usage(("missing value for " + arg).c_str());
        if (arg == "--origin") options.origin = *v;
        if (arg == "--state") options.stateDir = *v;
        if (arg == "--seed") options.seedFile = *v;
        if (arg == "--port-file") options.portFile = *v;
        if (arg == "--control-token") options.controlToken = *v;
        if (arg == "--demo-password") options.demoPassword = *v;
        if (arg == "--icons") options.iconDir = *v;
        if (arg == "--tls-max") options.tlsMax = *v;
        if (arg == "--extra-listeners") {
            // "3" gives 3, while "5", "12" and an empty value are refused.
            if (v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '0' + kMaxExtraListeners)
                return usage("--extra-listeners takes 0 to 4");
            options.extraListeners = (*v)[0] - '0';
        }
    }
    std::string host;
    int port = 0;
    if (!parseOrigin(options.origin, host, port)) return usage("--origin must be https://localhost:PORT");
    if (options.stateDir.empty()) return usage("--state DIR is required");

    std::error_code ec;
    // An existing directory is not an error, and the error_code form reports failure without
    // throwing.
    std::filesystem::create_directories(options.stateDir, ec);
    if (ec) {
        std::fprintf(stderr, "devservice: cannot create %s: %s\n", options.stateDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    ::chmod(options.stateDir.c_str(), 0700);

    const auto seedText = readFile(options.seedFile);
    if (!seedText) {
        std::fprintf(stderr, "devservice: cannot read the seed %s\n", options.seedFile.c_str());
        return 1;
    }
    ServiceConfig config;
    // With exceptions off, malformed text yields a discarded value, which the next check catches.
    config.seed = json::parse(*seedText, nullptr, false);
    if (config.seed.is_discarded() || !config.seed.is_object()) {
        std::fprintf(stderr, "devservice: the seed %s is not a JSON object\n", options.seedFile.c_str());
        return 1;
    }
    // The shape is checked step by step because indexing a JSON value of the wrong type throws.
    // Only the first account gets the password.
    if (options.demoPassword && config.seed.contains("accounts") && config.seed["accounts"].is_array() &&
        !config.seed["accounts"].empty() && config.seed["accounts"][0].is_object()) {
        config.seed["accounts"][0]["password"] = *options.demoPassword;
    }
    config.controlToken = options.controlToken.empty() ? randomHex(16) : options.controlToken;
    config.iconDir = options.iconDir;
    config.origin = options.origin;

    const std::string tokenFile = options.stateDir + "/control-token";
    if (!writeFile(tokenFile, config.controlToken + "\n", 0600)) {
        std::fprintf(stderr, "devservice: cannot write %s\n", tokenFile.c_str());
        return 1;
    }
    auto tls = ensureCertificates(options.stateDir);
    if (!tls) {
        std::fprintf(stderr, "devservice: %s\n", tls.error().message.c_str());
        return 1;
    }
    // Copied before config is moved into the service, since the banner printed further down still
    // needs the accounts.
    const json seedCopy = config.seed;
    auto created = Service::create(std::move(config));
    if (!created) {
        std::fprintf(stderr, "devservice: the seed %s is not usable: %s\n", options.seedFile.c_str(),
                     created.error().message.c_str());
        return 1;
    }
    // The front ends keep a reference to this object, so it must outlive them all.
    Service& service = **created;
    const std::string statePath = options.stateDir + "/state.json";
    // A missing file, as on a first start, is passed over silently. A failed restore is reported
    // but does not stop the start.
    if (const auto saved = readFile(statePath)) {
        const json document = json::parse(*saved, nullptr, false);
        if (auto restored = service.restoreState(document); !restored) {
            std::fprintf(stderr, "devservice: ignoring %s (%s); starting from the seed\n", statePath.c_str(),
                         restored.error().message.c_str());
        }
    }

    // Signals are taken by one thread with sigwait; every other thread, httplib's workers
    // included, inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before any thread is started: one with these signals unblocked could take SIGTERM
    // with its default action, ending the process before the state is saved.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    HttpsFrontEnd frontEnd(service, *tls, options.quiet, options.tlsMax);
    if (!frontEnd.valid()) {
        std::fprintf(stderr, "devservice: the TLS server could not be set up with %s\n",
                     tls->serverCert.c_str());
        return 1;
    }
    const int bound = frontEnd.bind(port);
    if (bound <= 0) {
        std::fprintf(stderr, "devservice: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    const std::string origin = "https://" + host + ":" + std::to_string(bound);
    service.setOrigin(origin);
    // Held by pointer because HttpsFrontEnd can be neither copied nor moved, and its handlers
    // capture its address.
    std::vector<std::unique_ptr<HttpsFrontEnd>> extras;
    std::vector<std::string> extraOrigins;
    std::string extraPorts;
    for (int i = 0; i < options.extraListeners; ++i) {
        auto extra = std::make_unique<HttpsFrontEnd>(service, *tls, options.quiet, options.tlsMax);
        const int extraPort = extra->valid() ? extra->bind(0) : -1;
        if (extraPort <= 0) {
            std::fprintf(stderr, "devservice: cannot listen on a further port of 127.0.0.1\n");
            return 1;
        }
        extraOrigins.push_back("https://" + host + ":" + std::to_string(extraPort));
        extraPorts += std::to_string(extraPort) + "\n";
        extras.push_back(std::move(extra));
    }
    service.setListenerOrigins(extraOrigins);
    // Written before the port file, which tells a waiting fixture that everything is in place.
    if (!extras.empty() && !writeFile(options.stateDir + "/extra-ports", extraPorts, 0644)) {
        std::fprintf(stderr, "devservice: cannot write %s/extra-ports\n", options.stateDir.c_str());
        return 1;
    }
    // Holds the bound port rather than the requested one, so a caller that asked for port 0 can
    // find the service.
    if (!options.portFile.empty() && !writeFile(options.portFile, std::to_string(bound) + "\n", 0644)) {
        std::fprintf(stderr, "devservice: cannot write %s\n", options.portFile.c_str());
        return 1;
    }

    // Taken from the seed copy, so the banner shows the --demo-password but no change that came
    // from a restored state.json.
    const json& demo = seedCopy["accounts"][0];
    std::printf("Velquin stand-in service listening on %s (127.0.0.1 only)\n", origin.c_str());
    std::printf("CA certificate: %s\n", tls->caCert.c_str());
    std::printf("Demo account: %s  password: %s\n", textMember(demo, "email").c_str(),
                options.demoPassword ? options.demoPassword->c_str() : textMember(demo, "password").c_str());
    std::printf("Recovery code: %s\n", textMember(demo, "recovery_code").c_str());
    std::printf("Control token: in %s\n", tokenFile.c_str());
    for (const std::string& extra : extraOrigins)
        std::printf("Also listening on %s\n", extra.c_str());

    // Takes one signal and stops only the main front end; main then stops the others. Later SIGINT
    // or SIGTERM signals stay blocked and cannot interrupt the saving of the state.
    std::thread signalThread([&frontEnd, signals] {
        int received = 0;
        sigwait(&signals, &received);
        std::printf("Stopping (signal %d)\n", received);
        frontEnd.stop();
    });
    // Detached because run() can also return without a signal, and joining a thread still waiting
    // in sigwait would then hang.
    signalThread.detach();

    // Each thread refers to an element of extras, so that vector must not change while they run.
    std::vector<std::thread> extraThreads;
    for (auto& extra : extras)
        extraThreads.emplace_back([&extra] { extra->run(); });
    // Holds the main thread until the signal thread calls stop(), or returns false at once if
    // serving cannot start; the extra listeners are shut down either way.
    const bool served = frontEnd.run();
    for (auto& extra : extras)
        extra->stop();
    // Joined before the state is saved, so the extra listeners have finished serving by then.
    for (auto& t : extraThreads)
        t.join();
    // Read back at the next start. If writing fails, the previously saved state remains.
    const bool saved = writeFile(statePath, dumpJSON(service.saveState(), 2), 0600);
    if (!saved) std::fprintf(stderr, "devservice: cannot save %s\n", statePath.c_str());
    std::printf("Stopped; state %s\n", saved ? "saved" : "not saved");
    // Success needs both: a run that served normally but could not save its state still exits with
    // 1.
    return served && saved ? 0 : 1;
}
