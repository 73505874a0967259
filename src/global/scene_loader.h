#pragma once
// `scene_loader`: the service that owns the current screen, the transition and the
// notification banner. FIXME: only the service object so far; screen loading and the
// transitions come with their own issue.
#include "platform/node.h"

namespace duel {

class SceneLoader : public Node {
public:
    SceneLoader() : Node("scene_loader") {}
};

}  // namespace duel
