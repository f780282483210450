#pragma once
// Start-up timing for scripts/measure. When VELQUIN_PRINT_FIRST_PAINT names a file, the moment
// the first signed-in main screen with its cards has been painted is written there, once, as
// microseconds since the Unix epoch from the system's precise wall clock: the measuring script
// compares it with the time it started the process, and the floor program writes the same clock.
#include "session/app.h"

#include <cstdint>
#include <string>

namespace velquin {

inline constexpr wchar_t kFirstPaintVariable[] = L"VELQUIN_PRINT_FIRST_PAINT";

// Now, in microseconds since the Unix epoch (GetSystemTimePreciseAsFileTime).
std::int64_t unixMicroseconds();

// Writes `micros` and a newline to `path` (replacing it); false when the file cannot be written.
bool writeTimestamp(const std::wstring& path, std::int64_t micros);

// Called at the end of every main-window paint; costs one flag test once the moment is taken or
// when the variable is not set.
void noteMainPaint(const App& app);

} // namespace velquin
