// Goals (Release build, null renderer): a frame with an open tooltip, a sliding notification
// and a confirmation popup <= 1 ms of CPU; the tooltip layout's passes together <= 0.5 ms.
// The same frame drawn by the software renderer is measured beside it, for comparison.
#include <benchmark/benchmark.h>

#include "components/confirm_popup.h"
#include "components/notification.h"
#include "components/tooltip.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/audio.h"
#include "platform/button.h"
#include "platform/log.h"
#include "platform/rich_text_label.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/tree_drawer.h"
#include "temp_dir.h"

namespace duel {
namespace {

const char* kSpellText =
    "[b]Spirit Ward[/b]\nAbsorbs up to [b]5[/b] damage from hits for 3 turns, then "
    "[color=#DC0000]bursts[/color] for half of what it absorbed.";

// A screen of buttons with the overlays' services, on the null renderer.
struct Stage {
    test::TempDir temp;
    Global global{temp.path(), DUEL_TEST_RES_DIR};
    TestHarness h;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<TreeDrawer> drawer;
    Control* screen = nullptr;
    Notification* banner = nullptr;
    Button* target = nullptr;

    explicit Stage(bool software = false) {
        if (software) renderer = SdlRenderer::create_software(int(VIEW_WIDTH), int(VIEW_HEIGHT));
        if (!renderer) renderer = std::make_unique<NullRenderer>();
        drawer = std::make_unique<TreeDrawer>(*renderer);
        global.sound = h.root().emplace_child<Sound>(std::make_unique<NullAudio>());
        global.scene_loader = h.root().emplace_child<SceneLoader>();
        screen = h.root().emplace_child<Control>("screen");
        screen->set_full_rect();
        for (int i = 0; i < 12; ++i) {
            auto* b = screen->emplace_child<Button>("button_" + std::to_string(i), "Spell");
            b->set_position({80.f + 96.f * float(i), 400});
            b->set_size({88, 88});
        }
        target = screen->get_node_as<Button>("button_5");
        banner = screen->add(Notification::create());
        global.scene_loader->notification = banner;
        h.app().set_drawer(drawer.get());
        h.frames(1);
    }
    ~Stage() { h.app().set_drawer(nullptr); }
};

// Arg 0: the null renderer (the goal); 1: the software renderer, for comparison.
void BM_FrameWithTooltipNotificationAndPopup(benchmark::State& state) {
    LogCapture quiet;
    Stage s(state.range(0) == 1);
    Task<> summon = s.global.summon_tooltip(s.target, kSpellText);
    s.global.summon_confirm("Leave the duel?\n[color=#DC0000]You will lose it.[/color]");
    s.global.summon_notification("[b]Rook[/b] challenges you to a duel!", true);
    s.h.advance_ms(500);
    int sliding = 0, frames = 0;
    for (auto _ : state) {
        // Keep the banner moving: a shown notification leaves, an idle banner takes a new one.
        if (!s.banner->is_sliding()) {
            if (s.banner->showing_notification)
                s.banner->exit_notification();
            else
                s.global.summon_notification("[b]Rook[/b] challenges you to a duel!", true);
        }
        s.h.frames(1);
        sliding += s.banner->is_sliding();
        ++frames;
    }
    state.counters["sliding_share"] = frames ? double(sliding) / frames : 0;
    state.counters["tooltip_open"] = s.global.tooltip ? 1 : 0;
}
BENCHMARK(BM_FrameWithTooltipNotificationAndPopup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TooltipLayoutPasses(benchmark::State& state) {
    LogCapture quiet;
    Stage s;
    Task<> summon = s.global.summon_tooltip(s.target, kSpellText);
    s.h.advance_ms(500);
    Tooltip* t = s.global.tooltip.get();
    if (!t) {
        state.SkipWithError("no tooltip");
        return;
    }
    // Three line counts, one per pass: each pass re-measures a text it has not seen.
    const std::string texts[] = {kSpellText, std::string(kSpellText) + "\nMore.",
                                 std::string(kSpellText) + "\nMore.\nAnd more."};
    int passes = 0, layouts = 0;
    for (auto _ : state) {
        t->set_text(texts[layouts % 3]);
        Task<> layout = t->redraw();
        // The passes wait a frame each; the frames hold nothing else but the tooltip.
        for (int i = 0; i < Tooltip::max_passes && !layout.done(); ++i) {
            t->label()->set_text(texts[(layouts + i + 1) % 3]);
            s.h.frame();
        }
        passes += t->passes_run();
        ++layouts;
    }
    state.counters["passes_per_layout"] = layouts ? double(passes) / layouts : 0;
}
BENCHMARK(BM_TooltipLayoutPasses)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace duel
