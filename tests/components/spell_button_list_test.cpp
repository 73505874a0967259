// The spell list: slot placeholders, rebuilding versus updating in place, `pressed(index,
// spell)` followed by a redraw, never-locked buttons, and update_spell_buttons' counts.
#include "components/spell_button_list.h"
#include "component_fixture.h"
#include "components/spell_button.h"
#include "platform/animation_player.h"
#include "platform/button.h"

namespace duel {
namespace {

using Ids = std::vector<std::string>;

// Reads the list through its nodes and not through what was passed in, so the tests compare the
// drawn row with the request.
class SpellListTest : public ComponentTest {
protected:
    SpellButtonList* make_list(int slots) {
        SpellButtonList* list = add<SpellButtonList>("components/spell_button_list", {40, 300});
        list->set_slots_to_show(slots);
        h_.frame();
        return list;
    }
    // Placeholders that are not fully transparent.
    static int visible_slots(SpellButtonList* list) {
        // A slot can be hidden in two ways, by its visible flag or by an alpha of 0, and both
        // count as not shown. Nodes queued for deletion can still be children of the row, so they
        // are skipped.
        int n = 0;
        for (const auto& slot : list->get_node("background")->children())
            if (!slot->is_queued_for_deletion() && slot->as_control()->is_visible() &&
                slot->as_control()->get_modulate().a > 0)
                ++n;
        return n;
    }
    // The ids come from the buttons themselves, not from get_spells(), so a stored list that was
    // never drawn would be noticed.
    static Ids shown(SpellButtonList* list) {
        Ids out;
        for (SpellButton* b : list->spell_buttons()) out.push_back(b->get_spell()->get_id());
        return out;
    }
};

TEST_F(SpellListTest, EntersWithAnEmptyListAndTheTemplateOutOfTheRow) {
    SpellButtonList* list = make_list(3);
    // get_spells() is an optional, and the next line dereferences it, so the test must stop here
    // if it is unset.
    ASSERT_TRUE(list->get_spells().has_value());
    EXPECT_TRUE(list->get_spells()->empty());
    EXPECT_EQ(list->get_node("background/template"), nullptr);
    EXPECT_EQ(visible_slots(list), 3);
    EXPECT_EQ(list->get_child(0)->name(), "background") << "the tutorial counts on this order";
    EXPECT_EQ(list->get_child(1)->name(), "hbox");
    EXPECT_TRUE(layout_errors().empty());
}

TEST_F(SpellListTest, ButtonsAndPlaceholdersForTheNumberOfSpells) {
    // Placeholders fill what the spells leave of the slots and never go below zero: 5 slots and 3
    // spells leave 2, 5 slots and 6 spells leave 0. The number of slots does not limit the buttons
    // either, as 0 slots with one spell still gives one button.
    struct Row {
        Ids spells;
        int slots, buttons, placeholders;
    };
    const Row rows[] = {
        {{"tricks_1", "tricks_2", "tricks_3"}, 5, 3, 2},
        {{"tricks_1", "tricks_2", "tricks_3", "tricks_4", "bloodlust_1", "bloodlust_2"}, 5, 6, 0},
        {{}, 5, 0, 5},
        {{"tricks_1"}, 0, 1, 0},
    };
    // The same list goes through all rows, so its button count moves from 3 to 6, to 0 and to 1,
    // and leftovers of one row would show up in the next.
    SpellButtonList* list = make_list(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slots);
        list->set_slots_to_show(row.slots);
        list->set_spells(row.spells);
        h_.frame();
        EXPECT_EQ(list->spell_buttons().size(), size_t(row.buttons));
        EXPECT_EQ(shown(list), row.spells);
        EXPECT_EQ(visible_slots(list), row.placeholders);
        EXPECT_EQ(list->get_node("hbox")->child_count(), size_t(row.buttons))
            << "replaced buttons are gone after the frame";
    }
}

// With the count unchanged at three, the list keeps its buttons and gives them new spells. Only
// the middle one gets a different spell, so only that one may play its animation.
TEST_F(SpellListTest, SameCountUpdatesInPlaceAndAppearsOnlyOnChangedSpells) {
    SpellButtonList* list = make_list(5);
    list->appear_anim = true;
    list->set_spells({"tricks_1", "tricks_2", "tricks_3"});
    // Lets the animations of the first filling run out; otherwise is_playing() below could not
    // tell them from those of the second call.
    h_.advance_ms(1000);
    const std::vector<SpellButton*> before = list->spell_buttons();

    list->set_spells({"tricks_1", "bloodlust_4", "tricks_3"});
    EXPECT_EQ(list->spell_buttons(), before) << "the same buttons, updated in place";
    std::vector<bool> appearing;
    for (SpellButton* b : before) appearing.push_back(b->animation_player()->is_playing());
    EXPECT_EQ(appearing, (std::vector<bool>{false, true, false}));

    h_.advance_ms(1000);
    list->appear_anim = false;
    // The first spell does change here, from tricks_1 to tricks_2, so the missing animation can
    // only be due to the flag.
    list->set_spells({"tricks_2", "bloodlust_4", "tricks_3"});
    EXPECT_FALSE(before[0]->animation_player()->is_playing()) << "no appear without appear_anim";

    // Going from three spells to two forces a rebuild. From here on the old pointers in `before`
    // are only compared, not followed, because their buttons have been replaced.
    list->set_spells({"tricks_2", "bloodlust_4"});
    EXPECT_NE(list->spell_buttons()[0], before[0]) << "another count rebuilds every button";
}

TEST_F(SpellListTest, ImmediateTooltipsReachExistingButtons) {
    SpellButtonList* list = make_list(3);
    list->set_spells({"tricks_1", "tricks_2"});
    int pressed = 0;
    list->pressed.connect(list, [&](int, const Spell*) { ++pressed; });
    // The flag is set after the buttons exist, so the list has to pass it on to them and not just
    // keep it for later ones.
    list->set_immediately_show_tooltip(true);
    // A hold of 60 ms is a tap. With the flag on, it opens the tooltip and reports no press; the
    // same tap after the flag is off reports one.
    hold(list->spell_buttons()[1]->texture_button(), 60);
    EXPECT_EQ(pressed, 0);
    const Spell* s = spell("tricks_2");
    EXPECT_EQ(tooltip_text(), tooltip_of(s->get_name(), s->get_text()));
    list->set_immediately_show_tooltip(false);
    hold(list->spell_buttons()[1]->texture_button(), 60);
    EXPECT_EQ(pressed, 1);
}

TEST_F(SpellListTest, ButtonsAreNeverLockedAndDisabledOnesStillReport) {
    SpellButtonList* list = make_list(3);
    // The filter calls every spell locked, and the buttons must still come out unlocked and
    // without a padlock. The enabled filter does take effect: it greys tricks_2 alone, whose tap
    // still arrives as index 1.
    list->set_unlocked_filter([](const Spell&) { return false; });
    list->set_enabled_filter([](const Spell& s) { return s.get_id() != "tricks_2"; });
    list->set_spells({"tricks_1", "tricks_2", "tricks_3"});
    h_.frame();
    std::vector<std::pair<int, std::string>> got;
    list->pressed.connect(list, [&](int i, const Spell* s) { got.emplace_back(i, s->get_id()); });
    for (SpellButton* b : list->spell_buttons()) {
        EXPECT_FALSE(b->locked);
        EXPECT_FALSE(b->get_node_as<Control>("ui/unlock")->is_visible());
    }
    EXPECT_FALSE(list->spell_buttons()[1]->is_enabled());
    hold(list->spell_buttons()[1]->texture_button(), 60);
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{1, "tricks_2"}}));
}

