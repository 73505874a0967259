// The duel screen's turn flow against the local AI and the tutorial's scripted opponent:
// the selection rules as a player meets them by presses, commit, the backend's update,
// playback and its end, the countdown, forfeit, and the three mends (a refused action, a
// stale forfeit answer, a finished duel that accepts no commit).
#include "game_fixture.h"

#include "backends/random_ai.h"
#include "backends/tutorial.h"
#include "components/avatar.h"
#include "components/confirm_popup.h"
#include "components/countdown_timer.h"
#include "components/game_avatar.h"
#include "components/spell_button.h"
#include "components/spell_button_list.h"
#include "components/tooltip.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/label.h"
#include "rules/game_view.h"
#include "scenes/game_selection.h"

#include <nlohmann/json.hpp>

namespace duel {
namespace {

// An AI duel whose first books are known: the local player's, in order.
const std::vector<std::string> kBooks{"bloodlust", "regulation"};

// The AI, refusing the next `refusals` actions (as a backend that lost its connection would).
class RefusingAi : public RandomAiBackend {
public:
    // One refusal by default: the first submission returns false without reaching the base class,
    // so no turn is recorded for it, and the second goes through as usual.
    int refusals = 1;
    bool submit_action(const std::vector<std::string>& action) override {
        if (refusals > 0) {
            --refusals;
            return false;
        }
        return RandomAiBackend::submit_action(action);
    }
};

// The AI with a move already submitted before a reconnection.
class ResumingAi : public RandomAiBackend {
public:
    // What get_current_move() reports. It must be set before the backend is handed to start_duel,
    // because the screen commits this move by itself with no press; left empty, it stands for no
    // earlier move.
    std::optional<std::vector<std::string>> move;
    // Each action is recorded here before the base class resolves it, so a test can check that the
    // screen handed the move over once and not again.
    std::vector<std::vector<std::string>> submitted;
    std::optional<std::vector<std::string>> get_current_move() const override { return move; }
    bool submit_action(const std::vector<std::string>& action) override {
        submitted.push_back(action);
        return RandomAiBackend::submit_action(action);
    }
};

// The AI behind a server-like contract: the move is handed over as the commit begins, the
// update comes when the test delivers it, and the turn's time left is the test's to set.
class RemoteLikeAi : public RandomAiBackend {
public:
    RemoteLikeAi() { submit_at_commit = true; }
    std::vector<std::vector<std::string>> submitted;
    // Returned afresh on each call, so a test can change it in mid-duel: 12'300 for the first
    // turn, then 41'000 while that turn is still playing, to be shown when the next one starts.
    std::optional<int64_t> time_left_ms;
    std::optional<int64_t> get_time_left_ms() const override { return time_left_ms; }
    // Only records the action and reports it as taken. The base class is not called, so no turn
    // resolves and the screen keeps waiting until deliver().
    bool submit_action(const std::vector<std::string>& action) override {
        submitted.push_back(action);
        return true;
    }
    // The turn resolves with the latest move, as the server's update would bring it.
    void deliver() { RandomAiBackend::submit_action(submitted.back()); }
};

class GameScreen : public GameScreenTest {
protected:
    Game* start_ai() { return start_duel(std::make_unique<RandomAiBackend>(), kBooks); }
    // The cast is unchecked, so it holds only while the global slot owns a RandomAiBackend or a
    // class derived from it; the tutorial test does its own cast. The slot is read on each call,
    // so after a swap this refers to the new backend, and after remove_backend() it must not be
    // used.
    RandomAiBackend& ai() { return static_cast<RandomAiBackend&>(*global().backend); }
    std::string mp_label() { return text_of("ui/my_avatar/mana_box/mp_label"); }
};

TEST_F(GameScreen, SetUpShowsTheDuelReadyToChoose) {
    Game* g = start_ai();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
    EXPECT_EQ(g->player_id, 0);
    EXPECT_TRUE(queue().empty());
    auto* countdown = dynamic_cast<CountdownTimer*>(g->get_node("ui/countdown_timer"));
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->is_visible());
    EXPECT_EQ(countdown->get_seconds(), 60);
    EXPECT_EQ(level_labels(), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(mp_label(), "3");
    // Who is who: the player, and the AI by its level, with a portrait of its own.
    EXPECT_EQ(text_of("ui/my_name"), Game::you_text);
    EXPECT_EQ(text_of("ui/enemy_name"), "Normal AI");
    EXPECT_EQ(g->get_node_as<GameAvatar>("ui/enemy_avatar")->avatar()->portrait,
              Avatar::ai_portrait);
    EXPECT_EQ(g->get_node_as<GameAvatar>("ui/my_avatar")->avatar()->portrait,
              Avatar::player_portrait);
    EXPECT_FALSE(g->get_node_as<Control>("ui/replay_banner")->is_visible());
    EXPECT_EQ(global().sound->current_music_name, "battle");
    // While the duel is on screen a close request must not quit by itself: it is turned into the
    // back request, which asks about forfeiting.
    EXPECT_FALSE(h_.app().quit_on_close_request());
}

// The row of gems is drawn inside the bar's own box, which stands clear of the portrait.
TEST_F(GameScreen, TheManaGemsStayInsideTheBarsBoxAboveThePortrait) {
    Game* g = start_ai();
    ASSERT_NE(g, nullptr);
    auto* bar = dynamic_cast<Control*>(g->get_node("ui/my_mana_bar"));
    auto* avatar = dynamic_cast<Control*>(g->get_node("ui/my_avatar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(avatar, nullptr);
    // Both rectangles are global, so gem and bar compare directly. The 0.5 allowed on each side
    // below absorbs fractional layout positions without letting a gem visibly stick out.
    const Rect box = bar->global_rect();
    int gems = 0;
    for (size_t i = 0; i < bar->child_count(); ++i) {
        auto* gem = dynamic_cast<Control*>(bar->get_child(i));
        if (!gem || !gem->is_visible()) continue;
        const Rect r = gem->global_rect();
        EXPECT_GE(r.x, box.x - 0.5f);
        EXPECT_LE(r.x + r.w, box.x + box.w + 0.5f) << "gem " << gems;
        EXPECT_GE(r.y, box.y - 0.5f);
        EXPECT_LE(r.y + r.h, box.y + box.h + 0.5f);
        ++gems;
    }
    // Besides checking the number of gems, this keeps the loop from passing without having tested
    // anything: had it found no visible child, gems would be 0 and not the mana cap.
    EXPECT_EQ(gems, global().get_rules()->get_mana_cap());
    EXPECT_LE(box.y + box.h, avatar->global_rect().y) << "the gems cover the portrait";
}

// The same spell is pressed twice with different results. At level 0 the first press finds a
// learnable lock and queues bloodlust_tech; that adds one level, 0 + 1 = 1, so the second press
// finds the spell unlocked and queues bloodlust_1 itself.
TEST_F(GameScreen, ALearnableLockQueuesItsBooksTechSpellThenTheSpell) {
    Game* g = start_ai();
    ASSERT_TRUE(open_book(0));
    std::vector<SpellButton*> buttons = panel_buttons();
    ASSERT_GE(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->get_spell()->get_id(), "bloodlust_1") << "the tech spell is not shown";
    EXPECT_TRUE(buttons[0]->locked);
    EXPECT_TRUE(buttons[0]->unlockable);
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech"}));
    buttons = panel_buttons();
    EXPECT_FALSE(buttons[0]->locked) << "its requirements are met with the added level";
    EXPECT_TRUE(buttons[0]->is_enabled());
    EXPECT_TRUE(buttons[1]->locked);
    EXPECT_FALSE(buttons[1]->unlockable) << "no lock is learnable with a tech spell queued";
    EXPECT_EQ(level_labels(), (std::vector<std::string>{"1", "0"}));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech", "bloodlust_1"}));
    // The tech spell costs 0 and bloodlust_1 costs 1, so 3 - 0 - 1 = 2 is shown. The cost is only
    // a preview until the turn is played.
    EXPECT_EQ(mp_label(), "2") << "the mana left while choosing";
    // The added level has to be worked out from the queue at each redraw. If a redraw wrote it
    // into the player's record, three redraws would push the label past 1; the record checked
    // below must still hold {0, 0}.
    for (int i = 0; i < 3; ++i) g->redraw();
    EXPECT_EQ(level_labels(), (std::vector<std::string>{"1", "0"})) << "redraws never drift";
    EXPECT_EQ(g->state.players()[0].tech, (std::vector<int>{0, 0}));
}

TEST_F(GameScreen, OneTechSpellATurnAndRefusedPressesChangeNothing) {
    start_ai();
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_TRUE(open_book(1));
    std::vector<SpellButton*> buttons = panel_buttons();
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons[0]->get_spell()->get_id(), "regulation_1");
    EXPECT_TRUE(buttons[0]->locked);
    EXPECT_FALSE(buttons[0]->unlockable);
    EXPECT_FALSE(buttons[0]->is_enabled());
    // A true result from tap_spell says only that the press took place, not that anything was
    // queued. The queue and the level labels show whether the rules accepted it.
    ASSERT_TRUE(tap_spell("regulation_1"));  // greyed out, but pressed: the rules refuse it
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech"}));
    EXPECT_EQ(level_labels(), (std::vector<std::string>{"1", "0"}));
}

// Holding a locked spell says why it is locked, through the hit test: a level still to learn,
// or a learning already queued this turn; an unlocked spell's tooltip has no such line.
TEST_F(GameScreen, ALockedSpellsTooltipSaysWhyItIsLocked) {
    start_ai();
    // Finds the spell's button in the open book, holds the pointer on its centre for a second and
    // returns the tooltip's text. A spell that is not in the panel is reported as a failure and
    // gives an empty string.
    auto held_tooltip = [this](const std::string& spell_id) -> std::string {
        for (SpellButton* b : panel_buttons()) {
            if (b->get_spell()->get_id() != spell_id) continue;
            const Rect r = b->texture_button()->global_rect();
            const Vec2 centre{r.x + r.w / 2, r.y + r.h / 2};
            // A locked button must still be the topmost target at its centre, or the hold would go
            // to another node and the player could not learn why the spell is locked.
            EXPECT_EQ(h_.app().hit_test(centre), b->texture_button());
            h_.press(centre);
            h_.advance_seconds(1);
            // The text is read before the release, while the tooltip is held open. Closing it
            // afterwards and running two frames keeps one call's tooltip from being read by the
            // next.
            const std::string text = global().tooltip ? global().tooltip->shown_text() : "";
            h_.release(centre);
            global().close_tooltip(true);
            h_.frames(2);
            return text;
        }
        ADD_FAILURE() << spell_id << " is not in the open book";
        return "";
    };
    const std::string learn = SelectionRules::learn_first_text;
    const std::string one = SelectionRules::one_learned_text;
    ASSERT_TRUE(open_book(0));
    EXPECT_NE(held_tooltip("bloodlust_1").find(learn), std::string::npos);
    // This second hold also shows that the first one queued nothing: with bloodlust_tech in the
    // queue the reason given for bloodlust_2 would be the other text.
    EXPECT_NE(held_tooltip("bloodlust_2").find(learn), std::string::npos);
    ASSERT_TRUE(tap_spell("bloodlust_1"));  // learns Bloodlust
    const std::string unlocked = held_tooltip("bloodlust_1");
    EXPECT_NE(unlocked, "");
    EXPECT_EQ(unlocked.find(learn), std::string::npos);
    EXPECT_EQ(unlocked.find(one), std::string::npos);
    ASSERT_TRUE(open_book(1));
    // regulation_1 is only one level away, just as bloodlust_1 was, yet the reason differs because
    // this turn's one learning is already taken by bloodlust_tech.
    EXPECT_NE(held_tooltip("regulation_1").find(one), std::string::npos);
}

TEST_F(GameScreen, WithCastingSwitchedOffPanelPressesQueueNothingButRemovalsWork) {
    Game* g = start_ai();
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    // The flag stops additions from the book panel only. The next press would otherwise queue
    // bloodlust_1, which is unlocked and affordable by now, while a press on the queue's own list
    // still removes.
    g->can_cast_spells = false;
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech"}));
    auto* list = dynamic_cast<SpellButtonList*>(g->get_node("ui/my_spell_list"));
    tap(list->spell_buttons()[0]->texture_button());
    h_.frames(1);
    EXPECT_TRUE(queue().empty());
}

TEST_F(GameScreen, RemovingQueuedSpellsThatTheRulesAllow) {
    Game* g = start_ai();
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech", "bloodlust_1", "bloodlust_1"}));
    auto* list = dynamic_cast<SpellButtonList*>(g->get_node("ui/my_spell_list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->spell_buttons().size(), 3u);
    // Taking out the tech spell would leave two bloodlust_1 casts at level 0, which the rules
    // forbid, so the press is refused and all three entries stay.
    tap(list->spell_buttons()[0]->texture_button());
    h_.frames(1);
    EXPECT_EQ(queue().size(), 3u) << "the spells after it need the level the tech spell teaches";
    // Nothing depends on a single cast, so it can go. One cast is left to pay for, and the label
    // returns from 1 to 3 - 1 = 2.
    tap(list->spell_buttons()[1]->texture_button());
    h_.frames(1);
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech", "bloodlust_1"}));
    EXPECT_EQ(mp_label(), "2");
}

TEST_F(GameScreen, CommitShowsTheWholeManaThenPlaysTheTurnBack) {
    Game* g = start_ai();
    int finished = 0;
    // Counts the signal over the whole turn. It must come exactly once, when playback has ended
    // and choosing has begun again, not once for each batch of events.
    g->turn_animation_finished.connect(g, [&finished] { ++finished; });
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    EXPECT_EQ(mp_label(), "2");
    h_.advance_seconds(0.5);  // past the repeat guard of the sound service
    audio_->clear_records();
    // From here the queue no longer counts as a preview: the mana label goes from 2 back to 3 and
    // the level from 1 back to 0, though the committed spells stay listed. The played events then
    // bring the real changes.
    ASSERT_TRUE(tap("ui/end_turn_button"));
    EXPECT_EQ(g->ui_state, Game::WAITING_FOR_UPDATE);
    EXPECT_EQ(mp_label(), "3") << "right after a commit the whole mana shows";
    EXPECT_EQ(level_labels(), (std::vector<std::string>{"0", "0"})) << "no added level";
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech", "bloodlust_1"}))
        << "the committed spells stay shown";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"button"}));
    ASSERT_TRUE(tap("ui/end_turn_button"));  // a second press does nothing
    ASSERT_TRUE(run_until([g] { return g->ui_state == Game::SHOWING_SIMULATION; }));
    EXPECT_EQ(ai().state->history().size(), 1u) << "one commit, one turn";
    // History is indexed by turn and then by player, so [0][0] is the local player's action in the
    // first turn.
    EXPECT_EQ(ai().state->history()[0][0], (Action{"bloodlust_tech", "bloodlust_1"}));
    EXPECT_FALSE(g->events.empty());
    ASSERT_TRUE(finish_playback());
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(queue().empty());
    auto* enemy = dynamic_cast<SpellButtonList*>(g->get_node("ui/enemy_spell_list"));
    EXPECT_TRUE(enemy->get_spells() && enemy->get_spells()->empty());
    EXPECT_EQ(dynamic_cast<CountdownTimer*>(g->get_node("ui/countdown_timer"))->get_seconds(), 60);
    EXPECT_EQ(level_labels(), (std::vector<std::string>{"1", "0"})) << "the committed level";
    // The screen advances a state of its own event by event, while the backend has already
    // resolved the turn. Equal hit points at the end show that the playback arrived at the
    // backend's result.
    EXPECT_EQ(g->state.players()[0].hp, ai().state->players()[0].hp);
    const std::vector<std::string> played = sounds();
    EXPECT_GT(std::count(played.begin(), played.end(), "fire_spell"), 0);
}

TEST_F(GameScreen, TheCountdownCommitsAnEmptyQueueAtZero) {
    Game* g = start_ai();
    // Half a second short of the 60 second limit, so the turn must still be open and the player
    // not yet notified.
    h_.advance_seconds(59.5);
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
    EXPECT_FALSE(notified(Game::times_up_text));
    ASSERT_TRUE(run_until([g] { return g->ui_state != Game::CHOOSING_SPELLS; }, 2));
    EXPECT_TRUE(notified(Game::times_up_text)) << "the player is told why the turn ended";
    // Leaving the choosing state comes before the backend records the turn, so the history needs a
    // wait of its own.
    ASSERT_TRUE(run_until([this] { return ai().state->history().size() == 1; }, 2));
    EXPECT_TRUE(ai().state->history()[0][0].empty());
}

TEST_F(GameScreen, TheTutorialHasNoCountdown) {
    Game* g = start_duel(std::make_unique<TutorialBackend>(), {"bloodlust", "regulation"});
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->get_node_as<Control>("ui/countdown_timer")->is_visible());
    // Longer than the 60 seconds of an AI duel, so a countdown that was merely hidden but still
    // running would have committed by now.
    h_.advance_seconds(75);
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS) << "nothing commits by itself";
    EXPECT_TRUE(static_cast<TutorialBackend&>(*global().backend).state->history().empty());
}

