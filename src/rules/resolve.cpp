/*
 * Plays one turn of the duel and holds the rules around it: which actions may be cast, who has
 * won, and how a single event alters the state. plan_turn drops a player's invalid action,
 * resolve_turn then plays the remaining spells position by position through a short-lived
 * Resolver, and duel_winners reads the outcome afterwards. Inside the Resolver, events pass
 * through emit, which hands them to apply_ev before the next step reads the state. apply_ev checks
 * events against the state it is given, so the amounts and values computed here must agree with
 * what the state holds at that moment.
 */
#include "rules/resolve.h"

#include <algorithm>
#include <numeric>

#include "rules/rules_log.h"

namespace duel {

namespace {

// Symmetric, so a bounded amount can be negated, and far enough below the int maximum that adding
// one to a mana or regen value in its normal range cannot overflow.
constexpr long long kLimit = 1000000;

// The slot found here also indexes the player's tech vector, which runs parallel to books. -1
// means the player does not carry the spell's book, and callers must test for it before indexing.
int book_slot(const PlayerRecord& p, const Spell* s) {
    for (std::size_t i = 0; i < p.books.size(); ++i) {
        if (p.books[i]->index() == s->book_index()) return static_cast<int>(i);
    }
    return -1;
}

// An empty filter accepts every effect type.
bool matches(const std::vector<EffectType>& filter, EffectType type) {
    return filter.empty() || std::find(filter.begin(), filter.end(), type) != filter.end();
}

// Counters act before shields, shields before everything else, within one position.
int priority(const Spell* s) {
    if (s->type() == ET_COUNTER) return 0;
    if (s->type() == ET_SHIELD) return 1;
    return 2;
}

// Holds references only, so the rule data, the state and the event list must outlive it.
class Resolver {
public:
    Resolver(const RuleData& d, DuelCore& c, std::vector<Ev>* out) : d_(d), c_(c), out_(out) {}

    // The order of the phases is part of the rules: spells by position, then turn triggers,
    // durations, fatigue and last the mana income. Hit points are not tested in between, so a
    // player brought to 0 early still plays out the whole turn, and both can fall in the same one.
    void turn(const std::array<std::vector<const Spell*>, 2>& spells) {
        // emit applies this at once, so c_.turn is already the new turn number in the fatigue test
        // below.
        Ev start{.type = EvType::TURN_ACTIONS, .value = c_.turn + 1};
        emit(start);
        point(Point::TURN_START);
        // The longer list sets the number of positions; the other player just has no spell in the
        // later ones. With two empty lists no position is played, so durations counted in steps do
        // not move.
        std::size_t positions = std::max(spells[0].size(), spells[1].size());
        for (std::size_t pos = 0; pos < positions; ++pos) position(spells, static_cast<int>(pos));
        point(Point::TURN_EFFECTS);
        for (int p = 0; p < 2; ++p) turn_triggers(p);
        // Ticking after the triggers lets a sticky in its last turn act once more before it
        // expires.
        for (int p = 0; p < 2; ++p) tick_durations(p, TURNS);
        // Fatigue grows by one each turn: with fatigue_turn 20, turn 20 costs 1 point and turn 22
        // costs 3. It goes straight to change_hp, so neither shields nor effect triggers see it.
        if (c_.turn >= d_.fatigue_turn) {
            int dmg = c_.turn - d_.fatigue_turn + 1;
            for (int p = 0; p < 2; ++p) change_hp(p, p, -1, ET_SPECIAL, -dmg);
        }
        for (int p = 0; p < 2; ++p) {
            PlayerRecord& pl = player(p);
            // Regen can be negative, hence the lower bound: 3 mana with regen -5 gives 0, recorded
            // as a change of -3. Regen gained during this turn already counts, because this step
            // comes last.
            int mp = std::clamp(pl.mp + pl.mp_regen, 0, d_.mana_cap);
            if (mp != pl.mp)
                emit(Ev{.type = EvType::PLAYER_MP, .player = p, .amount = mp - pl.mp, .value = mp});
        }
        point(Point::TURN_END);
    }

private:
    PlayerRecord& player(int p) { return c_.players[static_cast<std::size_t>(p)]; }

