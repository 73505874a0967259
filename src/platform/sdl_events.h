#pragma once
// The one place where SDL events become App events. Window coordinates go through a
// replaceable mapping to view coordinates (the renderer sets it when it scales the view).
#include "platform/input.h"

#include <functional>

union SDL_Event;

namespace duel {

class SdlEventSource : public EventSource {
public:
    using Mapping = std::function<Vec2(Vec2 window_point)>;

    // Sets the hints that make touches arrive as primary presses (and not the reverse),
    // and the back button arrive as a key.
    SdlEventSource();
    void set_view_mapping(Mapping m) { to_view_ = std::move(m); }
    Vec2 to_view(Vec2 window_point) const {
        return to_view_ ? to_view_(window_point) : window_point;
    }

    void poll(std::vector<AppEvent>& out) override;
    // One event; false when it means nothing to the App. Exposed for tests.
    bool translate(const SDL_Event& event, AppEvent& out);

private:
    Mapping to_view_;
    bool close_seen_ = false;  // a close request comes as a window event, then a quit
};

}  // namespace duel