TEST_F(GameScreen, PausedPlaybackShowsNothingUntilResumed) {
    Game* g = start_ai();
    ASSERT_TRUE(tap("ui/end_turn_button"));
    ASSERT_TRUE(run_until([g] { return g->ui_state == Game::SHOWING_SIMULATION; }));
    // No frame runs between switching the flag off and taking the two snapshots, so any event
    // applied during the 10 seconds below would show as a difference in the count or in the state.
    g->animate_events = false;
    const size_t left = g->events.size();
    const DuelCore before = g->state.core();
    h_.advance_seconds(10);
    EXPECT_EQ(g->events.size(), left);
    EXPECT_EQ(g->state.core(), before);
    EXPECT_EQ(g->ui_state, Game::SHOWING_SIMULATION);
    g->animate_events = true;
    ASSERT_TRUE(run_until([g, left] { return g->events.size() < left; }, 1));
    ASSERT_TRUE(finish_playback());
    // A playback that ran out waits for animate_events too.
    ASSERT_TRUE(tap("ui/end_turn_button"));
    // Waits for the short stretch in which the last event has been applied but the screen has not
    // yet gone back to choosing. Pausing there checks that the end of playback is held back as
    // well as the events.
    ASSERT_TRUE(run_until(
        [g] { return g->ui_state == Game::SHOWING_SIMULATION && g->events.empty(); }, 30));
    g->animate_events = false;
    h_.advance_seconds(3);
    EXPECT_EQ(g->ui_state, Game::SHOWING_SIMULATION);
    g->animate_events = true;
    EXPECT_TRUE(finish_playback(2));
}

