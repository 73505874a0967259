#pragma once
// Registers the duel screen's components as layout controllers (spell buttons and lists, the
// spell book panel, the combatant displays, stickies and the countdown). Safe to call again.
namespace duel {

void register_duel_components();

}  // namespace duel
