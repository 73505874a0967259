#pragma once
// Delivers pointer events to controls: hit-tested from the topmost element down, with each
// control's mouse filter. The App calls it after the input hooks.
//
//   press    the topmost control under the point whose filter is not IGNORE gets it; with
//            PASS (and not accepted) it goes on to the ancestors, up to one that stops it.
//            The control that took it (accepted, or STOP) holds the pointer.
//   release  to the holder; clicked() too if the release is on it. Without a holder: as a press.
//   motion   to the holder, else as a press; hover enter/exit follow the topmost control.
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

private:
    bool deliver_chain(Control* top, PointerEvent& event, Control** taker);
    void deliver(Control* c, PointerEvent& event);
    void update_hover(Control* top);

    WeakRef<Control> holder_;
    WeakRef<Control> hovered_;
};

}  // namespace duel
