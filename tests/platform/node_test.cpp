// The element tree: paths, ownership, release at the end of the frame, ready, duplicate.
#include "platform/animation_player.h"
#include "platform/test_harness.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duel {
namespace {

// Records the notifications it gets in a shared journal.
class Probe : public Node {
    // The duplicate test looks its copied child up as a Probe, so a clone has to keep this class
    // rather than come back as a plain Node.
    DUEL_NODE_CLONE(Probe)
public:
    Probe(std::string name, std::vector<std::string>* journal)
        : Node(std::move(name)), journal_(journal) {}
    // A copy shares the journal but has been ready nowhere yet.
    Probe(const Probe& other) : Node(other), journal_(other.journal_) {}
    // The copy constructor does not mention this counter or deltas, so a copy takes the defaults
    // here: zero and an empty list, whatever the original has gathered.
    int ready_count = 0;
    std::vector<double> deltas;

protected:
    void ready() override {
        ++ready_count;
        note("ready");
    }
    void enter_tree() override { note("enter"); }
    void exit_tree() override { note("exit"); }
    void process(double delta) override { deltas.push_back(delta); }

private:
    // Writes one entry such as "enter p". A null journal records nothing, which lets the process
    // test pass nullptr and read only deltas.
    void note(const char* what) {
        if (journal_) journal_->push_back(std::string(what) + " " + name());
    }
    // Borrowed, never released here, and may be null.
    std::vector<std::string>* journal_;
};

// Builds a with children b and d, and c below b. The result is outside any tree. The raw pointer b
// stays usable while building because a already owns that node.
std::unique_ptr<Node> make_tree() {
    auto a = std::make_unique<Node>("a");
    Node* b = a->emplace_child<Node>("b");
    b->emplace_child<Node>("c");
    a->emplace_child<Node>("d");
    return a;
}

struct PathCase {
    const char* path;
    const char* expect;  // name of the node found, or null
};

TEST(NodeTest, GetNodeFollowsRelativePathsAndRefusesMalformedOnes) {
    auto a = make_tree();
    Node* b = a->get_node("b");
    ASSERT_NE(b, nullptr);
    // An empty path means the node itself, and "b/c/.." climbs back to b. Empty parts are refused
    // wherever they stand: "/b", "b//c" and "b/" all give null. Plain "c" fails because a path
    // goes down one level per part, and ".." fails because a has no parent here.
    const PathCase cases[] = {
        {"", "a"},       {"b", "b"},      {"b/c", "c"},    {"d", "d"},       {"./b/c", "c"},
        {"b/../d", "d"}, {"b/c/..", "b"}, {"x", nullptr},  {"b/x", nullptr}, {"b//c", nullptr},
        {"/b", nullptr}, {"b/", nullptr}, {"..", nullptr}, {"c", nullptr},   {"b/c/d", nullptr},
    };
    for (const auto& c : cases) {
        Node* found = a->get_node(c.path);
        if (c.expect)
            EXPECT_TRUE(found && found->name() == c.expect) << "path '" << c.path << "'";
        else
            EXPECT_EQ(found, nullptr) << "path '" << c.path << "'";
    }
    // The same ".." that gave null from a works from b, which does have a parent.
    EXPECT_EQ(b->get_node(".."), a.get());
    EXPECT_EQ(a->find_child("b"), b);
    EXPECT_EQ(a->find_child("c"), nullptr) << "find_child looks at direct children only";
    // path_to is the inverse of get_node: the text it gives leads from a back to the same node.
    EXPECT_EQ(a->path_to(a->get_node("b/c")), "b/c");
}

TEST(NodeTest, PathFromTheRootAndTreeMembership) {
    TestHarness h;
    // add takes the ownership and hands back a raw pointer, so the test can go on using the node.
    Node* a = h.root().add(make_tree());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->get_node("b/c")->path(), "/root/a/b/c");
    EXPECT_TRUE(a->get_node("b/c")->is_inside_tree());
    // The returned handle now owns the whole branch. It has to be kept, since dropping it would
    // destroy b and c before the checks below.
    std::unique_ptr<Node> b = a->remove_child(a->get_node("b"));
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->is_inside_tree());
    EXPECT_FALSE(b->get_node("c")->is_inside_tree());
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(a->child_count(), 1u);
    // Once detached, a path starts at the top of the loose branch, so "/root/a/b/c" has become
    // "/b/c".
    EXPECT_EQ(b->get_node("c")->path(), "/b/c");
}

