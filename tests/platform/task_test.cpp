// Tasks: chains of waits owned by nodes.
#include "platform/animation_player.h"
#include "platform/test_harness.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace duel {
namespace {

// One signal for each shape of answer: awaiting ping gives a bool, number an optional int, and
// pair an optional group of both values.
struct Emitter : Object {
    Signal<> ping;
    Signal<int> number;
    Signal<int, std::string> pair;
};

// The name is taken by value so that it is stored in the coroutine's frame. The emitter and the
// log are references and must outlive the task, which may sleep for many frames.
Task<> wait_ping(Emitter& e, std::vector<std::string>& log, std::string name) {
    log.push_back(name + " waits");
    co_await e.ping;
    log.push_back(name + " resumed");
}

TEST(TaskTest, StartsWhenCalledAndRunsUpToItsFirstWait) {
    TestHarness h;
    Emitter e;
    std::vector<std::string> log;
    Node* owner = h.root().emplace_child<Node>("owner");
    // The task has already run up to its wait when start receives it. start then makes the node
    // its owner, and with that sets how long it may live.
    owner->start(wait_ping(e, log, "t"));
    EXPECT_EQ(log, (std::vector<std::string>{"t waits"}));
    EXPECT_EQ(owner->running_task_count(), 1u);
    e.ping.emit();
    EXPECT_EQ(log.back(), "t resumed");
    h.frames(1);
    EXPECT_EQ(owner->running_task_count(), 0u);
    // The finished task no longer listens, so the log keeps its two entries.
    e.ping.emit();
    EXPECT_EQ(log.size(), 2u);
}

TEST(TaskTest, ATaskDestroyedWithItsOwnerNeverResumes) {
    TestHarness h;
    auto e = std::make_unique<Emitter>();
    std::vector<std::string> log;
    Node* owner = h.root().emplace_child<Node>("owner");
    // Its locals point into the owner: resuming after the release would read freed memory.
    struct Local : Node {
        using Node::Node;
        int hits = 0;
    };
    auto* target = owner->emplace_child<Local>("target");
    // The lambda captures nothing and gets all it needs as parameters. A coroutine's parameters
    // are kept in its frame, but captures live in the closure object, which here is a temporary
    // that is gone after this statement.
    owner->start([](Emitter& em, Local* t, std::vector<std::string>& l) -> Task<> {
        while (true) {
            co_await em.number;
            ++t->hits;
            l.push_back("hit");
        }
    }(*e, target, log));
    e->number.emit(1);
    EXPECT_EQ(target->hits, 1);
    owner->queue_free();
    e->number.emit(2);  // still there this frame
    h.frames(1);
    e->number.emit(3);
    // The emits of 1 and 2 were heard. The third came after the release and found no listener.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(e->number.connection_count(), 0u) << "the awaiter unhooked itself";
    e.reset();  // the signal goes after the task: nothing to tell
}

// A task that releases its own owner at once: its frame lives until its code has returned.
Task<> release_own_owner(Emitter& e, Node* owner, std::vector<std::string>& log) {
    std::string local = "local state";
    co_await e.ping;
    // Taking the handle and resetting it destroys the owner, and with it the ownership of this
    // very task, while the task is still running.
    std::unique_ptr<Node> gone = owner->parent()->remove_child(owner);
    gone.reset();
    log.push_back("after release: " + local);  // the frame is still whole
    co_await e.ping;
    log.push_back("resumed after release");
}

Task<> inner_releases_owner(Emitter& e, Node* owner, std::vector<std::string>& log) {
    co_await release_own_owner(e, owner, log);
    // Not reached: the inner task stops at its second wait, and the chain is dropped before that
    // wait can end.
    log.push_back("outer resumed");
}

TEST(TaskTest, ATaskThatReleasesItsOwnerFinishesItsStepAndNeverResumes) {
    TestHarness h;
    Emitter e;
    // The first round starts the releasing task directly, the second through an outer task that
    // awaits it. In the second, the owner holds only the outer task, while the code that is
    // running belongs to the inner one.
    for (int nested = 0; nested < 2; ++nested) {
        std::vector<std::string> log;
        Node* owner = h.root().emplace_child<Node>("owner");
        owner->start(nested ? inner_releases_owner(e, owner, log)
                            : release_own_owner(e, owner, log));
        e.ping.emit();
        EXPECT_EQ(log, (std::vector<std::string>{"after release: local state"})) << nested;
        // The owner is gone at once, although the task's step went on after the release.
        EXPECT_EQ(h.root().child_count(), 0u);
        h.frames(1);  // the frame goes here
        e.ping.emit();
        EXPECT_EQ(log.size(), 1u) << nested;
        // The second wait on ping leaves no connection behind, so the next round starts with a
        // clean emitter.
        EXPECT_EQ(e.ping.connection_count(), 0u) << nested;
    }
}

TEST(TaskTest, AwaitingASignalYieldsItsArguments) {
    TestHarness h;
    Emitter e;
    std::vector<std::string> got;
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](Emitter& em, std::vector<std::string>& out) -> Task<> {
        std::optional<int> n = co_await em.number;
        out.push_back(std::to_string(n.value_or(-1)));
        // With several arguments the answer is an optional holding all of them. It has to be
        // tested before it is unpacked, because it is empty when the signal goes away.
        auto pair = co_await em.pair;
        if (!pair) co_return;
        auto [k, text] = *pair;
        out.push_back(std::to_string(k) + text);
        if (co_await em.ping) out.push_back("ping");
    }(e, got));
    // A signal stores nothing for later. If it did, "0early" would stand in the result where "8x"
    // does.
    e.pair.emit(0, "early");  // not waited for yet
    e.number.emit(7);
    e.pair.emit(8, "x");
    e.ping.emit();
    EXPECT_EQ(got, (std::vector<std::string>{"7", "8x", "ping"}));
}

