#pragma once
// Delivers pointer events to controls: hit-tested from the topmost element down, with each
// control's mouse filter. The App calls it after the input hooks.
//
//   press    the topmost control under the point whose filter is not IGNORE gets it; with
//            PASS (and not accepted) it goes on to the ancestors, up to one that stops it.
//            The control that took it (accepted, or STOP) holds the pointer.
//   release  to the holder; clicked() too if the release is on it. Without a holder: as a press.
//   motion   to the holder, else as a press; hover enter/exit follow the topmost control.
//            A finger lifted from a touch screen hovers nothing: no highlight stays behind.
#include "platform/control.h"
#include "platform/object.h"

namespace duel {

class PointerRouter {
public:
    // The topmost visible control under the point whose filter is not IGNORE.
    Control* hit_test(Control& root, Vec2 view_point) const;
    // True when a control took the event (a press no control took is reported by the App).
    bool dispatch(Control& root, PointerEvent& event);

    Control* holder() const { return holder_.get(); }
    Control* hovered() const { return hovered_.get(); }
    // The last pointer event came from a mouse (not a touch screen) and no button is held:
    // what hovering means on a desktop.
    bool mouse_hovering() const { return !last_touch_ && !button_held_; }

private:
    bool deliver_chain(Control* top, PointerEvent& event, Control** taker);
    void deliver(Control* c, PointerEvent& event);
    void update_hover(Control* top);
    bool route(Control& root, PointerEvent& event);  // dispatch's delivery

    WeakRef<Control> holder_;
    WeakRef<Control> hovered_;
    bool last_touch_ = false, button_held_ = false;
};

}  // namespace duel
