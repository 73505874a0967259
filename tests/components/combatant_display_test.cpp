// The combatant display, the compact panel and the mana bar: health and mana deltas against
// the values shown last, the sound of lost health, the regeneration's sign and the gems.
#include "component_fixture.h"
#include "components/avatar.h"
#include "components/game_avatar.h"
#include "components/mana_bar.h"
#include "components/player_stats.h"
#include "platform/animation_player.h"
#include "platform/label.h"
#include "platform/resources.h"
#include "platform/texture_rect.h"

namespace duel {
namespace {

// Gives a record whose maximum health is fixed at 40, which is where the "/40" in the compact
// panel's label comes from. The defaults keep mana and regeneration the same from call to call, so
// a test that passes only `hp` sees no mana delta.
PlayerRecord player(int hp, int mp = 3, int regen = 3) {
    PlayerRecord p;
    p.hp = hp;
    p.max_hp = 40;
    p.mp = mp;
    p.mp_regen = regen;
    return p;
}

using CombatantTest = ComponentTest;

// Each row builds a fresh avatar, so its first redraw has no earlier value to compare with and
// raises no delta. The row 3 to -2 separates the label from the arithmetic: the label stops at 0,
// but the delta is -2 - 3 = -5, where the clamped value would give -3.
TEST_F(CombatantTest, HealthDeltasAndTheSoundOfLostHealth) {
    struct Row {
        const char* what;
        std::vector<int> hp;  // one redraw each
        std::vector<int> deltas;
        // Only a fall in health makes the sound: 5 to 9 raises a delta of +4 but expects 0 sounds.
        size_t sounds;
        const char* label;
    };
    const Row rows[] = {
        {"first redraw", {5}, {}, 0, "5"},
        {"5 to 0", {5, 0}, {-5}, 1, "0"},
        {"3 to -2 shows 0 and the raw difference", {3, -2}, {-5}, 1, "0"},
        {"rising", {5, 9}, {4}, 0, "9"},
        {"unchanged", {7, 7, 7}, {}, 0, "7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // effects() returns whatever was recorded since the last clear, so without this a sound
        // from an earlier row would be counted again.
        audio_->clear_records();
        GameAvatar* a = add<GameAvatar>("components/game_avatar", {40, 40});
        h_.frame();
        for (int hp : row.hp) {
            a->redraw(player(hp));
            h_.advance_ms(200);  // apart, as turns are: the effect's 100 ms debounce is no factor
        }
        Label* hp_label = a->get_node_as<Label>("hp_label");
        EXPECT_EQ(deltas_on(hp_label), row.deltas);
        // This builds `row.sounds` copies of the path, so 0 demands that no effect was played, and
        // any other effect fails the comparison too.
        EXPECT_EQ(effects(), std::vector<std::string>(row.sounds, "sound/lose_health.wav"));
        EXPECT_EQ(hp_label->get_text(), row.label);
        // back() needs at least one element, so rows without a delta skip the colour. A gain in
        // health (+4) is expected in the same colour as a loss.
        if (!row.deltas.empty()) {
            EXPECT_EQ(delta_colors_on(hp_label).back(), (Color{1, 0.02f, 0.29f, 1}));
        }
        h_.advance_ms(5000);  // the deltas float away and release themselves
        // Every row's avatar stands at {40, 40} and deltas are found by place, so one left over
        // here would be taken for the next row's.
        EXPECT_TRUE(deltas_on(hp_label).empty());
        a->queue_free();
        h_.frame();
    }
}

// The label and the delta follow different numbers. With mp 6 and 2 left the label shows 2, but mp
// has not moved, so nothing floats. The next redraw has mp 9 and no second argument: the label
// shows 9 and the delta is 9 - 6 = 3, not 9 - 2 = 7.
TEST_F(CombatantTest, ManaDeltasFollowMpNotTheManaLeft) {
    GameAvatar* a = add<GameAvatar>("components/game_avatar");
    h_.frame();
    Label* mp_label = a->get_node_as<Label>("mana_box/mp_label");
    a->redraw(player(40, 6));
    a->redraw(player(40, 6), 2);  // queued spells spend mp_left only
    EXPECT_TRUE(deltas_on(mp_label).empty());
    EXPECT_EQ(mp_label->get_text(), "2");
    a->redraw(player(40, 9));
    EXPECT_EQ(deltas_on(mp_label), std::vector<int>{3});
    EXPECT_EQ(delta_colors_on(mp_label), (std::vector<Color>{{0.27f, 0.55f, 1, 1}}));
    EXPECT_EQ(mp_label->get_text(), "9");
}

// Zero takes a plus sign. The compact panel shows the same number in brackets, so 4 gives "+4" on
// the avatar and "(+4)" there.
TEST_F(CombatantTest, RegenerationSign) {
    const std::pair<int, const char*> display[] = {{0, "+0"}, {-1, "-1"}, {3, "+3"}, {-10, "-10"}};
    const std::pair<int, const char*> compact[] = {{0, "(+0)"}, {-2, "(-2)"}, {4, "(+4)"}};
    GameAvatar* a = add<GameAvatar>("components/game_avatar");
    PlayerStats* s = add<PlayerStats>("components/player_stats", {600, 40});
    h_.frame();
    for (auto [regen, text] : display) {
        a->redraw(player(40, 3, regen));
        EXPECT_EQ(a->get_node_as<Label>("mana_box/mp_regen_label")->get_text(), text);
    }
    for (auto [regen, text] : compact) {
        s->redraw(player(40, 3, regen));
        EXPECT_EQ(s->get_node_as<Label>("mp_gain_label")->get_text(), text);
    }
}

// Unlike the avatar, this panel prints -2 as it is. Its mana label shows the 4 that are left,
// while the delta comes from mp: 7 - 5 = 2.
TEST_F(CombatantTest, CompactPanelShowsUnclampedHealthAndDeltasWithoutSound) {
    PlayerStats* s = add<PlayerStats>("components/player_stats");
    h_.frame();
    s->redraw(player(3, 5));
    s->redraw(player(-2, 7), 4);
    EXPECT_EQ(s->get_node_as<Label>("hp_label")->get_text(), "-2/40");
    EXPECT_EQ(s->get_node_as<Label>("mp_label")->get_text(), "4");
    EXPECT_EQ(deltas_on(s->get_node_as<Label>("hp_label")), std::vector<int>{-5});
    EXPECT_EQ(deltas_on(s->get_node_as<Label>("mp_label")), std::vector<int>{2});
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(s->mp_icons().size(), 10u);
    EXPECT_EQ(s->get_node("mp_icons/mp_icon_template"), nullptr);
}

// Which of the three pictures each gem shows, from the left: F full, P potential, E empty.
std::string gem_looks(const std::vector<TextureRect*>& gems) {
    std::string out;
    for (TextureRect* g : gems) {
        const auto& t = g->get_texture();
        // The textures are compared as handles, so this relies on equal handles for the same path.
        // A gem with none of the three gives '?', which no expected string contains, so the test
        // fails.
        out += t == Resources::texture("art-built/mana-gem.png")             ? 'F'
               : t == Resources::texture("art-built/mana-gem-potential.png") ? 'P'
               : t == Resources::texture("art-built/mana-gem-empty.png")     ? 'E'
                                                                             : '?';
    }
    return out;
}

// With mp 6 and 4 left, the first 4 gems are full, the next 6 - 4 = 2 are potential and the
// remaining 10 - 6 = 4 are empty. Without a second value the whole mp counts as left, and an mp of
// 12 fills the 10 gems and adds none.
TEST_F(CombatantTest, ManaGems) {
    struct Row {
        int mp;
        std::optional<int> left;
        const char* looks;
    };
    const Row rows[] = {{6, 4, "FFFFPPEEEE"},
                        {6, std::nullopt, "FFFFFFEEEE"},
                        {0, 0, "EEEEEEEEEE"},
                        {10, 0, "PPPPPPPPPP"},
                        {12, 12, "FFFFFFFFFF"}};
    // The expected strings are ten letters long, so the rows mean nothing under another cap and
    // the test stops here.
    ASSERT_EQ(global_.get_rules()->get_mana_cap(), 10);
    ManaBar* bar = add<ManaBar>("components/mana_bar", {100, 600});
    PlayerStats* stats = add<PlayerStats>("components/player_stats", {600, 500});
    h_.frame();
    EXPECT_EQ(bar->get_node("mana_gem_template"), nullptr) << "taken out of the bar on entry";
    for (const Row& row : rows) {
        bar->redraw(player(40, row.mp), row.left);
        stats->redraw(player(40, row.mp), row.left);
        EXPECT_EQ(gem_looks(bar->gems()), row.looks) << row.mp;
        EXPECT_EQ(gem_looks(stats->mp_icons()), row.looks) << row.mp;
    }
    ASSERT_EQ(bar->gems().size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(bar->gems()[i]->get_position().x, 20.f * float(i));
        EXPECT_TRUE(bar->gems()[i]->is_visible());
    }
    // A copy of the pointers, so the comparison below proves that the same nodes are kept and not
    // replaced by equal-looking ones.
    const std::vector<TextureRect*> kept = bar->gems();
    bar->redraw(player(40, 3));
    EXPECT_EQ(bar->gems(), kept) << "the same cap keeps the gems";
    // A frame passes before the children are counted, so that nodes waiting for deletion are gone;
    // 10 then means the gems and nothing else.
    h_.frame();
    EXPECT_EQ(bar->child_count(), 10u);
}

TEST_F(CombatantTest, PortraitBouncesAndFacesTheOpponent) {
    GameAvatar* mine = add<GameAvatar>("components/game_avatar");
    GameAvatar* theirs = add<GameAvatar>("components/game_avatar", {800, 0});
    theirs->flipped = true;
    h_.frame();
    mine->redraw(player(40));
    theirs->redraw(player(40));
    // The flag is checked at both stops on its way down: on the Avatar inside the display and on
    // the picture inside that Avatar.
    for (auto [display, flipped] : {std::pair{mine, false}, std::pair{theirs, true}}) {
        auto* portrait = display->get_node_as<Avatar>("avatar");
        ASSERT_NE(portrait, nullptr);
        EXPECT_EQ(portrait->flipped, flipped);
        EXPECT_EQ(portrait->get_node_as<TextureRect>("avatar")->get_flip_h(), flipped);
        auto* player = portrait->get_node_as<AnimationPlayer>("animation_player");
        EXPECT_EQ(player->current_animation(), "head_bounce");
        h_.advance_ms(5000);
        EXPECT_TRUE(player->is_playing()) << "it keeps bouncing";
    }
    EXPECT_NE(mine->mana_box(), nullptr);
    EXPECT_TRUE(layout_errors().empty());
}

}  // namespace
}  // namespace duel
