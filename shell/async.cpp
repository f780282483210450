/*
 * Carries the result of work done on detached threads back to the UI thread. The worker wraps
 * error and callback in one closure, queues it and posts a wake-up. drainAsync runs the closure
 * later, so the check for an expired session reads App there and not on the worker.
 */
#include "shell/async.h"

#include "service/api.h"
#include "session/flow.h"

#include <thread>

namespace velquin {

BoundedQueue<asyncResult>& asyncQueue() {
    static BoundedQueue<asyncResult> queue(256);
    return queue;
}

BoundedQueue<formReq*>& formQueue() {
    static BoundedQueue<formReq*> queue(32);
    return queue;
}

// The error and the callback move into the closure, but app is held by reference, so it must
// outlive every queued entry.
std::function<void()> continuationFor(App& app, std::optional<Error> err, Done done) {
    return [&app, err = std::move(err), done = std::move(done)] {
        if (err) {
            const APIError* api = bareAPIError(*err);
            if (api && api->Status == 401 && app.authenticated) {
                if (app.client) app.client->clearCookies();
                showLogin(app);
                return;
            }
        }
        if (done) done(err);
    };
}

void enqueueContinuation(const std::function<void(unsigned)>& post, std::function<void()> fn) {
    // Queue first, then wake: the entry is always there when its message arrives.
    asyncQueue().put(asyncResult{std::move(fn)});
    if (post) post(0);
}

void async(App& app, Work work, Done done) {
    std::thread([&app, post = app.window.post, work = std::move(work), done = std::move(done)]() mutable {
        std::optional<Error> err;
        try {
            if (work) err = work();
        } catch (...) {
            // A task must always hand something back, or its done would never run.
            err = plainError("Something went wrong. Please try again.");
        }
        enqueueContinuation(post, continuationFor(app, std::move(err), std::move(done)));
    }).detach();
}

void drainAsync() {
    // An entry leaves the queue before it runs, so a nested drain goes on with the next one.
    while (auto entry = asyncQueue().tryTake()) {
        if (entry->fn) entry->fn();
    }
}

} // namespace velquin