TEST(TaskTest, TasksWaitingForOneSignalResumeInTheOrderTheyBeganToWait) {
    TestHarness h;
    Emitter e;
    std::vector<std::string> log;
    Node* a = h.root().emplace_child<Node>("a");
    Node* b = h.root().emplace_child<Node>("b");
    // The owners alternate and differ from the order in which the nodes were added, so the result
    // can only follow from the order of the waits.
    b->start(wait_ping(e, log, "first"));
    a->start(wait_ping(e, log, "second"));
    b->start(wait_ping(e, log, "third"));
    log.clear();
    e.ping.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"first resumed", "second resumed", "third resumed"}));
}

TEST(TaskTest, ATaskThatWaitsAgainDuringAnEmitWaitsForTheNextOne) {
    TestHarness h;
    Emitter e;
    std::vector<int> got;
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](Emitter& em, std::vector<int>& out) -> Task<> {
        // After a value the loop waits again at once, still inside the same emit. That new wait
        // must not be served by the value just delivered, or 1 would appear twice. After two emits
        // the third round is still waiting.
        for (int i = 0; i < 3; ++i) out.push_back((co_await em.number).value_or(-1));
    }(e, got));
    e.number.emit(1);
    e.number.emit(2);
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

Task<int> add_later(Emitter& e, int base) {
    std::optional<int> n = co_await e.number;
    // An empty answer means that the signal went away before a number came, and it is passed on as
    // -1.
    co_return n ? base + *n : -1;
}

Task<std::string> outer(Emitter& e, std::vector<std::string>& log) {
    int v = co_await add_later(e, 100);
    log.push_back("inner gave " + std::to_string(v));
    int w = co_await add_later(e, 1000);
    co_return std::to_string(v + w);
}

TEST(TaskTest, ATaskAwaitsAnotherAndGetsItsValue) {
    TestHarness h;
    Emitter e;
    std::vector<std::string> log;
    // No node is involved: the local variable owns the task and through it the inner one it
    // awaits.
    Task<std::string> t = outer(e, log);
    EXPECT_FALSE(t.done());
    e.number.emit(5);
    EXPECT_EQ(log, (std::vector<std::string>{"inner gave 105"}));
    e.number.emit(6);
    ASSERT_TRUE(t.done());
    // 5 gives 100 + 5 = 105 and 6 gives 1000 + 6 = 1006, together 1111. Each inner task is started
    // only after the one before it has finished, so each takes one number.
    EXPECT_EQ(t.result(), std::optional<std::string>("1111"));
}

TEST(TaskTest, AnAlreadyFinishedTaskIsAwaitedWithoutWaiting) {
    TestHarness h;
    auto now = []() -> Task<int> { co_return 42; };
    // make is passed by value, so the callable lives in the outer frame. The inner task is done as
    // soon as it is called, and 42 + 1 is ready without any emit or frame.
    Task<int> t = [](auto make) -> Task<int> { co_return 1 + co_await make(); }(now);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(*t.result(), 43);
}

