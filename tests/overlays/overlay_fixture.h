#pragma once
// What the overlay tests share: the headless harness with `global`, the sound service on the
// null audio back end, the scene loader holding the banner, drag_drop, and a screen to put
// targets on.
#include "components/notification.h"
#include "core/temp_dir.h"
#include "global/drag_drop.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/audio.h"
#include "platform/button.h"
#include "platform/test_harness.h"
#include "platform/texture_rect.h"

#include <gtest/gtest.h>

namespace duel::test {

class OverlayTest : public ::testing::Test {
protected:
    OverlayTest() : global_(temp_.path(), DUEL_TEST_RES_DIR) {
        auto audio = std::make_unique<NullAudio>();
        audio_ = audio.get();
        global_.sound = h_.root().emplace_child<Sound>(std::move(audio));
        loader_ = h_.root().emplace_child<SceneLoader>();
        global_.scene_loader = loader_;
        drag_ = h_.root().emplace_child<DragDrop>();
        global_.drag_drop = drag_;
        screen_ = h_.root().emplace_child<Control>("screen");
        screen_->set_full_rect();
        banner_ = screen_->add(Notification::create());
        loader_->notification = banner_;
        h_.frame();
    }

    // A plain panel on the screen at the rectangle.
    ColorRect* target(Rect r, const std::string& name = "target") {
        auto* b = screen_->emplace_child<ColorRect>(name, Color{0.3f, 0.3f, 0.4f, 1});
        b->set_position({r.x, r.y});
        b->set_size({r.w, r.h});
        return b;
    }
    // Effects played so far, by path.
    int effects(const std::string& path) const {
        int n = 0;
        for (const auto& r : audio_->records()) n += r.what == "effect" && r.path == path;
        return n;
    }

    TempDir temp_;
    Global global_;
    TestHarness h_;
    NullAudio* audio_ = nullptr;
    SceneLoader* loader_ = nullptr;
    DragDrop* drag_ = nullptr;
    Control* screen_ = nullptr;
    Notification* banner_ = nullptr;
};

}  // namespace duel::test
