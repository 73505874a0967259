#pragma once
// A headless client of the real game for tests that need two of them in one process: its own
// App on a virtual clock, data directory and services (`networking` aimed at a game server on
// loopback), starting on a screen of the real resource tree. The process-wide "current" App
// and `global()` are switched to a client before anything of it runs.
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "platform/test_harness.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace duel {
class ConfirmPopup;
}

namespace duel::test {

class InProcessServer;

class GameClient {
public:
    // Starts the services, loads the saved data and rule sets as the title does, and shows
    // `first_screen` ("scenes/..."; empty: none).
    GameClient(int server_port, std::filesystem::path data_dir,
               const std::string& first_screen = "scenes/title");
    // The same against a server named in full (TLS, its trusted certificates).
    GameClient(ServerAddress server, std::filesystem::path data_dir,
               const std::string& first_screen = "scenes/title");
    // The same against a server in this process, which steps before each of this client's
    // frames; with `gives_clock`, the server's time follows this client's clock.
    GameClient(InProcessServer& server, bool gives_clock, std::filesystem::path data_dir,
               const std::string& first_screen = "scenes/title");
    // The same over TLS, trusting the certificates of `ca_file` for "localhost".
    GameClient(InProcessServer& server, bool gives_clock, std::filesystem::path data_dir,
               const std::string& first_screen, const std::string& ca_file);
    ~GameClient();
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    // Makes this client the one that `global()` and `App::current()` reach.
    void activate();
    // One frame, `ms` later on this client's clock.
    void frame(uint64_t ms = 16);

    Global& g() { return services_->global(); }
    Networking& net() { return *g().network; }
    SceneLoader& loader() { return *g().scene_loader; }
    // The name of the screen shown, "" while none.
    std::string screen() const;
    bool online() { return g().network && g().network->is_online(); }

    // The current screen and its elements: presses go through the hit test.
    Node* scene() const;
    bool press(const std::string& path_below_screen);
    void click(Vec2 point) {
        activate();
        h.click(point);
    }
    std::string text(const std::string& path_below_screen) const;
    // The confirmation on screen, or null; answering presses its own button.
    ConfirmPopup* confirm() const;
    bool answer(bool yes);

    TestHarness h;

private:
    void start(ServerAddress server, const std::string& first_screen);

    std::filesystem::path data_dir_;
    std::unique_ptr<Services> services_;
};

// Runs frames of every client, round by round (each 16 ms later on its clock), until `done`
// holds; false after `timeout_ms` of real time.
bool run_clients(std::initializer_list<GameClient*> clients, const std::function<bool()>& done,
                 int timeout_ms = 60000);

}  // namespace duel::test
