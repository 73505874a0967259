// The component stage of the screen tour: the duel screen's components side by side in the
// moments a player should notice, drawn with the software renderer.
#include "component_stage.h"
#include "component_fixture.h"
#include "components/countdown_timer.h"
#include "components/spell_button.h"
#include "components/spell_button_list.h"
#include "components/spell_select.h"
#include "components/sticky_list.h"
#include "tour.h"

namespace duel {
namespace {

using ComponentStageTest = ComponentTest;

TEST_F(ComponentStageTest, TourOfTheDuelComponents) {
    ComponentStage stage;
    ASSERT_TRUE(stage.build(h_));
    EXPECT_TRUE(layout_errors().empty());
    EXPECT_TRUE(tour_shot(h_, "90-components-stage"));

    // A turn's result: both take damage, mana changes, a sticky's amount drops.
    stage.mine.hp -= 6;
    stage.mine.mp += 2;
    stage.theirs.hp -= 9;
    stage.theirs.mp -= 3;
    stage.redraw();
    h_.advance_ms(250);
    EXPECT_TRUE(tour_shot(h_, "91-components-deltas"));
    h_.advance_ms(3000);

    stage.queue->flash_spell(0);
    stage.queue->spell_countered(2);
    stage.my_stickies->flash_sticky(0);
    h_.advance_ms(120);
    EXPECT_TRUE(tour_shot(h_, "92-components-glow-countered"));
    h_.advance_ms(1500);
    EXPECT_TRUE(tour_shot(h_, "93-components-countered-after"));

    // The countdown's bang at its widest, just after a tick in the last five seconds.
    stage.clock->set_seconds(5);
    h_.advance_ms(1000 + 150);
    EXPECT_TRUE(tour_shot(h_, "94-components-countdown-bang"));

    // A long press on the learnable spell of the open book: its tooltip.
    stage.panel->spell_buttons()[1]->on_long_press();
    h_.advance_ms(400);
    EXPECT_TRUE(tour_shot(h_, "95-components-spell-tooltip"));
}

}  // namespace
}  // namespace duel
