#pragma once
// A small resource tree of test screens beside the real transition, and the services a
// change of screen uses (`global`, `scene_loader`, `sound` on the null audio back end), on
// the headless harness. Screens here are `ProbeScreen`s that count their starts and backs.
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/test_harness.h"
#include "scenes/screen.h"

#include "../core/temp_dir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace duel::test {

class ProbeScreen : public Screen {
    DUEL_NODE_CLONE(ProbeScreen)
public:
    explicit ProbeScreen(QuitRequest rule = QuitRequest::BACK) : Screen("probe", rule) {}
    static std::map<std::string, int> starts;  // by screen name
    static std::map<std::string, int> backs;

protected:
    void on_ready() override { ++starts[name()]; }
    void back_action() override {
        ++backs[name()];
        Screen::back_action();
    }
};

// Registers probe_back / probe_quit / probe_ignore once.
void register_probe_screens();

class SceneFixture {
public:
    // Writes the tree; `main_screen` (a screen of the tree, or "") is shown at launch.
    explicit SceneFixture(const std::string& main_screen = "alpha");
    ~SceneFixture();

private:
    TempDir tree_;  // removed after everything that reads it

public:
    TestHarness h;
    const std::filesystem::path dir = tree_.path();  // the resource tree
    std::unique_ptr<Global> global;
    SceneLoader* loader = nullptr;
    Sound* sound = nullptr;
    NullAudio* audio = nullptr;

    // Writes res/<relative> in the tree.
    void write(const std::string& relative, const std::string& text);
    Node* current() const { return loader->current_scene.get(); }
    std::string current_name() const { return current() ? current()->name() : ""; }
    // Frames until no change runs (at most `max_frames`).
    void settle(int max_frames = 600);
    // The transition image's left edge.
    float image_x() const;
    bool transition_shown() const;

private:
    std::string old_root_;
};

// The real services (`networking` aimed at a refused loopback port) on the real resource
// tree, the rule sets loaded and the game's main screen shown at launch.
class RealServices {
public:
    // `title` once it exists, else the start layout.
    static std::string main_screen();
    // A screen other than the main one that needs no more than a held duel.
    static std::string other_screen();

    RealServices();
    ~RealServices();
    // A duel against the AI held in `global`, for the screens that show one.
    void hold_a_duel();
    // Changes to the screen and runs frames until the change has ended.
    void reach(const std::string& screen, bool backwards = false);

    TestHarness h;
    SceneLoader* loader = nullptr;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace duel::test
