#pragma once
// What the overlay components share: making a component from its layout and releasing an
// element taken out of the tree.
#include "platform/control.h"
#include "platform/layout.h"
#include "platform/log.h"

#include <memory>
#include <string>
#include <string_view>

namespace duel {

// Registers the component controllers (idempotent); every maker below calls it first.
void register_components();

// A fresh element tree of the component layout `path`, whose root must be a `T`; null, with
// a log line, when the layout does not build or its root is of another type.
template <class T>
std::unique_ptr<T> instantiate_component(const std::string& path) {
    register_components();
    std::unique_ptr<Node> node = Layouts::instantiate(path);
    if (!node) return nullptr;
    if (!dynamic_cast<T*>(node.get())) {
        log_line("Layout " + path + ": the root element is not of the component's type");
        return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(node.release()));
}

class RichTextLabel;

// The dark panel that names and labels sit on (the middle of art-built/panel.png).
inline constexpr Color kPanelColour{30 / 255.f, 32 / 255.f, 61 / 255.f, 1};
// A book's colour as a text colour on the dark panel: lightened to a contrast of 4.5:1 where
// it is darker (Bloodlust's red), its hue kept.
Color book_text_colour(const std::string& hex);

// The lines a panel of rich text is sized for: the label's line count plus its visible line
// count (at least 1) less one, which is never fewer than the wrapped lines.
int measured_lines(const RichTextLabel& label);

// Takes the element out of its parent now (its exit runs) and releases it at the end of the
// frame, so code still running inside it (a signal it emits) finishes first.
void detach_and_release(Node* element);

// The root of the element tree that `near` belongs to, else the current App's root; null
// without any App.
Control* overlay_root(const Node* near);

}  // namespace duel