TEST(NodeTest, AddChildRefusesANodeWithAParentOrItsOwnAncestor) {
    // The refusals are reported in the log as well as by a null result, and the capture makes
    // those messages checkable.
    LogCapture log;
    auto a = make_tree();
    Node* b = a->get_node("b");
    auto other = std::make_unique<Node>("other");
    // A handle to a node that a parent already owns: refused, and the parent keeps it.
    EXPECT_EQ(other->add_child(std::unique_ptr<Node>(b)), nullptr);
    EXPECT_TRUE(log.contains("already has a parent"));
    EXPECT_EQ(b->parent(), a.get());
    EXPECT_EQ(other->child_count(), 0u);
    // Below itself: refused, and whoever held it still holds it.
    EXPECT_EQ(b->add_child(std::unique_ptr<Node>(a.get())), nullptr);
    EXPECT_TRUE(log.contains("cannot be added below itself"));
    EXPECT_EQ(a->parent(), nullptr);
    // A null child is refused too, and after all these attempts a still has exactly b and d.
    EXPECT_EQ(a->add_child(nullptr), nullptr);
    EXPECT_EQ(a->child_count(), 2u);
}

TEST(NodeTest, RemoveChildDetachesWithoutReleasing) {
    std::vector<std::string> journal;  // outlives the tree, which writes to it on exit
    TestHarness h;
    auto* p = h.root().emplace_child<Probe>("p", &journal);
    std::unique_ptr<Node> held = h.root().remove_child(p);
    ASSERT_EQ(held.get(), p);
    // Queued releases happen at the end of a frame, so running two frames shows that removal did
    // not queue the node.
    h.frames(2);
    EXPECT_TRUE(held->is_alive());
    // p may still be passed here because held keeps the node alive. A node that is not a child
    // gives null.
    EXPECT_EQ(h.root().remove_child(p), nullptr) << "not a child any more";
    EXPECT_EQ(journal, (std::vector<std::string>{"enter p", "ready p", "exit p"}));
}

TEST(NodeTest, QueueFreeReleasesAtTheEndOfTheFrameAndCountsUntilThen) {
    TestHarness h;
    Node* holder = h.root().emplace_child<Node>("holder");
    Node* doomed = holder->emplace_child<Node>("doomed");
    holder->emplace_child<Node>("kept");
    // A weak reference turns false when its node is released, so it can be tested afterwards, when
    // the raw pointer doomed no longer may be.
    WeakRef<Node> ref(doomed);
    std::vector<size_t> seen_in_deferred;
    doomed->queue_free();
    doomed->queue_free();  // twice is once
    EXPECT_TRUE(doomed->is_queued_for_deletion());
    // Later steps of the same frame still find it.
    h.app().call_deferred([&] {
        seen_in_deferred.push_back(holder->child_count());
        seen_in_deferred.push_back(holder->get_node("doomed") ? 1 : 0);
    });
    EXPECT_EQ(holder->child_count(), 2u);
    EXPECT_EQ(holder->get_node("doomed"), doomed);
    h.frames(1);
    // The deferred call ran in the same frame but before the release: it counted two children and
    // found the doomed one, hence 2 and 1.
    EXPECT_EQ(seen_in_deferred, (std::vector<size_t>{2, 1}));
    EXPECT_FALSE(ref);
    EXPECT_EQ(holder->child_count(), 1u);
    EXPECT_EQ(holder->get_node("doomed"), nullptr);
    // kept was added second, at index 1. It moves down to 0 when the node before it goes.
    EXPECT_EQ(holder->get_node("kept")->index(), 0);
}

