#pragma once
// The commands of this device's own preferences and of the notification area: the Settings
// items for the icon, closing to it and starting with Windows, and the icon menu's "Open
// Velquin" and "Quick Pick". The preferences are saved in device.json and never sent.
#include "session/app.h"

namespace velquin {

// Carries out `id` when it is one of these commands; false for every other id.
bool handleDeviceCommand(App& app, int id);

} // namespace velquin