TEST(TaskTest, ResettingAnAwaitedTaskKillsItsWaiterCleanly) {
    TestHarness h;
    Emitter e;
    std::vector<std::string> log;
    // Held by the test and not by a node, so it can be reset independently of the task that awaits
    // it.
    Task<int> inner = add_later(e, 1);
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](Task<int>& in, std::vector<std::string>& l) -> Task<> {
        int v = co_await in;
        l.push_back("got " + std::to_string(v));
    }(inner, log));
    inner.reset();  // the awaited frame goes first
    // Nobody is listening any more: neither the inner task nor its waiter may run on this number.
    e.number.emit(3);
    h.frames(1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(owner->running_task_count(), 0u);
}

TEST(TaskTest, AnAwaiterOfAReleasedOwnerUnhooksFromItsInnerTask) {
    TestHarness h;
    Emitter e;
    std::vector<std::string> log;
    Task<int> inner = add_later(e, 1);
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](Task<int>& in, std::vector<std::string>& l) -> Task<> {
        l.push_back("got " + std::to_string(co_await in));
    }(inner, log));
    // The opposite order to the test above: the waiter goes first and the inner task lives on. It
    // must forget whom to resume, and still finish with 1 + 3 = 4.
    owner->queue_free();
    h.frames(1);
    e.number.emit(3);  // the inner task ends: nobody is resumed
    EXPECT_TRUE(inner.done());
    EXPECT_EQ(*inner.result(), 4);
    EXPECT_TRUE(log.empty());
}

TEST(TaskTest, AWaitOnASignalThatGoesResumesWithNoAnswerAtTheEndOfTheFrame) {
    TestHarness h;
    auto e = std::make_unique<Emitter>();
    std::vector<std::string> log;
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](Emitter& em, std::vector<std::string>& l) -> Task<> {
        // The empty answer arrives in add_later, which turns it into -1 and returns normally. Only
        // the innermost wait sees that the signal has gone; this task just gets a value.
        int v = co_await add_later(em, 0);  // -1: the number never came
        l.push_back("chain resumed " + std::to_string(v));
    }(*e, log));
    owner->start([](Emitter& em, std::vector<std::string>& l) -> Task<> {
        const bool pinged = co_await em.ping;
        l.push_back(pinged ? "pinged" : "no ping");
    }(*e, log));
    EXPECT_EQ(owner->running_task_count(), 2u);
    // Destroys all three signals while two tasks are waiting on them. Resuming is put off to the
    // frame's end, so no task code runs in the middle of a destructor.
    e.reset();
    EXPECT_TRUE(log.empty());  // never inside the release itself
    EXPECT_TRUE(h.log().contains(
        "A task of 'owner' waited on a released element: it resumes with no answer"));
    h.frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"chain resumed -1", "no ping"}));
    EXPECT_EQ(owner->running_task_count(), 0u);
}

TEST(TaskTest, AWaiterWhoseOwnerGoesBeforeTheDeferredResumeIsNeverResumed) {
    TestHarness h;
    auto e = std::make_unique<Emitter>();
    std::vector<std::string> log;
    Node* owner = h.root().emplace_child<Node>("owner");
    // Once the emitter has gone, a resume for this task is waiting in the queue. It has to be
    // cancelled when the owner takes the coroutine's frame with it.
    owner->start([](Emitter& em, std::vector<std::string>& l) -> Task<> {
        co_await em.ping;
        l.push_back("resumed");
    }(*e, log));
    e.reset();                             // a resume is pending
    h.root().remove_child(owner).reset();  // and its frame goes first
    h.frames(2);
    EXPECT_TRUE(log.empty());
}

// A popup's three ways out, as a question task would wait for them.
struct Popup : Node {
    using Node::Node;
    Signal<> yes, no;
    Signal<const std::string&> dismissed;
};