TEST_F(GameScreen, ARefusedActionGoesBackToChoosingWithTheQueueKept) {
    Game* g = start_duel(std::make_unique<RefusingAi>(), kBooks);
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_TRUE(tap("ui/end_turn_button"));
    ASSERT_TRUE(run_until([g] { return g->ui_state == Game::CHOOSING_SPELLS; }, 2));
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech"}));
    // The log line proves that the refusal really took place; the state alone would look the same
    // had the turn never been committed.
    EXPECT_EQ(count_log("The action was refused; choosing again"), 1);
    ASSERT_TRUE(tap("ui/end_turn_button"));  // the next commit goes through
    ASSERT_TRUE(run_until([g] { return g->ui_state == Game::SHOWING_SIMULATION; }));
    EXPECT_EQ(ai().state->history()[0][0], (Action{"bloodlust_tech"}));
}

TEST_F(GameScreen, AMoveSubmittedBeforeAReconnectionIsCommittedAtOnce) {
    auto backend = std::make_unique<ResumingAi>();
    backend->move = std::vector<std::string>{"regulation_tech"};
    // Taken before the unique_ptr is moved away. The backend is owned elsewhere from then on, so
    // this pointer is good only as long as that backend is held.
    ResumingAi* raw = backend.get();
    Game* g = start_duel(std::move(backend), kBooks);
    ASSERT_TRUE(run_until([g] { return g->ui_state == Game::SHOWING_SIMULATION; }, 2));
    ASSERT_EQ(raw->submitted.size(), 1u);
    EXPECT_EQ(raw->submitted[0], (std::vector<std::string>{"regulation_tech"}));
    const std::vector<std::string> played = sounds();
    // No button was pressed here, yet the commit makes the button's sound as a press would.
    // Hearing it once agrees with the single submission above.
    EXPECT_EQ(std::count(played.begin(), played.end(), "button"), 1);
}

