// Whole requests to the stand-in service, signed in as the demo account: JSON actions, form
// bodies (backup export), multipart bodies (backup import), the control interface, static
// content. Input: requests separated by lines "===", each
//   "METHOD TARGET"
//   header lines "Name: value" ("-Name" drops a header the harness would add), an empty line,
//   the body. "{csrf}" and "{origin}" anywhere stand for the session's token and the origin.
// The harness adds what a well-behaved client sends (User-Agent, the session cookie, Origin,
// Referer, X-CSRF-Token, the control token on /__control/, Content-Type application/json)
// unless the request names that header itself. With a Content-Type of multipart/form-data the
// body holds parts, each after a line
//   "--part NAME [FILENAME]"  the lines up to the next part
//   "--sealed NAME"           a backup sealed by the harness: a password line, then the contents
//   "--download NAME"         the body of the last backup downloaded (GET /app/export/<token>)
// "{download}" in a target stands for the last "download_url" the service handed out.
//
// Every answer has a valid status; JSON answers are objects with "ok" and, when refused, an
// "error" and a "message"; the state the service would save can always be restored.
#include "tests/fuzz/fuzz_support.h"
#include "tools/devservice/backup_crypto.h"
#include "tools/devservice/service.h"

#include <fstream>
#include <iterator>

