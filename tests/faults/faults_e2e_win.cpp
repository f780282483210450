// Transport faults of the real stand-in service against the real window: WinHTTP meets a dropped
// connection, a body cut off after its announced length, a body past the read limit and a
// gateway's HTML error page, once while the list is fetched and once while an action is sent.
#include "menus/menu_model.h"
#include "tests/forms/form_driver_win.h"
#include "tests/support/main_window_win.h"

#include <filesystem>

namespace velquin {
namespace {

enum class Place { list, action };

// What the user is left with.
enum class Sees {
    offlineThenBack, // the offline screen, then the list again once the service answers
    box,             // an error box under the flow's title; the screen and the list stay
};

struct Row {
    const char* name;
    Place place;
    Json fault; // the stand-in's fault, without its path
    Sees sees;
    std::string text; // the box text when the platform does not choose it; empty: any
    bool serviceSaved = false; // the stand-in did the action before the answer was spoilt
};

const Json kHtml500 = Json{{"mode", "respond"},
                           {"status", 500},
                           {"body", "<html><body><h1>500 Internal Server Error</h1></body></html>"},
                           {"content_type", "text/html"}};
const Json kDrop = Json{{"mode", "drop"}};
const Json kTruncate = Json{{"mode", "truncate"}};
const Json kOversize = Json{{"mode", "oversize"}};

const Row kRows[] = {
    {"list, dropped", Place::list, kDrop, Sees::offlineThenBack, ""},
    {"list, 500 with HTML", Place::list, kHtml500, Sees::offlineThenBack, ""},
    // The connection's own words, whatever the platform reports for a body cut short.
    {"list, cut off", Place::list, kTruncate, Sees::box, ""},
    {"list, 8 MiB + 1", Place::list, kOversize, Sees::box, "The server returned an invalid response."},
    {"action, dropped", Place::action, kDrop, Sees::box, ""},
    {"action, 500 with HTML", Place::action, kHtml500, Sees::box, "The server returned an invalid response."},
    // The stand-in processes the request and cuts its real answer: the save took place.
    {"action, cut off", Place::action, kTruncate, Sees::box, "", true},
    {"action, 8 MiB + 1", Place::action, kOversize, Sees::box, "The server returned an invalid response."},
};

class TransportFaults : public ScriptedWindowTest {
  protected:

    std::size_t standInItemCount() { return member(service->call("GET", "/__control/items"), "items").size(); }
};

TEST_F(TransportFaults, TheListAndAnActionSurviveEachTransportFault) {
    startSignedIn();
    const std::size_t items = standInItemCount();
    const std::filesystem::path sessionFile = folder / "Velquin" / "session.json";
    ASSERT_TRUE(std::filesystem::exists(sessionFile));
    ThemeId serviceTheme = app->themeId; // what the service keeps; only a save it did changes it
    ASSERT_NE(serviceTheme, ThemeId::Daylight);

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Json fault = row.fault;
        fault["path"] = "/app/api/";
        // Only the request the row is about: a poll started by a code expiring meanwhile passes.
        fault["action"] = row.place == Place::list ? "list" : "account_settings";
        service->fault(fault);
        const std::size_t boxes = answers.boxCount();
        const auto synced = app->lastServerSync;
        command(row.place == Place::list ? cmd::Refresh : cmd::ThemeDaylight);

        if (row.sees == Sees::offlineThenBack) {
            ASSERT_TRUE(run([&] { return app->offline; })) << "the offline screen never showed";
            ASSERT_TRUE(run([&] { return app->authenticated && !app->offline; }, 30000)) << app->offlineStatus;
            EXPECT_EQ(answers.boxCount(), boxes) << answers.lastBox();
        } else {
            ASSERT_TRUE(run([&] { return answers.boxCount() > boxes; }, 30000)) << "no box";
            const std::string title = row.place == Place::list ? "Velquin" : "Theme";
            const std::string box = answers.lastBox();
            EXPECT_EQ(box.rfind(title + ": ", 0), 0u) << box;
            EXPECT_GT(box.size(), title.size() + 2) << "a box without a text";
            if (!row.text.empty()) {
                EXPECT_EQ(box, title + ": " + row.text);
            }
            EXPECT_TRUE(app->authenticated && !app->offline) << "the screen changed";
        }
        // Nothing lost: the cards are the service's list, the session is still stored, and
        // the next refresh goes through with it.
        idle(200);
        EXPECT_EQ(app->items.size(), items);
        EXPECT_TRUE(std::filesystem::exists(sessionFile));
        if (row.place == Place::action) {
            if (row.serviceSaved) serviceTheme = ThemeId::Daylight;
            // A code that expired meanwhile brings the service's settings; otherwise the local
            // choice stays.
            if (app->lastServerSync == synced) {
                EXPECT_EQ(app->themeId, ThemeId::Daylight) << "the local choice stays";
            } else {
                EXPECT_EQ(app->themeId, serviceTheme) << "a poll answered meanwhile";
            }
        }
        const std::size_t before = answers.boxCount();
        app->revision.clear();
        command(cmd::Refresh);
        ASSERT_TRUE(run([&] { return !app->revision.empty(); })) << "the session no longer works";
        EXPECT_EQ(answers.boxCount(), before);
        EXPECT_TRUE(app->authenticated);
    }
}

} // namespace
} // namespace velquin