    // The state changes before the event is stored, so code after an emit sees the new values and
    // any sticky index may have shifted. out_ is null when the caller wants only the resulting
    // state.
    void emit(const Ev& e) {
        apply_ev(c_, e);
        if (out_) out_->push_back(e);
    }

    void point(Point pt, int position = -1) {
        emit(Ev{.type = EvType::TIME_POINT, .index = position, .point = pt});
    }

    // One position runs in stages: both players fire and pay, their own stickies react, then the
    // spells are checked for counters and take effect by priority. Mana is paid in the first
    // stage, so a spell countered later has still cost its price.
    void position(const std::array<std::vector<const Spell*>, 2>& spells, int pos) {
        std::array<const Spell*, 2> fired{nullptr, nullptr};
        for (int p = 0; p < 2; ++p) {
            const auto& list = spells[static_cast<std::size_t>(p)];
            if (static_cast<std::size_t>(pos) >= list.size()) continue;
            const Spell* s = list[static_cast<std::size_t>(pos)];
            emit(Ev{.type = EvType::FIRE_SPELL, .player = p, .index = pos, .spell = s});
            PlayerRecord& pl = player(p);
            // Earlier positions may have drained the mana that was there when the action was
            // checked, so the cost is tested again. A spell that fails is reported as countered
            // with no_mana, costs nothing and stays null in fired, which keeps it out of the later
            // stages.
            if (pl.mp < s->get_cost()) {
                emit(Ev{.type = EvType::SPELL_COUNTERED,
                        .player = p,
                        .index = pos,
                        .no_mana = true,
                        .spell = s});
                continue;
            }
            if (s->get_cost() > 0) {
                emit(Ev{.type = EvType::PLAYER_MP,
                        .player = p,
                        .amount = -s->get_cost(),
                        .value = pl.mp - s->get_cost()});
            }
            fired[static_cast<std::size_t>(p)] = s;
        }
        point(Point::SPELLS_FIRED, pos);
        for (int p = 0; p < 2; ++p) {
            if (fired[static_cast<std::size_t>(p)])
                spell_triggers(p, p, pos, fired[static_cast<std::size_t>(p)]);
        }
        // Each pass finishes before the next one starts. If player 0 casts a counter and player 1
        // an attack, the counter's effects are in place after pass 0 and the attack meets them in
        // pass 2. Two counters share pass 0, so neither can stop the other.
        for (int prio = 0; prio < 3; ++prio) {
            std::array<bool, 2> go{false, false};
            // Both spells of a step are checked against counters before either takes effect.
            for (int p = 0; p < 2; ++p) {
                const Spell* s = fired[static_cast<std::size_t>(p)];
                if (!s || priority(s) != prio) continue;
                go[static_cast<std::size_t>(p)] = !spell_triggers(1 - p, p, pos, s);
            }
            for (int p = 0; p < 2; ++p) {
                if (!go[static_cast<std::size_t>(p)]) continue;
                const Spell* s = fired[static_cast<std::size_t>(p)];
                // Depth 0 marks an effect that comes directly from a spell; only those set off
                // effect triggers.
                for (const Effect& e : s->effects()) apply_effect(p, e, pos, s, 1, 0);
            }
        }
        point(Point::SPELLS_HIT_OR_COUNTERED, pos);
        for (int p = 0; p < 2; ++p) tick_durations(p, STEPS);
        point(Point::POSITION_END, pos);
    }

    // An amount of zero or less removes the instance, which moves the later ones down by one. A
    // caller looping over the list must then stay on the same index. The amount passed is the new
    // total, not a difference.
    void set_sticky_amount(int holder, int i, int amount) {
        if (amount <= 0) {
            emit(Ev{.type = EvType::STICKY_EXPIRED, .player = holder, .index = i});
        } else {
            emit(Ev{.type = EvType::STICKY_AMOUNT, .player = holder, .index = i, .amount = amount});
        }
    }