TEST_F(GameScreen, AMoveTakenAtCommitLeavesBeforeTheAnimationAndPlaysOnceTheListsAreInPlace) {
    auto backend = std::make_unique<RemoteLikeAi>();
    backend->time_left_ms = 12'300;
    RemoteLikeAi* raw = backend.get();
    Game* g = start_duel(std::move(backend), kBooks);
    auto* countdown = g->get_node_as<CountdownTimer>("ui/countdown_timer");
    // The backend's 12.3 s, not the whole limit (the set-up's frames have taken a little).
    EXPECT_GE(countdown->get_seconds(), 12);
    EXPECT_LE(countdown->get_seconds(), 13);
    ASSERT_TRUE(tap("ui/end_turn_button"));
    ASSERT_EQ(raw->submitted.size(), 1u) << "handed over as the commit began";
    auto* player = g->get_node_as<AnimationPlayer>("ui/animation_player");
    ASSERT_TRUE(player->is_playing());
    EXPECT_EQ(player->current_animation(), "end_turn");
    // The update arrives while the end_turn animation is still running. The screen takes it at
    // once, as the state below shows without another frame, but holds its events back until the
    // lists have slid into place.
    raw->deliver();
    ASSERT_EQ(g->ui_state, Game::SHOWING_SIMULATION);
    const size_t events = g->events.size();
    ASSERT_GT(events, 0u);
    h_.advance_seconds(0.15);
    EXPECT_EQ(g->events.size(), events) << "nothing plays while the lists slide in";
    ASSERT_TRUE(run_until([&] { return !player->is_playing(); }, 1));
    // One further frame after the animation has stopped lets the screen take its first batch;
    // without it the count could still be the full one.
    h_.frame();
    EXPECT_LT(g->events.size(), events) << "the first batch comes as the slide ends";
    // Set before playback ends, because the countdown is started again from the backend's value
    // when choosing resumes: 41'000 ms shows as 41, not as the full limit.
    raw->time_left_ms = 41'000;
    ASSERT_TRUE(finish_playback());
    EXPECT_EQ(countdown->get_seconds(), 41);
    EXPECT_EQ(raw->submitted.size(), 1u);
}