namespace {

using namespace devservice;
using fuzz::require;

constexpr std::string_view kOrigin = "https://localhost:8443";
constexpr std::string_view kControlToken = "fuzz-control-token";
constexpr std::int64_t kStartMs = 1'700'000'000'000;

const json& seed() {
    static const json document = [] {
        std::ifstream in(std::string(VELQUIN_DEVSERVICE_DIR) + "/seed.json");
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        json parsed = json::parse(text, nullptr, false);
        require(parsed.is_object(), "the stand-in's seed.json is readable");
        return parsed;
    }();
    return document;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Backups the harness seals are made with the fewest rounds a file may declare; a file from the
// input that declares more is lowered to that, so time goes to parsing rather than hashing.
void lowerIterations(std::string& file) {
    constexpr std::size_t at = 10;
    if (file.size() < at + 4) return;
    std::uint32_t n = 0;
    for (std::size_t i = at; i < at + 4; ++i)
        n = (n << 8) | static_cast<unsigned char>(file[i]);
    if (n <= kBackupMinIterations || n > kBackupMaxIterations) return;
    for (std::size_t i = 0; i < 4; ++i)
        file[at + i] = static_cast<char>((kBackupMinIterations >> (8 * (3 - i))) & 0xFF);
}

struct Visit {
    std::string cookie; // "velquin_session=..."
    std::string csrf;
    std::string downloadUrl;
    std::string downloaded;
};

std::string joined(const std::vector<std::string_view>& lines, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

std::vector<FormPart> partsOf(std::string_view body, const Visit& s) {
    struct Pending {
        std::string_view marker;
        FormPart part;
        std::vector<std::string_view> lines;
    };
    std::vector<Pending> pending;
    for (const std::string_view line : fuzz::lines(body)) {
        const auto [marker, rest] = fuzz::splitFirst(line, " ");
        if (marker == "--part" || marker == "--sealed" || marker == "--download") {
            const auto [name, filename] = fuzz::splitFirst(rest, " ");
            pending.push_back({marker,
                               {std::string(name),
                                std::string(filename),
                                filename.empty() ? "" : "application/octet-stream",
                                {}},
                               {}});
        } else if (!pending.empty()) {
            pending.back().lines.push_back(line);
        }
    }
    std::vector<FormPart> parts;
    for (auto& p : pending) {
        if (p.marker == "--sealed") {
            const std::string password = p.lines.empty() ? "" : std::string(p.lines.front());
            auto sealed = encryptBackup(joined(p.lines, 1), password, kBackupMinIterations);
            require(sealed.has_value(), "the harness can seal a backup");
            p.part.content = std::move(*sealed);
        } else if (p.marker == "--download") {
            p.part.content = s.downloaded;
        } else {
            p.part.content = joined(p.lines, 0);
        }
        if (p.part.name == "backup") lowerIterations(p.part.content);
        parts.push_back(std::move(p.part));
    }
    return parts;
}

Request requestOf(std::string_view block, const Visit& s) {
    const auto fill = [&](std::string text) {
        return replaced(replaced(std::move(text), "{csrf}", s.csrf), "{origin}", kOrigin);
    };
    Request r;
    const auto [head, body] = fuzz::splitFirst(block, "\n\n");
    const auto headLines = fuzz::lines(head);
    if (!headLines.empty()) {
        const auto [method, target] = fuzz::splitFirst(headLines.front(), " ");
        r.method = std::string(method);
        r.target = replaced(std::string(target), "{download}", s.downloadUrl);
    }
    std::vector<std::string> dropped;
    for (std::size_t i = 1; i < headLines.size(); ++i) {
        if (headLines[i].starts_with('-')) {
            dropped.emplace_back(headLines[i].substr(1));
            continue;
        }
        const auto [name, value] = fuzz::splitFirst(headLines[i], ":");
        std::string_view v = value;
        while (v.starts_with(' '))
            v.remove_prefix(1);
        r.headers.push_back({std::string(name), fill(std::string(v))});
    }
    const auto add = [&](std::string_view name, std::string value) {
        for (const auto& d : dropped)
            if (equalsIgnoreCase(d, name)) return;
        if (!r.hasHeader(name)) r.headers.push_back({std::string(name), std::move(value)});
    };
    add("User-Agent", "VelquinWindowsNative/1.0.1");
    add("Cookie", s.cookie);
    add("Origin", std::string(kOrigin));
    add("Referer", std::string(kOrigin) + "/app/");
    add("X-CSRF-Token", s.csrf);
    add("Content-Type", "application/json");
    if (r.path().starts_with("/__control/")) add("X-Control-Token", std::string(kControlToken));

    r.multipart = r.header("Content-Type").starts_with("multipart/form-data");
    if (r.multipart)
        r.parts = partsOf(body, s);
    else
        r.body = fill(std::string(body));
    return r;
}

void checkAnswer(const Response& answer) {
    require(answer.status >= 100 && answer.status <= 599, "the status is a valid HTTP status");
    if (!answer.header("Content-Type").starts_with("application/json")) return;
    const auto body = parseObject(answer.body);
    require(body.has_value(), "a JSON answer is an object");
    require(body->contains("ok") && (*body)["ok"].is_boolean(), "a JSON answer says ok");
    if ((*body)["ok"].get<bool>()) return;
    require(!textMember(*body, "error").empty() && !textMember(*body, "message").empty(),
            "a refusal has an error code and a message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ServiceConfig config;
    config.origin = std::string(kOrigin);
    config.controlToken = std::string(kControlToken);
    config.iconDir = std::string(VELQUIN_DEVSERVICE_DIR) + "/icons";
    config.seed = seed();
    config.backupIterations = kBackupMinIterations;
    std::int64_t clockMs = kStartMs;
    auto created = Service::create(std::move(config), [&clockMs] { return clockMs; });
    require(created.has_value(), "the stand-in starts on its seed");
    Service& service = **created;

    Visit s;
    Request login;
    login.method = "POST";
    login.target = "/native/login/";
    login.headers = {{"Content-Type", "application/json"}};
    login.body = R"({"mode":"password","email":"demo@velquin.test","password":"velquin-demo-2fa"})";
    const Response signedIn = service.handle(login);
    require(signedIn.status == 200, "the demo account signs in");
    for (const auto& h : signedIn.headers)
        if (equalsIgnoreCase(h.name, "Set-Cookie") && h.value.starts_with(kSessionCookie))
            s.cookie = h.value.substr(0, h.value.find(';'));
    s.csrf = textMember(parseObject(signedIn.body).value_or(json::object()), "csrf");

    // Once a fault is installed, the answers it stands in for are whatever the fault says.
    bool faulted = false;
    std::string_view input = fuzz::bytesOf(data, size);
    while (!input.empty()) {
        const auto [block, rest] = fuzz::splitFirst(input, "\n===\n");
        input = rest;
        const Request request = requestOf(block, s);
        const bool control = request.path().starts_with("/__control/");
        if (control && request.path().starts_with("/__control/fault")) faulted = true;
        const Response answer = service.handle(request);
        if (control || !faulted) checkAnswer(answer);
        if (const auto body = parseObject(answer.body); body && body->contains("download_url"))
            s.downloadUrl = textMember(*body, "download_url");
        if (request.path().starts_with("/app/export/") && answer.status == 200) s.downloaded = answer.body;
    }

    Request log;
    log.method = "GET";
    log.target = "/__control/log";
    log.headers = {{"X-Control-Token", std::string(kControlToken)}};
    const Response logged = service.handle(log);
    require(logged.status == 200, "the request log can always be read");
    checkAnswer(logged);

    const json saved = service.saveState();
    require(service.restoreState(saved).has_value(), "the state the service saves can be restored");
    require(service.saveState() == saved, "restoring the saved state changes nothing");
    return 0;
}
