#pragma once
// The online backend and the server pushes against a scripted game server on loopback: the
// test reads each request the client sends and writes the replies and pushes. Probe screens
// stand for "title", "game_book_select" and "game"; the banner and the popups are the real
// ones. Frames run on the unmoved virtual clock unless a test advances it.
#include "duel_player.h"
#include "global/networking.h"
#include "loopback_peer.h"
#include "net_fixture.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duel {
class Notification;
class ConfirmPopup;
}  // namespace duel

namespace duel::test {

class OnlineFixture : public ::testing::Test {
protected:
    OnlineFixture();
    ~OnlineFixture() override;

    Global& g() { return *scenes.global; }
    TestHarness& h() { return scenes.h; }

    // Connects, shakes hands and registers a guest account: the service is ONLINE.
    void go_online();
    // Runs frames (clock unmoved) until `done` holds; false after the real-time bound.
    bool frames_until(const std::function<bool()>& done, int timeout_ms = kEventWaitMs);
    // The next request line, parsed; checks its handler name (failing the test otherwise).
    Json expect_request(const std::string& name);
    // Moves the clock on, the scripted server answering keep-alives so the connection lives.
    void advance_kept_alive(double seconds);
    // True when no complete request line arrives within `ms` of real time.
    bool no_request(int ms = 30);
    // Writes the message and runs frames until the service has read it.
    void send(const Json& message);
    static Json reply(const std::string& name, int code, Json fields = Json::object()) {
        return make_message(name, code, std::move(fields));
    }

    // A `push_active_games` with one entry of the mirrored duel for `player`: its view (or,
    // once the duel is over, its state), the events and the opponent's code.
    Json game_push(int player, const Json& events = Json::array(),
                   const std::string& uid = "game-1") const;

    // The banner's text now and the texts waiting behind it.
    std::vector<std::string> banner_texts() const;
    // Presses the banner (the notification showing) through the hit test.
    void press_banner();
    // The confirmation popup on screen, or null; its question.
    ConfirmPopup* popup() const;
    std::string question() const;
    // Answers the open question by pressing its button and lets it close.
    void answer(bool yes);
    // Frames until no screen change runs.
    void settle() { scenes.settle(); }

    SceneFixture scenes{"alpha"};

private:
    // The next request line but keep-alives, frames running while it waits.
    bool next_line(std::string& line, int timeout_ms);
    RequestSource requests() {
        return [this](std::string& line, int timeout_ms) { return next_line(line, timeout_ms); };
    }

protected:
    LoopbackListener listener;
    std::unique_ptr<PeerConnection> peer;
    Networking* net = nullptr;
    Notification* banner = nullptr;
    // The duel the scripted server runs, player 0 with `books0`.
    DuelMirror mirror;
    std::vector<std::string> books0{"bloodlust", "conjuration"};
    std::vector<std::string> books1{"bloodlust"};
    std::string opponent_code = "OPPO2345";
};

}  // namespace duel::test