    // Stickies of `holder` that react to a spell of `caster`. Returns true when one counters it.
    bool spell_triggers(int holder, int caster, int pos, const Spell* s) {
        // An invoker with enemy_side set reacts only to the other player's spells, one without it
        // only to the holder's own.
        bool own = holder == caster;
        for (std::size_t i = 0; i < player(holder).stickies.size();) {
            // A copy, because the effects applied below can add to or erase from the list and
            // would leave a reference dangling.
            StickyInstance inst = player(holder).stickies[i];
            bool gone = false, countered = false;
            for (const StickyInvoker& inv : inst.sticky->invokers()) {
                if (inv.trigger != TRIGGER_SPELL || inv.enemy_side == own ||
                    !matches(inv.filter, s->type()))
                    continue;
                emit(Ev{.type = EvType::STICKY_ACTIVATED,
                        .player = holder,
                        .index = static_cast<int>(i)});
                if (inv.counter) {
                    emit(Ev{.type = EvType::SPELL_COUNTERED,
                            .player = caster,
                            .index = pos,
                            .spell = s});
                    countered = true;
                }
                // No spell is passed, so tech effects do nothing here, and depth 1 keeps these
                // effects from setting off further triggers.
                for (const Effect& e : inv.effects)
                    apply_effect(holder, e, -1, nullptr, inst.amount, 1);
                if (inv.consume > 0) {
                    // The effects just applied may have removed or shifted this instance, so it is
                    // looked up again before its amount is reduced.
                    int idx = find_instance(holder, inst.sticky, i);
                    if (idx >= 0) {
                        int left = player(holder).stickies[static_cast<std::size_t>(idx)].amount -
                                   inv.consume;
                        set_sticky_amount(holder, idx, left);
                        gone = left <= 0;
                    }
                }
                break;  // one invoker per sticky and spell
            }
            // One counter is enough: the stickies after it do not react and are not used up.
            if (countered) return true;
            // After a removal the next instance has slid into index i, so the index stays.
            if (!gone) ++i;
        }
        return false;
    }

