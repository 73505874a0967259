#pragma once
// `drag_drop`: the service that carries a dragged element from its source to a drop target.
// FIXME: only the service object so far; dragging comes with its own issue.
#include "platform/node.h"

namespace duel {

class DragDrop : public Node {
public:
    DragDrop() : Node("drag_drop") {}
};

}  // namespace duel
