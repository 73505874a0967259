#pragma once
// What a call's callback gets, once: the reply read into its typed form, or the reason none
// came. A screen passes a callback (a function, or an object's method that is never called
// once the object is released), or awaits the result in a task:
//   net->get_friends(OnReply<calls::GetFriends>(this, &Friends::on_get_friends_list));
//   CallResult<calls::FollowUser::Reply> r = co_await net->reply_to<calls::FollowUser>(request);
// Await into a named local, with the request built before: GCC 12 destroys temporaries of a
// `co_await` nested in another call's arguments twice.
#include "platform/object.h"
#include "platform/signal.h"
#include "platform/task.h"
#include "rules/calls.h"

#include <nlohmann/json_fwd.hpp>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace duel {

using Json = nlohmann::ordered_json;

enum class CallError {
    none,             // a reply with code 200, read well
    refused,          // a reply with another code (`code` says which)
    malformed,        // a 200 reply that lacks a required field or has one of the wrong type
    timed_out,        // no reply within the call's time; a late one is dropped
    connection_lost,  // the connection ended (or a new attempt began) before the reply
};

// A reply as it came, or the reason none came.
struct CallOutcome {
    int code = 0;  // the reply's api_code; 0 when no reply came, or it had none
    CallError error = CallError::none;
    std::shared_ptr<const Json> message;  // the reply; null when none came
};

template <class R>
struct CallResult : CallOutcome {
    std::optional<R> reply;  // set exactly when the reply is a well-formed 200
    bool ok() const { return reply.has_value(); }
    const R* operator->() const { return &*reply; }
};

// Logs a malformed reply (call_result.cpp).
void log_malformed_reply(std::string_view call_name, const std::string& problem);

// The typed result of the call `C` from its outcome: read once, here.
template <class C>
CallResult<typename C::Reply> read_result(const CallOutcome& outcome) {
    CallResult<typename C::Reply> result;
    static_cast<CallOutcome&>(result) = outcome;
    if (outcome.error != CallError::none || !outcome.message) return result;
    if (outcome.code != 200) {
        result.error = CallError::refused;
        return result;
    }
    std::string problem;
    result.reply = calls::read<typename C::Reply>(*outcome.message, &problem);
    if (!result.reply) {
        result.error = CallError::malformed;
        log_malformed_reply(C::name, problem);
    }
    return result;
}

// A callback that runs at most once with an `Arg`; its return value is ignored. With a
// receiver, it is never called once the receiver has been released.
template <class Arg>
class CallbackOf {
public:
    CallbackOf() = default;
    template <class F>
    requires std::is_invocable_v<F&, const Arg&> CallbackOf(F fn)
        : fn_([fn = std::move(fn)](const Arg& a) mutable { (void)fn(a); }) {}
    template <class F>
    CallbackOf(const Object* receiver, F fn) : CallbackOf(std::move(fn)) {
        if (receiver) receiver_ = receiver->life();
    }
    template <class T, class R>
    CallbackOf(T* receiver, R (T::*method)(const Arg&))
        : CallbackOf(receiver, [receiver, method](const Arg& a) { (void)(receiver->*method)(a); }) {
    }
    // The same receiver, a function of another argument.
    template <class Other, class F>
    static CallbackOf from(const CallbackOf<Other>& like, F fn) {
        CallbackOf made(std::move(fn));
        made.receiver_ = like.life();
        return made;
    }

    explicit operator bool() const { return static_cast<bool>(fn_); }
    bool receiver_gone() const { return receiver_ && !receiver_->object; }
    const std::shared_ptr<ObjectLife>& life() const { return receiver_; }
    void operator()(const Arg& a) const {
        if (fn_ && !receiver_gone()) fn_(a);
    }

private:
    template <class>
    friend class CallbackOf;
    std::function<void(const Arg&)> fn_;
    std::shared_ptr<ObjectLife> receiver_;
};

using ReplyCallback = CallbackOf<CallOutcome>;
template <class C>
using OnReply = CallbackOf<CallResult<typename C::Reply>>;

// `co_await`s the result of one call. A call that could not be sent gives `connection_lost`
// at once.
template <class C>
class ReplyAwaiter {
public:
    using Result = CallResult<typename C::Reply>;
    struct State {
        Signal<Result> done;
    };

    // `state` is held by the call's callback; null when the call was not sent.
    explicit ReplyAwaiter(const std::shared_ptr<State>& state) : state_(state) {
        if (!state) early_.emplace().error = CallError::connection_lost;
    }
    ReplyAwaiter(ReplyAwaiter&& o) noexcept
        : state_(std::move(o.state_)), early_(std::move(o.early_)) {}

    bool await_ready() const noexcept { return early_.has_value(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        std::shared_ptr<State> state = state_.lock();
        if (!state) {
            early_.emplace().error = CallError::connection_lost;
            return false;
        }
        inner_.emplace(state->done);
        inner_->await_suspend(h);
        return true;
    }
    Result await_resume() {
        if (early_) return std::move(*early_);
        std::optional<Result> got = inner_->await_resume();
        if (got) return std::move(*got);
        Result lost;  // the networking service went first
        lost.error = CallError::connection_lost;
        return lost;
    }

private:
    std::weak_ptr<State> state_;
    std::optional<Result> early_;
    std::optional<SignalAwaiter<Result>> inner_;
};

}  // namespace duel