TEST_F(SpellListTest, PressedThenRedrawnAfterTheListenerChangedTheSpells) {
    SpellButtonList* list = make_list(3);
    list->set_spells({"tricks_1", "tricks_2", "tricks_3"});
    h_.frame();
    // The duel screen's queue: a tap removes the spell; the list follows in the same press.
    std::vector<std::string> queue = *list->get_spells();
    // Starts at -1 because 0 is the expected result: if the listener never ran, the check would
    // fail instead of passing by accident.
    int visible_during = -1;
    list->pressed.connect(list, [&](int index, const Spell*) {
        queue.erase(queue.begin() + index);
        // Measured before set_spells(), with three spells still in three slots, hence 0.
        // Afterwards two spells are left and 3 - 2 = 1 placeholder shows.
        visible_during = visible_slots(list);
        // Three spells become two, so the list rebuilds its buttons while the press of one of them
        // is still being reported. The replaced button must survive until that call has returned.
        list->set_spells(queue);
    });
    hold(list->spell_buttons()[0]->texture_button(), 60);
    EXPECT_EQ(visible_during, 0);
    EXPECT_EQ(shown(list), (Ids{"tricks_2", "tricks_3"}));
    EXPECT_EQ(visible_slots(list), 1);
}

// Positions count from the left, starting at 0. The animations are checked after the call with 7,
// so they also show that an index outside the row disturbs neither button.
TEST_F(SpellListTest, FlashAndCounterAddressButtonsByPosition) {
    SpellButtonList* list = make_list(3);
    list->set_spells({"tricks_1", "tricks_2"});
    h_.frame();
    list->flash_spell(1);
    list->spell_countered(0);
    list->flash_spell(7);  // beyond the row: nothing
    EXPECT_EQ(list->spell_buttons()[1]->animation_player()->current_animation(), "glow");
    EXPECT_EQ(list->spell_buttons()[0]->animation_player()->current_animation(), "countered");
}

