#pragma once
// The `networking` service on the virtual clock against a scripted line server on loopback:
// the test reads each request the service sends, checks it, and writes the replies. Frames
// run without moving the clock unless a test advances it, so timing is exact.
#include "../core/temp_dir.h"
#include "global/global.h"
#include "global/networking.h"
#include "loopback_peer.h"
#include "platform/json.h"
#include "platform/test_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duel::test {

// A temporary directory, removed with its contents when the object goes.
// The built-in rule set as a JSON object (what a server's handshake reply carries).
Json builtin_rules_json();

// A screen stand-in for `register_handlers`: counts the calls of its three methods.
class StatusWatcher : public Node {
public:
    StatusWatcher() : Node("watcher") {}
    void on_connected() { ++connected; }
    void on_disconnected() { ++disconnected; }
    void on_out_of_date() { ++out_of_date; }
    int connected = 0, disconnected = 0, out_of_date = 0;
};

// A message with the handler name and code, plus the fields given.
Json make_message(const std::string& name, int code, Json fields = Json::object());

// Where a test reads the client's requests: the next line within `timeout_ms` of real time
// into `line`, false when none comes.
using RequestSource = std::function<bool(std::string& line, int timeout_ms)>;
// The next request from `source`, parsed; checks its handler name (failing the test otherwise).
Json expect_request_from(const RequestSource& source, const std::string& name);
// True when no complete request line comes from `source` within `ms` of real time.
bool no_request_from(const RequestSource& source, int ms);

class NetFixture : public ::testing::Test {
protected:
    NetFixture();
    ~NetFixture() override;

    // Adds the service to the tree (which makes its first attempt) aimed at `port`, or at the
    // fixture's listener.
    void start(int port = 0);
    void start_at(ServerAddress server);
    // Runs frames (clock unmoved) until `done` holds; false after the timeout of real time.
    bool frames_until(const std::function<bool()>& done, int timeout_ms = kEventWaitMs);
    // Makes a call through the service and runs frames until its reply arrives (an empty
    // object, with a failure, when it does not).
    Json call_and_wait(const std::function<bool(ReplyCallback)>& make);
    // Accepts the service's connection and runs frames until the handshake is sent.
    void accept_connection();
    // The next request line, parsed; checks its handler name (failing the test otherwise).
    Json expect_request(const std::string& name);
    // True when no complete request line arrives within `ms` of real time.
    bool no_request(int ms = 30);
    // Writes raw bytes, then waits until the service's stream has them all to read.
    void send_raw(const std::string& bytes);
    // Writes bytes that may not fit the socket buffers, running frames while it waits.
    void stream_raw(const std::string& bytes);
    void send(const Json& message) { send_raw(to_text(message) + "\n"); }
    static Json reply(const std::string& name, int code, Json fields = Json::object()) {
        return make_message(name, code, std::move(fields));
    }
    // Our server's reply to `request`: its name and its id echoed, with the code and fields.
    static Json answer(const Json& request, int code, Json fields = Json::object());
    // The names of the requests that await replies, oldest first.
    std::vector<std::string> awaited_names() const;
    // Answers the handshake with the built-in rule set.
    void accept_handshake();
    // Connects, shakes hands and registers a guest account: the service is ONLINE.
    void go_online(const std::string& uuid = "uuid-1", const std::string& user = "Guest",
                   const std::string& code = "CODE2345");
    // The saved data file, parsed; null when it is missing or malformed.
    Json saved_file() const;
    // The request lines as the peer receives them.
    RequestSource requests();

    LoopbackListener listener;
    TempDir dir;
    std::unique_ptr<Global> g;
    TestHarness h;
    Networking* net = nullptr;
    std::unique_ptr<PeerConnection> peer;
};

}  // namespace duel::test
