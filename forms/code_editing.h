#pragma once
// Adding, customising and deleting a code: a form, one service action in the background, then
// the list reloaded from the service so the cards show what it now keeps.
#include "session/app.h"

namespace velquin {

// The "Add Code" and "Customize Code" forms (the latter filled from `item`, its colour field
// starting at the item's own colour or, failing that, the theme's progress colour).
formReq addCodeForm();
formReq customizeForm(const Item& item, const Theme& theme);

// "Add Code...", Ctrl+N.
void openAdd(App& app);
// "Add Code" with its fields filled in (from a scanned QR code), so one click confirms it. The
// secret in `setup` is wiped from the form's request once the form has answered.
void openAdd(App& app, std::string setup, std::string name);
// A click on a card outside its code. `item` is the entry drawn on that card: the id sent is
// its id, even when the list is reloaded while the form is open.
void customize(App& app, ItemRef item);

} // namespace velquin