TEST_F(SpellListTest, SpellsGivenBeforeEnteringDrawOnEntry) {
    std::unique_ptr<Node> node = Layouts::instantiate("components/spell_button_list");
    auto* list = dynamic_cast<SpellButtonList*>(node.get());
    ASSERT_NE(list, nullptr);
    // The list is not on screen yet, so both values are only stored; the drawing follows once it
    // enters the tree.
    list->set_slots_to_show(4);
    list->set_spells({"regulation_1", "regulation_2"});
    EXPECT_TRUE(list->spell_buttons().empty()) << "no drawing before the elements exist";
    // The copy is taken from a list that has never been drawn, so the spells and the slot count
    // have to come along as plain data.
    std::unique_ptr<Node> copy = list->duplicate();  // as the turn history copies its template row
    // release() hands the node over to a pointer of the derived type, so it has one owner
    // throughout. The static_cast is unchecked and relies on duplicate() returning the same type
    // as the original.
    auto* second = h_.root().add(
        std::unique_ptr<SpellButtonList>(static_cast<SpellButtonList*>(copy.release())));
    h_.root().add_child(std::move(node));
    h_.frame();
    EXPECT_EQ(shown(list), (Ids{"regulation_1", "regulation_2"}));
    EXPECT_EQ(shown(second), (Ids{"regulation_1", "regulation_2"}));
    EXPECT_EQ(visible_slots(list), 2);
}

// The update runs over the shorter of the two counts. Four buttons and two spells change the first
// two, leave the others on bloodlust_1 and log an error; two buttons and four spells use the first
// two spells and log nothing.
TEST_F(SpellListTest, UpdateSpellButtonsWithUnequalCounts) {
    struct Row {
        Ids spells;
        size_t buttons;
        size_t updated;
        const char* log;
    };
    const Row rows[] = {
        {{"tricks_1", "tricks_2"},
         4,
         2,
         "ERROR: Spell list updated with unequal number of spells. Had 4 buttons, 2 unfiltered "
         "spells"},
        {{"tricks_1", "tricks_2", "tricks_3", "tricks_4"}, 2, 2, nullptr},
    };
    for (const Row& row : rows) {
        h_.log().clear();
        // `made` owns the buttons and the update works on raw pointers into it, so it has to live
        // until the last check.
        auto made = global_.make_spell_buttons(Ids(row.buttons, "bloodlust_1"));
        std::vector<SpellButton*> buttons;
        for (auto& b : made) buttons.push_back(b.get());
        global_.update_spell_buttons(buttons, row.spells);
        for (size_t i = 0; i < row.buttons; ++i)
            EXPECT_EQ(buttons[i]->get_spell()->get_id(),
                      i < row.updated ? row.spells[i] : std::string("bloodlust_1"));
        if (row.log) {
            EXPECT_EQ(h_.log().count("ERROR: Spell list updated"), 1u);
            EXPECT_TRUE(h_.log().contains(row.log));
        } else {
            EXPECT_EQ(h_.log().count("ERROR: Spell list updated"), 0u);
        }
    }
}

// Each spell stands for one case: tricks_1 is learned and so unlocked, tricks_2 can be learned and
// so is locked but unlockable, and tricks_3 matches neither filter and stays simply locked.
TEST_F(SpellListTest, MakeSpellButtonsAppliesTheThreeFilters) {
    // Learned: level 1 spells; learnable now: level 2; castable: costs up to 2.
    auto learned = [](const Spell& s) { return s.get_id() == "tricks_1"; };
    auto learnable = [](const Spell& s) { return s.get_id() == "tricks_2"; };
    auto castable = [](const Spell& s) { return s.get_cost() <= 2; };
    auto made = global_.make_spell_buttons({"tricks_1", "tricks_2", "tricks_3"}, true, false,
                                           castable, learned, learnable);
    ASSERT_EQ(made.size(), 3u);
    const bool locked[] = {false, true, true};
    const bool unlockable[] = {false, true, false};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(made[i]->locked, locked[i]) << i;
        EXPECT_EQ(made[i]->unlockable, unlockable[i]) << i;
        // The expectation is computed from the spell's own cost, so a changed cost in the rules
        // does not break the test.
        EXPECT_EQ(made[i]->is_enabled(), made[i]->get_spell()->get_cost() <= 2) << i;
        EXPECT_TRUE(made[i]->show_stats);
    }
    // Without both lock filters the buttons come out unlocked and `unlockable` is left alone.
    std::vector<SpellButton*> raw{made[1].get()};
    // tricks_2 starts out locked and unlockable, and the one filter given would not count it as
    // learned. That it comes out unlocked shows a single lock filter is ignored, and the kept
    // `unlockable` shows the field is not reset.
    global_.update_spell_buttons(raw, {"tricks_2"}, false, false, nullptr, learned, nullptr);
    EXPECT_FALSE(made[1]->locked);
    EXPECT_TRUE(made[1]->unlockable);
}

}  // namespace
}  // namespace duel