TEST(TaskTest, FirstOfGivesTheIndexOfTheSignalThatCameFirst) {
    struct Case {
        const char* what;
        std::function<void(Popup&)> answer;
        std::optional<size_t> want;
        // An emitted signal resumes the task inside the emit, so no frame is needed. A release
        // takes two: the popup goes at the end of the first, and the resume it causes has run by
        // the end of the second.
        int frames;  // after the answer, for the resume
    } cases[] = {
        {"yes", [](Popup& p) { p.yes.emit(); }, 0, 0},
        {"no", [](Popup& p) { p.no.emit(); }, 1, 0},
        {"dismissed", [](Popup& p) { p.dismissed.emit("outside"); }, 2, 0},
        {"released", [](Popup& p) { p.queue_free(); }, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        TestHarness h;
        auto* popup = h.root().emplace_child<Popup>("popup");
        WeakRef<Popup> alive(popup);
        Node* screen = h.root().emplace_child<Node>("screen");
        std::vector<std::optional<size_t>> got;
        screen->start([](Popup* p, std::vector<std::optional<size_t>>& out) -> Task<> {
            // The answer is the position in this argument list: 0 for yes, 1 for no, 2 for
            // dismissed. It is empty when the signals went away without any of them being emitted.
            out.push_back(co_await first_of(p->yes, p->no, p->dismissed));
        }(popup, got));
        c.answer(*popup);
        h.frames(c.frames);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0], c.want) << c.what;
        // In the "released" case the popup no longer exists, so its signals may not be touched.
        if (alive) {
            // The other ways out are no longer connected.
            EXPECT_EQ(popup->yes.connection_count() + popup->no.connection_count() +
                          popup->dismissed.connection_count(),
                      0u)
                << c.what;
            // One answer ends the whole question: later emits must not add a second entry.
            popup->yes.emit();
            popup->no.emit();
            EXPECT_EQ(got.size(), 1u) << c.what;
        }
    }
}

TEST(TaskTest, APopupReleasedMidAwaitResumesTheAskerWithNoAnswer) {
    TestHarness h;
    auto* popup = h.root().emplace_child<Popup>("popup");
    Node* screen = h.root().emplace_child<Node>("screen");
    std::vector<std::string> log;
    screen->start([](Popup* p, std::vector<std::string>& l) -> Task<> {
        auto reason = co_await p->dismissed;
        l.push_back(reason ? *reason : "no answer");
        l.push_back("the asker goes on");
    }(popup, log));
    // Only queued here. The first frame releases the popup and logs the message, and the second is
    // there for the resume.
    popup->queue_free();
    h.frames(1);
    EXPECT_TRUE(h.log().contains("A task of 'screen' waited on a released element"));
    h.frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"no answer", "the asker goes on"}));
}

TEST(TaskTest, AFreeGuardFreesItsNodeWhenTheTaskEndsOrIsDestroyed) {
    struct Case {
        const char* what;
        bool end_task;  // else the task's owner is released mid-wait
    } cases[] = {{"ends", true}, {"destroyed", false}};
    for (const auto& c : cases) {
        TestHarness h;
        Emitter e;
        Node* owner = h.root().emplace_child<Node>("owner");
        owner->start([](Emitter& em, App& app) -> Task<> {
            // The popup is placed below the root and not below the task's owner. Releasing the
            // owner would therefore not remove it, and only the guard can.
            auto* popup = app.root().emplace_child<Node>("popup");
            // The guard is a local in the coroutine's frame. It is destroyed when the task runs to
            // its end and also when the frame is destroyed in the middle of the wait.
            FreeGuard guard(popup);
            co_await em.ping;
        }(e, h.app()));
        ASSERT_NE(h.root().find_child("popup"), nullptr) << c.what;
        if (c.end_task)
            e.ping.emit();
        else
            owner->queue_free();
        // In the second case the owner goes at the end of a frame, and only that sets off the
        // guard, so the popup's own release gets a further frame.
        h.frames(2);
        EXPECT_EQ(h.root().find_child("popup"), nullptr) << c.what;
    }
    // release() keeps the node.
    TestHarness h;
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](App& app) -> Task<> {
        FreeGuard guard(app.root().emplace_child<Node>("kept"));
        // Gives up the guard's claim, so the end of the task leaves the node in place.
        guard.release();
        co_return;
    }(h.app()));
    h.frames(1);
    EXPECT_NE(h.root().find_child("kept"), nullptr);
}

