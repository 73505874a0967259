// Signals and deferred calls.
#include "platform/test_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace duel {
namespace {

// on_other stores the negated value, so the list shows which of the two methods was called: 4 came
// through on_value, -4 through on_other.
class Listener : public Object {
public:
    std::vector<int> got;
    void on_value(int v) { got.push_back(v); }
    void on_other(int v) { got.push_back(-v); }
};

TEST(SignalTest, AReleasedReceiverIsNeverCalled) {
    Signal<int> s;
    std::vector<int> calls;
    auto first = std::make_unique<Listener>();
    auto second = std::make_unique<Listener>();
    s.connect(first.get(), &Listener::on_value);
    // The first connection names a method and this one a lambda bound to a receiver. Both must end
    // with their receiver. Only the lambda's calls can be checked afterwards, because the first
    // listener's list is gone with it.
    s.connect(second.get(), [&](int v) { calls.push_back(v); });
    s.emit(1);
    first.reset();
    second.reset();
    s.emit(2);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_EQ(s.connection_count(), 0u);
}

TEST(SignalTest, AReceiverReleasedByAnEarlierHandlerIsSkippedInTheSameEmit) {
    Signal<int> s;
    auto victim = std::make_unique<Listener>();
    Listener* raw = victim.get();
    // Connected first so that it runs first: the victim is released while the emit still has the
    // victim's connection ahead of it.
    s.connect_unowned([&](int) { victim.reset(); });
    s.connect(raw, &Listener::on_value);  // would touch freed memory if called (ASan)
    s.emit(3);
    EXPECT_FALSE(victim);
}

TEST(SignalTest, ReleasedNodeReceiverIsNeverCalledAfterTheFrame) {
    TestHarness h;
    Signal<> s;
    int calls = 0;
    Node* n = h.root().emplace_child<Node>("n");
    s.connect(n, [&] { ++calls; });
    // Queuing alone does not cut the connection. The first emit is still delivered, and the
    // second, after the release, is not, so the count stays at 1.
    n->queue_free();
    s.emit();  // still in the tree this frame
    h.frames(1);
    s.emit();
    EXPECT_EQ(calls, 1);
}

TEST(SignalTest, EmitCallsTheConnectionsOfItsStartThatAreStillConnected) {
    Signal<int> s;
    std::vector<std::string> order;
    // Declared before the handlers because they capture these handles by reference, and a handler
    // may use one that is assigned only later.
    Connection self, later, added;
    self = s.connect_unowned([&](int v) {
        order.push_back("self " + std::to_string(v));
        self.disconnect();  // itself, while emitting
        added = s.connect_unowned([&](int w) { order.push_back("added " + std::to_string(w)); });
        later.disconnect();  // one that has not had its turn
    });
    later = s.connect_unowned([&](int v) { order.push_back("later " + std::to_string(v)); });
    s.connect_unowned([&](int v) { order.push_back("last " + std::to_string(v)); });
    s.emit(1);
    // The first emit starts with self, later and last. self removes itself and later, so last is
    // the only other one to run. added came during the emit and has to wait for the next one.
    EXPECT_EQ(order, (std::vector<std::string>{"self 1", "last 1"}));
    order.clear();
    s.emit(2);
    EXPECT_EQ(order, (std::vector<std::string>{"last 2", "added 2"}));
    EXPECT_FALSE(self.connected());
    EXPECT_TRUE(added.connected());
    // last and added remain.
    EXPECT_EQ(s.connection_count(), 2u);
}

TEST(SignalTest, NestedEmitFromAHandlerIsWellDefined) {
    Signal<int> s;
    std::vector<int> seen;
    s.connect_unowned([&](int v) {
        seen.push_back(v);
        if (v < 3) s.emit(v + 1);
    });
    s.connect_unowned([&](int v) { seen.push_back(100 + v); });
    s.emit(1);
    // Each nested emit runs to its end before the outer one goes on. The first handler goes down
    // through 1, 2 and 3, and then the second handler runs for the innermost value first: 103,
    // 102, 101.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 103, 102, 101}));
}

TEST(SignalTest, AHandlerMayReleaseTheObjectThatOwnsTheSignal) {
    struct Owner : Object {
        Signal<> fired;
    };
    auto owner = std::make_unique<Owner>();
    int after = 0;
    // Destroys the signal while its own emit is still on the stack, so emit must not touch the
    // signal's members after a handler returns without knowing that it still exists.
    owner->fired.connect_unowned([&] { owner.reset(); });
    owner->fired.connect_unowned([&] { ++after; });
    owner->fired.emit();
    EXPECT_FALSE(owner);
    EXPECT_EQ(after, 0) << "a signal that is gone calls no more handlers";
}

TEST(SignalTest, AThrowingHandlerLeavesTheSignalUsable) {
    Signal<> s;
    int calls = 0;
    Connection bad = s.connect_unowned([] { throw std::runtime_error("handler fault"); });
    s.connect_unowned([&] { ++calls; });
    // The exception leaves emit, so the second handler is not reached this time. The single call
    // counted below comes from the emit after the bad handler was disconnected.
    EXPECT_THROW(s.emit(), std::runtime_error);
    bad.disconnect();
    s.emit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.connection_count(), 1u);
}

