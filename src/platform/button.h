#pragma once
// Buttons. BaseButton holds what they share: the press and hover state, disabling, the
// toggle state and the signals
//   button_down   the press went down on the button (what most controls react to)
//   button_up     the press that went down on it was released, wherever
//   pressed       a completed click: released on the button
//   toggled(bool) the toggle state changed (toggle mode, check boxes)
// Button draws a coloured panel with its text; TextureButton draws one of its pictures.
//
// Properties: disabled, toggle_mode, pressed; Button: text, font_size, font_color, and
// optional framed pictures texture_normal, texture_hover, texture_pressed, texture_disabled
// drawn as nine-patches with patch_margin (the same on every side) instead of the plain panel;
// TextureButton: texture_normal, texture_pressed, texture_hover, texture_disabled (resource
// paths), expand (scale the picture to the rectangle), flip_h, flip_v. Without a hover picture,
// a hovered button draws its picture a little larger about its centre.
#include <memory>

#include "platform/control.h"
#include "platform/label.h"
#include "platform/texture.h"

namespace duel {

class BaseButton : public Control {
    DUEL_NODE_CLONE(BaseButton)
public:
    enum class DrawMode { NORMAL, PRESSED, HOVER, DISABLED, HOVER_PRESSED };

    explicit BaseButton(std::string name = "BaseButton");

    bool is_disabled() const { return disabled_; }
    void set_disabled(bool on);
    bool is_hovered() const { return hovered_; }
    // Toggle mode: the toggle state; otherwise: held down by the pointer.
    bool is_pressed() const { return toggle_mode_ ? toggled_on_ : held_; }
    bool is_toggle_mode() const { return toggle_mode_; }
    void set_toggle_mode(bool on) { toggle_mode_ = on; }
    // Sets the toggle state; emits toggled when it changes.
    void set_pressed(bool on);
    // Sets the toggle state without any signal (a screen showing a saved setting).
    void set_pressed_no_signal(bool on) { toggled_on_ = on; }
    DrawMode draw_mode() const;

    Signal<> button_down;
    Signal<> button_up;
    Signal<> pressed;
    Signal<bool> toggled;

    void pointer_down(PointerEvent& e) override;
    void pointer_up(PointerEvent& e) override;
    void clicked(const PointerEvent& e) override;
    void pointer_enter() override { hovered_ = true; }
    void pointer_exit() override { hovered_ = false; }

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

private:
    bool disabled_ = false, hovered_ = false, held_ = false;
    bool toggle_mode_ = false, toggled_on_ = false;
};

class Button : public BaseButton {
    DUEL_NODE_CLONE(Button)
public:
    explicit Button(std::string name = "Button", std::string text = "");

    const std::string& get_text() const { return line_.text(); }
    void set_text(std::string text);
    int get_font_size() const { return line_.font_size(); }
    void set_font_size(int size);
    Color get_font_color() const { return font_color_; }
    void set_font_color(Color c) { font_color_ = c; }

    // Framed pictures per state (normal first); null goes back to the plain panel.
    void set_frame(DrawMode mode, std::shared_ptr<Texture> t);
    void set_patch_margin(int m) { patch_margin_ = std::max(0, m); }

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    Vec2 minimum_size_hint() const override;

private:
    std::shared_ptr<Texture> frames_[4];  // normal, hover, pressed, disabled
    int patch_margin_ = 16;
    SingleLineText line_;
    Color font_color_{1, 1, 1, 1};
};

class TextureButton : public BaseButton {
    DUEL_NODE_CLONE(TextureButton)
public:
    static constexpr float hover_growth = 0.06f;  // of the picture's size, without a hover picture

    explicit TextureButton(std::string name = "TextureButton");

    void set_texture_normal(std::shared_ptr<Texture> t);
    void set_texture_pressed(std::shared_ptr<Texture> t) { pressed_ = std::move(t); }
    void set_texture_hover(std::shared_ptr<Texture> t) { hover_ = std::move(t); }
    void set_texture_disabled(std::shared_ptr<Texture> t) { disabled_ = std::move(t); }
    const std::shared_ptr<Texture>& get_texture_normal() const { return normal_; }
    // The picture for the current state (falling back to the normal one).
    const Texture* current_texture() const;
    void set_expand(bool on);
    void set_flip_h(bool on) { flip_h_ = on; }
    void set_flip_v(bool on) { flip_v_ = on; }

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    Vec2 minimum_size_hint() const override;

private:
    std::shared_ptr<Texture> normal_, pressed_, hover_, disabled_;
    std::string normal_path_;
    bool expand_ = false, flip_h_ = false, flip_v_ = false;
};

// A texture from a property value: a resource path (or "" for none). False for other kinds.
bool value_texture(const Value& v, std::shared_ptr<Texture>& out);

}  // namespace duel
