#include "components/component_helpers.h"

#include "platform/app.h"

namespace duel {

void detach_and_release(Node* element) {
    if (!element) return;
    Node* parent = element->get_parent();
    if (!parent) return;
    std::shared_ptr<Node> owned(parent->remove_child(element).release());
    if (App* app = App::current())
        app->call_deferred([owned] {});  // the last copy goes with the deferred call
}

Control* overlay_root(const Node* near) {
    if (near && near->app()) return &near->app()->root();
    if (App* app = App::current()) return &app->root();
    return nullptr;
}

}  // namespace duel
