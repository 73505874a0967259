// Goals (Release build): redrawing a full spell list (6 buttons) and both combatant displays
// <= 0.2 ms of CPU; a 1280x720 software frame of the component stage <= 8 ms.
#include <benchmark/benchmark.h>

#include "component_stage.h"
#include "components/game_avatar.h"
#include "components/spell_button_list.h"
#include "global/global.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/tree_drawer.h"
#include "temp_dir.h"

namespace duel {
namespace {

// `global` with the built-in rule set, in a data directory of its own.
struct Rig {
    Rig() : g(dir.path(), DUEL_TEST_RES_DIR) { g.load(); }
    test::TempDir dir;
    Global g;
    TestHarness h;
};

void BM_RedrawSpellListAndCombatants(benchmark::State& state) {
    Rig rig;
    ComponentStage stage;
    if (!stage.build(rig.h)) {
        state.SkipWithError("the stage did not build");
        return;
    }
    // Six queued spells; every other redraw swaps one of them, as a tap on the panel does.
    std::vector<std::string> spells = {"bloodlust_1", "tricks_1", "regulation_1",
                                       "bloodlust_2", "tricks_2", "regulation_2"};
    stage.queue->set_spells(spells);
    rig.h.frame();
    bool swap = false;
    for (auto _ : state) {
        spells[5] = (swap = !swap) ? "conjuration_1" : "regulation_2";
        stage.queue->set_spells(spells);
        stage.me->redraw(stage.mine, stage.mp_left);
        stage.them->redraw(stage.theirs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RedrawSpellListAndCombatants)->Unit(benchmark::kMicrosecond);

void BM_SoftwareFrameOfComponentStage(benchmark::State& state) {
    Rig rig;
    ComponentStage stage;
    if (!stage.build(rig.h)) {
        state.SkipWithError("the stage did not build");
        return;
    }
    auto renderer = SdlRenderer::create_software(1280, 720);
    TreeDrawer drawer(*renderer);
    drawer.draw_frame(rig.h.root());  // glyphs and grey copies made once
    for (auto _ : state) {
        drawer.draw_frame(rig.h.root());
        benchmark::DoNotOptimize(renderer->pixel(640, 360));
    }
}
BENCHMARK(BM_SoftwareFrameOfComponentStage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel
