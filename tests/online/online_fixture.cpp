/*
 * Plays the game server for the online tests: it opens a listener-backed connection to a real
 * Networking node, answers its login, and exchanges newline-terminated JSON with it. Everything
 * runs on the test's thread, so a helper that waits for the service to send must also run frames.
 * The mirror duel supplies the views and final states that pushes carry, so a test can compare
 * what the client shows with it. go_online has to succeed before anything is sent, because it
 * fills net and peer.
 */
#include "online_fixture.h"

#include "components/confirm_popup.h"
#include "components/notification.h"
#include "platform/json.h"
#include "rules/game_rules.h"

#include <filesystem>

namespace duel::test {

namespace {

// The name is pasted in unescaped, so it must hold no quotes or backslashes.
std::string probe_layout(const std::string& name) {
    return R"({"type": "Control", "name": ")" + name +
           R"(", "controller": "probe_back", "full_rect": true,
              "properties": {"mouse_filter": "ignore"}})";
}

}  // namespace

OnlineFixture::OnlineFixture() {
    const std::filesystem::path real = DUEL_TEST_RES_DIR;
    std::filesystem::create_directories(scenes.dir / "data");
    std::filesystem::copy_file(real / "data/rules.json", scenes.dir / "data/rules.json");
    for (const char* name : {"game_book_select", "game", "game_waiting"})
        scenes.write(std::string("scenes/") + name + ".json", probe_layout(name));
    g().load();
    banner = dynamic_cast<Notification*>(scenes.loader->notification);
    EXPECT_TRUE(banner) << "no banner";
    // The mirror plays by the default rule set, which is there only once g().load() has run.
    EXPECT_TRUE(mirror.start(g().get_default_rules(), books0, books1));
}

// The backend goes first, while the network it may use still exists; g().network is cleared before
// the node leaves the tree, so it never points at a removed one.
OnlineFixture::~OnlineFixture() {
    g().remove_backend();
    if (net) {
        g().network = nullptr;
        net->parent()->remove_child(net);
    }
}

// The replies follow the order of the login: each request must be read before its answer is sent,
// and the status is ONLINE only after the second.
void OnlineFixture::go_online() {
    net = h().root().emplace_child<Networking>(ServerAddress{"127.0.0.1", listener.port()});
    ASSERT_NE(net, nullptr);
    g().network = net;
    peer = listener.accept();
    ASSERT_TRUE(peer) << "the service did not connect";
    expect_request("establish_connection");
    send(reply("establish_connection", 200, {{"game_rules", builtin_rules_json()}}));
    expect_request("register_new_account");
    send(reply("register_new_account", 200,
               {{"uuid", "uuid-1"}, {"user_name", "Guest"}, {"friend_code", "MINE2345"}}));
    ASSERT_EQ(net->status, Networking::ONLINE);
}

bool OnlineFixture::frames_until(const std::function<bool()>& done, int timeout_ms) {
    return wait_until(
        [&] {
            h().frame();
            return done();
        },
        timeout_ms);
}

// On a timeout the line may still hold a skipped keep-alive, so use it only when the result is
// true.
bool OnlineFixture::next_line(std::string& line, int timeout_ms) {
    // Requests go out from the frames, so frames run while waiting. Keep-alives are skipped.
    return wait_until(
        [&] {
            h().frame();
            if (!peer) return false;
            peer->pump();
            // Looking for the newline first means only complete lines are taken, and several that
            // came in one frame are gone through together.
            while (peer->received().find('\n') != std::string::npos) {
                if (!peer->receive_line(line, 0)) return false;
                if (line.find(R"("api_handler_name":"floop")") == std::string::npos) return true;
            }
            return false;
        },
        timeout_ms);
}

// Time moves in steps of at most one second with a reply after each: 12.5 gives twelve full steps
// and one of 0.5. Once the service's end is no longer connected, time passes without replies.
void OnlineFixture::advance_kept_alive(double seconds) {
    for (double left = seconds; left > 0; left -= 1) {
        h().advance_seconds(std::min(left, 1.0));
        if (peer && net->peer.status() == TcpStream::Status::CONNECTED)
            peer->send_all(to_text(reply("floop", 200)) + "\n");
    }
}

Json OnlineFixture::expect_request(const std::string& name) {
    return expect_request_from(requests(), name);
}

bool OnlineFixture::no_request(int ms) { return no_request_from(requests(), ms); }

// No frame may run during the wait: it would consume bytes, and the count could then never reach
// the full size.
void OnlineFixture::send(const Json& message) {
    const std::string bytes = to_text(message) + "\n";
    ASSERT_TRUE(peer->send_all(bytes));
    // Handled once the service has read every byte and a frame has run after that.
    ASSERT_TRUE(wait_until([&] { return net->peer.available_bytes() >= bytes.size(); }))
        << "the bytes did not arrive";
    h().frame();
}

// Arguments are evaluated before the body, so game_push(0, mirror.resolve(a, b)) carries the view
// after that turn, or the final state if the turn ended the duel.
Json OnlineFixture::game_push(int player, const Json& events, const std::string& uid) const {
    Json entry = Json::object();
    entry["game_uid"] = uid;
    if (mirror.ended())
        entry["game_state"] = mirror.state();
    else
        entry["game_view"] = mirror.view(player);
    entry["events"] = events;
    entry["opponent_friend_code"] = opponent_code;
    return make_message("push_active_games", 200, {{"updates", Json::array({entry})}});
}

std::vector<std::string> OnlineFixture::banner_texts() const {
    std::vector<std::string> texts;
    if (!banner) return texts;
    // The text on show comes first, then the waiting ones in their order.
    if (banner->showing_notification && banner->text) texts.push_back(*banner->text);
    for (const Notification::Entry& e : banner->future_notifications) texts.push_back(e.text);
    return texts;
}

void OnlineFixture::press_banner() {
    ASSERT_TRUE(banner && banner->background());
    // The banner slides in first; a press lands once it is there.
    h().advance_ms(500);
    h().click(banner->background()->center());
}

ConfirmPopup* OnlineFixture::popup() const {
    Control& root = const_cast<TestHarness&>(scenes.h).root();
    // Counts down from the last child, so the newest popup wins; with three children i is 2, 1, 0,
    // and with none the loop is not entered.
    for (size_t i = root.child_count(); i-- > 0;)
        if (auto* p = dynamic_cast<ConfirmPopup*>(root.get_child(i))) return p;
    return nullptr;
}

std::string OnlineFixture::question() const {
    ConfirmPopup* p = popup();
    return p ? p->get_text() : "<no question>";
}

void OnlineFixture::answer(bool yes) {
    ASSERT_TRUE(popup()) << "no question is open";
    h().advance_ms(500);  // the popup's entrance
    ASSERT_TRUE(h().click(yes ? "confirm_popup/nine_patch_rect/yes_button"
                              : "confirm_popup/nine_patch_rect/no_button"));
    h().advance_ms(500);
}

}  // namespace duel::test
