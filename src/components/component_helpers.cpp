/*
 * Keeps no state of its own: the helpers work on the elements passed in and on the current App.
 */
#include "components/component_helpers.h"

#include "platform/contrast.h"
#include "platform/rich_text.h"

#include "platform/app.h"
#include "platform/rich_text_label.h"

#include <algorithm>

namespace duel {

void detach_and_release(Node* element) {
    if (!element) return;
    Node* parent = element->parent();
    if (!parent) return;
    // Ownership moves out of the tree into a shared pointer. Without a current App nothing else
    // holds it, so the element is destroyed when this function returns.
    std::shared_ptr<Node> owned(parent->remove_child(element).release());
    if (App* app = App::current())
        app->call_deferred([owned] {});  // the last copy goes with the deferred call
}

int measured_lines(const RichTextLabel& label) {
    // With 4 lines and 3 visible the result is 4 + 3 - 1 = 6; a visible count of 0 counts as 1 and
    // gives 4.
    return label.line_count() + std::max(label.visible_line_count(), 1) - 1;
}

Control* overlay_root(const Node* near) {
    if (near && near->app()) return &near->app()->root();
    if (App* app = App::current()) return &app->root();
    return nullptr;
}

Color book_text_colour(const std::string& hex) {
    const std::optional<Color> colour = parse_hex_color(hex);
    // Text that does not parse as a colour is treated as white.
    return readable_on(colour.value_or(Color{1, 1, 1, 1}), kPanelColour);
}

}  // namespace duel
