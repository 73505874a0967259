/*
 * Lays out the duel screen's components under the harness root and fills them with one fixed
 * situation. build() first places the nodes and gives up if one is missing, then runs a frame, and
 * only after that feeds in players, stickies, books, queue and clock. The two player records live
 * in the stage, so a caller changes them and calls redraw() to bring the components up to date.
 */
#include "component_stage.h"

#include "components/countdown_timer.h"
#include "components/game_avatar.h"
#include "components/mana_bar.h"
#include "components/player_stats.h"
#include "components/spell_button_list.h"
#include "components/spell_select.h"
#include "components/sticky_list.h"
#include "global/global.h"
#include "platform/layout.h"
#include "platform/test_harness.h"
#include "platform/texture_rect.h"
#include "rules/game_rules.h"

namespace duel {
namespace {

// When the layout's root is not a T, the result is null and the node is destroyed here. Otherwise
// the root owns it and the pointer is only borrowed.
template <class T>
T* place(TestHarness& h, const char* layout, Vec2 at) {
    std::unique_ptr<Node> node = Layouts::instantiate(layout);
    T* typed = dynamic_cast<T*>(node.get());
    if (!typed) return nullptr;
    typed->set_position(at);
    h.root().add_child(std::move(node));
    return typed;
}

StickyInstance instance(const char* id, int amount) {
    StickyInstance s;
    s.sticky = global().get_rules()->sticky(id);
    s.amount = amount;
    return s;
}

}  // namespace

bool ComponentStage::build(TestHarness& h) {
    auto* ground = h.root().emplace_child<TextureRect>("background");
    ground->set_full_rect();
    ground->set_texture(Global::load_or("art-built/background-tile.png", ""));
    ground->set_stretch_mode(StretchMode::TILE);
    ground->set_mouse_filter(MouseFilter::IGNORE);

    me = place<GameAvatar>(h, "components/game_avatar", {24, 16});
    them = place<GameAvatar>(h, "components/game_avatar", {812, 16});
    my_stickies = place<StickyList>(h, "components/sticky_list", {24, 184});
    their_stickies = place<StickyList>(h, "components/sticky_list", {916, 184});
    bar = place<ManaBar>(h, "components/mana_bar", {480, 136});
    if (bar) bar->set_scale({1.6f, 1.6f});  // as on the duel screen
    clock = place<CountdownTimer>(h, "components/countdown_timer", {584, 12});
    stats = place<PlayerStats>(h, "components/player_stats", {720, 300});
    panel = place<SpellSelect>(h, "components/spell_select", {24, 300});
    queue = place<SpellButtonList>(h, "components/spell_button_list", {700, 540});
    if (!me || !them || !my_stickies || !their_stickies || !bar || !clock || !stats || !panel ||
        !queue)
        return false;
    them->flipped = true;
    h.frame();

    mine.hp = 40, mine.max_hp = 40, mine.mp = 6, mine.mp_regen = 3;
    // Starts as a copy, so health is 40 of 40 on both sides and only the mana values below differ.
    theirs = mine;
    theirs.mp = 5, theirs.mp_regen = -1;
    // This first redraw sets the values that later ones are compared with. The next one, with 33,
    // then raises a delta of 33 - 40 = -7.
    redraw();
    mine.hp = 33;  // a hit: the health deltas float
    redraw();
    my_stickies->redraw({instance("bleed", 2), instance("iceberg", 1), instance("chill", 3)});
    their_stickies->redraw({instance("frost_shield", 4), instance("poison", 1)});

    // The three filters sort spells by level: up to 1 is learned, 2 can be learned now, and
    // anything higher is neither. A learned spell is enabled only if it also costs at most 4.
    panel->unlocked_filter = [](const Spell& s) { return s.get_level() <= 1; };
    panel->unlockable_filter = [](const Spell& s) { return s.get_level() == 2; };
    panel->enabled_filter = [](const Spell& s) { return s.get_level() <= 1 && s.get_cost() <= 4; };
    // The local shared pointer keeps the rule set alive while the book pointers taken from it are
    // used below.
    const std::shared_ptr<GameRules> rules = global().get_rules();
    const Book* tricks = rules->get_book("tricks");
    panel->set_books(std::vector<const Book*>{tricks, rules->get_book("bloodlust"),
                                              rules->get_book("regulation")});
    panel->set_tech_levels(std::vector<int>{1, 0, 2});
    h.frame();
    panel->on_open_book(0, tricks);

    queue->set_slots_to_show(5);
    queue->set_show_stats(true);
    queue->set_spells({"bloodlust_1", "tricks_1", "regulation_1"});
    clock->set_seconds(5);
    // Lets 1.2 s pass on the virtual clock, so the caller receives a stage already in motion, not
    // one at its first frame.
    h.advance_ms(1200);
    return true;
}

void ComponentStage::redraw() {
    me->redraw(mine, mp_left);
    // The opponent gets no second value, so its mana appears as plain mp, while the player's
    // components show 4 left of 6.
    them->redraw(theirs);
    bar->redraw(mine, mp_left);
    stats->redraw(mine, mp_left);
}

}  // namespace duel
