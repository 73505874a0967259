/*
 * Steps an App through frames on a clock it sets by hand and feeds it pointer events. Positional
 * input queues an event and runs one frame, so each press, move or release also costs one tick.
 * The path versions first check through press_refusal() that the control can be hit at its centre,
 * then pass that point to the positional ones; a refusal sends no event and leaves the clock
 * alone.
 */
#include "platform/test_harness.h"

#include <algorithm>

namespace duel {

TestHarness::TestHarness(uint64_t start_ms)
    : clock_(start_ms), app_(&clock_), start_ms_(start_ms) {}

uint64_t TestHarness::next_tick_ms() const {
    // Ticks at start + floor(i * 1000 / 60): exact over every whole second.
    const uint64_t rel = clock_.now_ms() - start_ms_;
    // The division gives a first guess that can fall on the current tick, so the loop moves it
    // strictly past. At rel 33 the guess is 2, whose tick is 33 again, and the loop goes on to 3,
    // which is 50.
    uint64_t i = rel * 60 / 1000 + 1;
    while (i * 1000 / 60 <= rel) ++i;
    return start_ms_ + i * 1000 / 60;
}

void TestHarness::frames(int count) {
    for (int i = 0; i < count; ++i) {
        clock_.set(next_tick_ms());
        run_frame();
    }
}

void TestHarness::advance_ms(uint64_t ms) {
    const uint64_t target = clock_.now_ms() + ms;
    while (clock_.now_ms() < target) {
        // The last step is cut to end exactly on the target: 20 ms from the start runs frames at
        // 16 and 20, and the next tick is 33 again. Zero ms runs no frame.
        clock_.set(std::min(next_tick_ms(), target));
        run_frame();
    }
}

void TestHarness::press(Vec2 p) {
    app_.push_event(AppEvent::press(p));
    frames(1);
}

void TestHarness::release(Vec2 p) {
    app_.push_event(AppEvent::release(p));
    frames(1);
}

void TestHarness::move(Vec2 p, bool button_down) {
    app_.push_event(AppEvent::motion(p, button_down));
    frames(1);
}

void TestHarness::click(Vec2 p) {
    press(p);
    release(p);
}

Control* TestHarness::control(std::string_view path) {
    auto* c = dynamic_cast<Control*>(root().get_node(path));
    if (!c) log_line("TestHarness: no control at '" + std::string(path) + "'");
    return c;
}

// Defined by every test program (a gtest failure); absent elsewhere.
extern "C" void duel_test_failure(const char* line) __attribute__((weak));

namespace {

std::string describe(const Node* n, const Node& root) {
    if (!n) return "nothing";
    const std::string p = root.path_to(n);
    return "'" + (p.empty() ? n->name() : p) + "'";
}
}  // namespace

std::string TestHarness::press_refusal(std::string_view path) {
    auto* c = dynamic_cast<Control*>(root().get_node(path));
    if (!c) return "no control there";
    if (!c->is_visible_in_tree()) return "it is hidden";
    if (c->global_rect().empty()) return "its rectangle is empty";
    const Vec2 at = c->center();
    if (at.x < 0 || at.y < 0 || at.x >= VIEW_WIDTH || at.y >= VIEW_HEIGHT)
        return "its centre is off screen";
    // A descendant lying over the centre still counts as reaching the control.
    Control* hit = app_.hit_test(at);
    if (hit != c && !c->is_ancestor_of(hit))
        return "the hit test at its centre lands on " + describe(hit, root());
    return "";
}

Control* TestHarness::reachable(std::string_view path, const char* verb) {
    const std::string why = press_refusal(path);
    if (why.empty()) return dynamic_cast<Control*>(root().get_node(path));
    const std::string line =
        "TestHarness: cannot " + std::string(verb) + " '" + std::string(path) + "': " + why;
    log_line(line);
    // The weak symbol has a null address when no program defines it, so it is tested before the
    // call.
    if (duel_test_failure) duel_test_failure(line.c_str());
    return nullptr;
}

bool TestHarness::press(std::string_view path) {
    Control* c = reachable(path, "press");
    if (c) press(c->center());
    return c != nullptr;
}

bool TestHarness::release(std::string_view path) {
    Control* c = reachable(path, "release on");
    if (c) release(c->center());
    return c != nullptr;
}

bool TestHarness::move(std::string_view path, bool button_down) {
    Control* c = reachable(path, "move to");
    if (c) move(c->center(), button_down);
    return c != nullptr;
}

bool TestHarness::click(std::string_view path) {
    Control* c = reachable(path, "click");
    if (c) click(c->center());
    return c != nullptr;
}

void TestHarness::drag(Vec2 from, Vec2 to, int steps) {
    press(from);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // t ends at 1, so the last motion reaches the target before the release: 4 steps from x 0
        // to 100 move to 25, 50, 75 and 100.
        const float t = float(i) / float(steps);
        move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, true);
    }
    release(to);
}

bool TestHarness::drag(std::string_view from, Vec2 to, int steps) {
    Control* c = reachable(from, "drag");
    if (c) drag(c->center(), to, steps);
    return c != nullptr;
}

bool TestHarness::drag(std::string_view from, std::string_view to, int steps) {
    Control* a = reachable(from, "drag");
    // Both ends are checked before the press, so a bad drop target leaves no button held down.
    Control* b = a ? reachable(to, "drop on") : nullptr;
    if (b) drag(a->center(), b->center(), steps);
    return b != nullptr;
}

}  // namespace duel
