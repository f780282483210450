// Every flow of the client against every way an exchange with the service can go wrong: what the
// user is shown, and that nothing is lost on the way (the list stays the service's, the stored
// session stays unless the service ended it, no half-written backup file is left behind).
//
// Each row gets an App of its own over a scripted service. The rows run side by side, the test
// thread playing the one UI thread for all of them, so the eleven-second connection cycles of
// the session-check rows overlap instead of adding up.
#include "account/account.h"
#include "forms/code_editing.h"
#include "commands/commands.h"
#include "service/backup.h"
#include "session/sync.h"
#include "session/host.h"
#include "tests/forms/form_rig.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace rig {
namespace {

namespace fs = std::filesystem;

enum class Fault { dropped, stalled, html500, notJson, truncated, oversized, expired };
constexpr Fault kFaults[] = {Fault::dropped,   Fault::stalled,   Fault::html500, Fault::notJson,
                             Fault::truncated, Fault::oversized, Fault::expired};

const char* nameOf(Fault f) {
    switch (f) {
    case Fault::dropped: return "dropped connection";
    case Fault::stalled: return "stall past the deadline";
    case Fault::html500: return "500 with HTML";
    case Fault::notJson: return "200 not JSON";
    case Fault::truncated: return "body cut off";
    case Fault::oversized: return "body of 8 MiB + 1";
    case Fault::expired: return "401";
    }
    return "?";
}

// What the scripted transport does when a response carries this header: the body read fails
// part way, as when the connection closes before the announced length has arrived.
constexpr std::string_view kCutMarker = "X-Test-Cut-Body";
constexpr std::string_view kCutText = "The connection closed before the whole answer arrived.";

constexpr std::string_view kHostDown = "The host could not be reached.";
constexpr std::string_view kTimedOut = "The request timed out.";
constexpr std::string_view kInvalid = "The server returned an invalid response.";
constexpr std::string_view kExpired = "Your session expired. Sign in again.";
constexpr std::string_view kNoConnection = "No Internet Connection. Check Wi-Fi or mobile data, then try again.";
constexpr std::string_view kCheckConnection = "Check your internet connection, then try again.";
constexpr std::string_view kBadBackupReply = "invalid backup response";

// A stalled answer hangs until the client gives up; the client's own limit is shortened so the
// row does not wait the twelve seconds of the program.
constexpr auto kStallLimit = std::chrono::milliseconds(1500);

// A well-formed answer one byte longer than the client reads: accepting it would mean reading
// past the limit.
const std::string& oversizedBody() {
    static const std::string body = [] {
        const std::string head = R"({"ok":true,"revision":"huge","items":[],"padding":")";
        std::string b = head;
        b.append(kMaxResponseBody + 1 - head.size() - 2, 'a');
        b += "\"}";
        return b;
    }();
    return body;
}

Answer answerFor(Fault f) {
    switch (f) {
    case Fault::dropped: return unreachable();
    case Fault::stalled: return silent();
    case Fault::html500: return status(500, "<html><body><h1>Internal Server Error</h1></body></html>");
    case Fault::notJson: return ok("<!doctype html><title>Sign in</title><form></form>");
    case Fault::truncated: {
        Answer a = ok(R"({"ok":true,"items":[{"id":1,"title":"Cut)");
        a.headers = {{std::string(kCutMarker), "1"}};
        return a;
    }
    case Fault::oversized: return ok(oversizedBody());
    case Fault::expired: return status(401, R"({"ok":false,"error":"session"})");
    }
    return unreachable();
}

HttpTransport cutting(HttpTransport inner) {
    return HttpTransport{[inner](const Context& ctx, const HttpRequest& req) -> Result<HttpResponse> {
        auto response = inner.send(ctx, req);
        if (!response || headerValue(response->headers, kCutMarker).empty()) return response;
        response->readBody = [](std::size_t) -> Result<HttpBody> {
            return std::unexpected(transportError(std::string(kCutText)));
        };
        return response;
    }};
}

const char* kListBody = R"({"ok":true,"revision":"r1","server_time_ms":0,"items":[)"
                        R"({"id":1,"title":"Mail","code":"111111","next_code":"222222","valid_until":4102444800},)"
                        R"({"id":2,"title":"Bank","code":"333333","next_code":"444444","valid_until":4102444800}]})";

