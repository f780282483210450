#pragma once
// What each menu command does: the small ones here (search, hide codes, log out, exit, web
// pages, About), the display preferences applied at once and stored with the service, and the
// hand-over to the flows that own the rest.
#include "session/app.h"

#include <string>
#include <string_view>

namespace velquin {

// Carries out one command (an id of the menu table); any other id does nothing.
void handleMenu(App& app, int id);

// Apply the preference here at once, then store it with the service in the background. The
// local change stays even when the service refuses it. Each goes out as the service's own name.
void setTheme(App& app, ThemeId value);
void setDensity(App& app, Density value);
void setCountdownStyle(App& app, CountdownStyle value);

// The five lines of the About box.
std::string aboutText();
void about(App& app);

} // namespace velquin