TEST(TaskTest, NextFrameResumesInTheNextFramesUpdateStep) {
    TestHarness h;
    std::vector<uint64_t> frames;
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](App& app, std::vector<uint64_t>& out) -> Task<> {
        out.push_back(app.frame_count());
        co_await next_frame();
        out.push_back(app.frame_count());
        co_await next_frame();
        out.push_back(app.frame_count());
    }(h.app(), frames));
    // The first part runs when the task is called, before any frame, so it records 0.
    EXPECT_EQ(frames, (std::vector<uint64_t>{0}));
    h.frames(1);
    EXPECT_EQ(frames, (std::vector<uint64_t>{0, 1}));
    h.frames(3);
    // Each wait costs one frame, and the task is over after the second. The other two frames add
    // nothing.
    EXPECT_EQ(frames, (std::vector<uint64_t>{0, 1, 2}));
}

TEST(TaskTest, AwaitsATimersTimeoutAndAnAnimationsEnd) {
    TestHarness h;
    auto* panel = h.root().emplace_child<Control>("panel");
    auto* timer = panel->emplace_child<Timer>("timer", 0.25, true);
    auto* player = panel->emplace_child<AnimationPlayer>("player");
    Animation slide(0.5);
    const int tr = slide.add_track(":position:x");
    slide.insert_key(tr, 0, 0.0);
    slide.insert_key(tr, 0.5, 100.0);
    player->add_animation("slide", slide);
    std::vector<std::string> log;
    panel->start([](Timer* t, AnimationPlayer* p, App& app, std::vector<std::string>& l) -> Task<> {
        // Starting and then awaiting happen in one step without a frame between them, so the
        // timeout cannot pass before the task listens.
        t->start();
        co_await t->timeout;
        l.push_back("timeout at " + std::to_string(app.now_ms()));
        p->play("slide");
        std::optional<std::string> name = co_await p->finished();
        l.push_back(name.value_or("?") + " ended at " + std::to_string(app.now_ms()));
        // With nothing playing there is no end left to wait for. The answer comes at once and is
        // the name of the last animation, "slide".
        std::optional<std::string> again = co_await p->finished();  // nothing plays: at once
        l.push_back("idle " + again.value_or("?"));
        co_await delay(0.1);
        l.push_back("delay at " + std::to_string(app.now_ms()));
    }(timer, player, h.app(), log));
    h.advance_ms(1000);
    // The waits follow one another on the harness clock: 250, then 250 + 500 = 750, then 750 + 100
    // = 850. The idle wait in between takes no time.
    EXPECT_EQ(log, (std::vector<std::string>{"timeout at 250", "slide ended at 750", "idle slide",
                                             "delay at 850"}));
    // The last key's value stays applied after the animation has ended.
    EXPECT_FLOAT_EQ(panel->get_position().x, 100.f);
}

TEST(TaskTest, AnExceptionIsLoggedAndEndsOnlyThatChain) {
    TestHarness h;
    Emitter e;
    std::vector<std::string> log;
    Node* owner = h.root().emplace_child<Node>("owner");
    owner->start([](Emitter& em, std::vector<std::string>& l) -> Task<> {
        co_await em.ping;
        l.push_back("before throw");
        throw std::runtime_error("broken step");
    }(e, log));
    // Waits on the same signal behind the failing task. It is resumed only if the exception does
    // not break off the emit.
    owner->start(wait_ping(e, log, "sibling"));
    e.ping.emit();  // must not throw through
    EXPECT_TRUE(h.log().contains("Task ended by an exception: broken step"));
    EXPECT_EQ(log, (std::vector<std::string>{"sibling waits", "before throw", "sibling resumed"}));
    h.frames(1);
    // A task that ended by an exception is cleared away like one that finished.
    EXPECT_EQ(owner->running_task_count(), 0u);
}

TEST(TaskTest, AnExceptionInAnInnerTaskEndsItsAwaiterWithoutResumingIt) {
    TestHarness h;
    Emitter e;
    bool resumed = false;
    auto failing = [](Emitter& em) -> Task<int> {
        co_await em.ping;
        throw std::logic_error("inner fault");
    };
    Task<> t = [](auto f, Emitter& em, bool& r) -> Task<> {
        // The inner task fails after it has suspended, so the exception does not surface here. It
        // is logged, and this task is ended without running the next line.
        co_await f(em);
        r = true;
    }(failing, e, resumed);
    e.ping.emit();
    EXPECT_FALSE(resumed);
    // killed() tells this end apart from a normal one, and a holder without a node can learn of
    // the failure through it.
    EXPECT_TRUE(t.killed());
    EXPECT_TRUE(h.log().contains("inner fault"));
}

}  // namespace
}  // namespace duel
