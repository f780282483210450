/*
 * Builds parallel lists of ids and names from the app's items, swaps entries in them, and sends
 * the resulting id order to the service. The window holds the list between these steps, so nothing
 * here keeps state. The new order is not written into app.items here; a successful save calls
 * refresh instead.
 */
#include "forms/reorder.h"

#include "service/api.h"
#include "session/async.h"
#include "session/sync.h"

#include <utility>

namespace velquin {

ReorderList reorderListOf(const ItemList& items) {
    ReorderList list;
    for (const auto& item : items) {
        // A null item is left out of both lists, so one index names the same entry in ids and
        // names.
        if (!item) continue;
        list.ids.push_back(str(*item, "id"));
        list.names.push_back(strOr(*item, "title", "Velquin"));
    }
    return list;
}

std::optional<int> moveEntry(ReorderList& list, int selected, int step) {
    const int count = static_cast<int>(list.ids.size());
    if (selected < 0 || selected >= count) return std::nullopt;
    // With three entries, selected 2 and step 1 give 3, which is refused.
    const int target = selected + step;
    if (target < 0 || target >= count) return std::nullopt;
    std::swap(list.ids[static_cast<std::size_t>(selected)], list.ids[static_cast<std::size_t>(target)]);
    std::swap(list.names[static_cast<std::size_t>(selected)], list.names[static_cast<std::size_t>(target)]);
    return target;
}

void openReorder(App& app) {
    if (app.items.size() < 2) {
        message(app.host, app.hwnd, "Reorder Codes", "There is only one code to reorder.", false);
        return;
    }
    if (app.host.openReorder) app.host.openReorder(app, reorderListOf(app.items));
}

void saveReorder(App& app, std::vector<std::string> ids, std::function<void()> saved,
                 std::function<void(const std::string&)> failed) {
    // The request owns its ids and shares the client, so it does not depend on the window's list.
    async(
        app,
        [client = app.client, ids = std::move(ids)] { return client->api("reorder_all", Json{{"ids", ids}}); },
        [&app, saved = std::move(saved), failed = std::move(failed)](Result<Json> answer) {
            if (!answer) {
                if (failed) failed(answer.error().message());
                return;
            }
            if (saved) saved();
            refresh(app);
        });
}

} // namespace velquin