TEST(NodeTest, QueueFreeOfAParentAndItsChildReleasesBoth) {
    TestHarness h;
    Node* a = h.root().add(make_tree());
    WeakRef<Node> c(a->get_node("b/c"));
    // The child is queued before its parent, so by the time both are handled one release already
    // covers the other. Each node must still be released just once.
    a->get_node("b/c")->queue_free();
    a->queue_free();
    h.frames(1);
    EXPECT_FALSE(c);
    EXPECT_EQ(h.root().child_count(), 0u);
}

TEST(NodeTest, ReadyRunsOnceAfterTheChildrenAndNotAgainOnReparent) {
    std::vector<std::string> journal;  // outlives the tree, which writes to it on exit
    // Locals are destroyed in reverse order, so the harness and its tree go before the journal
    // declared above it.
    TestHarness h;
    auto top = std::make_unique<Probe>("top", &journal);
    auto* mid = top->emplace_child<Probe>("mid", &journal);
    mid->emplace_child<Probe>("leaf", &journal);
    top->emplace_child<Probe>("side", &journal);
    EXPECT_TRUE(journal.empty()) << "nothing runs outside the tree";
    Probe* t = h.root().add(std::move(top));
    // enter runs from the parent down, so a node can count on its parent being in the tree. ready
    // runs from the leaves up: leaf before mid, then side, and top last, when everything below it
    // is ready.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"enter top", "enter mid", "enter leaf", "enter side",
                                        "ready leaf", "ready mid", "ready side", "ready top"}));
    journal.clear();
    // Moving it to another parent: exit (children first), enter, no second ready.
    Node* other = h.root().emplace_child<Node>("other");
    // The handle carries mid and leaf between the two parents. Only the moved branch gets
    // notifications; top and side stay silent.
    std::unique_ptr<Node> held = t->remove_child(mid);
    other->add_child(std::move(held));
    EXPECT_EQ(journal,
              (std::vector<std::string>{"exit leaf", "exit mid", "enter mid", "enter leaf"}));
    EXPECT_EQ(mid->ready_count, 1);
    EXPECT_EQ(mid->path(), "/root/other/mid");
}

TEST(NodeTest, ProcessRunsOnlyWhileSwitchedOnAndInsideTheTree) {
    TestHarness h;
    auto* p = h.root().emplace_child<Probe>("p", nullptr);
    // Processing is off until asked for, so a frame in the tree leaves deltas empty.
    h.frames(1);
    EXPECT_TRUE(p->deltas.empty());
    p->set_process(true);
    h.advance_ms(50);  // 17, 16, 17 ms frames
    ASSERT_EQ(p->deltas.size(), 3u);
    double total = 0;
    // Deltas are in seconds: 0.017 + 0.016 + 0.017 gives 0.050, so the rounding of single frames
    // does not add up to a drift.
    for (double d : p->deltas) total += d;
    EXPECT_NEAR(total, 0.050, 1e-9);
    std::unique_ptr<Node> held = h.root().remove_child(p);
    h.frames(2);
    EXPECT_EQ(p->deltas.size(), 3u) << "outside the tree: no process";
    h.root().add_child(std::move(held));
    h.frames(1);
    EXPECT_EQ(p->deltas.size(), 4u) << "the switch stays on across a re-entry";
    p->set_process(false);
    h.frames(2);
    EXPECT_EQ(p->deltas.size(), 4u);
}

