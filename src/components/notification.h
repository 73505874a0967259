#pragma once
// components/notification: the one banner of the application. A notification slides in,
// stays until its timer runs out (or, sticky, until it is pressed) and slides out; those
// pushed meanwhile wait in a queue, first in first out. The scene loader carries the banner
// from screen to screen, so what shows and what waits survive a change of screen; those
// pushed before it first enters the tree wait until it does.
//
// The queue is bounded: at most `max_waiting_plain` notifications without an action wait
// (the oldest are dropped, with one log line until the queue empties); one with an action is
// never dropped, but a newer one of the same kind takes its place. Texts longer than
// `max_text_bytes` are cut, so the queue's bytes are bounded too.
//
// Elements: mover/background (its bottom edge set by the layout pass),
// mover/background/nine_patch_rect, mover/background/nine_patch_rect/rich_text_label,
// animation_player (slide_in: forwards to show, backwards to hide), timer.
#include "platform/control.h"
#include "platform/task.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace duel {

class AnimationPlayer;
class RichTextLabel;
class Timer;

class Notification : public Control {
    DUEL_NODE_CLONE(Notification)
public:
    static constexpr float line_height = 26;
    static constexpr int max_passes = 3;
    static constexpr const char* layout_path = "components/notification";
    static constexpr size_t max_waiting_plain = 4;
    static constexpr size_t max_text_bytes = 2000;

    struct Entry {
        std::string text;
        bool sticky = false;
        std::function<void()> on_click;
        std::string
            kind;  // of a notification with an action; a newer one of a named kind replaces it
    };

    explicit Notification(std::string name = "notification");
    Notification(const Notification& other);

    // A fresh banner from its layout; null (logged) when the layout does not build.
    static std::unique_ptr<Notification> create();

    bool showing_notification = false;
    std::deque<Entry> future_notifications;
    std::optional<std::string> text;
    bool sticky = false;
    std::function<void()> on_click;

    void push_notification(std::string text, bool sticky = false,
                           std::function<void()> on_click = {}, std::string kind = {});
    void show_notification(std::string text, bool sticky, std::function<void()> on_click);
    // Makes the notification showing leave; ignored while none shows or one is leaving.
    void exit_notification();
    // The layout pass over up to three frames; nothing while `text` is null.
    Task<> redraw();

    // True from the start of a leave until the next notification shows (or idle).
    bool is_leaving() const { return leaving_; }
    // Whether the text is shown or waits in the queue.
    bool holds(const std::string& text) const;
    bool is_sliding() const;

    Control* background() const { return background_; }
    RichTextLabel* label() const { return label_; }
    AnimationPlayer* animation_player() const { return player_; }
    Timer* timer() const { return timer_; }

protected:
    void ready() override;

private:
    Task<> leave();
    void on_background_input(const PointerEvent& event);

    void enqueue(Entry entry);

    bool ready_ = false;
    bool drop_logged_ = false;
    Control* background_ = nullptr;
    Control* frame_ = nullptr;
    RichTextLabel* label_ = nullptr;
    AnimationPlayer* player_ = nullptr;
    Timer* timer_ = nullptr;
    bool leaving_ = false;
};

}  // namespace duel
