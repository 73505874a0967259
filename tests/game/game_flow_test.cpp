// Whole duels on the duel screen by presses only, turn after turn: against the local AI to
// its end and the results screen, and against the scripted opponent until one of its spells
// is countered. The duel's moments of the screen tour are taken here.
#include "game_fixture.h"

#include "backends/random_ai.h"
#include "backends/tutorial.h"
#include "components/countdown_timer.h"
#include "components/spell_button.h"
#include "components/sticky_list.h"
#include "global/scene_loader.h"
#include "rules/game_view.h"
#include "scenes/game_effects.h"
#include "tour.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace duel {
namespace {

class GameFlow : public GameScreenTest {
protected:
    // Queues what a hasty player would: in each book, learn what can be learned, then cast
    // what can be cast, until the queue holds `up_to` spells or nothing more goes in.
    void choose_by_presses(size_t up_to) {
        const size_t books = game()->state.players()[0].books.size();
        for (size_t b = 0; b < books && queue().size() < up_to; ++b) {
            if (!open_book(int(b))) return;
            for (int attempt = 0; attempt < 4 && queue().size() < up_to; ++attempt) {
                SpellButton* pick = nullptr;
                for (SpellButton* button : panel_buttons()) {
                    if (!button->get_spell()) continue;
                    const bool castable = !button->locked && button->is_enabled();
                    const bool learnable = button->locked && button->unlockable;
                    if (castable || learnable) pick = button;  // the strongest one offered
                }
                if (!pick) break;
                const size_t before = queue().size();
                tap_spell(pick->get_spell()->get_id());
                if (queue().size() == before) break;
            }
        }
    }
    // The duel's own levels of the local player, as the level labels show them.
    std::vector<std::string> committed_levels() const {
        std::vector<std::string> out;
        const std::shared_ptr<GameView> view = global().backend->get_view();
        for (int level : view->players()[0].tech) out.push_back(std::to_string(level));
        return out;
    }
    // Runs the playback frame by frame; `each_frame` sees the screen between frames.
    bool play_back(const std::function<void(Game&)>& each_frame, double seconds = 60) {
        Game* g = game();
        for (int i = 0; i < int(seconds * 60); ++i) {
            if (game() != g || g->is_leaving() || g->ui_state == Game::CHOOSING_SPELLS) return true;
            each_frame(*g);
            h_.frames(1);
        }
        return false;
    }
    static int count_type(const Game& g, EvType type) {
        int n = 0;
        for (const Ev& e : g.events) n += e.type == type;
        return n;
    }
};

TEST_F(GameFlow, AWholeAiDuelPlayedByPressesToTheResults) {
    Game* g =
        start_duel(std::make_unique<RandomAiBackend>(), {"bloodlust", "regulation", "refinement"});
    ASSERT_NE(g, nullptr);
    auto* countdown = dynamic_cast<CountdownTimer*>(g->get_node("ui/countdown_timer"));
    int turns = 0, finished = 0, mismatches = 0;
    g->turn_animation_finished.connect(g, [&finished] { ++finished; });
    bool shot_choosing = false, shot_flight = false, shot_last = false;
    while (!g->is_leaving()) {
        ASSERT_LT(turns, 40) << "the duel never ended";
        ASSERT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
        choose_by_presses(shot_choosing ? 3 : 2);
        if (!shot_choosing && queue().size() == 2) {
            open_book(0);
            shot_choosing = tour_shot(h_, "30-game-choosing");
            choose_by_presses(3);
        }
        ASSERT_TRUE(tap("ui/end_turn_button"));
        if (turns == 0) {
            h_.advance_seconds(0.2);
            tour_shot(h_, "31-game-committed");
        }
        ASSERT_TRUE(run_until([g] { return g->ui_state != Game::WAITING_FOR_UPDATE; }, 2));
        ++turns;
        const bool last = !global().backend->get_view()->state().winners().empty();
        const size_t total = g->events.size();
        int fired = count_type(*g, EvType::FIRE_SPELL);
        bool attack_next = false;  // the next cast spell reaches the opponent
        ASSERT_TRUE(play_back([&](Game& screen) {
            // Every tick shows what it applied, on the side it concerns.
            for (int p = 0; p < 2; ++p) {
                const PlayerRecord& record = screen.state.players()[size_t(p)];
                const std::string side = p == 0 ? "ui/my_" : "ui/enemy_";
                mismatches +=
                    text_of(side + "avatar/hp_label") != std::to_string(std::max(0, record.hp));
                auto* stickies = screen.get_node_as<StickyList>(side + "stickies");
                mismatches += stickies->sticky_displays().size() != record.stickies.size();
            }
            SpellEffects* effects =
                screen.get_node_as<SpellEffects>("ui/spell_animation_area/spell_effects");
            // Mid-flight: a tick that cast an attack, a fifth of a second on.
            if (!shot_flight && count_type(screen, EvType::FIRE_SPELL) < fired && attack_next) {
                h_.advance_ms(200);
                if (effects && effects->running() > 0)
                    shot_flight = tour_shot(h_, "32-game-spell-in-flight");
            }
            attack_next = false;
            for (const Ev& e : screen.events) {
                if (e.type != EvType::FIRE_SPELL) continue;
                if (e.spell)
                    for (const Effect& effect : e.spell->effects())
                        attack_next |= !effect.target_self;
                break;
            }
            fired = count_type(screen, EvType::FIRE_SPELL);
            if (last && !shot_last && screen.events.size() < total / 2) {
                shot_last = tour_shot(h_, "34-game-last-turn");
            }
        }));
        if (g->is_leaving()) break;
        EXPECT_TRUE(queue().empty());
        EXPECT_EQ(countdown->get_seconds(), 60);
        EXPECT_EQ(level_labels(), committed_levels()) << "turn " << turns;
        EXPECT_EQ(finished, turns);
    }
    EXPECT_EQ(mismatches, 0) << "frames whose health or stickies differ from the state";
    EXPECT_FALSE(global().backend->get_view()->state().winners().empty());
    EXPECT_EQ(count_log("Game is over"), 1);
    EXPECT_EQ(finished, turns - 1) << "the last turn goes to the results instead";
    g->on_end_turn_button_pressed();
    EXPECT_NE(g->ui_state, Game::CHOOSING_SPELLS) << "a finished duel takes no commit";
    if (std::filesystem::exists(std::string(DUEL_TEST_RES_DIR) + "/scenes/game_results.json")) {
        ASSERT_TRUE(run_until([this] { return current_screen() == "game_results"; }, 5));
    }
}

TEST_F(GameFlow, ACounteredSpellShattersAgainstTheDefender) {
    Game* g = start_duel(std::make_unique<TutorialBackend>(), {"tricks", "regulation"});
    ASSERT_NE(g, nullptr);
    bool countered = false;
    for (int turn = 0; turn < 3 && !countered; ++turn) {
        ASSERT_TRUE(open_book(0));
        tap_spell("tricks_1");  // learns Tricks, then casts Deflect
        tap_spell("tricks_1");
        ASSERT_TRUE(tap("ui/end_turn_button"));
        ASSERT_TRUE(run_until([g] { return g->ui_state == Game::SHOWING_SIMULATION; }, 2));
        int before = count_type(*g, EvType::SPELL_COUNTERED);
        ASSERT_TRUE(play_back([&](Game& screen) {
            const int now = count_type(screen, EvType::SPELL_COUNTERED);
            if (now < before && !countered) {
                countered = true;
                h_.advance_seconds(0.12);
                SpellEffects* effects =
                    screen.get_node_as<SpellEffects>("ui/spell_animation_area/spell_effects");
                EXPECT_GE(effects->running(),
                          size_t(SpellEffects::shard_columns * SpellEffects::shard_rows));
                tour_shot(h_, "33-game-countered");
            }
            before = now;
        }));
    }
    EXPECT_TRUE(countered) << "Deflect never countered a Razor Wind";
}

}  // namespace
}  // namespace duel
