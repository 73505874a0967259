/*
 * Asks for one line of text and reports one answer. Done, Cancel, the keys and a press on the
 * blocker all end in `close`, which takes the popup out of the tree and then emits popup_closed.
 */
#include "components/text_entry_popup.h"

#include "components/component_helpers.h"
#include "global/global.h"
#include "global/sound.h"
#include "global/tree_helpers.h"
#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/line_edit.h"

namespace duel {

TextEntryPopup::TextEntryPopup(std::string name) : Control(std::move(name)) {}

// Only the texts are copied. The element pointers stay null until the copy's own ready binds them,
// and closed_ starts false, so a copy of an answered popup can answer again.
TextEntryPopup::TextEntryPopup(const TextEntryPopup& other)
    : Control(other), text(other.text), default_text(other.default_text) {}

void TextEntryPopup::ready() {
    label_ = bind<Label>("ui/label");
    line_edit_ = bind<LineEdit>("ui/line_edit");
    if (auto* done = bind<BaseButton>("ui/done_button"))
        done->button_down.connect(this, [this] { on_done_button_pressed(); });
    if (auto* cancel = bind<BaseButton>("ui/cancel_button"))
        cancel->button_down.connect(this, [this] { on_cancel_button_pressed(); });
    // The submitted text is ignored, because on_done_button_pressed reads the field itself.
    if (line_edit_)
        line_edit_->text_submitted.connect(
            this, [this](const std::string&) { on_done_button_pressed(); });
    if (auto* blocker = bind<Control>("mouse_blocker"))
        blocker->gui_input.connect(this, [this](const PointerEvent& e) {
            if (event_is_pressed(e)) close(std::nullopt, false);
        });
    if (App* a = app()) a->take_keys(this);
    if (auto* player = dynamic_cast<AnimationPlayer*>(get_node("animation_player")))
        player->play("appear");
    // Entering the tree for the first time: the label and the field's starting text.
    if (label_) label_->set_text(text && !text->empty() ? *text : default_label);
    if (line_edit_) {
        line_edit_->set_text(default_text ? *default_text : "");
        line_edit_->grab_focus();
    }
}

void TextEntryPopup::on_done_button_pressed() {
    // Without a field the answer is an empty string, not nullopt, so the caller still sees it as
    // Done.
    close(line_edit_ ? line_edit_->get_text() : std::string(), true);
}

void TextEntryPopup::key_input(const AppEvent& e) {
    // Keys the field does not take (it has lost the focus, or Escape).
    if (e.kind != AppEvent::KEY) return;
    if (e.key == Key::ESCAPE) close(std::nullopt, false);
    if (e.key == Key::ENTER) on_done_button_pressed();
}

void TextEntryPopup::close(std::optional<std::string> answer, bool with_sound) {
    if (closed_) return;  // one answer per popup
    // Set before the steps below, so a call that comes back here during them returns at once.
    closed_ = true;
    if (with_sound && has_global() && global().sound) global().sound->play_sound("button");
    if (line_edit_) line_edit_->release_focus();
    detach_and_release(this);
    // This still uses the popup after detach_and_release, so that call must not destroy it on the
    // spot.
    popup_closed.emit(std::move(answer));
}

}  // namespace duel
