// Pointer input: hooks, hit testing from the top, mouse filters, press, release and click.
#include "platform/test_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duel {
namespace {

// Writes "<name> down/up/click" to a shared journal; may accept presses itself.
class Pad : public Control {
    DUEL_NODE_CLONE(Pad)
public:
    // The journal is borrowed, not owned, so it must outlive the pad.
    Pad(std::string name, std::vector<std::string>* journal, Rect r,
        MouseFilter filter = MouseFilter::STOP)
        : Control(std::move(name)), journal_(journal) {
        set_rect(r);
        set_mouse_filter(filter);
    }
    bool accept_press = false;
    Vec2 last_local;

    // Notes the press before accepting it, so a press shows in the journal whether or not the pad
    // keeps it. The position is recorded in the pad's own coordinates.
    void pointer_down(PointerEvent& e) override {
        last_local = e.local;
        note("down");
        if (accept_press) e.accept();
    }
    void pointer_up(PointerEvent&) override { note("up"); }
    void clicked(const PointerEvent&) override { note("click"); }

private:
    void note(const char* what) { journal_->push_back(name() + " " + what); }
    std::vector<std::string>* journal_;
};

struct Screen {
    // Both lists are declared before the harness, so they are destroyed after it and outlive the
    // pads and the handler that write to them.
    std::vector<std::string> journal;
    std::vector<Vec2> unhandled;
    TestHarness h;
    Screen() {
        h.app().unhandled_press.connect_unowned(
            [this](const PointerEvent& e) { unhandled.push_back(e.position); });
    }
    // The parent owns the new pad; the returned pointer is only for the test's use. Pads made here
    // share one journal, so it shows the order of delivery between them.
    Pad* pad(Node& parent, std::string name, Rect r, MouseFilter f = MouseFilter::STOP) {
        return parent.emplace_child<Pad>(std::move(name), &journal, r, f);
    }
};

TEST(InputTest, HitTestFindsTheTopmostControlFirst) {
    Screen s;
    Pad* back = s.pad(s.h.root(), "back", {0, 0, 400, 400});
    Pad* front = s.pad(s.h.root(), "front", {100, 100, 100, 100});
    Pad* inner = s.pad(*back, "inner", {10, 10, 50, 50});
    Pad* later = s.pad(s.h.root(), "later", {150, 150, 100, 100});
    // A child wins over its parent and a later sibling over an earlier one: (160, 160) is inside
    // back, front and later, and the last is hit. The far edges are outside a rectangle, so 399
    // still hits back and 400 hits nothing.
    struct Case {
        Vec2 at;
        Control* expect;
    } cases[] = {
        {{20, 20}, inner},   {{5, 5}, back},     {{120, 120}, front},   {{160, 160}, later},
        {{210, 210}, later}, {{399, 399}, back}, {{400, 400}, nullptr}, {{-1, 5}, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.h.app().hit_test(c.at), c.expect) << c.at.x << "," << c.at.y;
    later->hide();
    EXPECT_EQ(s.h.app().hit_test({160, 160}), front) << "a hidden control takes no input";
    front->set_mouse_filter(MouseFilter::IGNORE);
    // An ignoring control is skipped, and the search goes on to what lies below it.
    EXPECT_EQ(s.h.app().hit_test({160, 160}), back);
    // A scaled parent maps the point into its children's coordinates.
    back->set_scale({2, 2});
    // At twice the size the inner pad covers 20 to 120 on screen, so 100 hits it and 130 falls
    // through to its parent. The other two pads are hidden or ignoring by now.
    EXPECT_EQ(s.h.app().hit_test({100, 100}), inner);
    EXPECT_EQ(s.h.app().hit_test({130, 130}), back);
}

TEST(InputTest, PressReleaseAndCompletedClick) {
    Screen s;
    Pad* a = s.pad(s.h.root(), "a", {0, 0, 100, 100});
    s.h.click({30, 40});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"a down", "a up", "a click"}));
    EXPECT_EQ(a->last_local, (Vec2{30, 40}));
    s.journal.clear();
    // Released elsewhere: the holder gets the release but no click.
    s.h.press({10, 10});
    // A click needs the release to end on the control that took the press; (500, 500) is outside
    // it.
    s.h.release({500, 500});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"a down", "a up"}));
    EXPECT_TRUE(s.unhandled.empty());
    s.journal.clear();
    EXPECT_TRUE(s.h.click("a"));
    EXPECT_EQ(s.journal, (std::vector<std::string>{"a down", "a up", "a click"}));
    // The harness reports a missing target as a test failure. The macro catches that failure and
    // requires this text in it, while the inner EXPECT_FALSE checks the return value.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(s.h.click("missing")),
                            "cannot click 'missing': no control there");
    EXPECT_TRUE(s.h.log().contains("cannot click 'missing': no control there"));
}

