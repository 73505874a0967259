/*
 * Builds two kinds of test stage around the same harness: one with small made-up screens in a
 * temporary resource folder, one with the real resources and services started headless. Both put a
 * first screen into the tree, run a frame and leave a scene loader that tests drive by stepping
 * frames. Resource root, layout caches and probe counters are shared by the whole process, so the
 * made-up stage resets them on entry and puts the old root back on exit. In both, the order of
 * setup and teardown matters, because nodes and services reach each other through global pointers.
 */
#include "scene_fixture.h"

#include "backends/random_ai.h"
#include "components/transition_bg.h"
#include "global/services.h"
#include "headless_services.h"
#include "loopback_peer.h"
#include "platform/layout.h"
#include "platform/resources.h"
#include "platform/texture_rect.h"
#include "rules/game_rules.h"

#include <cstdlib>
#include <fstream>

namespace duel::test {

// Static, so the counts would carry over from one test to the next; the SceneFixture constructor
// empties both maps.
std::map<std::string, int> ProbeScreen::starts;
std::map<std::string, int> ProbeScreen::backs;

// The three controllers are the same class and differ only in the quit request they are built
// with.
void register_probe_screens() {
    using Q = Screen::QuitRequest;
    register_controller("probe_back",
                        [] { return std::unique_ptr<Node>(new ProbeScreen(Q::BACK)); });
    register_controller("probe_quit",
                        [] { return std::unique_ptr<Node>(new ProbeScreen(Q::QUIT)); });
    register_controller("probe_ignore",
                        [] { return std::unique_ptr<Node>(new ProbeScreen(Q::IGNORE)); });
}

namespace {

// Both arguments are pasted into the JSON unescaped, so a quote or backslash in a name would break
// the layout.
std::string screen_layout(const std::string& name, const std::string& controller) {
    return R"({"type": "Control", "name": ")" + name + R"(", "controller": ")" + controller +
           R"(", "full_rect": true, "properties": {"mouse_filter": "ignore"}, "children": [
             {"type": "Button", "name": "button", "rect": [100, 100, 240, 80],
              "properties": {"text": ")" +
           name + R"("}}]})";
}

}  // namespace

SceneFixture::SceneFixture(const std::string& main_screen) {
    register_probe_screens();
    ProbeScreen::starts.clear();
    ProbeScreen::backs.clear();
    old_root_ = Resources::root();
    const std::filesystem::path real = DUEL_TEST_RES_DIR;
    std::filesystem::create_directories(dir / "components");
    std::filesystem::create_directories(dir / "art-built");
    std::filesystem::create_directories(dir / "sound");
    std::filesystem::copy_file(real / "sound/screen_transition.wav",
                               dir / "sound/screen_transition.wav");
    // The real components (the transition, the banner, the tooltip) and their pictures.
    for (const char* sub : {"components", "art-built"})
        for (const auto& e : std::filesystem::directory_iterator(real / sub))
            if (e.is_regular_file())
                std::filesystem::copy_file(e.path(), dir / sub / e.path().filename());
    write("scenes/alpha.json", screen_layout("alpha", "probe_back"));
    write("scenes/beta.json", screen_layout("beta", "probe_back"));
    write("scenes/gamma.json", screen_layout("gamma", "probe_back"));
    write("scenes/title.json", screen_layout("title", "probe_quit"));
    write("scenes/waiting.json", screen_layout("waiting", "probe_ignore"));
    write("scenes/broken.json", R"({"type": "Control", "name": "broken", "children": [
             {"type": "Label", "name": "label", "properties": {"fnt_size": 20}}]})");
    Resources::set_root(dir.string());
    // Cleared after the root has changed, so that nothing cached from the previous root answers
    // for a file of the same name here.
    Resources::clear_cache();
    Layouts::clear_cache();

    global = std::make_unique<Global>(dir / "data", dir);
    auto a = std::make_unique<NullAudio>();
    // The raw pointer is taken before the move; Sound then owns the object, so `audio` is valid
    // only as long as Sound keeps it.
    audio = a.get();
    auto s = std::make_unique<Sound>(std::move(a));
    auto l = std::make_unique<SceneLoader>();
    // Global gets its pointers before the nodes join the tree, so code that runs on entry can
    // already find them.
    global->scene_loader = l.get();
    global->sound = s.get();
    loader = h.root().add(std::move(l));
    sound = h.root().add(std::move(s));
    if (!main_screen.empty()) h.root().add_child(Layouts::instantiate("scenes/" + main_screen));
    h.frames(1);
}

SceneFixture::~SceneFixture() {
    // The tree goes while `global` still exists.
    while (h.root().child_count()) h.root().remove_child(h.root().get_child(0));
    // These are plain pointers to nodes that have left the tree, so they are cleared before
    // anything else can follow them.
    global->scene_loader = nullptr;
    global->sound = nullptr;
    Resources::set_root(old_root_);
    Resources::clear_cache();
    Layouts::clear_cache();
}

void SceneFixture::write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative) << text;
}

// Reaching max_frames ends the wait without an error; one further frame runs in either case, even
// when no change was under way.
void SceneFixture::settle(int max_frames) {
    for (int i = 0; i < max_frames && loader->is_changing(); ++i) h.frames(1);
    h.frames(1);
}

float SceneFixture::image_x() const { return loader->transition->texture_rect()->get_position().x; }

bool SceneFixture::transition_shown() const { return loader->transition->is_inside_tree(); }

struct RealServices::Parts {
    // Members are destroyed in reverse order, so the port declared first also outlives the
    // services that were given its number.
    RefusingPort refusing;
    TempDir dir;  // outlives the services that save into it
    std::unique_ptr<Services> services;
};

RealServices::RealServices() : parts_(std::make_unique<Parts>()) {
    Resources::set_root(DUEL_TEST_RES_DIR);
    parts_->services = start_services(
        h.app(), headless_service_options(parts_->dir.path() / "data", parts_->refusing.port()));
    loader = global().scene_loader;
    h.root().add_child(Layouts::instantiate("scenes/" + main_screen()));
    h.frames(1);
    // The main screen's first frame may already have loaded the data, hence the check.
    if (!global().loaded) global().load();
}

// Looks under the current resource root, so the root must be set before this is called.
std::string RealServices::main_screen() {
    return Resources::exists("scenes/title.json") ? "title" : "start";
}

std::string RealServices::other_screen() {
    return Resources::exists("scenes/game_mode_select.json") ? "game_mode_select" : "game_results";
}

// Runs before the members are destroyed, so the services stop while the harness and its app still
// exist.
RealServices::~RealServices() { parts_->services.reset(); }

// Takes the first three book ids, or all of them if there are fewer: seven ids give three, two
// give two. The books are submitted before the backend is handed to global, replacing any earlier
// one.
void RealServices::hold_a_duel() {
    auto backend = std::make_unique<RandomAiBackend>();
    std::vector<std::string> books = global().get_rules()->book_ids();
    books.resize(std::min<size_t>(books.size(), 3));
    backend->submit_books(books);
    global().backend = std::move(backend);
}

// Gives up silently after 600 frames, so callers must check for themselves that the screen
// arrived.
void RealServices::reach(const std::string& screen, bool backwards) {
    loader->goto_scene(screen, backwards);
    for (int i = 0; i < 600 && loader->is_changing(); ++i) h.frames(1);
}

}  // namespace duel::test
