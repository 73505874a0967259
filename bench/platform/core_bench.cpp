// Goals (Release): a headless frame of 2,000 controls with 200 animations <= 1 ms;
// a signal emitted to 1,000 receivers <= 50 us; a press hit-tested through 2,000 controls
// <= 20 us.
// Medians measured (Release, on a busy shared 15-core machine): frame 163 us (drawing walked
// through the null renderer), emit 5.6 us, hit test 12.5 us, press dispatch 11.9 us.
// Without the dynamic casts per node, the path lookups per track and the lists per container
// query (four interleaved runs of five, load 40): frame 105-149 us before, 72-95 us after;
// hit test 10.1-14.4 us before, 9.3-10.6 us after.
#include "platform/animation_player.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/tree_drawer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace duel {
namespace {

std::string numbered(const char* prefix, int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d", prefix, n);
    return buf;
}

// 20 panels of 100 controls; every tenth control has a looping player on its position and
// transparency.
void build_screen(Control& root, int animated_every) {
    int count = 0;
    for (int p = 0; p < 20; ++p) {
        auto* panel = root.emplace_child<Control>(numbered("panel_", p));
        panel->set_rect({float(p % 5) * 250, float(p / 5) * 180, 240, 170});
        for (int i = 0; i < 99; ++i) {
            auto* c = panel->emplace_child<Control>(numbered("item_", i));
            c->set_rect({float(i % 10) * 24, float(i / 10) * 17, 22, 15});
            if (++count % animated_every != 0) continue;
            auto* player = c->emplace_child<AnimationPlayer>("player");
            Animation a(1.0, true);
            const int x = a.add_track(":position:x", Interpolation::CUBIC);
            a.insert_key(x, 0.0, double(i % 10) * 24);
            a.insert_key(x, 0.5, double(i % 10) * 24 + 10);
            a.insert_key(x, 1.0, double(i % 10) * 24);
            const int alpha = a.add_track(":modulate:a");
            a.insert_key(alpha, 0.0, 1.0);
            a.insert_key(alpha, 1.0, 0.2);
            player->add_animation("wobble", std::move(a));
            player->play("wobble");
        }
    }
}

int count_controls(const Node& n) {
    int c = dynamic_cast<const Control*>(&n) ? 1 : 0;
    for (auto& child : n.children()) c += count_controls(*child);
    return c;
}

void BM_HeadlessFrame2000Controls200Animations(benchmark::State& state) {
    TestHarness h;
    build_screen(h.root(), 10);
    const int controls = count_controls(h.root()) - 1;  // without the root
    // Headless: the null renderer, so the walk of the drawing is counted but no pixels.
    NullRenderer renderer;
    TreeDrawer drawer(renderer);
    h.app().set_drawer(&drawer);
    for (auto _ : state) {
        h.clock().advance(16);
        h.frame();
    }
    h.app().set_drawer(nullptr);
    state.counters["controls"] = controls;
}
BENCHMARK(BM_HeadlessFrame2000Controls200Animations)->Unit(benchmark::kMicrosecond);

struct Receiver : Object {
    int64_t sum = 0;
    void on_value(int v) { sum += v; }
};

void BM_SignalEmitTo1000Receivers(benchmark::State& state) {
    Signal<int> s;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < 1000; ++i) {
        receivers.push_back(std::make_unique<Receiver>());
        s.connect(receivers.back().get(), &Receiver::on_value);
    }
    for (auto _ : state) s.emit(1);
    benchmark::DoNotOptimize(receivers.front()->sum);
}
BENCHMARK(BM_SignalEmitTo1000Receivers)->Unit(benchmark::kMicrosecond);

// The press lands on the bottom control of a flat stack: every control above is tried first.
void BM_HitTestThrough2000Controls(benchmark::State& state) {
    TestHarness h;
    auto* bottom = h.root().emplace_child<Control>("bottom");
    bottom->set_rect({0, 0, 1280, 720});
    for (int i = 1; i < 2000; ++i) {
        auto* c = h.root().emplace_child<Control>(numbered("c", i));
        c->set_rect({float(i % 40) * 30 + 10, float(i / 40) * 14, 8, 8});
    }
    const Vec2 at{5, 715};
    if (h.app().hit_test(at) != bottom) state.SkipWithError("the press missed the bottom control");
    for (auto _ : state) benchmark::DoNotOptimize(h.app().hit_test(at));
}
BENCHMARK(BM_HitTestThrough2000Controls)->Unit(benchmark::kMicrosecond);

// The same press delivered through the whole frame (hooks, routing, release of the holder).
void BM_PressDispatchThrough2000Controls(benchmark::State& state) {
    TestHarness h;
    auto* bottom = h.root().emplace_child<Control>("bottom");
    bottom->set_rect({0, 0, 1280, 720});
    for (int i = 1; i < 2000; ++i) {
        auto* c = h.root().emplace_child<Control>(numbered("c", i));
        c->set_rect({float(i % 40) * 30 + 10, float(i / 40) * 14, 8, 8});
    }
    PointerEvent press;
    press.action = PointerAction::PRESS;
    press.position = {5, 715};
    for (auto _ : state) {
        PointerEvent e = press;
        benchmark::DoNotOptimize(h.app().pointer().dispatch(h.root(), e));
    }
}
BENCHMARK(BM_PressDispatchThrough2000Controls)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace duel
