#include "service/context.h"

namespace velquin {

bool Context::isCancelled() const {
    return cancel && cancel->cancelled.load();
}

std::optional<Error> Context::done(SteadyTime now) const {
    if (isCancelled()) return cancelledError();
    if (deadline && now >= *deadline) return deadlineError();
    return std::nullopt;
}

Context Context::withDeadline(SteadyTime limit) const {
    Context c = *this;
    if (!c.deadline || limit < *c.deadline) c.deadline = limit;
    return c;
}

Context Context::withTimeout(std::chrono::milliseconds limit) const {
    return withDeadline(std::chrono::steady_clock::now() + limit);
}

Context backgroundContext() {
    return Context{};
}

void CancelSource::cancel() const {
    std::lock_guard lock(state->mu);
    if (state->cancelled.exchange(true)) return;
    for (auto& [id, fn] : state->callbacks)
        fn();
}

Context CancelSource::context(std::optional<SteadyTime> deadline) const {
    return Context{deadline, state};
}

CancelSubscription::CancelSubscription(const Context& ctx, std::function<void()> fn) : state_(ctx.cancel) {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    if (state_->cancelled) {
        fn();
        return;
    }
    id_ = state_->nextId++;
    state_->callbacks.emplace(id_, std::move(fn));
}

CancelSubscription::~CancelSubscription() {
    if (!state_ || id_ < 0) return;
    std::lock_guard lock(state_->mu);
    state_->callbacks.erase(id_);
}

std::optional<Error> waitWithContext(const Context& ctx, std::condition_variable& cv, std::mutex& mu,
                                     const std::function<bool()>& ready) {
    // Taking `mu` in the callback means a cancel cannot slip in between the check below and the
    // sleep. Lock order is always the signal's lock, then `mu`: the subscription is made before
    // `mu` is taken and ends after it is released.
    CancelSubscription sub(ctx, [&] {
        std::lock_guard g(mu);
        cv.notify_all();
    });
    std::unique_lock lock(mu);
    for (;;) {
        if (ready()) return std::nullopt;
        if (ctx.isCancelled()) return cancelledError();
        if (ctx.deadline) {
            if (std::chrono::steady_clock::now() >= *ctx.deadline) return deadlineError();
            cv.wait_until(lock, *ctx.deadline);
        } else {
            cv.wait(lock);
        }
    }
}

} // namespace velquin