    // The instance's index, which effects may have moved; -1 when it is gone.
    int find_instance(int holder, const Sticky* sticky, std::size_t hint) {
        const auto& list = player(holder).stickies;
        // The pointer is enough to identify an instance, since add_sticky extends one already held
        // instead of adding a second of the same sticky.
        if (hint < list.size() && list[hint].sticky == sticky) return static_cast<int>(hint);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].sticky == sticky) return static_cast<int>(i);
        }
        return -1;
    }

    // Unlike spell_triggers, this fires each matching invoker of a sticky and consumes nothing.
    // The size is read again on each pass, so a sticky appended by an effect is reached in the
    // same run.
    void turn_triggers(int holder) {
        for (std::size_t i = 0; i < player(holder).stickies.size(); ++i) {
            StickyInstance inst = player(holder).stickies[i];
            for (const StickyInvoker& inv : inst.sticky->invokers()) {
                if (inv.trigger != TRIGGER_TURN) continue;
                emit(Ev{.type = EvType::STICKY_ACTIVATED,
                        .player = holder,
                        .index = static_cast<int>(i)});
                for (const Effect& e : inv.effects)
                    apply_effect(holder, e, -1, nullptr, inst.amount, 1);
            }
        }
    }

    // Reactions of the player an effect landed on. They are applied at depth 1, and apply_effect
    // calls back here only at depth 0, so two stickies cannot keep setting each other off.
    void effect_triggers(int holder, EffectType type) {
        for (std::size_t i = 0; i < player(holder).stickies.size(); ++i) {
            StickyInstance inst = player(holder).stickies[i];
            for (const StickyInvoker& inv : inst.sticky->invokers()) {
                if (inv.trigger != TRIGGER_EFFECT || !matches(inv.filter, type)) continue;
                emit(Ev{.type = EvType::STICKY_ACTIVATED,
                        .player = holder,
                        .index = static_cast<int>(i)});
                for (const Effect& e : inv.effects)
                    apply_effect(holder, e, -1, nullptr, inst.amount, 1);
            }
        }
    }

    // Counts down the instances whose duration uses this unit; turn() and position() pass only
    // TURNS and STEPS, so FULL_GAME never runs out. A sticky given 2 turns drops to 1 at the end
    // of the turn it was cast in and expires at the end of the next.
    void tick_durations(int p, DurationUnit unit) {
        for (std::size_t i = 0; i < player(p).stickies.size();) {
            const StickyInstance& s = player(p).stickies[i];
            if (s.duration.unit != unit) {
                ++i;
                continue;
            }
            if (s.duration.amount <= 1) {
                // The erase shifts the list under the reference s, so s must not be read after
                // this emit, and i already points at the next instance.
                emit(Ev{.type = EvType::STICKY_EXPIRED, .player = p, .index = static_cast<int>(i)});
                continue;
            }
            emit(Ev{.type = EvType::STICKY_DURATION,
                    .player = p,
                    .index = static_cast<int>(i),
                    .duration = {unit, s.duration.amount - 1}});
            ++i;
        }
    }

    // Amounts are kept within kLimit, so no state read from outside can make them overflow.
    static int bounded(long long v) {
        return static_cast<int>(std::clamp<long long>(v, -kLimit, kLimit));
    }

    // A scaled effect is multiplied by the amount of the sticky it comes from, then scale.per is
    // added for each point of the caster's base. With amount -2, instance amount 3, per -1 and
    // regen 4 the result is -6 - 4 = -10. Negative regen counts as 0.
    int scaled_amount(int caster, const Effect& e, int instance_amount) {
        long long amount = e.scaled ? static_cast<long long>(e.amount) * instance_amount : e.amount;
        if (e.scale.per != 0) {
            const PlayerRecord& pl = player(caster);
            long long base = 0;
            if (e.scale.by_regen) base += std::max(0, pl.mp_regen);
            if (e.scale.sticky >= 0) {
                for (const StickyInstance& s : pl.stickies) {
                    if (s.sticky->index() == e.scale.sticky) base += s.amount;
                }
            }
            amount += e.scale.per * base;
        }
        return bounded(amount);
    }

    // Only heals stop at max_hp, and a heal never lowers hit points: at 105 of 100, healing 5
    // leaves 105 and records a change of 0. The recorded amount is the real difference, which
    // apply_ev compares with the value.
    void change_hp(int source, int target, int pos, EffectType type, int delta) {
        PlayerRecord& t = player(target);
        int value = bounded(static_cast<long long>(t.hp) + delta);
        if (type == ET_HEAL) value = std::max(t.hp, std::min(t.max_hp, value));
        emit(Ev{.type = EvType::EFFECT,
                .player = source,
                .index = pos,
                .target = target,
                .kind = EK_HEALTH,
                .etype = type,
                .amount = value - t.hp,
                .value = value});
    }

    // caster is the sticky's holder when the effect comes from a trigger, so target_self then
    // means the holder. depth is 0 for a spell's own effects and higher for effects of triggers
    // and hits.
    void apply_effect(int caster, const Effect& e, int pos, const Spell* spell, int instance_amount,
                      int depth) {
        int target = e.target_self ? caster : 1 - caster;
        int amount = scaled_amount(caster, e, instance_amount);
        PlayerRecord& t = player(target);
        switch (e.kind) {
            case EK_HEALTH:
                if (e.type == ET_ATTACK) {
                    // Returns early because attack() runs the effect triggers itself, and only
                    // when the attack gets through.
                    attack(caster, target, pos, e, amount, depth);
                    return;
                }
                // The sign of a heal is ignored, so 3 and -3 both restore 3; other types keep
                // theirs, negative meaning damage.
                change_hp(caster, target, pos, e.type,
                          e.type == ET_HEAL ? std::abs(amount) : amount);
                break;
            case EK_MANA: {
                int value = std::clamp(t.mp + amount, 0, d_.mana_cap);
                emit(Ev{.type = EvType::EFFECT,
                        .player = caster,
                        .index = pos,
                        .target = target,
                        .kind = EK_MANA,
                        .etype = e.type,
                        .amount = value - t.mp,
                        .value = value});
                break;
            }
            case EK_REGEN: {
                // Regen may go below zero, down to -regen_cap, unlike mana.
                int value = std::clamp(t.mp_regen + amount, -d_.regen_cap, d_.regen_cap);
                emit(Ev{.type = EvType::EFFECT,
                        .player = caster,
                        .index = pos,
                        .target = target,
                        .kind = EK_REGEN,
                        .etype = e.type,
                        .amount = value - t.mp_regen,
                        .value = value});
                break;
            }
            case EK_TECH: {
                // The spell names the book whose tech changes, so effects from stickies and on-hit
                // effects, which pass null, end here.
                if (!spell) return;
                // The slot is searched in the target's books; a target without that book is left
                // unchanged and no triggers run.
                int slot = book_slot(t, spell);
                if (slot < 0) return;
                int value = std::clamp(t.tech[static_cast<std::size_t>(slot)] + amount, 0,
                                       t.books[static_cast<std::size_t>(slot)]->spell_count());
                emit(Ev{.type = EvType::EFFECT,
                        .player = caster,
                        .index = pos,
                        .target = target,
                        .kind = EK_TECH,
                        .etype = e.type,
                        .amount = value - t.tech[static_cast<std::size_t>(slot)],
                        .value = value,
                        .book_index = slot});
                break;
            }
            case EK_STICKY: add_sticky(caster, target, pos, e, amount); break;
        }
        if (depth == 0) effect_triggers(target, e.type);
    }

    // Casting a sticky the target already has updates that instance and never adds a second.
    // e.sticky must be a valid index into the rule data, as it is used unchecked. Instances point
    // into d_.stickies, so comparing pointers compares stickies.
    void add_sticky(int caster, int target, int pos, const Effect& e, int amount) {
        const Sticky* sticky = &d_.stickies[static_cast<std::size_t>(e.sticky)];
        auto& list = player(target).stickies;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].sticky != sticky) continue;
            int grown = std::min(sticky->max_amount(),
                                 bounded(static_cast<long long>(list[i].amount) + amount));
            if (!sticky->get_stacks() && grown != list[i].amount && grown > 0) {
                emit(Ev{.type = EvType::STICKY_AMOUNT,
                        .player = target,
                        .index = static_cast<int>(i),
                        .amount = grown});
            }
            const Duration& old = list[i].duration;
            // A duration is only ever lengthened. With 2 turns left, a new 3 turns replaces it and
            // a new 1 turn does not. Turns and steps are not compared, so a different unit changes
            // nothing unless the new one is FULL_GAME.
            bool longer = old.unit != FULL_GAME &&
                          (e.duration.unit == FULL_GAME ||
                           (e.duration.unit == old.unit && e.duration.amount > old.amount));
            if (longer) {
                emit(Ev{.type = EvType::STICKY_DURATION,
                        .player = target,
                        .index = static_cast<int>(i),
                        .duration = e.duration});
            }
            return;
        }
        emit(Ev{.type = EvType::EFFECT,
                .player = caster,
                .index = pos,
                .target = target,
                .kind = EK_STICKY,
                .etype = e.type,
                .amount = std::min(amount, sticky->max_amount()),
                .sticky = sticky,
                .duration = e.duration});
    }

    // Here a positive amount is damage. The caster's dampers reduce it first, then the target's
    // defences are tried in a fixed order: super shields, shields that block a whole attack,
    // shields that absorb points. Only what is left reaches the hit points.
    void attack(int caster, int target, int pos, const Effect& e, int amount, int depth) {
        long long damped = amount;
        for (const StickyInstance& s : player(caster).stickies) {
            if (s.sticky->kind() == SK_DAMPER) damped -= s.amount;
        }
        // The floor stops strong dampers from turning an attack into healing: 5 against a damper
        // of 7 gives 0, not -2.
        int dmg = bounded(std::max(0LL, damped));
        auto& list = player(target).stickies;
        // A super shield is looked for before the others, so that while one is up no ordinary
        // shield is worn down. It is not reduced itself.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].sticky->kind() != SK_SUPER_SHIELD) continue;
            blocked(caster, target, pos, static_cast<int>(i));
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].sticky->kind() != SK_SHIELD || list[i].sticky->absorbs_damage()) continue;
            blocked(caster, target, pos, static_cast<int>(i));
            // Such a shield stops an attack of any size for one point of its amount, even one
            // damped to 0. blocked() does not alter the list, so i is still right here.
            set_sticky_amount(target, static_cast<int>(i), list[i].amount - 1);
            return;
        }
        bool absorbed = false;
        // Damage is taken off the shields in list order: 5 against shields of 3 and 4 uses up the
        // first and leaves the second at 2. The index moves on only when the shield survives,
        // since an expired one is erased.
        for (std::size_t i = 0; i < list.size() && dmg > 0;) {
            if (list[i].sticky->kind() != SK_SHIELD || !list[i].sticky->absorbs_damage()) {
                ++i;
                continue;
            }
            int take = std::min(dmg, list[i].amount);
            dmg -= take;
            absorbed = true;
            emit(Ev{
                .type = EvType::STICKY_ACTIVATED, .player = target, .index = static_cast<int>(i)});
            int left = list[i].amount - take;
            set_sticky_amount(target, static_cast<int>(i), left);
            if (left > 0) ++i;
        }
        // Without the absorbed test, an attack damped to 0 would count as blocked. As it is, with
        // no shield in the way it hits for 0 and its on-hit effects still run.
        if (absorbed && dmg == 0) {
            emit(Ev{
                .type = EvType::SPELL_BLOCKED, .player = caster, .index = pos, .target = target});
            return;
        }
        change_hp(caster, target, pos, ET_ATTACK, -dmg);
        emit(Ev{.type = EvType::SPELL_HIT, .player = caster, .index = pos, .target = target});
        if (depth == 0) effect_triggers(target, ET_ATTACK);
        // Passing depth + 1 keeps on-hit effects from setting off effect triggers.
        for (const Effect& h : e.on_hit) apply_effect(caster, h, pos, nullptr, 1, depth + 1);
    }

    // Reports the shield before the block. sticky_index is left out where attack() emits its own
    // SPELL_BLOCKED, since several absorbing shields may have shared that damage.
    void blocked(int caster, int target, int pos, int sticky_index) {
        emit(Ev{.type = EvType::STICKY_ACTIVATED, .player = target, .index = sticky_index});
        emit(Ev{.type = EvType::SPELL_BLOCKED,
                .player = caster,
                .index = pos,
                .target = target,
                .sticky_index = sticky_index});
    }

    const RuleData& d_;
    DuelCore& c_;
    std::vector<Ev>* out_;
};

}  // namespace

