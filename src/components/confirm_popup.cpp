/*
 * Asks one yes/no question and reports a single answer. The buttons, a press on the blocker and
 * the answering keys all end in close(), where closed_ lets only the first one through. The text
 * may be set before the elements exist: set_text() stores it, and ready() copies it into the label
 * once that is bound.
 */
#include "components/confirm_popup.h"

#include "components/component_helpers.h"
#include "global/global.h"
#include "global/sound.h"
#include "global/tree_helpers.h"
#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/rich_text_label.h"

namespace duel {

ConfirmPopup::ConfirmPopup(std::string name) : Control(std::move(name)) {}

// label_ and closed_ keep their defaults, so a copy of an answered popup can be answered again and
// binds its own label in ready().
ConfirmPopup::ConfirmPopup(const ConfirmPopup& other)
    : Control(other), enter_confirms(other.enter_confirms), text_(other.text_) {}

void ConfirmPopup::set_text(std::string text) {
    text_ = std::move(text);
    if (label_) label_->set_text(text_);
}

void ConfirmPopup::ready() {
    label_ = bind<RichTextLabel>("nine_patch_rect/rich_text_label");
    if (auto* yes = bind<BaseButton>("nine_patch_rect/yes_button"))
        yes->button_down.connect(this, [this] { on_yes_button_pressed(); });
    if (auto* no = bind<BaseButton>("nine_patch_rect/no_button"))
        no->button_down.connect(this, [this] { on_no_button_pressed(); });
    if (auto* blocker = bind<Control>("mouse_blocker"))
        blocker->gui_input.connect(this, [this](const PointerEvent& e) {
            if (event_is_pressed(e)) close(false);
        });
    if (App* a = app()) a->take_keys(this);
    if (auto* player = dynamic_cast<AnimationPlayer*>(get_node("animation_player")))
        player->play("appear");
    // Entering the tree for the first time: the question goes into the label.
    if (label_) label_->set_text(text_);
}

void ConfirmPopup::key_input(const AppEvent& e) {
    if (e.kind != AppEvent::KEY) return;
    if (e.key == Key::ESCAPE) close(false);
    if (e.key == Key::ENTER && enter_confirms) close(true);
    // Any other key is swallowed: nothing below answers while the question is open.
}

void ConfirmPopup::close(bool confirmed) {
    if (closed_) return;  // one answer per popup
    closed_ = true;
    if (has_global() && global().sound) global().sound->play_sound("button");
    // Detaching comes before the signal so that listeners find the popup gone. The release is
    // deferred while an App is current, which keeps popup_closed alive for the emit below.
    detach_and_release(this);
    popup_closed.emit(confirmed);
}

}  // namespace duel
