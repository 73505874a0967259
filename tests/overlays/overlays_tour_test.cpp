// The overlays stage of the screen tour: a tooltip above and below a target, a notification,
// each popup, value deltas and a drag, over a small stage of spell buttons.
#include "components/tooltip.h"
#include "overlay_fixture.h"
#include "platform/texture_rect.h"
#include "rules/game_rules.h"
#include "tour.h"

namespace duel::test {
namespace {

// Sets a row of spell buttons and one more near the top edge on the fixture's screen, then summons
// the overlays in turn and takes a named picture of each. The clock is moved on before a picture
// so that the overlay has had time to appear. Where a button stands decides the case: there is
// room for a tooltip above the row but not above the top button. Popups are answered and the
// deltas are left to run out before the next step, so that they do not cover or catch what
// follows.
class OverlaysTour : public OverlayTest {
protected:
    OverlaysTour() {
        auto* bg = screen_->emplace_child<TextureRect>("background");
        bg->set_full_rect();
        bg->set_texture(Global::load_or("art-built/background-tile.png", ""));
        bg->set_stretch_mode(StretchMode::TILE);
        // The base fixture has already put the banner on the screen. Index 0 moves the background
        // in front of it in the child order, so it is drawn behind the banner and the buttons.
        screen_->move_child(bg, 0);
        // Loading comes before the rules are asked for; the test stops at its first assertion if
        // there are none.
        global_.load();
        rules_ = global_.get_rules();
        const char* ids[] = {"bloodlust_1", "conjuration_2", "contrition_1"};
        float x = 420;
        for (const char* id : ids) {
            auto* b = screen_->emplace_child<TextureButton>(id);
            b->set_texture_normal(Global::get_spell_texture(id));
            b->set_expand(true);
            b->set_position({x, 300});
            b->set_size({128, 128});
            spells_.push_back(b);
            // Buttons 128 wide in steps of 160 leave gaps of 32: they start at 420, 580 and 740.
            x += 160;
        }
        top_ = screen_->emplace_child<TextureButton>("top_spell");
        top_->set_texture_normal(Global::get_spell_texture("bloodlust_2"));
        top_->set_expand(true);
        top_->set_position({60, 40});
        top_->set_size({96, 96});
    }
    std::shared_ptr<GameRules> rules_;
    std::vector<TextureButton*> spells_;
    TextureButton* top_ = nullptr;
};

TEST_F(OverlaysTour, Overlays) {
    ASSERT_NE(rules_, nullptr);
    const Spell* spell = rules_->get_spell("conjuration_2");
    ASSERT_NE(spell, nullptr);
    global_.summon_spell_tooltip(spells_[1], *spell);
    h_.advance_ms(400);
    ASSERT_NE(global_.tooltip.get(), nullptr);
    // Pointing down means that the tooltip stands above its target. The button's top is at 300
    // here; the next target's is at 40, which leaves too little room and turns the tooltip round.
    EXPECT_TRUE(global_.tooltip->point_down);
    EXPECT_TRUE(tour_shot(h_, "80-overlays-tooltip-above"));

    global_.summon_spell_tooltip(top_, *spell);
    h_.advance_ms(400);
    EXPECT_FALSE(global_.tooltip->point_down);
    EXPECT_TRUE(tour_shot(h_, "81-overlays-tooltip-below"));
    global_.close_tooltip(true);
    h_.advance_ms(300);

    global_.summon_notification(Global::escape_rich_text("[b]Rook[/b]") +
                                " challenges you to a [b]duel[/b]!");
    h_.advance_ms(500);
    EXPECT_TRUE(tour_shot(h_, "82-overlays-notification"));

    auto* confirm =
        global_.summon_confirm("Leave the duel?\n[color=#DC0000]You will lose it.[/color]");
    ASSERT_NE(confirm, nullptr);
    h_.advance_ms(300);
    EXPECT_TRUE(tour_shot(h_, "83-overlays-confirm"));
    // Answered with no, so the popup does not stay open over the text entry that comes next.
    ASSERT_TRUE(h_.click("confirm_popup/nine_patch_rect/no_button"));

    auto* entry = global_.summon_text_entry("Enter a friend code", "AB12");
    ASSERT_NE(entry, nullptr);
    h_.advance_ms(300);
    EXPECT_TRUE(tour_shot(h_, "84-overlays-text-entry"));
    // A press outside the panel closes the text entry without submitting it.
    h_.click({20, 700});

    global_.summon_delta(spells_[0], 5, Color{0.3f, 0.9f, 0.35f, 1});
    global_.summon_delta(spells_[2], -7, Color{0.9f, 0.2f, 0.2f, 1});
    // Part of the way through the animation, so both numbers are still in view. The full second
    // after the picture lets them finish.
    h_.advance_ms(350);
    EXPECT_TRUE(tour_shot(h_, "85-overlays-delta"));
    h_.advance_ms(1000);

    global_.drag_drop->on_drop = [](TextureRect* copy) {
        if (copy) copy->queue_free();
    };
    h_.press(spells_[2]->center());
    // These buttons have no press handler that starts a drag, so tracking is started by hand once
    // the button is held.
    global_.drag_drop->track_drag(spells_[2]);
    h_.move(spells_[2]->center() + Vec2{90, -160}, true);
    // A second motion is needed: the first only lifts the copy at the button's own place, and this
    // one carries it.
    h_.move(spells_[2]->center() + Vec2{120, -180}, true);
    EXPECT_TRUE(tour_shot(h_, "86-overlays-drag"));
    h_.release(spells_[2]->center() + Vec2{120, -180});
}

}  // namespace
}  // namespace duel::test
