#pragma once
#include <functional>

namespace testsupport {

// Runs the calling thread's message loop until `done` holds or `timeoutMs` passes.
// Returns whether `done` held. Waits are always "until the condition, or fail".
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);

// Dispatches whatever messages are waiting, without blocking.
void pumpPending();

} // namespace testsupport
