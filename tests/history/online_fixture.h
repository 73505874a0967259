#pragma once
// The real services on the real resource tree against the game server, started on loopback
// in the test's process for each test and stepped before every frame, on the same virtual
// clock; waits for the server are bounded in real time.
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "in_process_server.h"
#include "loopback_peer.h"
#include "platform/json.h"
#include "platform/resources.h"
#include "platform/test_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace duel::test {

class OnlineScreens : public ::testing::Test {
public:
    OnlineScreens() {
        server.drive(h);
        Resources::set_root(DUEL_TEST_RES_DIR);
        const int port = server.running() ? server.port() : 1;
        services_ = start_services(h.app(), headless_service_options(temp_.path() / "data", port));
        global().loaded = true;
        global().load();
        h.frames(1);
    }
    ~OnlineScreens() override { services_.reset(); }

    void SetUp() override { ASSERT_TRUE(server.running()) << "the game server did not start"; }

    // Runs frames (clock unmoved) until `done` holds; false after the timeout of real time.
    bool frames_until(const std::function<bool()>& done, int timeout_ms = kEventWaitMs) {
        return wait_until(
            [&] {
                h.frame();
                return done();
            },
            timeout_ms);
    }
    Networking& net() { return *global().network; }
    bool go_online() {
        return frames_until([&] { return net().status == Networking::ONLINE; });
    }
    // Changes to the screen and runs frames until the change has ended.
    void reach(const std::string& screen, bool backwards = false) {
        global().scene_loader->goto_scene(screen, backwards);
        settle();
    }
    void settle() {
        SceneLoader* loader = global().scene_loader;
        for (int i = 0; i < 600 && loader->is_changing(); ++i) h.frames(1);
        h.frames(1);
    }
    std::string current_name() const {
        Node* n = global().scene_loader->current_scene.get();
        return n ? n->name() : "";
    }
    // The path of an element of the current screen, for presses.
    std::string on_screen(const std::string& path) const {
        return "scene_loader/scene_holder/" + current_name() + "/" + path;
    }
    template <class T>
    T* element(const std::string& path) {
        Node* screen = global().scene_loader->current_scene.get();
        return screen ? dynamic_cast<T*>(screen->get_node(path)) : nullptr;
    }
    // True when the banner shows the text or holds it in its queue.
    bool notified(const std::string& text) const;
    // The saved data file's text ("" when there is none).
    std::string saved_text() const;
    // Answers the open text-entry popup with the text (Done), or dismisses it (nullopt).
    bool answer_text_entry(const std::optional<std::string>& text);
    bool answer_confirm(bool yes);

    // A finished duel stored by the server between the account of `uuid` (on side `side`)
    // and `opponent_id`, as its match history gives it back; false when it cannot be written.
    bool store_game(const std::string& uuid, int side, int64_t opponent_id, const Json& state,
                    int winner_id, const std::string& created);
    // A finished duel against the AI, stored as the server stores one the client sent.
    bool store_ai_game(const std::string& uuid, const std::string& version, const Json& state,
                       const std::string& created);
    // A new account in the server's store; its id (0 when it cannot be written).
    int64_t store_account(const std::string& user_name, const std::string& friend_code);

private:
    TempDir temp_;

public:
    InProcessServer server{(temp_.path() / "server.sqlite").string()};
    TestHarness h;

private:
    std::unique_ptr<Services> services_;
};

}  // namespace duel::test