// ---- One App over its own scripted service -----------------------------------------------

struct Screen {
    bool offline = false;
    bool authenticated = false;
};

// What the file dialogs choose; set before each trigger, which is where a flow asks (UI thread).
std::string nextSaveAs;
std::string nextOpen;

struct World {
    fakes::TempFolder folder;
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::shared_ptr<fakes::ManualClock> time = std::make_shared<fakes::ManualClock>();
    App app;
    std::vector<std::string> boxes; // "error Title: text" / "info Title: text"
    std::vector<Screen> screens;    // at every layout, i.e. every change of screen
    std::deque<FormAnswer> forms;
    std::map<WindowHandle, std::string> typed;
    int operationsRun = 0; // of the identity gate

    explicit World(bool storedSession) {
        fs::create_directories(stateFolder());
        if (storedSession) {
            persistedCookie sid;
            sid.Name = "sid";
            sid.Value = "abc";
            sid.Path = "/";
            fakes::writeFile(sessionFile(), fakes::seal(*encodeSessionCookies({sid})));
        }
        APIClientOptions o;
        o.origin = "https://svc.example.test";
        o.stateFolder = stateFolder();
        o.transport = cutting(transport(service));
        o.protection = fakes::protection(std::make_shared<fakes::Protection>());
        o.clock = fakes::clock(time);
        app.client = newAPIClient(std::move(o));
        app.email = handle(1);
        app.password = handle(2);
        app.link = handle(3);
        app.recovery = handle(4);
        app.submit = handle(5);
        app.passkey = handle(6);
        auto& w = app.host;
        w.layout = [this](App& a) { screens.push_back(Screen{a.offline, a.authenticated}); };
        w.getText = [this](WindowHandle h) { return typed[h]; };
        w.getSecret = [this](WindowHandle h) { return Secret(typed[h]); };
        w.message = [this](WindowHandle, std::string_view title, std::string_view text, bool error) {
            boxes.push_back((error ? "error " : "info ") + std::string(title) + ": " + std::string(text));
        };
        w.runForm = [this](App&, formReq&) {
            if (forms.empty()) return cancelledResult();
            FormAnswer a = std::move(forms.front());
            forms.pop_front();
            return a.result;
        };
        w.ask = [](WindowHandle, const std::string&, const std::string&) { return true; };
        w.fileDialog = [](WindowHandle, bool save, const std::string&, const std::string&) {
            return FileChoice{save ? nextSaveAs : nextOpen, true};
        };
        installFlows(app);
    }

    fs::path stateFolder() const { return folder.path / "Velquin"; }
    fs::path sessionFile() const { return stateFolder() / "session.json"; }
    fs::path exportFolder() const { return folder.path / "exports"; }
    fs::path exportFile() const { return exportFolder() / "codes.velquin"; }
    fs::path importFile() const { return folder.path / "in.velquin"; }

    bool quiet() const { return app.client.use_count() == 1; }

    // The cookie is still sent and still stored for the next run.
    bool sessionKept() {
        const std::string file = fakes::readFile(sessionFile());
        const auto opened = openSessionBytes(fakes::protection(std::make_shared<fakes::Protection>()), file);
        const bool stored = opened && opened->find(R"("value":"abc")") != std::string::npos;
        const bool sent = app.client->jar->cookieHeader("https://svc.example.test/app/api/").find("sid=abc") !=
                          std::string::npos;
        return stored && sent;
    }
    bool sessionGone() {
        const std::string file = fakes::readFile(sessionFile());
        return file.find("abc") == std::string::npos && file.find("cba") == std::string::npos &&
               app.client->jar->cookieHeader("https://svc.example.test/app/api/").empty();
    }
};

// ---- The table ------------------------------------------------------------------------------

enum class Start { stored, signInScreen, signedIn };

enum class Final { main, offline, signIn };

enum class Session { kept, cleared, none };

// What the user is left with after the fault.
struct Sees {
    Final final = Final::main;
    std::string status;              // offline line or sign-in line
    std::vector<std::string> boxes;  // every box shown after the trigger
    Session session = Session::kept; // the stored session afterwards
    bool reconnected = false;        // went to the offline screen and came back to the list
    bool saved = false;              // export: the file holds exactly the downloaded bytes
};

