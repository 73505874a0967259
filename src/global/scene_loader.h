#pragma once
// `scene_loader`: the service that owns the current screen, the transition and the
// notification banner. FIXME: only the service object so far; screen loading and the
// transitions come with their own issue.
#include "platform/node.h"
#include "platform/object.h"

namespace duel {

class Notification;

class SceneLoader : public Node {
public:
    SceneLoader() : Node("scene_loader") {}

    // The one notification banner (components/notification); `global`'s summon_notification
    // pushes onto it.
    WeakRef<Notification> notification;
};

}  // namespace duel
