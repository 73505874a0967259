#pragma once
// `screen_button`: a button that opens a screen. Pressed, it plays "button" and changes to the
// screen its `scene` property names (backwards when `backwards` is true). A layout gives it as
// {"type": "Button", "controller": "screen_button", "properties": {"scene": "credits", ...}},
// so a screen reached from another needs no code in the one it is reached from.
#include "platform/button.h"

#include <string>

namespace duel {

class ScreenButton : public Button {
    DUEL_NODE_CLONE(ScreenButton)
public:
    explicit ScreenButton(std::string name = "screen_button") : Button(std::move(name)) {}

    std::string scene;
    bool backwards = false;

    // What a button that opens a screen does: plays "button", then changes to `scene`.
    static void open(const std::string& scene, bool backwards = false);

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void ready() override;
};

}  // namespace duel
