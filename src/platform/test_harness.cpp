#include "platform/test_harness.h"

#include <algorithm>

namespace duel {

TestHarness::TestHarness(uint64_t start_ms) : clock_(start_ms), app_(&clock_), start_ms_(start_ms) {}

uint64_t TestHarness::next_tick_ms() const {
    // Ticks at start + floor(i * 1000 / 60): exact over every whole second.
    const uint64_t rel = clock_.now_ms() - start_ms_;
    uint64_t i = rel * 60 / 1000 + 1;
    while (i * 1000 / 60 <= rel) ++i;
    return start_ms_ + i * 1000 / 60;
}

void TestHarness::frames(int count) {
    for (int i = 0; i < count; ++i) {
        clock_.set(next_tick_ms());
        app_.frame();
    }
}

void TestHarness::advance_ms(uint64_t ms) {
    const uint64_t target = clock_.now_ms() + ms;
    while (clock_.now_ms() < target) {
        clock_.set(std::min(next_tick_ms(), target));
        app_.frame();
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

bool TestHarness::press(std::string_view path) {
    Control* c = control(path);
    if (c) press(c->get_center());
    return c != nullptr;
}

bool TestHarness::release(std::string_view path) {
    Control* c = control(path);
    if (c) release(c->get_center());
    return c != nullptr;
}

bool TestHarness::move(std::string_view path, bool button_down) {
    Control* c = control(path);
    if (c) move(c->get_center(), button_down);
    return c != nullptr;
}

bool TestHarness::click(std::string_view path) {
    Control* c = control(path);
    if (c) click(c->get_center());
    return c != nullptr;
}

}  // namespace duel
