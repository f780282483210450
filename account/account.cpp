#include "account/account.h"

namespace velquin {

// The account flows are not part of this build yet: their commands are accepted and do nothing.
void manageAccount(App&) {}
void linkedDevices(App&) {}
void removeOtherDevices(App&) {}
void importBackup(App&) {}
void exportBackup(App&) {}
void recoverySync(App&) {}
void linkNewDevice(App&) {}

} // namespace velquin
