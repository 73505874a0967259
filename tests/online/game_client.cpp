/*
 * Runs a whole game client without a window, so that a test can step several of them side by side.
 * Every constructor ends in start(), which brings up the services, makes them current and shows
 * the first screen. Since the current App and `global` are shared by the process, the methods that
 * run the client switch to it first. Lookups go through the scene loader or the node tree, and
 * run_clients() steps clients in turn.
 */
#include "game_client.h"

#include "components/confirm_popup.h"
#include "headless_services.h"
#include "in_process_server.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/resources.h"

#include <chrono>
#include <thread>

namespace duel::test {

GameClient::GameClient(int server_port, std::filesystem::path data_dir,
                       const std::string& first_screen)
    : GameClient(ServerAddress{"127.0.0.1", server_port}, std::move(data_dir), first_screen) {}

GameClient::GameClient(ServerAddress server, std::filesystem::path data_dir,
                       const std::string& first_screen)
    : data_dir_(std::move(data_dir)) {
    start(std::move(server), first_screen);
}

GameClient::GameClient(InProcessServer& server, bool gives_clock, std::filesystem::path data_dir,
                       const std::string& first_screen)
    : data_dir_(std::move(data_dir)) {
    // Hooked in before start(), which already runs a frame.
    server.drive(h, gives_clock);
    start(ServerAddress{"127.0.0.1", server.port()}, first_screen);
}

GameClient::GameClient(InProcessServer& server, bool gives_clock, std::filesystem::path data_dir,
                       const std::string& first_screen, const std::string& ca_file)
    : data_dir_(std::move(data_dir)) {
    server.drive(h, gives_clock);
    start(ServerAddress{"localhost", server.port(), true, ca_file}, first_screen);
}

void GameClient::start(ServerAddress server, const std::string& first_screen) {
    h.app().make_current();
    Resources::set_root(DUEL_TEST_RES_DIR);
    // Reads the port before the next line moves `server` away.
    ServiceOptions options = headless_service_options(data_dir_, server.port);
    options.server = std::move(server);
    services_ = start_services(h.app(), std::move(options));
    // Possible only now: activate() goes through `services_`, which was null until the line above.
    activate();
    if (first_screen.empty()) {
        // What the title does on its first display.
        g().loaded = true;
        g().load();
    } else {
        auto scene = Layouts::instantiate(first_screen);
        if (scene)
            h.root().add_child(std::move(scene));
        else
            log_line("GameClient: could not show " + first_screen);
    }
    h.frames(1);
}

// Another client may have been the current one, hence the switch before teardown. The services go
// last because g() lives in them.
GameClient::~GameClient() {
    activate();
    // The backend and the screens go while this client's `global` is still reachable.
    g().remove_tutorial_overlay();
    g().remove_backend();
    while (h.root().child_count()) h.root().remove_child(h.root().get_child(0));
    services_.reset();
}

void GameClient::activate() {
    h.app().make_current();
    g().make_current();
}

void GameClient::frame(uint64_t ms) {
    activate();
    h.advance_ms(ms);
}

// Null while there is no scene loader or no current scene. The cast is needed because g() is not
// const.
Node* GameClient::scene() const {
    const Global& gl = const_cast<GameClient*>(this)->g();
    return gl.scene_loader ? gl.scene_loader->current_scene.get() : nullptr;
}

std::string GameClient::screen() const {
    Node* s = scene();
    return s ? s->name() : "";
}

bool GameClient::press(const std::string& path) {
    activate();
    Node* s = scene();
    // The harness gets a path without the leading "/root/": for a scene at "/root/title" and the
    // path "menu/play" it is "title/menu/play".
    return s && h.click(s->path().substr(std::string("/root/").size()) + "/" + path);
}

std::string GameClient::text(const std::string& path) const {
    Node* s = scene();
    auto* label = s ? dynamic_cast<Label*>(s->get_node(path)) : nullptr;
    // The marker names the path, so a failed comparison shows which label was not found.
    return label ? label->get_text() : "<missing " + path + ">";
}

namespace {
// Depth first in child order: a popup nested in an earlier child wins over a later sibling. `node`
// itself is not tested.
ConfirmPopup* find_confirm(Node& node) {
    for (const auto& child : node.children()) {
        if (auto* popup = dynamic_cast<ConfirmPopup*>(child.get())) return popup;
        if (ConfirmPopup* below = find_confirm(*child)) return below;
    }
    return nullptr;
}
}  // namespace

// Searches from the root, so a popup outside the current scene is found as well.
ConfirmPopup* GameClient::confirm() const {
    return find_confirm(const_cast<TestHarness&>(h).root());
}

bool GameClient::answer(bool yes) {
    activate();
    ConfirmPopup* popup = confirm();
    if (!popup) return false;
    h.advance_ms(500);  // its entrance
    auto* button = dynamic_cast<Control*>(
        popup->get_node(yes ? "nine_patch_rect/yes_button" : "nine_patch_rect/no_button"));
    if (!button) return false;
    h.click(button->center());
    // True only when no confirmation is left in the tree, so another one opened by the answer
    // gives false.
    return confirm() == nullptr;
}

// `done` is checked after a full round and before the deadline, so at least one round runs even
// with a timeout of 0. The limit is real time while the clients' clocks are virtual: with 16 ms a
// round and a sleep of at least 0.2 ms, they can run up to 80 times faster than real time.
bool run_clients(std::initializer_list<GameClient*> clients, const std::function<bool()>& done,
                 int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        for (GameClient* c : clients) c->frame();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Lets a server in another process answer; one in this process steps in the frames.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace duel::test