Sees mainScreen() {
    return {};
}
Sees offlineThenBack() {
    Sees s;
    s.reconnected = true;
    return s;
}
Sees offlineScreen(std::string_view line) {
    Sees s;
    s.final = Final::offline;
    s.status = std::string(line);
    return s;
}
Sees signInScreen(std::string_view line, Session session) {
    Sees s;
    s.final = Final::signIn;
    s.status = std::string(line);
    s.session = session;
    return s;
}
Sees errorBox(std::string_view title, std::string_view text) {
    Sees s;
    s.boxes = {"error " + std::string(title) + ": " + std::string(text)};
    return s;
}
Sees savedBackup() {
    Sees s;
    s.boxes = {"info Backup: Encrypted backup saved."};
    s.saved = true;
    return s;
}

struct Flow {
    const char* name;
    Start start;
    std::string route;                // where the fault strikes
    bool standing;                    // the fault lasts (else it strikes once)
    std::function<void(World&)> arm;  // scripted answers besides the fault, before the trigger
    std::function<void(World&)> run;  // what the user does
    int listsAfter;                   // list fetches the trigger itself makes when nothing reconnects
    std::map<Fault, Sees> sees;
};

std::vector<Flow> flows() {
    const auto sendsOnce = [](std::string_view title, std::string_view invalid, std::string_view cut) {
        return std::map<Fault, Sees>{
            {Fault::dropped, errorBox(title, kHostDown)},
            {Fault::stalled, errorBox(title, kTimedOut)},
            {Fault::html500, errorBox(title, invalid)},
            {Fault::notJson, errorBox(title, invalid)},
            {Fault::truncated, errorBox(title, cut)},
            {Fault::oversized, errorBox(title, invalid)},
            {Fault::expired, signInScreen("", Session::cleared)},
        };
    };
    const auto gateRuns = [](World& w) {
        requireRecent(w.app, [&w](App&) { ++w.operationsRun; });
    };
    const auto exportForm = [](World& w) {
        w.forms.push_back(submitted({{"password", "a long backup password"}, {"confirm", "a long backup password"}}));
    };

    std::vector<Flow> out;
    out.push_back({"session check at start-up",
                   Start::stored,
                   "session",
                   true,
                   {},
                   [](World& w) { showOffline(w.app); },
                   0,
                   {
                       {Fault::dropped, offlineScreen(kCheckConnection)},
                       {Fault::stalled, offlineScreen(kCheckConnection)},
                       {Fault::html500, offlineScreen(kCheckConnection)},
                       {Fault::notJson, offlineScreen(kCheckConnection)},
                       {Fault::truncated, offlineScreen(kCheckConnection)},
                       {Fault::oversized, offlineScreen(kCheckConnection)},
                       {Fault::expired, signInScreen("", Session::cleared)},
                   }});
    out.push_back({"sign-in",
                   Start::signInScreen,
                   "login",
                   false,
                   {},
                   [](World& w) {
                       w.typed[w.app.email] = "demo@velquin.test";
                       w.typed[w.app.password] = "secret";
                       submitLogin(w.app);
                   },
                   0,
                   {
                       {Fault::dropped, signInScreen(kNoConnection, Session::none)},
                       {Fault::stalled, signInScreen(kNoConnection, Session::none)},
                       {Fault::html500, signInScreen(kNoConnection, Session::none)},
                       // A page instead of an answer on the sign-in path is the service's sign-in form.
                       {Fault::notJson, signInScreen(kExpired, Session::none)},
                       {Fault::truncated, signInScreen(kCutText, Session::none)},
                       {Fault::oversized, signInScreen(kExpired, Session::none)},
                       {Fault::expired, signInScreen(kExpired, Session::none)},
                   }});
    out.push_back({"list on entering the main screen",
                   Start::stored,
                   "list",
                   false,
                   [](World& w) { w.service->always("session", ok(R"({"ok":true,"csrf":"t1"})")); },
                   [](World& w) { showOffline(w.app); },
                   0,
                   {
                       {Fault::dropped, offlineThenBack()},
                       {Fault::stalled, offlineThenBack()},
                       {Fault::html500, offlineThenBack()},
                       // A refusal would come again at once: the reason and Retry, no new cycle.
                       {Fault::notJson, offlineScreen(kInvalid)},
                       {Fault::truncated, offlineScreen(kCutText)},
                       {Fault::oversized, offlineScreen(kInvalid)},
                       {Fault::expired, signInScreen(kExpired, Session::cleared)},
                   }});
    out.push_back({"refresh",
                   Start::signedIn,
                   "list",
                   false,
                   {},
                   [](World& w) { refresh(w.app); },
                   1,
                   {
                       {Fault::dropped, offlineThenBack()},
                       {Fault::stalled, offlineThenBack()},
                       {Fault::html500, offlineThenBack()},
                       {Fault::notJson, errorBox("Velquin", kInvalid)},
                       {Fault::truncated, errorBox("Velquin", kCutText)},
                       {Fault::oversized, errorBox("Velquin", kInvalid)},
                       {Fault::expired, signInScreen("", Session::cleared)},
                   }});
    out.push_back({"poll",
                   Start::signedIn,
                   "codes",
                   false,
                   {},
                   [](World& w) { poll(w.app); },
                   0,
                   {
                       {Fault::dropped, offlineThenBack()},
                       {Fault::stalled, offlineThenBack()},
                       {Fault::html500, offlineThenBack()},
                       // Left for the next poll: nothing shown, the codes held stay.
                       {Fault::notJson, mainScreen()},
                       {Fault::truncated, mainScreen()},
                       {Fault::oversized, mainScreen()},
                       {Fault::expired, signInScreen("", Session::cleared)},
                   }});
    out.push_back({"add a code",
                   Start::signedIn,
                   "add",
                   false,
                   [](World& w) { w.forms.push_back(submitted({{"setup", "JBSWY3DPEHPK3PXP"}, {"name", "New"}})); },
                   [](World& w) { openAdd(w.app); },
                   0,
                   sendsOnce("Add Code", kInvalid, kCutText)});
    out.push_back({"customize a code",
                   Start::signedIn,
                   "update",
                   false,
                   [](World& w) {
                       w.forms.push_back(submitted({{"title", "Renamed"}, {"account", ""}, {"url", ""}, {"color", ""}}));
                   },
                   [](World& w) { customize(w.app, w.app.items.front()); },
                   0,
                   sendsOnce("Customize Code", kInvalid, kCutText)});
    out.push_back({"delete a code",
                   Start::signedIn,
                   "delete",
                   false,
                   [](World& w) { w.forms.push_back(dangerPressed()); },
                   [](World& w) { customize(w.app, w.app.items.back()); },
                   0,
                   sendsOnce("Delete Code", kInvalid, kCutText)});
    out.push_back({"store a display setting",
                   Start::signedIn,
                   "account_settings",
                   false,
                   {},
                   [](World& w) { setTheme(w.app, ThemeId::Daylight); },
                   0,
                   sendsOnce("Theme", kInvalid, kCutText)});
    out.push_back({"identity gate: recent sign-in status",
                   Start::signedIn,
                   "auth_recent_status",
                   false,
                   {},
                   gateRuns,
                   0,
                   sendsOnce("Verify Your Identity", kInvalid, kCutText)});
    out.push_back({"identity gate: password check",
                   Start::signedIn,
                   "/passkey/",
                   false,
                   [](World& w) {
                       w.service->always("auth_recent_status", ok(R"({"ok":true,"recent_auth":false})"));
                       w.forms.push_back(submitted({{"password", "secret"}}));
                   },
                   gateRuns,
                   0,
                   sendsOnce("Verify Your Identity", kInvalid, kCutText)});

    // Backups: the reply of the export is no service answer, so a 401 there is one more refusal
    // shown in the box, and the session stays.
    auto exportSees = sendsOnce("Backup", kBadBackupReply, kCutText);
    exportSees[Fault::expired] = errorBox("Backup", kExportRefused);
    out.push_back({"export: preparing the backup", Start::signedIn, "/app/export/", false, exportForm,
                   [](World& w) { exportBackupVerified(w.app); }, 0, exportSees});
    // The download is the file itself: any 2xx body is the backup, whatever it looks like.
    auto downloadSees = sendsOnce("Backup", "", kCutText);
    downloadSees[Fault::html500] = errorBox("Backup", "backup download failed (500)");
    downloadSees[Fault::notJson] = savedBackup();
    downloadSees[Fault::oversized] = savedBackup();
    downloadSees[Fault::expired] = errorBox("Backup", "backup download failed (401)");
    out.push_back({"export: downloading the backup", Start::signedIn, "/app/export/abc", false,
                   [exportForm](World& w) {
                       w.service->push("/app/export/", ok(R"({"ok":true,"download_url":"/app/export/abc"})"));
                       exportForm(w);
                   },
                   [](World& w) { exportBackupVerified(w.app); }, 0, downloadSees});
    out.push_back({"import a backup", Start::signedIn, "/app/import/", false,
                   [](World& w) { w.forms.push_back(submitted({{"password", "a long backup password"}})); },
                   [](World& w) { importBackupVerified(w.app); }, 0,
                   sendsOnce("Import Backup", kBadBackupReply, kCutText)});
    return out;
}