TEST(SignalTest, OneShotIsDroppedBeforeItsFirstCall) {
    Signal<int> s;
    std::vector<int> got;
    s.connect_unowned(
        [&](int v) {
            got.push_back(v);
            // The connection is already gone when its handler runs, so this nested emit finds
            // nobody. Dropping it after the call instead would have added a 2 to the list.
            if (v == 1) s.emit(2);  // re-entry does not call it again
        },
        CONNECT_ONE_SHOT);
    s.emit(1);
    s.emit(3);
    EXPECT_EQ(got, (std::vector<int>{1}));
    EXPECT_EQ(s.connection_count(), 0u);
}

TEST(SignalTest, DisconnectByIdentityAndIsConnected) {
    Signal<int> s;
    Listener a, b;
    s.connect(&a, &Listener::on_value);
    s.connect(&a, &Listener::on_other);
    s.connect(&b, &Listener::on_value);
    EXPECT_TRUE(s.is_connected(&a, &Listener::on_value));
    EXPECT_TRUE(s.is_connected(&a, &Listener::on_other));
    // Receiver and method together identify a connection: a keeps on_other, and b keeps its own
    // on_value.
    s.disconnect(&a, &Listener::on_value);
    EXPECT_FALSE(s.is_connected(&a, &Listener::on_value));
    EXPECT_TRUE(s.is_connected(&a, &Listener::on_other));
    EXPECT_TRUE(s.is_connected(&b, &Listener::on_value));
    s.disconnect(&a, &Listener::on_value);  // no such connection: nothing happens
    Listener stranger;
    s.disconnect(&stranger, &Listener::on_value);
    s.emit(4);
    EXPECT_EQ(a.got, (std::vector<int>{-4}));
    EXPECT_EQ(b.got, (std::vector<int>{4}));
    // Without a method, every connection of this receiver ends. The one left is b's.
    s.disconnect(&a);
    EXPECT_FALSE(s.is_connected(&a));
    EXPECT_EQ(s.connection_count(), 1u);
}

TEST(SignalTest, ScopedConnectionEndsWithItsHolder) {
    Signal<> s;
    int calls = 0;
    {
        // The plain handle becomes a scoped one, which disconnects when the block ends. A plain
        // Connection has no such effect when it goes.
        ScopedConnection c = s.connect_unowned([&] { ++calls; });
        s.emit();
        EXPECT_TRUE(c.connected());
    }
    s.emit();
    EXPECT_EQ(calls, 1);
    // A handle that outlives its signal does nothing.
    Connection dangling;
    {
        Signal<> gone;
        dangling = gone.connect_unowned([] {});
    }
    EXPECT_FALSE(dangling.connected());
    dangling.disconnect();
}

