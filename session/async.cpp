#include "session/async.h"

#include "service/detached.h"

#include <deque>
#include <system_error>
#include <thread>

namespace velquin {

namespace {

// Continuations the UI thread produced itself (a task whose thread could not start). They go
// through asyncQueue when there is room; the UI thread must never wait for room, so the rest
// wait here, in order, for the next drain.
std::deque<std::function<void()>>& uiBacklog() {
    static auto* backlog = new std::deque<std::function<void()>>();
    return *backlog;
}

} // namespace

BoundedQueue<asyncResult>& asyncQueue() {
    static auto* queue = new BoundedQueue<asyncResult>(256);
    return *queue;
}

BoundedQueue<formReq*>& formQueue() {
    static auto* queue = new BoundedQueue<formReq*>(32);
    return *queue;
}

bool takeExpiredSession(App& app, const Error& err) {
    const APIError* api = bareAPIError(err);
    if (!api || api->Status != 401 || !app.authenticated) return false;
    if (app.sessionExpired) app.sessionExpired(app);
    return true;
}

void enqueueContinuation(const std::function<void(unsigned)>& post, std::function<void()> fn) {
    // Queue first, then wake: the entry is always there when its message arrives.
    asyncQueue().put(asyncResult{std::move(fn)});
    if (post) post(0);
}

void startTask(App& app, TaskSteps steps) {
    auto post = app.host.post;
    try {
        auto body = [post, run = steps.run] { enqueueContinuation(post, run()); };
        if (app.spawn)
            app.spawn(std::move(body));
        else
            startDetached(std::move(body));
    } catch (const std::system_error& e) {
        // No thread: the failure still reaches done, on the UI thread, after what is queued.
        auto fn = steps.failed(plainError(std::string("The task could not start: ") + e.what()));
        if (!uiBacklog().empty() || !asyncQueue().tryPut(asyncResult{fn})) uiBacklog().push_back(std::move(fn));
        if (post) post(0);
    }
}

void drainAsync() {
    for (;;) {
        if (auto entry = asyncQueue().tryTake()) {
            if (entry->fn) entry->fn();
        } else if (!uiBacklog().empty()) {
            auto fn = std::move(uiBacklog().front());
            uiBacklog().pop_front();
            if (fn) fn();
        } else {
            return;
        }
    }
}

} // namespace velquin
