/*
 * Draws a two-state box with optional text to its right and works out how much room the pair
 * needs. The base class keeps the toggle and pointer state, which draw() reads through draw_mode()
 * and is_pressed(). Measuring and drawing both go through box_size(), so a picture that replaces
 * the plain box moves the text and the needed size together.
 */
#include "platform/check_box.h"

#include <cmath>

#include "platform/renderer.h"

namespace duel {

namespace {
constexpr float BOX = 24, GAP = 10;
}

CheckBox::CheckBox(std::string name, std::string text)
    : BaseButton(std::move(name)), line_(std::move(text), 20) {
    // Without toggle mode is_pressed() would tell only whether the pointer holds the button down,
    // and the mark would vanish on release.
    set_toggle_mode(true);
}

void CheckBox::set_text(std::string text) {
    line_.set_text(std::move(text));
    update_minimum_size();
}

void CheckBox::set_font_size(int size) {
    line_.set_font_size(size);
    update_minimum_size();
}

void CheckBox::set_pictures(std::shared_ptr<Texture> unchecked, std::shared_ptr<Texture> checked) {
    unchecked_ = std::move(unchecked);
    checked_ = std::move(checked);
    update_minimum_size();
}

float CheckBox::box_size() const {
    // The longer side of the unchecked picture sets the square: 32 by 20 gives 32. The checked
    // picture is drawn into the same square, so the text stays put when the state flips.
    return unchecked_ ? float(std::max(unchecked_->width(), unchecked_->height())) : BOX;
}

Rect CheckBox::box_rect() const {
    const float b = box_size();
    // Rounded down to a whole pixel: a height of 31 with a box of 24 gives y = 3.
    return {0, std::floor((get_size().y - b) / 2), b, b};
}

Vec2 CheckBox::minimum_size_hint() const {
    const TextLayout& l = line_.layout();
    // The gap counts only when there is text; a text width of 50.3 adds 10 + 51 = 61.
    const float text_w = line_.empty() ? 0 : GAP + std::ceil(l.width);
    return {box_size() + text_w, std::max(box_size(), std::ceil(l.height()))};
}

void CheckBox::draw(Renderer& r) {
    const Color m = r.modulate();
    const Rect b = box_rect();
    const DrawMode mode = draw_mode();
    const bool disabled = mode == DrawMode::DISABLED;
    const Color edge = disabled ? Color{0.40f, 0.40f, 0.43f, 1}
                       : mode == DrawMode::HOVER || mode == DrawMode::HOVER_PRESSED
                           ? Color{0.65f, 0.78f, 1.0f, 1}
                           : Color{0.45f, 0.60f, 0.85f, 1};
    // Checked without a checked picture falls back to the unchecked one, and to the plain box when
    // that is null too.
    const Texture* picture = is_pressed() && checked_ ? checked_.get() : unchecked_.get();
    if (picture) {
        r.draw_texture(*picture, {}, b, disabled ? Color{0.6f, 0.6f, 0.6f, 1} * m : m);
    } else {
        r.fill_rect(b, edge * m);
        r.fill_rect({b.x + 2, b.y + 2, b.w - 4, b.h - 4}, Color{0.08f, 0.09f, 0.12f, 1} * m);
    }
    // The mark goes over the plain box or the unchecked picture, and is left out when the checked
    // picture already shows the state.
    if (is_pressed() && !(checked_ && picture == checked_.get())) {
        const Color mark = disabled ? Color{0.55f, 0.55f, 0.55f, 1} : Color{0.40f, 0.85f, 0.45f, 1};
        r.fill_rect({b.x + 6, b.y + 6, b.w - 12, b.h - 12}, mark * m);
    }
    if (line_.empty() || !r.draws()) return;
    const TextLayout& l = line_.layout();
    const Color text = disabled ? Color{0.62f, 0.62f, 0.62f, font_color_.a} : font_color_;
    r.draw_text(l, {box_size() + GAP, std::floor((get_size().y - l.height()) / 2)}, text, m);
}

bool CheckBox::set_property(std::string_view name, const Value& value) {
    if (name == "texture_unchecked" || name == "texture_checked") {
        std::shared_ptr<Texture> t;
        if (!value_texture(value, t)) return false;
        // set_pictures() replaces both pictures, so the one not named is passed back in.
        if (name == "texture_unchecked")
            set_pictures(std::move(t), checked_);
        else
            set_pictures(unchecked_, std::move(t));
        return true;
    }
    if (auto done = set_text_property(this, name, value)) return *done;
    return BaseButton::set_property(name, value);
}

Value CheckBox::get_property(std::string_view name) const {
    if (name == "text") return get_text();
    if (name == "font_color") return font_color_;
    return BaseButton::get_property(name);
}

}  // namespace duel