TEST(SignalTest, AConnectionSetEndsItsConnectionsAndCopiesAsEmpty) {
    Signal<> a, b;
    int calls = 0;
    struct Holder {
        ConnectionSet connections;
    };
    auto holder = std::make_unique<Holder>();
    holder->connections += a.connect_unowned([&] { ++calls; });
    holder->connections.add(b.connect_unowned([&] { ++calls; }));
    EXPECT_EQ(holder->connections.size(), 2u);

    // If the copy shared the handles, destroying either holder would end the connections of the
    // other.
    Holder copy = *holder;  // a clone of a template: nothing of the original's
    EXPECT_TRUE(copy.connections.empty());
    a.emit();
    EXPECT_EQ(calls, 1);

    Holder moved = std::move(*holder);  // a move takes them over
    // The moved-from holder is destroyed here and must not disconnect anything. The emit of b
    // still arrives and brings the count to 2.
    holder.reset();
    b.emit();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(moved.connections.size(), 2u);

    // copy is empty, so this assignment only has the effect of disconnecting. Both signals are
    // then without connections and the count stays at 2.
    moved = copy;  // assigning a copy ends what the set held
    a.emit();
    b.emit();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(a.connection_count() + b.connection_count(), 0u);

    {
        ConnectionSet scoped;
        scoped += a.connect_unowned([&] { ++calls; });
    }
    a.emit();
    EXPECT_EQ(calls, 2);
}

TEST(SignalTest, ManyConnectAndDisconnectCyclesKeepTheListShort) {
    Signal<> s;
    Listener keep;
    for (int i = 0; i < 1000; ++i) {
        Listener l;
        // Each listener lives for one round, at an address that may be used again in the next, so
        // entries left behind could be mistaken for new ones.
        s.connect(&l, [] {});
        s.disconnect(&l);
    }
    s.connect(&keep, [] {});
    EXPECT_EQ(s.connection_count(), 1u);
}

TEST(DeferredTest, RunsAtTheEndOfTheFrameInRequestOrder) {
    TestHarness h;
    std::vector<std::string> order;
    Node* owner = h.root().emplace_child<Node>("owner");
    struct Stepper : Node {
        std::vector<std::string>* order;
        explicit Stepper(std::vector<std::string>* o) : Node("stepper"), order(o) {
            // Switched on before the node is in a tree; it takes effect once the node has been
            // added.
            set_process(true);
        }
        void process(double) override { order->push_back("process"); }
    };
    h.root().emplace_child<Stepper>(&order);
    h.app().call_deferred([&] {
        order.push_back("one");
        // Asked for while the queue is being worked off. It goes behind "three" and still runs in
        // the same frame.
        h.app().call_deferred([&] { order.push_back("four (asked while running)"); });
    });
    owner->call_deferred([&] { order.push_back("two"); });
    h.app().call_deferred([&] { order.push_back("three"); });
    EXPECT_TRUE(order.empty());
    h.frames(1);
    // process belongs to an earlier step of the frame than the deferred calls. Those run in the
    // order they were asked for, whether through the App or through a node.
    EXPECT_EQ(order, (std::vector<std::string>{"process", "one", "two", "three",
                                               "four (asked while running)"}));
    order.clear();
    h.frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"process"}));
}

TEST(DeferredTest, ACallOfAReleasedNodeIsSkipped) {
    TestHarness h;
    int calls = 0;
    Node* a = h.root().emplace_child<Node>("a");
    Node* b = h.root().emplace_child<Node>("b");
    a->call_deferred([&] { ++calls; });
    b->call_deferred([&] { calls += 10; });
    // The returned handle is a temporary, so the node is destroyed at the end of this statement,
    // before the frame gets to its call. If that call still ran, the sum would be 11.
    h.root().remove_child(a);  // dropped at once
    h.frames(1);
    EXPECT_EQ(calls, 10);
}

}  // namespace
}  // namespace duel