TEST_F(GameScreen, AMoveRefusedDuringTheCommitsAnimationIsChosenAgainWhenItEnds) {
    auto backend = std::make_unique<RemoteLikeAi>();
    RemoteLikeAi* raw = backend.get();
    Game* g = start_duel(std::move(backend), kBooks);
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_TRUE(tap("ui/end_turn_button"));
    auto* player = g->get_node_as<AnimationPlayer>("ui/animation_player");
    ASSERT_TRUE(player->is_playing());
    // The refusal must not cut the animation short. The screen stays in the waiting state with
    // end_turn still playing, and goes back to choosing only once the slide is over.
    raw->move_refused.emit();  // the server's answer, while the lists slide
    EXPECT_EQ(g->ui_state, Game::WAITING_FOR_UPDATE);
    EXPECT_EQ(player->current_animation(), "end_turn");
    ASSERT_TRUE(run_until([g] { return g->ui_state == Game::CHOOSING_SPELLS; }, 1));
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech"})) << "the queue is kept";
    EXPECT_EQ(count_log("The action was refused; choosing again"), 1);
    // The next commit goes through and its turn plays.
    ASSERT_TRUE(tap("ui/end_turn_button"));
    // Resolves the second commit's move. The refused one was only recorded and never reached the
    // base class, which is why the turn checked below is still the first in the history.
    raw->deliver();
    ASSERT_TRUE(finish_playback());
    EXPECT_EQ(raw->state->history()[0][0], (Action{"bloodlust_tech"}));
}

