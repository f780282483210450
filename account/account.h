#pragma once
// The account commands: the identity check in front of sensitive operations, the account
// details, the devices that share the codes with the recovery code, and the encrypted backup.
#include "session/app.h"

#include <functional>
#include <string>

namespace velquin {

// Runs `operation` on the UI thread once the service says the session signed in recently, or
// once the password asked for here has been confirmed. One attempt: a wrong password ends the
// flow with the service's message.
void requireRecent(App& app, std::function<void(App&)> operation);

void manageAccount(App& app);
void linkedDevices(App& app);
void removeOtherDevices(App& app);
void recoverySyncVerified(App& app);
void linkNewDeviceVerified(App& app);
void exportBackupVerified(App& app);
void importBackupVerified(App& app);

// Each runs its operation behind the identity check.
void importBackup(App& app);
void exportBackup(App& app);
void recoverySync(App& app);
void linkNewDevice(App& app);

// The texts of the boxes, from the service's answers.
std::string accountDetailsText(const Json& info);
std::string linkedDevicesText(const Json& answer);
std::string recoveryText(const Json& answer, bool copied);

// The forms.
formReq verifyIdentityForm();
formReq linkCodeForm(const std::string& code, bool copied);
formReq exportBackupForm();
formReq importBackupForm();

} // namespace velquin
