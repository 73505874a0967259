#pragma once
// components/confirm_popup: a yes/no question above everything, with the screen dimmed
// below it. It removes itself before it reports `popup_closed(confirmed)`, so a sequence that
// awaits the signal carries on with the popup already gone:
//   std::optional<bool> yes = co_await global().summon_confirm("Leave the duel?")->popup_closed;
// (nullopt only when the popup was released unanswered, e.g. with the App).
// It takes the keys while open: Escape answers no; Enter answers yes only when the caller
// has marked the question harmless (`enter_confirms`), never by default, so a key meant for
// the screen below cannot forfeit a duel or reset an account.
//
// Elements: mouse_blocker (the area outside the panel: a press there answers no),
// nine_patch_rect, nine_patch_rect/rich_text_label, nine_patch_rect/yes_button,
// nine_patch_rect/no_button.
#include "platform/control.h"

#include <string>

namespace duel {

class BaseButton;
class RichTextLabel;

class ConfirmPopup : public Control {
    DUEL_NODE_CLONE(ConfirmPopup)
public:
    static constexpr const char* layout_path = "components/confirm_popup";

    explicit ConfirmPopup(std::string name = "confirm_popup");
    ConfirmPopup(const ConfirmPopup& other);

    const std::string& get_text() const { return text_; }
    // Also shown in the label once the elements exist.
    void set_text(std::string text);

    // Enter answers yes (set for harmless questions only).
    bool enter_confirms = false;

    Signal<bool> popup_closed;

    void on_yes_button_pressed() { close(true); }
    void on_no_button_pressed() { close(false); }

    void key_input(const AppEvent& e) override;

protected:
    void ready() override;

private:
    void close(bool confirmed);

    std::string text_;
    RichTextLabel* label_ = nullptr;
    bool closed_ = false;
};

}  // namespace duel