// The confirmation popup on screen, or null.
ConfirmPopup* find_popup(Node& from) {
    // Searches depth first, the node itself before its children, and stops at the first match. It
    // cannot tell one popup from two, so the test for a second question counts them with its own
    // walk.
    if (auto* popup = dynamic_cast<ConfirmPopup*>(&from)) return popup;
    for (const auto& child : from.children())
        if (ConfirmPopup* found = find_popup(*child)) return found;
    return nullptr;
}

TEST_F(GameScreen, ForfeitDeclinedChangesNothingAcceptedLeavesForTheTitle) {
    Game* g = start_ai();
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    audio_->clear_records();
    ASSERT_TRUE(tap("ui/back_button"));
    ConfirmPopup* popup = find_popup(h_.root());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->get_text(), "[center]Are you sure you want to forfeit?[/center]");
    ASSERT_TRUE(tap(popup->get_node_as<Control>("nine_patch_rect/no_button")));
    // The answer is handled by the press, but the popup is looked for again only after two frames,
    // to give it time to leave the tree.
    h_.frames(2);
    EXPECT_EQ(find_popup(h_.root()), nullptr);
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech"}));
    EXPECT_FALSE(ai().left_game);
    EXPECT_EQ(current_screen(), "game");

    // Escape asks the same question; yes leaves the duel for the title, with no results.
    h_.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h_.frames(2);
    popup = find_popup(h_.root());
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(tap(popup->get_node_as<Control>("nine_patch_rect/yes_button")));
    EXPECT_TRUE(ai().left_game);
    EXPECT_TRUE(g->is_leaving());
    EXPECT_TRUE(global().scene_loader->is_changing());
    h_.advance_seconds(3);  // playback may still tick with no view: nothing fails
    EXPECT_NE(current_screen(), "game_results");
}