// The body of the answer a row's fault replaced, as the saved backup must hold it.
std::string faultBody(Fault f) {
    return answerFor(f).body;
}

struct Row {
    const Flow* flow;
    Fault fault;
    std::unique_ptr<World> world;
    std::size_t screensBefore = 0;
    int listsBefore = 0;
    int routeBefore = 0;
};

std::string describe(const Row& r) {
    return std::string(r.flow->name) + " / " + nameOf(r.fault);
}

// Plays the UI thread for every row until `done` holds; false after `ms`.
template <class F> bool pump(F done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        drainAsync();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
}

class FlowFaults : public ::testing::Test {
  protected:
    std::vector<Row> rows;

    // Every row's service answers at once from here on, so every task ends and hands back.
    void TearDown() override {
        for (auto& r : rows)
            r.world->service->close();
        const bool quiet = pump(
            [&] {
                for (auto& r : rows) {
                    if (r.world->app.connectionCancel) r.world->app.connectionCancel();
                    if (!r.world->quiet()) return false;
                }
                return asyncQueue().size() == 0;
            },
            30000);
        drainAsync();
        rows.clear();
        ASSERT_TRUE(quiet) << "background tasks still running at the end of the test";
    }

    // Brings a row's App to where its flow starts.
    void prepare(Row& r) {
        World& w = *r.world;
        switch (r.flow->start) {
        case Start::stored: return;
        case Start::signInScreen:
            w.service->push("session", status(401, R"({"ok":false})"));
            showOffline(w.app);
            ASSERT_TRUE(pump([&] { return !w.app.offline && !w.app.connectionLoading && w.quiet(); }, 10000))
                << describe(r);
            return;
        case Start::signedIn: {
            Answer session = ok(R"({"ok":true,"csrf":"t1"})");
            session.headers = {{"Set-Cookie", "sid=abc; Path=/"}};
            w.service->push("session", session);
            w.service->always("list", ok(kListBody));
            showOffline(w.app);
            ASSERT_TRUE(pump([&] { return w.app.authenticated && w.quiet(); }, 10000)) << describe(r);
            return;
        }
        }
    }

