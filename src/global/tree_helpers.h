#pragma once
// Element-tree helpers and pointer-event predicates the screens share.
#include "platform/input.h"
#include "platform/node.h"
#include "platform/signal.h"

#include <string_view>

namespace duel {

// Marks every child for release at the end of the frame; until then they stay attached,
// counted and indexed.
void clear_children(Node* element);
// The direct child of that name (grandchildren are not searched); null when there is none.
Node* child(const Node* parent, std::string_view name);
// Marks the element for release at the end of the frame.
void dispose(Node* element);

// Ends the connection of the signal to the target's method if it exists; else does nothing.
template <class... Args, class T, class... P>
void safe_disconnect(Signal<Args...>& signal, T* target, void (T::*method)(P...)) {
    if (target && signal.is_connected(target, method)) signal.disconnect(target, method);
}

// A press (or release) of the primary pointer button; touches arrive as such.
bool event_is_pressed(const PointerEvent& event);
bool event_is_release(const PointerEvent& event);

}  // namespace duel