TEST_F(GameScreen, BackRequestsWhileTheQuestionIsOpenAskNoSecondQuestion) {
    Game* g = start_ai();
    // Two direct calls with no frame between them, then a close request: three back requests in
    // all, the second coming before the first popup has been through a frame.
    g->on_back_button_pressed();
    g->on_back_button_pressed();
    h_.app().push_event(AppEvent::of(AppEvent::CLOSE_REQUEST));
    h_.frames(2);
    int popups = 0;
    // A std::function and not a plain lambda, because the body calls itself by name to go down the
    // tree. Each popup found adds 1, as the comparison's bool converts to an int.
    std::function<void(Node&)> count = [&](Node& n) {
        popups += dynamic_cast<ConfirmPopup*>(&n) != nullptr;
        for (const auto& c : n.children()) count(*c);
    };
    count(h_.root());
    EXPECT_EQ(popups, 1);
    EXPECT_FALSE(h_.app().is_quitting()) << "a close request is the back request here";
}

TEST_F(GameScreen, AForfeitAnswerForAnotherDuelDoesNothing) {
    Game* g = start_ai();
    g->on_back_button_pressed();
    h_.frames(1);
    ConfirmPopup* popup = find_popup(h_.root());
    ASSERT_NE(popup, nullptr);
    // Meanwhile the duel this question was about is gone: another backend is held.
    auto other = std::make_unique<RandomAiBackend>();
    other->submit_books(kBooks);
    RandomAiBackend* raw = other.get();
    // The assignment destroys the backend the question was asked about, while the popup and the
    // screen live on. Saying yes must then neither leave the new duel nor close the screen.
    global().backend = std::move(other);
    ASSERT_TRUE(tap(popup->get_node_as<Control>("nine_patch_rect/yes_button")));
    EXPECT_FALSE(raw->left_game);
    EXPECT_FALSE(g->is_leaving());
    EXPECT_FALSE(global().scene_loader->is_changing());
}

TEST_F(GameScreen, EnterAndSpaceEndTheTurnAsTheButtonDoes) {
    Game* g = start_ai();
    h_.app().push_event(AppEvent::key_press(Key::ENTER));
    h_.frames(1);
    // Only the leaving of the choosing state is checked, since the frame that handles the key may
    // already have carried the turn further than waiting.
    EXPECT_NE(g->ui_state, Game::CHOOSING_SPELLS);
    ASSERT_TRUE(finish_playback());
    h_.app().push_event(AppEvent::key_press(Key::SPACE));
    h_.frames(1);
    EXPECT_NE(g->ui_state, Game::CHOOSING_SPELLS);
    ASSERT_TRUE(run_until([this] { return ai().state->history().size() == 2; }, 2));
}

// An event of a kind the client does not name (a newer server's) is applied without a
// reaction and the rest of the turn plays as it would without it.
TEST_F(GameScreen, AnEventOfAKindNotNamedPlaysWithoutAReaction) {
    Game* g = start_ai();
    // A copy of the backend's state. Simulating the turn moves the copy forward and yields the
    // events, while the screen's own state stays at the start of the turn; the copy then goes back
    // into the backend, so both agree once playback is done.
    GameState after = *ai().state;
    TurnEvents turn =
        after.simulate_turn_events({Action{"bloodlust_tech", "bloodlust_1"}, Action{}});
    // Guards the insertion at position 3, which must be a valid place with further events after
    // it, so that the playback is seen to go on past the unnamed one.
    ASSERT_GT(turn.events.size(), 4u);
    turn.events.insert(turn.events.begin() + 3, Ev{.type = EvType::OTHER, .player = 1});
    *ai().state = after;
    // The update is given straight to the screen with no commit before it, so the altered event
    // list is played and not one the AI made.
    g->on_backend_update(ai().get_view(), turn);
    ASSERT_TRUE(run_until([g] { return g->events.empty(); }, 30));
    EXPECT_EQ(g->state.core(), after.core())
        << "every event applied, the unnamed one changing nothing";
    EXPECT_EQ(count_log("GameState: the event record does not fit the state; state unchanged"), 0);
    ASSERT_TRUE(finish_playback());
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
}

