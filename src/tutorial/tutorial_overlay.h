#pragma once
// The tutorial overlay (layout `components/tutorial_overlay`): the tutorial's layer above
// every screen. It dims the view, points at one element at a time with a moving spotlight and
// a tooltip, or shows a big window of text, waits for the player's press and can force that
// press into the element's rectangle. It finds the elements of whatever screen is current, checks
// the book selection's play button and the duel's end-turn button through the screens' hooks, and
// runs the lesson sequence `play_tutorial` (tutorial_lessons.cpp) as a task it owns, so the
// sequence ends the moment the overlay is released.
//
// Elements: mouse_blocker (the spotlight material), nine_patch_rect (the big window, with
// margin_container/rich_text_label), tree_poll_timer.
//
// Index: constants; fields; signals; popups; presses and modes; finding elements; the
// spotlight; the overrides; starting and removal.
#include "platform/control.h"
#include "platform/signal.h"
#include "platform/task.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duel {

class Game;
class GameBookSelect;
class Material;
class RichTextLabel;
class Timer;
struct TutorialDuel;

class TutorialOverlay : public Control {
    DUEL_NODE_CLONE(TutorialOverlay)
public:
    static constexpr const char* layout_path = "components/tutorial_overlay";
    static constexpr uint64_t min_open_ms = 500;        // a popup ignores presses this long
    static constexpr uint64_t spotlight_move_ms = 350;  // one spotlight move
    static constexpr double spotlight_ease = 0.3;       // completion to this power: fast start
    static constexpr float spotlight_radius = 10.0f;    // corner rounding of the hole
    static constexpr int settle_still_frames = 3;       // a target rests this many frames unmoved
    static constexpr int max_settle_frames = 60;        // and is waited for at most this long

    TutorialOverlay() : Control("tutorial_overlay") {}
    // A copy (the layout's instance) finds its own elements and starts with no popup.
    TutorialOverlay(const TutorialOverlay& other) : Control(other) {}

    // A new overlay from its layout, not yet in the tree; null (logged) when it cannot be built.
    static std::unique_ptr<TutorialOverlay> create();
    // The tutorial is started by the screens (Screen::start_tutorial, tutorial_lessons.cpp).

    // Fields.
    uint64_t open_time = 0;                  // when the current popup opened
    std::optional<Rect> force_click_rect;    // only a press inside it closes the popup
    std::optional<std::string> desire_path;  // what acquire_node waits for
    std::optional<Vec2> old_spotlight_pos, old_spotlight_size;
    std::optional<Vec2> new_spotlight_pos, new_spotlight_size;
    std::optional<uint64_t> tween_start_time, tween_end_time;
    int step = 0;  // the lesson step under way (1 to 56), for a reader of the log or a test

    Signal<> popup_closed;
    Signal<Node*> node_found;

    // The lesson sequence (tutorial_lessons.cpp). The overlay starts it once and owns it.
    Task<> play_tutorial();

    // Popups: each completes when `popup_closed` comes.
    Task<> show_big_window(std::string text);
    Task<> show_tooltip(Control* target, std::string text, bool force = false);
    // Closes the current popup unless it opened less than 500 ms ago or the pointer is
    // outside the forced rectangle.
    void close_blocker();

    // Pass-through: presses go on to the elements below (after the overlay's checks);
    // blocking (the start): the blocker takes them.
    void set_pass_through(bool on);
    bool is_pass_through() const { return pass_through_; }

    // The element at `path` below the current screen ("" the screen itself), or null.
    Node* try_get_node(std::string_view path) const;
    // Completes with the element once it exists (checked one frame later, then at each tick
    // of the tree-poll timer). Never times out.
    Task<Node*> acquire_node(std::string path);

    // Starts a 350 ms move of the spotlight to the centre and half-extent (view coordinates).
    void tween_spotlight_to(Vec2 position, Vec2 size);

    // The checks of the two buttons (tutorial_lessons.cpp), each true when the screen's own
    // handler may run; otherwise a hint shows, or (turn 2) nothing happens.
    bool play_button_pressed_override(GameBookSelect* screen);
    bool end_turn_button_pressed_override(Game* screen);
    // Hands the screen's button to its check, as long as this overlay exists.
    void check_play_button(GameBookSelect* screen);
    void check_end_turn_button(Game* screen);
    void should_long_press_button_override();

    Control* mouse_blocker() const { return blocker_; }
    Control* big_window() const { return big_window_; }
    RichTextLabel* big_window_label() const { return big_label_; }
    Timer* tree_poll_timer() const { return poll_timer_; }
    const std::shared_ptr<Material>& spotlight() const;
    // Where the pointer was at its last event (close_blocker's forced-rectangle check).
    Vec2 pointer_position() const { return pointer_; }

protected:
    void ready() override;
    void process(double delta) override;

private:
    void on_blocker_input(const PointerEvent& event);
    void on_input_hook(PointerEvent& event);
    void on_tree_poll_timer_timeout();
    void set_spotlight(Vec2 position, Vec2 size);
    // Ends the open popup at once, whatever the rules (its element went, or a lesson moved on).
    void dismiss_popup();

    // The parts of the lesson sequence (tutorial_lessons.cpp); false once the duel is gone.
    Task<bool> first_turn(TutorialDuel& duel);
    Task<bool> second_turn(TutorialDuel& duel);
    Task<bool> third_turn(TutorialDuel& duel);
    Task<> last_tips(TutorialDuel& duel);
    Task<> closing_word();
    Task<bool> open_book(TutorialDuel& duel, WeakRef<Control> button, std::string text);
    Task<bool> tap_spell(TutorialDuel& duel, size_t index, std::string text);
    Task<bool> tap_button(TutorialDuel& duel, Control* button, std::string text);
    Task<bool> explain_turn(TutorialDuel& duel, std::vector<std::string> texts);

    Control* blocker_ = nullptr;
    Control* big_window_ = nullptr;
    RichTextLabel* big_label_ = nullptr;
    Timer* poll_timer_ = nullptr;
    Vec2 pointer_{0, 0};
    bool pass_through_ = false;
    ConnectionSet connections_;  // to the App, ended with the overlay
};

}  // namespace duel
