#pragma once
// Signal<Args...>: a member of the object that emits it.
//
//   connect(receiver, callable)      ends by itself when the receiver is released
//   connect(receiver, &T::method)    can be disconnected by (signal, receiver, method)
//   connect_unowned(callable)        no receiver: lives until disconnected or the signal goes
//                                    (a screen's [this] lambda belongs in the receiver form)
//   CONNECT_ONE_SHOT                 dropped before its first call
//   Connection / ScopedConnection    a handle; the scoped one disconnects when it goes
//   ConnectionSet                    connections a controller holds: all end when it goes;
//                                    a copy (a clone of a template) starts empty
//
// Emitting while handlers connect or disconnect (themselves included) is well defined:
// an emit calls the connections that existed when it began and are still connected when
// their turn comes; connections made during an emit are first called by the next emit.
// A handler may even release the object that owns the signal.
#include "platform/object.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace duel {

enum ConnectFlags : unsigned { CONNECT_DEFAULT = 0, CONNECT_ONE_SHOT = 1 };

namespace detail {

// The identity of a member function, comparable without knowing its type.
struct MethodKey {
    std::array<unsigned char, 16> bytes{};
    bool set = false;
    template <class M>
    static MethodKey of(M method) {
        static_assert(sizeof(M) <= 16, "member function pointer too large");
        MethodKey k;
        std::memcpy(k.bytes.data(), &method, sizeof(M));
        k.set = true;
        return k;
    }
    friend bool operator==(const MethodKey&, const MethodKey&) = default;
};

struct SlotBase {
    uint64_t id = 0;
    std::shared_ptr<ObjectLife> receiver;  // null: no receiver
    MethodKey method;
    bool one_shot = false;
    bool active = true;
    // Told when the signal itself goes while this slot is connected (awaiters use it).
    void (*on_signal_gone)(void*) = nullptr;
    void* gone_context = nullptr;

    bool receiver_gone() const { return receiver && !receiver->object; }
};

class SignalStateBase {
public:
    virtual ~SignalStateBase() = default;
    virtual void disconnect_id(uint64_t id) = 0;
    virtual bool has_id(uint64_t id) const = 0;
};

}  // namespace detail

// A handle to one connection. Copyable; does not end the connection when it goes.
class Connection {
public:
    Connection() = default;
    Connection(std::weak_ptr<detail::SignalStateBase> state, uint64_t id)
        : state_(std::move(state)), id_(id) {}
    void disconnect() {
        if (auto s = state_.lock()) s->disconnect_id(id_);
        state_.reset();
    }
    bool connected() const {
        auto s = state_.lock();
        return s && s->has_id(id_);
    }

private:
    std::weak_ptr<detail::SignalStateBase> state_;
    uint64_t id_ = 0;
};

