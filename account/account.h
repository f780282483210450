#pragma once
// The account commands of the menus: the details page, the device list and the removal of other
// sign-ins, and the four operations that first ask the user to prove who they are (backup
// import and export, recovery and sync, linking a new device).
#include "session/app.h"

namespace velquin {

void manageAccount(App& app);
void linkedDevices(App& app);
void removeOtherDevices(App& app);

// Each runs its operation behind the identity check.
void importBackup(App& app);
void exportBackup(App& app);
void recoverySync(App& app);
void linkNewDevice(App& app);

} // namespace velquin
