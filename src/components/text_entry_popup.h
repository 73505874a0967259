#pragma once
// components/text_entry_popup: a label, a one-line text field and a Done button above
// everything, with the screen dimmed below. It removes itself before it reports
// `popup_closed(text)`: the field's text after Done, nullopt after a press outside. Awaited,
// it gives std::optional<std::optional<std::string>> (empty outside only when the popup was
// released unanswered).
//
// It takes the keys while open: Enter submits (as Done does), Escape cancels (as Cancel and
// a press outside do); typing goes only into its field.
//
// Elements: mouse_blocker, ui/label, ui/line_edit, ui/done_button, ui/cancel_button.
#include "platform/control.h"

#include <optional>
#include <string>

namespace duel {

class Label;
class LineEdit;

class TextEntryPopup : public Control {
    DUEL_NODE_CLONE(TextEntryPopup)
public:
    static constexpr const char* layout_path = "components/text_entry_popup";
    static constexpr const char* default_label = "Text input";

    explicit TextEntryPopup(std::string name = "text_entry_popup");
    TextEntryPopup(const TextEntryPopup& other);

    // Both are set before the popup enters the tree.
    std::optional<std::string> text;
    std::optional<std::string> default_text;

    Signal<std::optional<std::string>> popup_closed;

    void on_done_button_pressed();
    void on_cancel_button_pressed() { close(std::nullopt, true); }
    void key_input(const AppEvent& e) override;
    LineEdit* line_edit() const { return line_edit_; }

protected:
    void ready() override;

private:
    void close(std::optional<std::string> answer, bool with_sound);

    Label* label_ = nullptr;
    LineEdit* line_edit_ = nullptr;
    bool closed_ = false;
};

}  // namespace duel
