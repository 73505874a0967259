#include "game_client.h"

#include "platform/layout.h"
#include "platform/log.h"
#include "platform/resources.h"

#include <chrono>
#include <thread>

namespace duel::test {

GameClient::GameClient(int server_port, std::filesystem::path data_dir,
                       const std::string& first_screen)
    : data_dir_(std::move(data_dir)) {
    h.app().make_current();
    Resources::set_root(DUEL_TEST_RES_DIR);
    ServiceOptions options;
    options.data_dir = data_dir_;
    options.headless = true;
    options.server = {"127.0.0.1", server_port};
    services_ = start_services(h.app(), std::move(options));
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

GameClient::~GameClient() {
    activate();
    // The backend and the screens go while this client's `global` is still reachable.
    g().remove_tutorial_overlay();
    g().remove_backend();
    while (h.root().get_child_count()) h.root().remove_child(h.root().get_child(0));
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

std::string GameClient::screen() const {
    const Global& gl = const_cast<GameClient*>(this)->g();
    if (!gl.scene_loader || !gl.scene_loader->current_scene) return "";
    return gl.scene_loader->current_scene->name();
}

bool run_clients(std::initializer_list<GameClient*> clients, const std::function<bool()>& done,
                 int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        for (GameClient* c : clients) c->frame();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Lets the server's thread answer; the clients' clocks are virtual.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace duel::test
