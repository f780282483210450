#pragma once
// Cancellation context of one request: an optional deadline and a cancel signal that another
// thread may raise (the connection retry cancels its attempt when the window goes away).
#include "service/error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace velquin {

using SteadyTime = std::chrono::steady_clock::time_point;

// Shared state of a cancel signal. Callbacks run under its lock, so a callback that has been
// removed is guaranteed not to be running; they must not call back into the signal.
struct CancelState {
    std::mutex mu; // guards the callbacks; `cancelled` is read without it
    std::atomic<bool> cancelled = false;
    int nextId = 0;
    std::map<int, std::function<void()>> callbacks;
};

struct Context {
    std::optional<SteadyTime> deadline;
    std::shared_ptr<CancelState> cancel; // null: cannot be cancelled

    bool isCancelled() const;
    // The error that ends this context now (cancelled first, then the deadline), if any.
    std::optional<Error> done(SteadyTime now = std::chrono::steady_clock::now()) const;
    // The same context with its deadline moved earlier to `limit` when that comes first.
    Context withDeadline(SteadyTime limit) const;
    Context withTimeout(std::chrono::milliseconds limit) const;
};

// A context that never ends.
Context backgroundContext();

// Owner side of a cancel signal.
struct CancelSource {
    std::shared_ptr<CancelState> state = std::make_shared<CancelState>();

    void cancel() const;
    Context context(std::optional<SteadyTime> deadline = std::nullopt) const;
};

// Runs `fn` once when the context is cancelled (at once when it already is) until this
// subscription is destroyed.
class CancelSubscription {
  public:
    CancelSubscription(const Context& ctx, std::function<void()> fn);
    ~CancelSubscription();
    CancelSubscription(const CancelSubscription&) = delete;
    CancelSubscription& operator=(const CancelSubscription&) = delete;

  private:
    std::shared_ptr<CancelState> state_;
    int id_ = -1;
};

// Blocks until `ready()` holds or the context ends, waking on `cv`, which the producer notifies
// after changing what `ready` reads under `mu`. `ready` runs with `mu` held; the caller must not
// hold it. Returns the error that ended the wait, or nothing when `ready` held.
std::optional<Error> waitWithContext(const Context& ctx, std::condition_variable& cv, std::mutex& mu,
                                     const std::function<bool()>& ready);

} // namespace velquin