TEST(InputTest, StopTakesThePressPassSharesItWithTheAncestors) {
    Screen s;
    Pad* outer = s.pad(s.h.root(), "outer", {0, 0, 300, 300});
    Pad* mid = s.pad(*outer, "mid", {0, 0, 200, 200}, MouseFilter::PASS);
    Pad* top = s.pad(*mid, "top", {0, 0, 100, 100}, MouseFilter::PASS);
    // Not an ancestor of the pressed pads, so it must never show up in the journal.
    s.pad(s.h.root(), "beside", {400, 0, 100, 100});
    s.h.press({50, 50});
    // The press starts at the topmost pad and climbs through the passing ones until the stopping
    // one takes it.
    EXPECT_EQ(s.journal, (std::vector<std::string>{"top down", "mid down", "outer down"}));
    s.journal.clear();
    s.h.release({50, 50});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"outer up", "outer click"}))
        << "the stopping ancestor holds the pointer";
    s.journal.clear();
    // A passing control that accepts the press keeps it.
    top->accept_press = true;
    s.h.click({50, 50});
    // Accepting ends the climb at the top pad, which then holds the pointer and so gets the
    // release and the click itself.
    EXPECT_EQ(s.journal, (std::vector<std::string>{"top down", "top up", "top click"}));
    s.journal.clear();
    // An ignoring control in between is skipped on the way up.
    top->accept_press = false;
    mid->set_mouse_filter(MouseFilter::IGNORE);
    s.h.press({50, 50});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"top down", "outer down"}));
    s.journal.clear();
    // Nothing stops it: a press no control took.
    outer->set_mouse_filter(MouseFilter::PASS);
    s.h.press({50, 50});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"top down", "outer down"}));
    // Both passing pads saw the press, yet it counts as unhandled because neither stopped nor
    // accepted it. The next press, at (700, 700), is over no pad and is reported the same way.
    ASSERT_EQ(s.unhandled.size(), 1u);
    s.h.press({700, 700});
    EXPECT_EQ(s.unhandled.size(), 2u);
    EXPECT_EQ(s.unhandled.back(), (Vec2{700, 700}));
}

TEST(InputTest, AnInputHookSeesEveryEventFirstAndMayConsumeAPress) {
    Screen s;
    s.pad(s.h.root(), "a", {0, 0, 100, 100});
    std::vector<std::string> hooks;
    bool consume = true;
    // Connected before the counting hook below, so it runs first and can keep the press from it.
    s.h.app().input_hook.connect_unowned([&](PointerEvent& e) {
        hooks.push_back(e.is_press() ? "press" : e.is_release() ? "release" : "motion");
        if (consume && e.is_press()) e.accept();
    });
    int second_hook = 0;
    s.h.app().input_hook.connect_unowned([&](PointerEvent&) { ++second_hook; });
    s.h.press({10, 10});
    s.h.move({20, 20});
    s.h.release({10, 10});
    EXPECT_EQ(hooks, (std::vector<std::string>{"press", "motion", "release"}));
    // Of the three events only the motion and the release reach the second hook.
    EXPECT_EQ(second_hook, 2) << "a consumed event goes no further, not even to later hooks";
    // The control saw no press: it holds nothing, so the lone release is no click.
    EXPECT_EQ(s.journal, (std::vector<std::string>{"a up"}));
    s.journal.clear();
    EXPECT_TRUE(s.unhandled.empty()) << "a consumed press is not reported as unhandled";
    consume = false;
    s.h.click({10, 10});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"a down", "a up", "a click"}));
}

