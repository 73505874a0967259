#pragma once
// CheckBox: a toggle button drawn as a box with a mark (or the pictures texture_checked and
// texture_unchecked), and its text beside it. A click flips it and reports toggled(bool);
// set_pressed_no_signal shows a state without a report.
#include "platform/button.h"

namespace duel {

class CheckBox : public BaseButton {
    DUEL_NODE_CLONE(CheckBox)
public:
    explicit CheckBox(std::string name = "CheckBox", std::string text = "");

    const std::string& get_text() const { return line_.text(); }
    void set_text(std::string text);
    void set_font_size(int size);
    void set_font_color(Color c) { font_color_ = c; }
    void set_pictures(std::shared_ptr<Texture> unchecked, std::shared_ptr<Texture> checked);
    // The box's rectangle in the control's own coordinates.
    Rect box_rect() const;

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    Vec2 minimum_size_hint() const override;

private:
    float box_size() const;
    std::shared_ptr<Texture> unchecked_, checked_;
    SingleLineText line_;
    Color font_color_{1, 1, 1, 1};
};

}  // namespace duel
