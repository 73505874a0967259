#pragma once
// `components/spell_button`: one spell's image, name, optional mana cost, a grey look when it
// cannot be cast and a padlock when it is not learned. A short tap reports `pressed`; holding
// past the layout's `timer` period shows the spell's tooltip while held.
//
// Elements: ui/vbox/texture_button (+ /glow_texture, /counter_mark), ui/vbox/label, timer,
// ui/cost (+ /mp_icon, /mp_label), ui/unlock (+ /padlock), animation_player (appear, glow,
// countered).
#include "components/elements.h"
#include "platform/control.h"
#include "platform/signal.h"

#include <memory>
#include <string>

namespace duel {

class Spell;
class TextureButton;
class TextureRect;
class Label;
class Timer;
class AnimationPlayer;
class Material;

class SpellButton : public Control {
    DUEL_NODE_CLONE(SpellButton)
public:
    static constexpr const char* layout = "components/spell_button";
    static constexpr Color disabled_name_color{0.75f, 0.75f, 0.75f, 1};
    static constexpr float PRESSED_SCALE = 0.93f;  // the image while a finger holds it

    SpellButton() : Control("spell_button") {}
    // A new button from the layout, not yet on screen; null (logged) when it cannot be built.
    static std::unique_ptr<SpellButton> create();

    const Spell* get_spell() const { return spell_; }
    // Redraws; plays `appear` when the spell changed, `appear_anim` is set and the elements exist.
    void set_spell(const Spell* spell);
    // Sets `enabled` and `spell` as the two setters would, with one redraw.
    void set_spell(const Spell* spell, bool enabled);
    bool is_enabled() const { return enabled_; }
    void set_enabled(bool on);

    bool locked = false;
    bool unlockable = false;
    // Why the spell is locked, said in its tooltip while it is ("" says nothing).
    std::string lock_note;
    bool show_stats = false;
    bool immediately_show_tooltip = false;
    bool appear_anim = false;
    bool was_long_pressed = false;

    Signal<> pressed;

    void redraw();
    void flash();      // plays `glow`
    void countered();  // plays `countered`
    // Shows the spell's tooltip with the button as target, as a long press does.
    void on_long_press();
    // The sound "button", which every button press plays before it acts.
    static void play_button_sound();

    bool has_elements() const { return el_->bound; }
    TextureButton* texture_button() const { return el_->texture_button; }
    AnimationPlayer* animation_player() const { return el_->animation_player; }

protected:
    void ready() override;
    void enter_tree() override;

private:
    struct Elements {
        bool bound = false;
        TextureButton* texture_button = nullptr;
        TextureRect* glow_texture = nullptr;
        Control* counter_mark = nullptr;
        Label* label = nullptr;
        Timer* timer = nullptr;
        Control* cost = nullptr;
        TextureRect* mp_icon = nullptr;
        Label* mp_label = nullptr;
        Control* unlock = nullptr;
        TextureRect* padlock = nullptr;
        AnimationPlayer* animation_player = nullptr;
        Color name_color{1, 1, 1, 1};
        std::shared_ptr<Material> greyscale;
        std::string picture_of;  // the spell id whose picture is shown
    };
    void on_texture_button_down();
    void on_texture_button_up();
    void play(const char* animation);
    void entered();  // on every entry into the tree, once the elements exist

    const Spell* spell_ = nullptr;
    bool enabled_ = true;
    Unshared<Elements> el_;
};

}  // namespace duel
