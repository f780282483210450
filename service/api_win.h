#pragma once
// The program's seams for the service client: WinHTTP, DPAPI, the state folder under
// %LOCALAPPDATA%\Velquin (or the temporary folder), the system clock.
#include "service/api.h"

namespace velquin {

APIClientOptions windowsAPIClientOptions();

} // namespace velquin
