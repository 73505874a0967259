#pragma once
// Task<T>: the coroutine for chains of waits (a commit, a popup question, a screen change).
//
//   Task<int> ask();                 starts running when called, up to its first wait
//   node.start(ask());               the node owns it: released with the node, never resumed
//   int v = co_await ask();          a task awaits another and gets its value
//   co_await next_frame();           one frame later (the per-frame step)
//   co_await some_signal;            its arguments as std::optional (one value, or a tuple);
//                                    a signal without arguments gives true. Empty (nullopt,
//                                    false) when the signal's owner is released first
//   co_await first_of(a, b, c);      the index of the signal that came first, or nullopt
//   co_await timer->timeout;         a Timer's timeout is a signal like any other
//   co_await player->finished();     the animation's name when it ends; nullopt when it is
//                                    stopped, replaced or its player released (at once when
//                                    none plays: the last one's outcome)
//   co_await tween->done();          true when the tween ends, false when stopped or replaced
//                                    (co_await tween->finished is the same wait)
//   FreeGuard guard(popup);          (node.h) the popup goes when this task ends or goes
//   co_await delay(0.5);             a one-shot timer of the App, tied to no screen
//
// A task whose signal goes (its owner released) resumes at the end of the frame with an
// empty answer, after a log line; it must not touch what was released. A task awaiting a
// task destroyed elsewhere is killed: it and the tasks awaiting it never resume and their
// owners drop them. An exception escaping a task is logged and kills it the same way. A task whose
// code releases its own owner finishes that step (its frame stays whole), never resumes, and its
// frame is destroyed at the end of the frame. No threads.
#include "platform/signal.h"

#include <array>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace duel {

class Node;
class App;
template <class T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;  // the task awaiting this one
    TaskPromiseBase* waiter = nullptr;     // its promise
    Node* owner = nullptr;                 // set once a node adopts the task
    bool* gone_flag = nullptr;             // the awaiter's flag, raised when this frame goes
    TaskPromiseBase* inner = nullptr;      // the task this one awaits
    bool running = true;                   // its code is executing now (not suspended)
    bool finished = false;
    bool failed = false;
    bool cancelled = false;

    // This task and every task awaiting it will never resume.
    void kill();
    // This task, or one it awaits, is executing now: its frame must not be destroyed yet.
    bool chain_running() const;
    TaskPromiseBase* innermost();
    // Tells the owner that this task needs no more keeping.
    void report_done();
    void fail_from_exception();

    TaskPromiseBase() = default;
    TaskPromiseBase(const TaskPromiseBase&) = delete;
    TaskPromiseBase& operator=(const TaskPromiseBase&) = delete;
    ~TaskPromiseBase() {
        if (gone_flag) *gone_flag = true;
        if (waiter && waiter->inner == this) waiter->inner = nullptr;
    }

    std::suspend_never initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            return h.promise().finish();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    std::coroutine_handle<> finish() noexcept;
    void unhandled_exception() noexcept { fail_from_exception(); }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

// A task handed to a node: the node destroys its frame.
struct OwnedTask {
    std::coroutine_handle<> handle;
    TaskPromiseBase* promise = nullptr;
};

template <class P>
TaskPromiseBase* base_promise(std::coroutine_handle<P> h) {
    static_assert(std::is_base_of_v<TaskPromiseBase, P>, "awaitables of duel work inside Task");
    return &h.promise();
}

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return bool(h_); }
    bool done() const { return h_ && h_.promise().finished; }
    bool failed() const { return h_ && h_.promise().failed; }
    bool killed() const { return h_ && h_.promise().cancelled; }
    // The value of a task that finished well (T = void: nothing).
    template <class U = T>
    requires(!std::is_void_v<U>) const std::optional<U>& result() const {
        return h_.promise().value;
    }

    // Destroys the frame now; a task awaiting this one is killed rather than left hanging.
    void reset() {
        if (!h_) return;
        auto& p = h_.promise();
        if (!p.finished && p.waiter) p.waiter->kill();
        h_.destroy();
        h_ = {};
    }

    // Hands the frame over (Node::start uses it).
    detail::OwnedTask detach() {
        detail::OwnedTask t{h_, h_ ? &h_.promise() : nullptr};
        h_ = {};
        return t;
    }

    struct Awaiter {
        Handle child;
        detail::TaskPromiseBase* me = nullptr;
        bool child_gone = false;  // the awaited frame was destroyed (its Task was reset)
        Awaiter(Handle h) : child(h) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        bool await_ready() const noexcept { return false; }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> h) {
            me = detail::base_promise(h);
            if (!child) {
                me->kill();  // an empty Task never ends: the awaiting task goes
                me->running = false;
                return true;
            }
            auto& c = child.promise();
            if (c.finished || c.cancelled) {
                if (c.failed || c.cancelled) {
                    me->kill();
                    me->running = false;
                    return true;  // never resumes
                }
                return false;
            }
            c.continuation = h;
            c.waiter = me;
            c.gone_flag = &child_gone;
            me->inner = &c;
            me->running = false;
            return true;
        }
        T await_resume() {
            me->running = true;
            me->inner = nullptr;
            if constexpr (!std::is_void_v<T>) return std::move(*child.promise().value);
        }
        ~Awaiter() {
            if (me) me->inner = nullptr;
            if (!child || child_gone) return;
            auto& c = child.promise();
            if (c.gone_flag == &child_gone) c.gone_flag = nullptr;
            // The awaiting task goes first (its owner was released): unhook from the child.
            if (c.waiter == me) {
                c.waiter = nullptr;
                c.continuation = {};
            }
        }
    };
    Awaiter operator co_await() & { return Awaiter{h_}; }
    Awaiter operator co_await() && { return Awaiter{h_}; }