TEST_F(GameScreen, KeysWithTheForfeitQuestionOpenAreThePopupsAndNeverForfeit) {
    Game* g = start_ai();
    ASSERT_TRUE(open_book(0));
    ASSERT_TRUE(tap_spell("bloodlust_1"));
    ASSERT_TRUE(tap("ui/back_button"));
    h_.frames(2);
    ASSERT_NE(find_popup(h_.root()), nullptr);
    // Space and Enter neither end the turn below nor answer yes to forfeiting.
    for (Key k : {Key::SPACE, Key::ENTER, Key::LEFT}) {
        h_.app().push_event(AppEvent::key_press(k));
        h_.frames(2);
    }
    EXPECT_NE(find_popup(h_.root()), nullptr) << "still asking";
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
    EXPECT_EQ(ai().state->history().size(), 0u);
    EXPECT_FALSE(ai().left_game);
    // Escape answers no: the question goes, the duel and the queue stay.
    h_.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h_.frames(2);
    EXPECT_EQ(find_popup(h_.root()), nullptr);
    EXPECT_FALSE(ai().left_game);
    EXPECT_EQ(current_screen(), "game");
    EXPECT_EQ(queue(), (std::vector<std::string>{"bloodlust_tech"}));
    // With the popup gone, the keys are the screen's again.
    h_.app().push_event(AppEvent::key_press(Key::SPACE));
    h_.frames(1);
    EXPECT_NE(g->ui_state, Game::CHOOSING_SPELLS);
}

TEST_F(GameScreen, AForfeitReportedByTheBackendGoesToTheResults) {
    Game* g = start_ai();
    // The flag on the backend, not the events, tells the screen that the duel is over: the update
    // that follows carries an empty turn.
    global().backend->forfeited = true;
    g->on_backend_update(global().backend->get_view(), TurnEvents{});
    EXPECT_EQ(count_log("Game was forfeit"), 1);
    EXPECT_TRUE(g->is_leaving());
    EXPECT_TRUE(global().scene_loader->is_changing());
    // The screen still exists while the scene changes, so a late press can reach it. It must be
    // ignored, leaving the state at choosing and the history empty.
    g->on_end_turn_button_pressed();
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS) << "nothing is committed any more";
    EXPECT_TRUE(ai().state->history().empty());
}

// The screen plays the duel it was handed as it was made: `global`'s slot keeps owning the
// backend, a backend held later is not this duel's, and a screen made while the slot is
// empty has none.
TEST_F(GameScreen, TheScreenPlaysTheBackendHeldWhenTheSceneChanged) {
    Game* g = start_ai();
    EXPECT_EQ(g->backend(), global().backend.get());
    // Destroys the first backend as the new one takes its place. The screen must answer null and
    // not pick up whatever the slot holds now.
    global().backend = std::make_unique<RandomAiBackend>();
    EXPECT_EQ(g->backend(), nullptr) << "the duel it was handed is gone";
    ASSERT_NE(global().backend, nullptr);

    global().remove_backend();
    const int before = count_log("The duel screen has no backend");
    // Turns false once the first screen is destroyed, so the wait below cannot mistake the old
    // screen, which may still be there during the change, for the new one.
    const WeakRef<Game> first(g);
    global().scene_loader->goto_scene("game");
    ASSERT_TRUE(run_until([&] {
        return !first && game() && game()->is_ready() && !global().scene_loader->is_changing();
    }));
    EXPECT_EQ(game()->backend(), nullptr);
    EXPECT_EQ(count_log("The duel screen has no backend"), before + 1);
}

TEST_F(GameScreen, AnUpdateWithNoBackendHeldIsDropped) {
    Game* g = start_ai();
    // Fetched while the backend is still held; the shared pointer keeps the view alive after the
    // backend is removed.
    std::shared_ptr<GameView> view = global().backend->get_view();
    global().remove_backend();
    TurnEvents turn;
    // The turn holds one event on purpose: the empty list checked below then proves that the
    // update was dropped, which an empty turn could not show.
    turn.events.push_back(Ev{.type = EvType::TIME_POINT, .point = Point::TURN_END});
    g->on_backend_update(view, turn);
    EXPECT_EQ(g->ui_state, Game::CHOOSING_SPELLS);
    EXPECT_TRUE(g->events.empty());
}

}  // namespace
}  // namespace duel
