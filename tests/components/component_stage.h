#pragma once
// The component stage: the duel screen's components side by side as a duel shows them (both
// combatants with stickies, the mana bar in the gem example, the compact panel, the book
// panel open on a book, a queue of spells and the countdown at 5 s). The tour and the
// benchmarks build it the same way.
#include "rules/game_state.h"

#include <vector>

namespace duel {

class TestHarness;
class GameAvatar;
class StickyList;
class ManaBar;
class CountdownTimer;
class PlayerStats;
class SpellSelect;
class SpellButtonList;

struct ComponentStage {
    GameAvatar *me = nullptr, *them = nullptr;
    StickyList *my_stickies = nullptr, *their_stickies = nullptr;
    ManaBar* bar = nullptr;
    CountdownTimer* clock = nullptr;
    PlayerStats* stats = nullptr;
    SpellSelect* panel = nullptr;
    SpellButtonList* queue = nullptr;
    PlayerRecord mine, theirs;
    int mp_left = 4;

    // Needs `global` with a rule set loaded and the components registered. False when a
    // component did not build.
    bool build(TestHarness& h);
    // What the duel screen does on every redraw while choosing.
    void redraw();
};

}  // namespace duel
