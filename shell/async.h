#pragma once
// Hand-off of background work to the UI thread. A task never touches App or a window: it puts
// a continuation into asyncQueue and wakes the main window with wmAsync, whose handler runs the
// continuations in order.
#include "service/error.h"
#include "session/app.h"
#include "shell/bounded_queue.h"

#include <functional>
#include <optional>

namespace velquin {

// WM_APP + 1. wParam 0: continuations wait in asyncQueue; 1: also a form request in formQueue.
inline constexpr unsigned wmAsync = 0x8001;

struct asyncResult {
    std::function<void()> fn;
};

struct formReq;

// Process-wide queues, created empty before start-up.
BoundedQueue<asyncResult>& asyncQueue(); // 256 entries
BoundedQueue<formReq*>& formQueue();     // 32 entries, UI thread only

using Work = std::function<std::optional<Error>()>;
using Done = std::function<void(std::optional<Error>)>;

// The continuation of a finished task. A bare APIError with status 401 while signed in means the
// session is gone: the cookies are cleared and the sign-in screen shown instead of calling done.
// A wrapped one, or any 401 before sign-in, goes to done like every other error.
std::function<void()> continuationFor(App& app, std::optional<Error> err, Done done);

// Runs `work` on a new background task and then `done` (or the expiry rule) on the UI thread.
void async(App& app, Work work, Done done);

// For background code: queue a continuation (waiting while the queue is full), then wake the UI
// thread through `post` (captured from App when the task started).
void enqueueContinuation(const std::function<void(unsigned)>& post, std::function<void()> fn);

// Runs every waiting continuation, oldest first. A continuation may open a nested message loop
// that drains again; the queue stays first-in-first-out across that nesting.
void drainAsync();

} // namespace velquin