TEST(InputTest, AControlReleasedByItsOwnPressHandlerEndsTheDelivery) {
    Screen s;
    Pad* outer = s.pad(s.h.root(), "outer", {0, 0, 300, 300});
    // Takes itself out of the tree in the middle of the delivery.
    struct Vanishing : Pad {
        using Pad::Pad;
        void pointer_down(PointerEvent& e) override {
            // The base handler runs first because it writes to the journal through the pad's own
            // members; nothing of the object is used after the removal, when it may be gone.
            Pad::pointer_down(e);
            parent()->remove_child(this);
        }
    };
    // The pad passes presses on, so the delivery would normally continue to the parent after this
    // handler, and the router has to cope with the pad having left.
    outer->emplace_child<Vanishing>("gone", &s.journal, Rect{0, 0, 50, 50}, MouseFilter::PASS);
    s.h.press({10, 10});
    s.h.release({10, 10});
    EXPECT_EQ(s.journal.front(), "gone down");
    EXPECT_EQ(outer->child_count(), 0u);
}

TEST(InputTest, TheHolderGetsMotionAndHoverFollowsTheTop) {
    Screen s;
    Pad* a = s.pad(s.h.root(), "a", {0, 0, 100, 100});
    Pad* b = s.pad(s.h.root(), "b", {200, 0, 100, 100});
    std::vector<std::string> hover, motion;
    a->mouse_entered.connect_unowned([&] { hover.push_back("a in"); });
    a->mouse_exited.connect_unowned([&] { hover.push_back("a out"); });
    b->mouse_entered.connect_unowned([&] { hover.push_back("b in"); });
    a->gui_input.connect_unowned([&](const PointerEvent& e) {
        if (e.is_motion()) motion.push_back("a");
    });
    b->gui_input.connect_unowned([&](const PointerEvent& e) {
        if (e.is_motion()) motion.push_back("b");
    });
    s.h.move({10, 10});
    s.h.press({10, 10});
    // The pointer is over b here, but the motion goes to a, which holds the press.
    s.h.move({250, 10}, true);  // dragged out: still the holder's
    s.h.release({250, 10});
    s.h.move({260, 10});
    EXPECT_EQ(hover, (std::vector<std::string>{"a in", "a out", "b in"}));
    // The first two entries are the free move and the drag; b gets motion only after the release
    // has freed the pointer.
    EXPECT_EQ(motion, (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_TRUE(s.h.move("a"));  // at the element's centre
    EXPECT_EQ(hover.back(), "a in");
    EXPECT_EQ(motion.back(), "a");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(s.h.move("nowhere")), "cannot move to 'nowhere'");
}

// A finger lifted from a touch screen leaves nothing hovered (no highlight stays behind); a
// mouse keeps hovering what it rests on, and hovering counts as the mouse's only with no
// button held.
TEST(InputTest, TouchLeavesNothingHoveredAndOnlyAFreeMouseHovers) {
    Screen s;
    Pad* a = s.pad(s.h.root(), "a", {0, 0, 100, 100});
    PointerRouter& router = s.h.app().pointer();
    // Builds the event by hand to mark it as touch, with the button flag set only for the press,
    // and runs a frame so that it is delivered before the router is asked.
    auto touch = [&](PointerAction action) {
        AppEvent e = AppEvent::pointer_event(action, {10, 10}, action == PointerAction::PRESS);
        e.pointer.touch = true;
        s.h.app().push_event(e);
        s.h.frames(1);
    };
    touch(PointerAction::PRESS);
    EXPECT_EQ(router.hovered(), a) << "pressed, it shows its pressed look";
    // A touch can hover a control without counting as a hovering mouse.
    EXPECT_FALSE(router.mouse_hovering());
    touch(PointerAction::RELEASE);
    EXPECT_EQ(router.hovered(), nullptr);
    // The harness's own moves count as a mouse, so both answers change from here on.
    s.h.move({20, 20});
    EXPECT_EQ(router.hovered(), a);
    EXPECT_TRUE(router.mouse_hovering());
    s.h.press({20, 20});
    EXPECT_FALSE(router.mouse_hovering()) << "a button held";
    s.h.release({20, 20});
    EXPECT_EQ(router.hovered(), a) << "a mouse's release keeps the hover";
    EXPECT_TRUE(router.mouse_hovering());
}

// A press by path proves it reached its element through the hit test, or fails the test.
TEST(InputTest, APressByPathFailsUnlessTheHitTestAtTheCentreLandsOnTheElement) {
    Screen s;
    Pad* panel = s.pad(s.h.root(), "panel", {100, 100, 300, 200});
    Pad* inner = s.pad(*panel, "button", {50, 50, 200, 100});
    // The panel and the button share the screen centre (250, 200), and the icon covers 240 to 260
    // by 190 to 210. The three accepted paths therefore press the same point, and landing on a
    // descendant counts as reaching the element.
    s.pad(*inner, "icon", {90, 40, 20, 20}, MouseFilter::PASS);  // over the centre: a child
    Pad* hidden = s.pad(*panel, "hidden", {0, 0, 40, 40});
    hidden->hide();
    // It has no height, so there is no area to press.
    s.pad(*panel, "flat", {0, 0, 40, 0});
    // Its centre is at (275, 165) inside the panel, within the cover's 250 to 300 by 140 to 190.
    s.pad(*panel, "under", {260, 150, 30, 30});
    s.pad(*panel, "cover", {250, 140, 50, 50});  // later: on top of "under"
    // Its centre is at x = 1325, which must stay beyond the width of the harness's screen for this
    // case to hold.
    Pad* off = s.pad(s.h.root(), "off", {1300, 100, 50, 50});
    auto* box = s.h.root().emplace_child<Control>("box");
    box->hide();
    s.pad(*box, "in_hidden", {0, 0, 50, 50});  // visible itself, below a hidden parent
    struct Case {
        const char* path;
        const char* refusal;  // "" when the press reaches it
    } cases[] = {
        {"panel/button", ""},
        {"panel/button/icon", ""},
        {"panel", ""},  // its centre lands on its child "button"
        {"panel/hidden", "it is hidden"},
        {"box/in_hidden", "it is hidden"},
        {"panel/flat", "its rectangle is empty"},
        {"panel/under", "the hit test at its centre lands on 'panel/cover'"},
        {"off", "its centre is off screen"},
        {"nothing/here", "no control there"},
    };
    for (const auto& c : cases) {
        // Asks for the reason without pressing; an empty text means that the press would arrive.
        EXPECT_EQ(s.h.press_refusal(c.path), c.refusal) << c.path;
        // Cleared for each case, so that entries from an earlier click cannot satisfy or spoil the
        // checks below.
        s.journal.clear();
        if (*c.refusal) {
            const std::string line = std::string("cannot click '") + c.path + "': " + c.refusal;
            EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(s.h.click(c.path)), line);
            EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(s.h.drag(c.path, Vec2{10, 10})), c.refusal);
            // Here the start is good and only the target is refused. The journal must still be
            // empty, so the target has to be checked before the button goes down.
            EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(s.h.drag("panel/button", c.path)), c.refusal);
            EXPECT_TRUE(s.journal.empty()) << c.path << ": nothing was pressed";
        } else {
            EXPECT_TRUE(s.h.click(c.path)) << c.path;
            EXPECT_FALSE(s.journal.empty()) << c.path;
        }
    }
    (void)off;
}

TEST(InputTest, ADragByPathPressesMovesWithTheButtonDownAndReleasesAtTheTarget) {
    Screen s;
    Pad* from = s.pad(s.h.root(), "from", {0, 0, 100, 100});
    s.pad(s.h.root(), "to", {400, 0, 100, 100});
    std::vector<Vec2> motion;
    // Listens on the starting pad, which holds the pointer and so gets the motion even once it is
    // over the target.
    from->gui_input.connect_unowned([&](const PointerEvent& e) {
        if (e.action == PointerAction::MOTION) motion.push_back(e.position);
    });
    // Four steps cover the 400 between the centres (50, 50) and (450, 50), 100 at a time, so the
    // first motion is at 150 and the last on the target.
    EXPECT_TRUE(s.h.drag("from", "to", 4));
    // The target pad gets no entry either, since the release goes to the holder.
    EXPECT_EQ(s.journal, (std::vector<std::string>{"from down", "from up"}));  // no click
    ASSERT_EQ(motion.size(), 4u);
    EXPECT_EQ(motion.front(), (Vec2{150, 50}));
    EXPECT_EQ(motion.back(), (Vec2{450, 50}));
}

}  // namespace
}  // namespace duel
