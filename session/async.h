#pragma once
// Hand-off of background work to the UI thread. A task never touches App or a window: its work
// returns a Result, and the continuation that carries the Result to `done` waits in asyncQueue
// until the main window, woken with wmAsync, drains it.
#include "service/error.h"
#include "session/app.h"
#include "session/bounded_queue.h"

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace velquin {

// WM_APP + 1: continuations wait in asyncQueue.
inline constexpr unsigned wmAsync = 0x8001;
// WM_APP + 2: a form request waits in formQueue.
inline constexpr unsigned wmOpenForm = 0x8002;

struct asyncResult {
    std::function<void()> fn;
};

struct formReq;

// Process-wide queues. They are never destroyed: a task that finishes while the process exits
// must still find its queue.
BoundedQueue<asyncResult>& asyncQueue(); // 256 entries
BoundedQueue<formReq*>& formQueue();     // 32 entries, UI thread only

// For background code: queue a continuation (waiting while the queue is full), then wake the UI
// thread through `post` (captured from App when the task started).
void enqueueContinuation(const std::function<void(unsigned)>& post, std::function<void()> fn);

// Runs every waiting continuation, oldest first. A continuation may open a nested message loop
// that drains again; the queue stays first-in-first-out across that nesting.
void drainAsync();

// The expired-session rule, the one place it is decided: an error that is itself an APIError
// with status 401, while signed in, means the session is gone. The rule then runs
// app.sessionExpired (installed at start-up) and is true; `done` is not called.
bool takeExpiredSession(App& app, const Error& err);

// One background task: `run` does the work and returns the continuation for the UI thread;
// `failed` gives the continuation for an error that stopped the task before it ran.
struct TaskSteps {
    std::function<std::function<void()>()> run;
    std::function<std::function<void()>(Error)> failed;
};
void startTask(App& app, TaskSteps steps);

template <class R> inline constexpr bool isResult = false;
template <class T> inline constexpr bool isResult<Result<T>> = true;

// Runs `work` (returning a Result<T>) on a new background task and hands its result to `done`
// on the UI thread, unless the session has ended since (app.sessionGeneration moved on) or the
// expired-session rule takes the error. A task that cannot start,
// or work that throws, reaches `done` as an error like any other failure.
template <class Work, class Done> void async(App& app, Work work, Done done) {
    using R = std::invoke_result_t<Work&>;
    static_assert(isResult<R>, "work returns a Result<T>");
    auto deliver = [&app, generation = app.sessionGeneration](auto done, R result) -> std::function<void()> {
        return [&app, generation, done = std::move(done), result = std::move(result)]() mutable {
            // An answer for a session that has ended since is dropped whole: it must not fill
            // the list again, show a box of the old account or, as a 401, sign out the new one.
            if (app.sessionGeneration != generation) return;
            if (!result && takeExpiredSession(app, result.error())) return;
            done(std::move(result));
        };
    };
    auto shared = std::make_shared<std::pair<Work, Done>>(std::move(work), std::move(done));
    startTask(app, TaskSteps{
                       [shared, deliver]() -> std::function<void()> {
                           R result = [&]() -> R {
                               try {
                                   return shared->first();
                               } catch (...) {
                                   return std::unexpected(plainError("Something went wrong. Please try again."));
                               }
                           }();
                           return deliver(std::move(shared->second), std::move(result));
                       },
                       [shared, deliver](Error err) -> std::function<void()> {
                           return deliver(std::move(shared->second), R(std::unexpected(std::move(err))));
                       },
                   });
}

} // namespace velquin
