/*
 * Ends, cancels and resumes coroutine tasks that await one another. Promises are linked both ways:
 * inner leads to the awaited task, waiter to the awaiting one. Success passes control outward
 * through finish, while failure or cancellation travels along waiter to the outermost task, whose
 * owner is told. Waits resume through the App, which checks for cancellation first.
 */
#include "platform/task.h"

#include "platform/app.h"
#include "platform/log.h"
#include "platform/node.h"

#include <algorithm>

namespace duel {
namespace detail {

void TaskPromiseBase::kill() {
    TaskPromiseBase* p = this;
    while (true) {
        // Marks frames without destroying them; whoever holds a handle must test cancelled before
        // resuming.
        p->cancelled = true;
        if (!p->waiter) break;
        p = p->waiter;
    }
    p->report_done();  // the outermost task is the one an owner keeps
}

bool TaskPromiseBase::chain_running() const {
    for (const TaskPromiseBase* p = this; p; p = p->inner)
        if (p->running) return true;
    return false;
}

TaskPromiseBase* TaskPromiseBase::innermost() {
    TaskPromiseBase* p = this;
    while (p->inner) p = p->inner;
    return p;
}

void TaskPromiseBase::report_done() {
    if (owner) owner->task_done();
}

void TaskPromiseBase::fail_from_exception() {
    failed = true;
    try {
        // Rethrows the exception being handled to learn its type, so this must run inside a catch
        // handler.
        throw;
    } catch (const std::exception& e) {
        log_line(std::string("Task ended by an exception: ") + e.what());
    } catch (...) {
        log_line("Task ended by an exception");
    }
}

std::coroutine_handle<> TaskPromiseBase::finish() noexcept {
    finished = true;
    running = false;
    if (failed || cancelled) {
        if (waiter) waiter->kill();
        report_done();
        return std::noop_coroutine();
    }
    report_done();
    if (continuation) {
        // The awaiting task runs on; it owns this frame and destroys it when done with it.
        auto next = continuation;
        // Cleared before returning, since the resumed task may destroy this frame.
        continuation = {};
        waiter = nullptr;
        return next;
    }
    return std::noop_coroutine();
}

void resume_without_answer(std::coroutine_handle<> h, TaskPromiseBase* p,
                           const std::shared_ptr<bool>& pending) {
    const TaskPromiseBase* outer = p;
    while (outer->waiter) outer = outer->waiter;
    const std::string who = outer->owner ? " of '" + outer->owner->name() + "'" : "";
    App* app = App::current();
    if (!app) {
        log_line("A task" + who + " waited on a released element outside any App: it is ended");
        p->kill();
        return;
    }
    log_line("A task" + who + " waited on a released element: it resumes with no answer");
    // pending is shared and so readable whatever became of the frame; it is tested before p is
    // touched.
    app->call_deferred([h, p, pending] {
        if (*pending && !p->cancelled) h.resume();
    });
}

}  // namespace detail

NextFrame::~NextFrame() {
    // A wait dropped early must leave the App's list, or fire would be called on a dead object.
    if (app_) app_->remove_frame_waiter(this);
}

bool NextFrame::arm(std::coroutine_handle<> h, detail::TaskPromiseBase* p) {
    App* app = App::current();
    if (!app) return false;  // nothing would ever resume it
    app_ = app;
    handle_ = h;
    promise_ = p;
    p->running = false;
    app->add_frame_waiter(this);
    return true;
}

void NextFrame::fire() {
    // Cleared first: resuming may destroy this object, and its destructor would otherwise
    // unregister it again.
    app_ = nullptr;
    if (!promise_->cancelled) handle_.resume();
}

Task<> delay(double seconds) {
    App* app = App::current();
    // Outside an App there is no timer, so the task finishes at once.
    if (!app) co_return;
    co_await app->create_timer(seconds)->timeout;
}

}  // namespace duel
