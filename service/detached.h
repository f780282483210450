#pragma once
// Running work on a thread that nobody joins.
#include <functional>

namespace velquin {

// Runs `body` on another thread at once: one kept waiting from earlier work when there is one,
// otherwise a new detached thread, which afterwards waits for more work (at most
// kMostKeptThreads wait; the others end). Throws std::system_error when no thread can be
// started, as std::thread does. What `body` holds is released when it returns, as at the end of
// a thread of its own.
//
// Background work comes in short bursts (a poll every few seconds takes two threads), and under
// Wine each new thread costs more than the work it carries: its stack, its TEB and a round of the
// DLLs' thread notifications. A kept thread waits on a condition variable and costs nothing.
//
// New threads are started here instead of with std::thread(...).detach(): MinGW's thread library
// mishandles a thread that has already finished when it is detached. It recycles the thread's
// record at once while the exiting thread still clears it, wiping the start of the next thread,
// whose body then never runs or runs without its state. Here the new thread waits until it has
// been detached, and a thread detached while still running releases its own record only after its
// last use of it.
void startDetached(std::function<void()> body);

// How many threads wait for work at most: a poll's task and the stage of its request. More would
// be spare in steady use, and under Wine each waiting thread keeps about 1 MiB of its stacks.
inline constexpr int kMostKeptThreads = 2;

// For tests: how many threads wait for work now, and how many threads have been started so far.
int keptThreads();
int threadsStarted();

} // namespace velquin
