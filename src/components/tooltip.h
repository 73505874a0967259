#pragma once
// components/tooltip: a framed panel of rich text whose pointer triangle points at a target
// point, above it (point_down) or below it; the triangle's tip ends at the point, so the
// panel never covers the target. `global` opens and closes it (summon_tooltip,
// close_tooltip); the layout pass `redraw()` sizes the panel over up to three frames.
//
// Elements: background (the panel; the layout sets its top and bottom edges),
// background/nine_patch_rect, background/nine_patch_rect/rich_text_label,
// background/triangle, animation_player (appear, disappear: their second track moves
// background between two positions set just before playing).
#include "platform/control.h"
#include "platform/task.h"

#include <string>

namespace duel {

class AnimationPlayer;
class RichTextLabel;
class TextureRect;

class Tooltip : public Control {
    DUEL_NODE_CLONE(Tooltip)
public:
    static constexpr float triangle_shift = 27;  // the triangle's base lies this far inside
    static constexpr float line_height = 26;     // pixels per line in the height
    static constexpr float side_gap = 25;        // the triangle keeps this far from the sides
    static constexpr int max_passes = 3;
    static constexpr const char* layout_path = "components/tooltip";

    explicit Tooltip(std::string name = "tooltip");
    // A copy has the fields, not the element bindings (ready finds them again).
    Tooltip(const Tooltip& other);

    std::string text;
    float x = 0, y = 0;
    bool point_down = true;

    void set_text(std::string t) { text = std::move(t); }
    void set_target(float target_x, float target_y, bool down = true);
    // The layout pass; reports `redrawn` when it has finished. Does nothing (and reports
    // nothing) before the elements exist.
    Task<> redraw();
    // The text the label shows.
    std::string shown_text() const;
    // The passes the last layout ran (for tests and benchmarks).
    int passes_run() const { return passes_; }

    Control* background() const { return background_; }
    RichTextLabel* label() const { return label_; }
    TextureRect* triangle() const { return triangle_; }
    AnimationPlayer* animation_player() const { return player_; }

    // Sets the second track of `name` to go from `from` to `to` and plays it.
    void play_move(const char* name, Vec2 from, Vec2 to);

    Signal<> redrawn;
    // The summon's completion: reported when it has appeared, or when its appearing stopped.
    Signal<> summoned;
    bool summon_finished = false;

    // A description (a spell's or a sticky's) also closes on a press outside it, which goes
    // on to what lies below; a lesson's tip does not (the tutorial closes its own).
    void set_description(bool on);
    bool is_description() const { return description_; }

    // The summon sequence after the element joined the tree (global runs it on the element).
    Task<> summon_sequence();
    // The close sequence after the slot was cleared: disappear, then the element goes.
    Task<> close_sequence();

protected:
    void ready() override;

private:
    void on_background_input(const PointerEvent& event);

    Control* background_ = nullptr;
    Control* frame_ = nullptr;
    RichTextLabel* label_ = nullptr;
    TextureRect* triangle_ = nullptr;
    AnimationPlayer* player_ = nullptr;
    int passes_ = 0;
    bool closing_ = false;  // its close sequence has begun
    bool description_ = false;
    ScopedConnection press_watch_;  // to the App's input hook, while a description
};

}  // namespace duel