// Ends its connection when it goes (RAII). Move-only.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(Connection c) : c_(std::move(c)) {}
    ScopedConnection(ScopedConnection&& o) noexcept : c_(std::exchange(o.c_, Connection{})) {}
    ScopedConnection& operator=(ScopedConnection&& o) noexcept {
        if (this != &o) {
            c_.disconnect();
            c_ = std::exchange(o.c_, Connection{});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { c_.disconnect(); }
    void disconnect() { c_.disconnect(); }
    bool connected() const { return c_.connected(); }
    Connection release() { return std::exchange(c_, Connection{}); }

private:
    Connection c_;
};

// Connections held together, ended together when the set goes or is cleared. Copies are
// empty, so an object holding one can still be copied (templates are cloned).
class ConnectionSet {
public:
    ConnectionSet() = default;
    ConnectionSet(const ConnectionSet&) {}
    ConnectionSet& operator=(const ConnectionSet& o) {
        if (this != &o) disconnect_all();
        return *this;
    }
    ConnectionSet(ConnectionSet&& o) noexcept : list_(std::move(o.list_)) { o.list_.clear(); }
    ConnectionSet& operator=(ConnectionSet&& o) noexcept {
        if (this != &o) {
            disconnect_all();
            list_ = std::move(o.list_);
            o.list_.clear();
        }
        return *this;
    }
    ~ConnectionSet() { disconnect_all(); }

    void add(Connection c) {
        std::erase_if(list_, [](const Connection& k) { return !k.connected(); });
        list_.push_back(std::move(c));
    }
    ConnectionSet& operator+=(Connection c) {
        add(std::move(c));
        return *this;
    }
    void disconnect_all() {
        std::vector<Connection> l = std::move(list_);
        list_.clear();
        for (auto& c : l) c.disconnect();
    }
    // Connections still in force.
    size_t size() const {
        size_t n = 0;
        for (auto& c : list_) n += c.connected();
        return n;
    }
    bool empty() const { return size() == 0; }

private:
    std::vector<Connection> list_;
};

template <class... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;

    Signal() = default;
    // A copied object gets a signal with no connections.
    Signal(const Signal&) : Signal() {}
    Signal& operator=(const Signal&) { return *this; }
    ~Signal() {
        state_->destroyed = true;
        for (auto& s : state_->slots)
            if (s->active && s->on_signal_gone) {
                s->active = false;
                s->on_signal_gone(s->gone_context);
            }
    }

    // Without a receiver nothing ends the connection but disconnect() or the signal's end.
    Connection connect_unowned(Handler fn, unsigned flags = CONNECT_DEFAULT) {
        return add(nullptr, {}, std::move(fn), flags);
    }
    Connection connect(const Object* receiver, Handler fn, unsigned flags = CONNECT_DEFAULT) {
        return add(receiver, {}, std::move(fn), flags);
    }
    template <class T, class... P>
    Connection connect(T* receiver, void (T::*method)(P...), unsigned flags = CONNECT_DEFAULT) {
        return add(
            receiver, detail::MethodKey::of(method),
            [receiver, method](Args... a) { (receiver->*method)(a...); }, flags);
    }

    // Ends the connection (signal, receiver, method); nothing happens when there is none.
    template <class T, class... P>
    void disconnect(T* receiver, void (T::*method)(P...)) {
        auto key = detail::MethodKey::of(method);
        for (auto& s : state_->slots)
            if (s->active && s->receiver && s->receiver->object == receiver && s->method == key)
                state_->drop(*s);
        state_->settle();
    }
    // Ends every connection of the receiver.
    void disconnect(const Object* receiver) {
        for (auto& s : state_->slots)
            if (s->active && s->receiver && s->receiver->object == receiver) state_->drop(*s);
        state_->settle();
    }
    void disconnect_all() {
        for (auto& s : state_->slots)
            if (s->active) state_->drop(*s);
        state_->settle();
    }

    template <class T, class... P>
    bool is_connected(const T* receiver, void (T::*method)(P...)) const {
        auto key = detail::MethodKey::of(method);
        for (auto& s : state_->slots)
            if (s->active && s->receiver && s->receiver->object == receiver && s->method == key)
                return true;
        return false;
    }
    bool is_connected(const Object* receiver) const {
        for (auto& s : state_->slots)
            if (s->active && s->receiver && s->receiver->object == receiver) return true;
        return false;
    }
    // Live connections (those of released receivers do not count).
    size_t connection_count() const {
        size_t n = 0;
        for (auto& s : state_->slots) n += s->active && !s->receiver_gone();
        return n;
    }

    void emit(Args... args) {
        emit_until([] { return false; }, args...);
    }
    void operator()(Args... args) { emit(args...); }

    // Emits, but stops before the next handler once `stop()` is true (input hooks use it).
    template <class Stop>
    void emit_until(Stop&& stop, Args... args) {
        std::shared_ptr<State> keep = state_;  // a handler may release the signal's owner
        State& st = *keep;
        const size_t count = st.slots.size();
        // Counted down however the emit ends (a handler outside a task may throw).
        struct Emitting {
            State& st;
            explicit Emitting(State& s) : st(s) { ++st.emitting; }
            ~Emitting() {
                if (!--st.emitting && !st.destroyed) st.compact();
            }
        } guard(st);
        for (size_t i = 0; i < count && !st.destroyed; ++i) {
            Slot* s = st.slots[i].get();
            if (!s->active) continue;
            if (s->receiver_gone()) {
                st.drop(*s);
                continue;
            }
            if (stop()) break;
            if (s->one_shot) st.drop(*s);
            // Slots are heap objects: the handler stays put while the list grows.
            s->fn(args...);
        }
    }

    // For awaiters: a one-shot connection that reports the signal's end.
    Connection connect_awaiter(Handler fn, void (*gone)(void*), void* context) {
        Connection c = add(nullptr, {}, std::move(fn), CONNECT_ONE_SHOT);
        Slot& s = *state_->slots.back();
        s.on_signal_gone = gone;
        s.gone_context = context;
        return c;
    }

private:
    struct Slot : detail::SlotBase {
        Handler fn;
    };
    struct State : detail::SignalStateBase {
        std::vector<std::unique_ptr<Slot>> slots;
        uint64_t next_id = 1;
        int emitting = 0;
        size_t dead = 0;
        bool destroyed = false;

        void drop(Slot& s) {
            if (!s.active) return;
            s.active = false;
            ++dead;
        }
        void settle() {
            if (!emitting) compact();
        }
        void compact() {
            if (!dead) return;
            std::erase_if(slots, [](const std::unique_ptr<Slot>& s) { return !s->active; });
            dead = 0;
        }
        void sweep_gone_receivers() {
            for (auto& s : slots)
                if (s->active && s->receiver_gone()) drop(*s);
            if (!emitting) compact();
        }
        void disconnect_id(uint64_t id) override {
            for (auto& s : slots)
                if (s->id == id) {
                    drop(*s);
                    if (!emitting) compact();
                    return;
                }
        }
        bool has_id(uint64_t id) const override {
            for (auto& s : slots)
                if (s->id == id) return s->active && !s->receiver_gone();
            return false;
        }
    };

    Connection add(const Object* receiver, detail::MethodKey key, Handler fn, unsigned flags) {
        State& st = *state_;
        // Connections of released receivers are swept now and then, so the list stays short.
        if (st.slots.size() >= 8 && (st.slots.size() & (st.slots.size() - 1)) == 0)
            st.sweep_gone_receivers();
        auto s = std::make_unique<Slot>();
        s->id = st.next_id++;
        if (receiver) s->receiver = receiver->life();
        s->method = key;
        s->one_shot = flags & CONNECT_ONE_SHOT;
        s->fn = std::move(fn);
        uint64_t id = s->id;
        st.slots.push_back(std::move(s));
        return Connection(std::weak_ptr<detail::SignalStateBase>(state_), id);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace duel
