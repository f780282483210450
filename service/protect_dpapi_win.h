#pragma once
// The session file's protection: DPAPI of the current user, never prompting.
#include "service/session_file.h"

namespace velquin {

DataProtection dpapiProtection();

} // namespace velquin
