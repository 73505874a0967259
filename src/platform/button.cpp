/*
 * Implements the press state of buttons, two ways of drawing them, and their properties by name.
 * Pointer handlers keep held_, and clicked() turns a click into signals. draw_mode() folds the
 * disabled, held, hovered and toggled flags into one state, from which both draw() methods pick a
 * picture or colours. Property calls try the class's own names first, then pass the rest to the
 * base class.
 */
#include "platform/button.h"

#include <cmath>

#include "platform/renderer.h"
#include "platform/resources.h"

namespace duel {

// Returns false and leaves out alone when the value is not a string. An empty string is accepted
// and clears the texture.
bool value_texture(const Value& v, std::shared_ptr<Texture>& out) {
    auto* s = std::get_if<std::string>(&v);
    if (!s) return false;
    out = s->empty() ? nullptr : Resources::texture(*s);  // a missing file is logged there
    return true;
}

BaseButton::BaseButton(std::string name) : Control(std::move(name)) {}

void BaseButton::set_disabled(bool on) {
    disabled_ = on;
    // Ends a press in progress without button_up: the later pointer_up() finds held_ false and
    // returns.
    if (on) held_ = false;
}

void BaseButton::set_pressed(bool on) {
    // Setting the same state again emits nothing. The new state is stored before the signal, so a
    // handler already reads it.
    if (on == toggled_on_) return;
    toggled_on_ = on;
    toggled.emit(on);
}

BaseButton::DrawMode BaseButton::draw_mode() const {
    if (disabled_) return DrawMode::DISABLED;
    // A held button looks raised again while the pointer is off it, but a toggle that is on stays
    // down. For example, toggled on without hover gives PRESSED and with hover HOVER_PRESSED; a
    // plain button held under the pointer gives PRESSED.
    const bool down = toggle_mode_ ? (toggled_on_ || (held_ && hovered_)) : (held_ && hovered_);
    if (down) return hovered_ && toggle_mode_ ? DrawMode::HOVER_PRESSED : DrawMode::PRESSED;
    return hovered_ ? DrawMode::HOVER : DrawMode::NORMAL;
}

void BaseButton::pointer_down(PointerEvent& e) {
    if (disabled_) return;
    e.accept();
    // Set before the signal, so that a handler which disables the button can still clear it.
    held_ = true;
    button_down.emit();
}

void BaseButton::pointer_up(PointerEvent&) {
    // Without an accepted press still in progress, a release is ignored and button_up stays
    // silent.
    if (!held_) return;
    held_ = false;
    button_up.emit();
}

void BaseButton::clicked(const PointerEvent&) {
    if (disabled_) return;
    // A handler may release this button: nothing of it is touched after a signal.
    WeakRef<BaseButton> self(this);
    // The toggle comes first, so handlers of pressed see the new state. If a toggled handler
    // released the button, self is empty and pressed must not be touched.
    if (toggle_mode_) {
        set_pressed(!toggled_on_);
        if (!self) return;
    }
    pressed.emit();
}

bool BaseButton::set_property(std::string_view name, const Value& value) {
    if (name == "disabled") return set_parsed(this, &BaseButton::set_disabled, value_bool(value));
    if (name == "toggle_mode")
        return set_parsed(this, &BaseButton::set_toggle_mode, value_bool(value));
    if (name == "pressed")
        return set_parsed(this, &BaseButton::set_pressed_no_signal, value_bool(value));
    return Control::set_property(name, value);
}

Value BaseButton::get_property(std::string_view name) const {
    if (name == "disabled") return disabled_;
    if (name == "toggle_mode") return toggle_mode_;
    if (name == "pressed") return is_pressed();
    return Control::get_property(name);
}

// --- Button

Button::Button(std::string name, std::string text)
    : BaseButton(std::move(name)), line_(std::move(text), 20) {}

void Button::set_text(std::string text) {
    if (line_.set_text(std::move(text))) update_minimum_size();
}

void Button::set_font_size(int size) {
    line_.set_font_size(size);
    update_minimum_size();
}

Vec2 Button::minimum_size_hint() const {
    const TextLayout& l = line_.layout();
    // Rounded up so the text's fraction of a pixel fits. Text 60.2 wide and 23 high asks for 85 by
    // 35.
    return {std::ceil(l.width) + 24, std::ceil(l.height()) + 12};
}

namespace {
// Slots of frames_. The order must match the texture names listed in Button::set_property(), which
// indexes the same array directly.
int frame_index(BaseButton::DrawMode mode) {
    switch (mode) {
        case BaseButton::DrawMode::NORMAL: return 0;
        case BaseButton::DrawMode::HOVER: return 1;
        case BaseButton::DrawMode::PRESSED:
        case BaseButton::DrawMode::HOVER_PRESSED: return 2;
        case BaseButton::DrawMode::DISABLED: return 3;
    }
    return 0;
}
}  // namespace

void Button::set_frame(DrawMode mode, std::shared_ptr<Texture> t) {
    frames_[frame_index(mode)] = std::move(t);
}

void Button::draw(Renderer& r) {
    const Vec2 s = get_size();
    Color face{0.20f, 0.32f, 0.55f, 1}, edge{0.45f, 0.60f, 0.85f, 1};
    Color text = font_color_;
    const DrawMode mode = draw_mode();
    // The normal picture decides the style: without it, pictures for other states are not used and
    // the flat look below is drawn.
    if (frames_[0]) {
        // The framed picture of the state (the normal one when the state has none).
        const Texture* t =
            frames_[frame_index(mode)] ? frames_[frame_index(mode)].get() : frames_[0].get();
        const int m = patch_margin_;
        r.draw_nine_patch(*t, {0, 0, s.x, s.y}, {m, m, m, m}, r.modulate());
        if (mode == DrawMode::DISABLED) text = {0.62f, 0.62f, 0.62f, font_color_.a};
        if (line_.empty() || !r.draws()) return;
        const TextLayout& l = line_.layout();
        // The label moves down one unit with the pressed picture; flooring keeps its offset whole.
        const float dy = mode == DrawMode::PRESSED || mode == DrawMode::HOVER_PRESSED ? 1.f : 0.f;
        // A label wider than the button gets a negative offset and would spill over both sides
        // without the clip. Width 50 with text 61.5 starts at -6.
        r.push_clip({0, 0, s.x, s.y});
        r.draw_text(l, {std::floor((s.x - l.width) / 2), std::floor((s.y - l.height()) / 2) + dy},
                    text, r.modulate());
        r.pop_clip();
        return;
    }
    switch (mode) {
        case DrawMode::NORMAL: break;
        case DrawMode::HOVER: face = {0.26f, 0.40f, 0.66f, 1}; break;
        case DrawMode::PRESSED:
        case DrawMode::HOVER_PRESSED: face = {0.13f, 0.21f, 0.38f, 1}; break;
        case DrawMode::DISABLED:
            face = {0.25f, 0.25f, 0.28f, 1};
            edge = {0.40f, 0.40f, 0.43f, 1};
            text = {0.62f, 0.62f, 0.62f, font_color_.a};
            break;
    }
    const Color m = r.modulate();
    r.fill_rect({0, 0, s.x, s.y}, edge * m);
    // Covers all but a border 2 units wide, which keeps the edge colour, so it must be drawn
    // second.
    r.fill_rect({2, 2, s.x - 4, s.y - 4}, face * m);
    if (line_.empty() || !r.draws()) return;
    const TextLayout& l = line_.layout();
    const float x = std::floor((s.x - l.width) / 2), y = std::floor((s.y - l.height()) / 2);
    r.push_clip({0, 0, s.x, s.y});
    r.draw_text(l, {x, y}, text, m);
    r.pop_clip();
}

bool Button::set_property(std::string_view name, const Value& value) {
    static const char* frames[] = {"texture_normal", "texture_hover", "texture_pressed",
                                   "texture_disabled"};
    for (int i = 0; i < 4; ++i)
        if (name == frames[i]) return value_texture(value, frames_[i]);
    if (name == "patch_margin") {
        // Negative or non-numeric values are refused and the old margin stays; fractions are
        // rounded, so 3.5 becomes 4.
        if (auto n = value_number(value); n && *n >= 0)
            return set_patch_margin(int(std::lround(*n))), true;
        return false;
    }
    // An empty result means the name was not a text property; otherwise its success or failure is
    // final.
    if (auto done = set_text_property(this, name, value)) return *done;
    return BaseButton::set_property(name, value);
}

Value Button::get_property(std::string_view name) const {
    if (name == "text") return get_text();
    if (name == "font_size") return double(get_font_size());
    if (name == "font_color") return font_color_;
    return BaseButton::get_property(name);
}

// --- TextureButton

TextureButton::TextureButton(std::string name) : BaseButton(std::move(name)) {}

void TextureButton::set_texture_normal(std::shared_ptr<Texture> t) {
    normal_ = std::move(t);
    // The minimum size comes from the normal picture alone, so changing it needs an update.
    update_minimum_size();
}

void TextureButton::set_expand(bool on) {
    expand_ = on;
    update_minimum_size();
}

const Texture* TextureButton::current_texture() const {
    const Texture* pick = nullptr;
    switch (draw_mode()) {
        case DrawMode::DISABLED: pick = disabled_.get(); break;
        case DrawMode::PRESSED:
        case DrawMode::HOVER_PRESSED: pick = pressed_.get(); break;
        case DrawMode::HOVER: pick = hover_.get(); break;
        case DrawMode::NORMAL: break;
    }
    // A state without its own picture falls back to the normal one; the result is null when that
    // is missing too.
    return pick ? pick : normal_.get();
}

Vec2 TextureButton::minimum_size_hint() const {
    // An expanding button stretches its picture to whatever size it gets, so it asks for no room.
    if (expand_ || !normal_) return {0, 0};
    return {float(normal_->width()), float(normal_->height())};
}

void TextureButton::draw(Renderer& r) {
    const Texture* t = current_texture();
    if (!t) return;
    const Vec2 s = get_size();
    Rect dst = expand_ ? Rect{0, 0, s.x, s.y} : Rect{0, 0, float(t->width()), float(t->height())};
    // Without a hover picture, the current one grows about its centre instead. With a growth of
    // 0.1, a width of 100 becomes 110 starting at -5, outside the button's own rectangle.
    if (draw_mode() == DrawMode::HOVER && !hover_) {
        const float gx = dst.w * hover_growth / 2, gy = dst.h * hover_growth / 2;
        dst = {dst.x - gx, dst.y - gy, dst.w + 2 * gx, dst.h + 2 * gy};
    }
    r.draw_texture(*t, {}, dst, r.modulate(), flip_h_, flip_v_);
}

bool TextureButton::set_property(std::string_view name, const Value& value) {
    std::shared_ptr<Texture> t;
    if (name == "texture_normal") {
        if (!value_texture(value, t)) return false;
        // Reached only after value_texture() accepted the value, so it holds a string and std::get
        // cannot throw. The path is kept for get_property() to return.
        normal_path_ = std::get<std::string>(value);
        return set_texture_normal(std::move(t)), true;
    }
    // The && makes the setter run only for an accepted value; the comma then turns the call into
    // true.
    if (name == "texture_pressed") return value_texture(value, t) && (set_texture_pressed(t), true);
    if (name == "texture_hover") return value_texture(value, t) && (set_texture_hover(t), true);
    if (name == "texture_disabled")
        return value_texture(value, t) && (set_texture_disabled(t), true);
    if (name == "expand") return set_parsed(this, &TextureButton::set_expand, value_bool(value));
    if (name == "flip_h") return set_parsed(this, &TextureButton::set_flip_h, value_bool(value));
    if (name == "flip_v") return set_parsed(this, &TextureButton::set_flip_v, value_bool(value));
    return BaseButton::set_property(name, value);
}

Value TextureButton::get_property(std::string_view name) const {
    if (name == "texture_normal") return normal_path_;
    if (name == "expand") return expand_;
    return BaseButton::get_property(name);
}

}  // namespace duel