// Checks an action as a whole, in casting order, against the state before the turn. The pointers
// must not be null; an empty action costs nothing and passes if mana is not negative.
bool valid_spells(const RuleData& d, const PlayerRecord& p, const Spell* const* spells,
                  std::size_t n) {
    if (n > static_cast<std::size_t>(d.max_spells)) return false;
    int cost = 0, extra = -1;
    // A player's level is the sum of the tech in all books.
    int level = std::accumulate(p.tech.begin(), p.tech.end(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Spell* s = spells[i];
        int slot = book_slot(p, s);
        if (slot < 0) return false;
        cost += s->get_cost();
        int tech = p.tech[static_cast<std::size_t>(slot)];
        if (s->is_tech_spell()) {
            // Allows one tech spell per turn, and none for a book whose tech has already reached
            // its spell count.
            if (extra >= 0 || tech >= p.books[static_cast<std::size_t>(slot)]->spell_count())
                return false;
            extra = slot;
            continue;
        }
        // A tech spell counts only for the spells after it. With tech 2 in a book, the tech spell
        // followed by a spell needing tech 3 is valid, the reverse order is not. The level rises
        // by one in the same way, for spells of all books.
        if (extra == slot) ++tech;
        if (s->get_tech() > tech || s->get_level() > level + (extra >= 0 ? 1 : 0)) return false;
    }
    return cost <= p.mp;
}

// Each action is judged alone against the same unchanged state, and is taken or dropped whole: a
// single unknown id leaves that player with empty spells and an empty record.
TurnPlan plan_turn(const RuleData& d, const DuelCore& core, const Turn& actions) {
    TurnPlan plan;
    for (std::size_t p = 0; p < 2; ++p) {
        std::vector<const Spell*> spells;
        bool known = true;
        for (const std::string& id : actions[p]) {
            const Spell* s = d.spell(id);
            if (!s) known = false;
            spells.push_back(s);
        }
        // known must be tested first, because an unknown id has put a null into spells that
        // valid_spells would dereference.
        if (known && valid_spells(d, core.players[p], spells.data(), spells.size())) {
            plan.spells[p] = std::move(spells);
            plan.recorded[p] = actions[p];
        } else {
            rules_log("GameState: player " + std::to_string(p) +
                      "'s action is not valid; it casts nothing");
        }
    }
    return plan;
}

// An empty result means the duel goes on, and both ids mean a draw. With hit points of -2 and -5
// player 0 wins.
std::vector<int> duel_winners(const RuleData& d, const DuelCore& core) {
    int hp0 = core.players[0].hp, hp1 = core.players[1].hp;
    bool dead0 = hp0 <= 0, dead1 = hp1 <= 0;
    // Falling in the same turn: the one who fell less deep wins; equal depth is a draw.
    if (dead0 && dead1)
        return hp0 == hp1 ? std::vector<int>{0, 1} : std::vector<int>{hp0 > hp1 ? 0 : 1};
    if (dead0) return {1};
    if (dead1) return {0};
    // Tested after the deaths, so a player who falls in the last turn still loses; otherwise the
    // limit is a draw whatever the hit points.
    if (core.turn >= d.turn_limit) return {0, 1};
    return {};
}

void resolve_turn(const RuleData& d, DuelCore& core,
                  const std::array<std::vector<const Spell*>, 2>& spells, std::vector<Ev>* out) {
    Resolver(d, core, out).turn(spells);
}

bool apply_ev(DuelCore& c, const Ev& e) {
    // Both fields must be valid player numbers even for events that use only one of them, since
    // either may index the players below.
    if (e.player < 0 || e.player > 1 || e.target < 0 || e.target > 1) return false;
    PlayerRecord& p = c.players[static_cast<std::size_t>(e.player)];
    auto sticky_ok = [&] {
        return e.index >= 0 && static_cast<std::size_t>(e.index) < p.stickies.size();
    };
    switch (e.type) {
        case EvType::TURN_ACTIONS:
            // Turns must follow one another, so a skipped or repeated turn is refused.
            if (e.value != c.turn + 1) return false;
            c.turn = e.value;
            return true;
        case EvType::TIME_POINT:
        case EvType::FIRE_SPELL:
        case EvType::SPELL_COUNTERED:
        case EvType::SPELL_HIT:
        case EvType::SPELL_BLOCKED: return true;
        case EvType::PLAYER_MP:
            // A change that does not lead from the value held to the new one belongs to another
            // state.
            if (e.value < 0 || p.mp + e.amount != e.value) return false;
            p.mp = e.value;
            return true;
        case EvType::EFFECT: {
            PlayerRecord& t = c.players[static_cast<std::size_t>(e.target)];
            // The old value plus the amount must give the new value: 20 with amount -3 fits only
            // 17. The field is written after the check, so a refused event leaves it alone.
            auto change = [&](int& field) {
                if (field + e.amount != e.value) return false;
                field = e.value;
                return true;
            };
            switch (e.kind) {
                case EK_HEALTH: return change(t.hp);
                case EK_MANA: return e.value >= 0 && change(t.mp);
                case EK_REGEN: return change(t.mp_regen);
                case EK_TECH:
                    if (e.book_index < 0 ||
                        static_cast<std::size_t>(e.book_index) >= t.tech.size() || e.value < 0 ||
                        e.value > t.books[static_cast<std::size_t>(e.book_index)]->spell_count()) {
                        return false;
                    }
                    return change(t.tech[static_cast<std::size_t>(e.book_index)]);
                case EK_STICKY:
                    // The cap of 64 keeps a list of events from growing a player's stickies
                    // without bound.
                    if (!e.sticky || t.stickies.size() >= 64) return false;
                    t.stickies.push_back({e.sticky, e.amount, e.duration});
                    return true;
            }
            return false;
        }
        case EvType::STICKY_AMOUNT:
            if (!sticky_ok()) return false;
            // Here amount is the new total, whereas for EFFECT on hit points, mana, regen or tech
            // it is the difference.
            p.stickies[static_cast<std::size_t>(e.index)].amount = e.amount;
            return true;
        case EvType::STICKY_DURATION:
            if (!sticky_ok()) return false;
            p.stickies[static_cast<std::size_t>(e.index)].duration = e.duration;
            return true;
        case EvType::STICKY_ACTIVATED: return sticky_ok();
        case EvType::OTHER: return true;
        case EvType::STICKY_EXPIRED:
            if (!sticky_ok()) return false;
            // Later instances move down by one, so the indices in the events that follow refer to
            // the shortened list.
            p.stickies.erase(p.stickies.begin() + e.index);
            return true;
    }
    return false;
}

}  // namespace duel