TEST(NodeTest, DuplicateCopiesPropertiesAndChildrenAndStartsOnlyWhenAdded) {
    std::vector<std::string> journal;  // outlives the tree, which writes to it on exit
    TestHarness h;
    auto tmpl = std::make_unique<Control>("card");
    tmpl->set_position({10, 20});
    tmpl->set_size({30, 40});
    tmpl->set_modulate({1, 0.5f, 0.5f, 0.25f});
    tmpl->set_mouse_filter(MouseFilter::PASS);
    tmpl->emplace_child<Probe>("probe", &journal);
    auto* label = tmpl->emplace_child<Control>("label");
    label->set_visible(false);
    Control* original = h.root().add(std::move(tmpl));
    // Adding the original made its own probe write "enter" and "ready". Clearing here means that
    // any later entry must come from the copy.
    journal.clear();

    std::unique_ptr<Node> copy = original->duplicate();
    auto* c = dynamic_cast<Control*>(copy.get());
    ASSERT_NE(c, nullptr) << "the copy keeps its class";
    EXPECT_NE(c, original);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_FALSE(c->is_inside_tree());
    EXPECT_EQ(c->get_position(), (Vec2{10, 20}));
    EXPECT_EQ(c->get_size(), (Vec2{30, 40}));
    EXPECT_EQ(c->get_modulate(), (Color{1, 0.5f, 0.5f, 0.25f}));
    EXPECT_EQ(c->get_mouse_filter(), MouseFilter::PASS);
    // This pointer is used again after the copy has been added. That is valid because moving the
    // handle changes the owner, not the address of the node.
    auto* probe = c->get_node_as<Probe>("probe");
    ASSERT_NE(probe, nullptr);
    // The original probe has already been ready once, so zero shows that the count was not copied.
    EXPECT_EQ(probe->ready_count, 0);
    auto* copied_label = c->get_node_as<Control>("label");
    ASSERT_NE(copied_label, nullptr);
    EXPECT_FALSE(copied_label->is_visible());
    EXPECT_TRUE(journal.empty()) << "a copy starts only when added";

    // Changing the copy leaves the template alone.
    copied_label->set_visible(true);
    EXPECT_FALSE(original->get_node_as<Control>("label")->is_visible());

    h.root().add_child(std::move(copy));
    EXPECT_EQ(probe->ready_count, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"enter probe", "ready probe"}));
}

TEST(NodeTest, DuplicateOfARunningTimerAndPlayerCopiesSettingsNotTheRun) {
    TestHarness h;
    auto* holder = h.root().emplace_child<Control>("holder");
    auto* timer = holder->emplace_child<Timer>("timer", 0.1, false);
    timer->start();
    auto* player = holder->emplace_child<AnimationPlayer>("player");
    Animation fade(1.0);
    // add_track returns the index of the new track. It is the first one, so the next line can name
    // it as 0.
    fade.insert_key(fade.add_track(":modulate:a"), 0.0, 0.0);
    fade.insert_key(0, 1.0, 1.0);
    player->add_animation("fade", fade);
    player->play("fade");

    std::unique_ptr<Node> copy = holder->duplicate();
    auto* t2 = copy->get_node_as<Timer>("timer");
    auto* p2 = copy->get_node_as<AnimationPlayer>("player");
    ASSERT_TRUE(t2 && p2);
    EXPECT_DOUBLE_EQ(t2->get_wait_time(), 0.1);
    EXPECT_TRUE(t2->is_stopped());
    EXPECT_TRUE(p2->has_animation("fade"));
    EXPECT_FALSE(p2->is_playing());
    int fired = 0;
    t2->timeout.connect_unowned([&] { ++fired; });
    // Had the run been copied, a wait of 0.1 seconds would have fired within the 300 ms below.
    // Entering the tree does not start the timer either.
    h.root().add_child(std::move(copy));
    h.advance_ms(300);
    EXPECT_EQ(fired, 0);
}

TEST(NodeTest, ANodeDestroyedWhileHeldEndsItsConnections) {
    Signal<int> s;
    int calls = 0;
    {
        Node receiver("r");
        // The receiver is given only to bind the connection to its lifetime; the lambda does not
        // use it. If the connection survived the block, the second emit would bring the sum to 7
        // instead of 2.
        s.connect(&receiver, [&](int v) { calls += v; });
        s.emit(2);
    }
    s.emit(5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(s.connection_count(), 0u);
}

}  // namespace
}  // namespace duel