    void trigger(Row& r) {
        World& w = *r.world;
        const Flow& f = *r.flow;
        // What the service keeps: the list, and the session (checked again on reconnecting).
        w.service->always("list", ok(kListBody));
        if (f.start != Start::signInScreen && f.route != "session")
            w.service->always("session", ok(R"({"ok":true,"csrf":"t1"})"));
        if (f.arm) f.arm(w);
        if (f.standing)
            w.service->always(f.route, answerFor(r.fault));
        else
            w.service->push(f.route, answerFor(r.fault));
        if (r.fault == Fault::stalled) w.app.client->http.timeLimit = kStallLimit;
        fs::create_directories(w.exportFolder());
        fakes::writeFile(w.importFile(), "VQB backup bytes");
        r.screensBefore = w.screens.size();
        r.listsBefore = w.service->count("list");
        w.boxes.clear();
        nextSaveAs = w.exportFile().string();
        nextOpen = w.importFile().string();
        r.routeBefore = w.service->count(f.route);
        f.run(w);
    }

    void check(Row& r) {
        SCOPED_TRACE(describe(r));
        World& w = *r.world;
        App& a = w.app;
        const Sees& sees = r.flow->sees.at(r.fault);

        switch (sees.final) {
        case Final::main:
            EXPECT_TRUE(a.authenticated && !a.offline) << "offline " << a.offline << " " << a.offlineStatus;
            break;
        case Final::offline:
            EXPECT_TRUE(a.offline && !a.authenticated && !a.connectionLoading);
            EXPECT_EQ(a.offlineStatus, sees.status);
            break;
        case Final::signIn:
            EXPECT_TRUE(!a.offline && !a.authenticated) << "offline " << a.offline << " " << a.offlineStatus;
            EXPECT_EQ(a.loginStatus, sees.status);
            break;
        }
        EXPECT_EQ(w.boxes, sees.boxes);

        // Nothing lost: on the main screen the list is exactly the service's.
        if (sees.final == Final::main) {
            std::vector<Json> held;
            for (const auto& item : a.items)
                held.push_back(*item);
            EXPECT_EQ(Json(held), Json::parse(kListBody)["items"]);
        }
        if (r.flow->start == Start::signedIn) {
            bool wentOffline = false;
            for (std::size_t i = r.screensBefore; i < w.screens.size(); ++i)
                wentOffline = wentOffline || w.screens[i].offline;
            EXPECT_EQ(wentOffline, sees.reconnected || sees.final == Final::offline);
            if (sees.final == Final::main && !sees.reconnected) {
                EXPECT_EQ(w.service->count("list") - r.listsBefore, r.flow->listsAfter) << "the list was fetched again";
            }
        }
        if (sees.reconnected && r.flow->start == Start::stored) {
            EXPECT_GE(w.service->count("list"), 2) << "the list was not asked for again";
        }

        switch (sees.session) {
        case Session::kept: EXPECT_TRUE(w.sessionKept()) << "the stored session was lost"; break;
        case Session::cleared: EXPECT_TRUE(w.sessionGone()) << "the expired session is still stored"; break;
        case Session::none: EXPECT_TRUE(w.sessionGone()); break;
        }

        // Backups: the chosen file is whole or absent, never part of one, and nothing else is left.
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(w.exportFolder()))
            left.push_back(e.path().filename());
        if (sees.saved) {
            EXPECT_EQ(left, std::vector<fs::path>{w.exportFile().filename()});
            EXPECT_EQ(fakes::readFile(w.exportFile()), faultBody(r.fault));
        } else {
            EXPECT_TRUE(left.empty()) << left.front();
        }
        EXPECT_EQ(fakes::readFile(w.importFile()), "VQB backup bytes");
        EXPECT_EQ(w.operationsRun, 0);
        if (r.flow->route == "account_settings") {
            EXPECT_EQ(a.themeId, ThemeId::Daylight) << "the local choice stays";
        }
        if (r.flow->start == Start::signedIn && !sees.reconnected) {
            EXPECT_EQ(w.service->count(r.flow->route) - r.routeBefore, 1) << "not sent exactly once";
        }
    }
};

TEST_F(FlowFaults, EveryFlowSurvivesEveryFault) {
    const std::vector<Flow> table = flows();
    for (const Flow& f : table) {
        for (const Fault fault : kFaults) {
            ASSERT_TRUE(f.sees.contains(fault)) << f.name << " / " << nameOf(fault);
            Row r{&f, fault, std::make_unique<World>(f.start == Start::stored)};
            prepare(r);
            if (HasFatalFailure()) return;
            trigger(r);
            rows.push_back(std::move(r));
        }
    }
    // Settled: no task of any row is running and nothing waits to be handed back. A row that
    // went offline holds its client in the connection cycle until it is back.
    ASSERT_TRUE(pump(
        [&] {
            for (auto& r : rows)
                if (!r.world->quiet() || r.world->app.connectionLoading) return false;
            return asyncQueue().size() == 0;
        },
        60000));
    for (auto& r : rows)
        check(r);
}

} // namespace
} // namespace rig
