#pragma once
// Starting a thread that nobody joins.
#include <functional>

namespace velquin {

// Runs `body` on a new detached thread. Throws std::system_error when no thread can be started,
// as std::thread does.
//
// Use this instead of std::thread(...).detach(): MinGW's thread library mishandles a thread that
// has already finished when it is detached. It recycles the thread's record at once while the
// exiting thread still clears it, wiping the start of the next thread, whose body then never runs
// or runs without its state. Here the new thread waits until it has been detached, and a thread
// detached while still running releases its own record only after its last use of it.
void startDetached(std::function<void()> body);

} // namespace velquin
