#pragma once
// Hover tooltips for the desktop: a mouse resting on a control for `delay_seconds` shows the
// control's tooltip, and leaving the control closes the one it opened. Nothing happens for a
// touch screen or with a button held, nor while a tutorial overlay exists (its lessons wait
// on tooltips being opened and closed by presses).
#include "platform/control.h"

#include <functional>

namespace duel {

class HoverTooltip {
public:
    static constexpr double delay_seconds = 0.5;

    // Watches `target` (its mouse_entered and mouse_exited); `show` opens the tooltip. The
    // timer is a child of `target`, so everything ends with it.
    static void attach(Control* target, std::function<void()> show);
};

}  // namespace duel
