#include "global/tree_helpers.h"

namespace duel {

void clear_children(Node* element) {
    if (!element) return;
    for (const auto& c : element->children()) c->queue_free();
}

Node* child(const Node* parent, std::string_view name) {
    return parent ? parent->find_child(name) : nullptr;
}

void dispose(Node* element) {
    if (element) element->queue_free();
}

// Only primary-button events reach the App (other buttons are dropped at the source).
bool event_is_pressed(const PointerEvent& event) { return event.is_press(); }
bool event_is_release(const PointerEvent& event) { return event.is_release(); }

}  // namespace duel