private:
    Handle h_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

template <class... Args>
struct SignalResult {
    using type = std::tuple<std::decay_t<Args>...>;
};
template <>
struct SignalResult<> {
    using type = std::tuple<>;
};
template <class A>
struct SignalResult<A> {
    using type = std::decay_t<A>;
};
}  // namespace detail

namespace detail {
// Something a task waited on was released before answering: one log line, then the task
// resumes with an empty answer at the end of the frame (never inside the release itself).
// `pending` reads false once the waiting frame is gone. Without an App the task is killed.
void resume_without_answer(std::coroutine_handle<> h, TaskPromiseBase* p,
                           const std::shared_ptr<bool>& pending);

// What a wait on signals keeps while its task is suspended.
class SignalWait {
protected:
    SignalWait() = default;
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    ~SignalWait() {
        if (pending_) *pending_ = false;  // a pending answerless resume finds the frame gone
    }
    template <class P>
    void suspend(std::coroutine_handle<P> h) {
        handle_ = h;
        promise_ = base_promise(h);
        promise_->running = false;
    }
    void resume() {
        if (!promise_->cancelled) handle_.resume();  // `this` may be gone after
    }
    void resumed() {
        if (promise_) promise_->running = true;
        pending_.reset();
    }
    void resume_without_answer() {
        if (pending_) return;
        pending_ = std::make_shared<bool>(true);
        detail::resume_without_answer(handle_, promise_, pending_);
    }

private:
    std::coroutine_handle<> handle_;
    TaskPromiseBase* promise_ = nullptr;
    std::shared_ptr<bool> pending_;
};
}  // namespace detail

// Waits for the next emission of a signal. Waiters of one signal resume in the order in
// which they began to wait. The answer is empty when the signal goes first (its owner was
// released): false for a signal without arguments, else std::nullopt.
template <class... Args>
class SignalAwaiter : detail::SignalWait {
public:
    using Value = typename detail::SignalResult<Args...>::type;
    using Result = std::conditional_t<sizeof...(Args) == 0, bool, std::optional<Value>>;

    explicit SignalAwaiter(Signal<Args...>& s) : signal_(&s) {}
    SignalAwaiter(SignalAwaiter&& o) noexcept : signal_(o.signal_) {}  // before suspension only
    ~SignalAwaiter() { connection_.disconnect(); }

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        suspend(h);
        connection_ = signal_->connect_awaiter(
            [this](Args... a) {
                if constexpr (sizeof...(Args) == 0)
                    result_ = true;
                else if constexpr (sizeof...(Args) == 1)
                    result_.emplace(a...);
                else
                    result_.emplace(Value(a...));
                resume();
            },
            &SignalAwaiter::signal_gone, this);
    }
    Result await_resume() {
        resumed();
        connection_ = {};
        return std::move(result_);
    }

private:
    static void signal_gone(void* self) {
        auto* a = static_cast<SignalAwaiter*>(self);
        a->connection_ = {};
        a->resume_without_answer();
    }

    Signal<Args...>* signal_;
    Result result_{};
    Connection connection_;
};

template <class... Args>
SignalAwaiter<Args...> operator co_await(Signal<Args...>& s) {
    return SignalAwaiter<Args...>(s);
}

// Waits for the first of several signals (a popup's yes, no or dismissal):
//   auto which = co_await first_of(popup->yes, popup->no, popup->dismissed);
// gives the index of the signal that came first (their arguments are dropped), or
// std::nullopt when one of them goes first (its owner was released).
template <class... S>
class FirstOf : detail::SignalWait {
public:
    explicit FirstOf(S&... s) : signals_(&s...) {}
    FirstOf(FirstOf&& o) noexcept : signals_(o.signals_) {}  // before suspension only
    ~FirstOf() { disconnect(); }

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        suspend(h);
        connect_all(std::index_sequence_for<S...>{});
    }
    std::optional<size_t> await_resume() {
        resumed();
        return result_;
    }

private:
    template <size_t... I>
    void connect_all(std::index_sequence<I...>) {
        ((connections_[I] = std::get<I>(signals_)->connect_awaiter([this](auto&&...) { fire(I); },
                                                                   &FirstOf::signal_gone, this)),
         ...);
    }
    void disconnect() {
        for (auto& c : connections_) c.disconnect();
    }
    void fire(size_t index) {
        disconnect();
        result_ = index;
        resume();
    }
    static void signal_gone(void* self) {
        auto* a = static_cast<FirstOf*>(self);
        a->disconnect();
        a->resume_without_answer();
    }

    std::tuple<S*...> signals_;
    std::array<Connection, sizeof...(S)> connections_;
    std::optional<size_t> result_;
};

template <class... S>
FirstOf<S...> first_of(S&... signals) {
    static_assert(sizeof...(S) >= 1, "first_of needs a signal");
    return FirstOf<S...>(signals...);
}

// Resumes in the next frame's per-frame step. Without an App it does not wait.
class NextFrame {
public:
    NextFrame() = default;
    NextFrame(NextFrame&&) noexcept {}
    NextFrame(const NextFrame&) = delete;
    ~NextFrame();
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        return arm(h, detail::base_promise(h));
    }
    void await_resume() const noexcept {
        if (promise_) promise_->running = true;
    }

private:
    friend class App;
    bool arm(std::coroutine_handle<> h, detail::TaskPromiseBase* p);
    void fire();  // called by the App
    App* app_ = nullptr;
    std::coroutine_handle<> handle_;
    detail::TaskPromiseBase* promise_ = nullptr;
};

inline NextFrame next_frame() { return {}; }

// Waits `seconds` on a one-shot timer of the current App (no wait without an App).
Task<> delay(double seconds);

}  // namespace duel
