#pragma once
// The reorder window's portable half: the list it shows, the moves, and saving the order.
#include "session/app.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velquin {

// The whole list (whatever the search box holds): each id as text, each title or "Velquin".
ReorderList reorderListOf(const ItemList& items);

// Moves entry `selected` by `step` places, ids and names together. Returns the entry's new
// index, or nothing when there is no such entry or it would leave the list.
std::optional<int> moveEntry(ReorderList& list, int selected, int step);

// "Reorder Codes...": the information box when there are fewer than two codes, else the window.
void openReorder(App& app);

// "Save Order": sends `ids` as the new order in the background. On success `saved` runs (the
// window closes) and the list is reloaded; on failure `failed` gets the error's text.
void saveReorder(App& app, std::vector<std::string> ids, std::function<void()> saved,
                 std::function<void(const std::string&)> failed);

} // namespace velquin
