/*
 * Lets the user add, change or delete a code through a form and passes the outcome to the service.
 * openAdd and customize run their form to its end, turn the answers into the fields of one action
 * and give them to sendAction, which reloads the list on success. The local list is not edited
 * here, so a failed action leaves the cards as they were.
 */
#include "forms/code_editing.h"

#include "forms/forms.h"
#include "service/actions.h"
#include "service/api.h"
#include "service/backup.h"
#include "session/async.h"
#include "session/sync.h"
#include "session/host.h"

#include <utility>

namespace velquin {

namespace {

// One action in the background; then the list again, or the error under the operation's title.
void sendAction(App& app, std::string action, Payload fields, std::string title) {
    // The background function owns the action, its fields and a copy of the client pointer, since
    // the caller's locals may be gone by the time it runs.
    async(
        app,
        [client = app.client, action = std::move(action), fields = std::move(fields)] {
            return client->api(action, fields);
        },
        [&app, title = std::move(title)](Result<Json> answer) {
            if (!answer) {
                message(app.host, app.hwnd, title, answer.error().message(), true);
                return;
            }
            refresh(app);
        });
}

// A colour of blanks alone counts as none, so the form then starts from the theme's progress
// colour.
std::string startingColour(const Item& item, const Theme& theme) {
    const std::string own(trimSpace(str(item, "color")));
    return own.empty() ? theme.Progress : own;
}

} // namespace

// openAdd fills these fields by position: the setup key must stay first and the name second.
formReq addCodeForm() {
    formReq req;
    req.title = "Add Code";
    req.submit = "Add Code";
    req.fields = {{"setup", "Setup key or provisioning URI", false, ""}, {"name", "Name (optional)", false, ""}};
    return req;
}

formReq customizeForm(const Item& item, const Theme& theme) {
    formReq req;
    req.title = "Customize Code";
    req.submit = "Save Changes";
    req.danger = "Delete Code";
    req.fields = {{"title", "Name", false, str(item, "title")},
                  {"account", "Account / email", false, str(item, "account")},
                  {"url", "Website URL", false, str(item, "url")},
                  {"color", "Card color", false, startingColour(item, theme)}};
    return req;
}

void openAdd(App& app) {
    openAdd(app, {}, {});
}

void openAdd(App& app, std::string setup, std::string name) {
    formReq req = addCodeForm();
    req.fields[0].Value = std::move(setup);
    req.fields[1].Value = std::move(name);
    FormResult result = runForm(app, req);
    // Wiped before the result is examined, so that a cancelled form does not leave the setup key
    // in the request either.
    wipe(req.fields[0].Value);
    if (result.Cancel || !result.Values) return;
    // Moves the key out of the result into a Secret, while the name is only read.
    const Secret typed = takeValue(result, "setup");
    sendAction(app, "add", addCodeFields(valueOf(result, "name"), typed), "Add Code");
}

void customize(App& app, ItemRef item) {
    if (!item) return;
    // The theme may change while the form is open; the colour rule compares with the colour
    // the form started from.
    const std::string progress = app.theme.Progress;
    formReq req = customizeForm(*item, app.theme);
    const FormResult result = runForm(app, req);
    if (result.Cancel) return;
    // Tested before the values, because the danger answer has none and would otherwise end as if
    // nothing had been chosen. Declining the question leaves the code alone and does not bring the
    // form back, so edits typed before are lost.
    if (result.Action == "danger") {
        if (!ask(app.host, app.hwnd, "Delete Code",
                 "Delete this authentication code? This cannot be undone."))
            return;
        sendAction(app, "delete", deleteCodeFields(*item), "Delete Code");
        return;
    }
    if (!result.Values) return;
    sendAction(app, "update",
               updateCodeFields(*item, valueOf(result, "title"), valueOf(result, "account"), valueOf(result, "url"),
                                valueOf(result, "color"), progress),
               "Customize Code");
}

} // namespace velquin
