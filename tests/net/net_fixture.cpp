/*
 * Drives the networking service from a test that plays the server. The constructor loads the
 * global state, `start_at` puts the service into the harness tree, and `accept_connection` takes
 * the socket that the other helpers read from and write to. The service acts on incoming bytes
 * only when a frame runs, so a test sends, runs a frame and then looks at the result. Helpers that
 * use `net` or `peer` need `start` and `accept_connection` first.
 */
#include "net_fixture.h"

#include <sys/socket.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace duel::test {

Json builtin_rules_json() {
    std::ifstream file(std::filesystem::path(DUEL_TEST_RES_DIR) / "data/rules.json");
    std::stringstream text;
    text << file.rdbuf();
    std::optional<Json> rules = parse_object(text.str());
    EXPECT_TRUE(rules) << "the built-in rule set does not parse";
    return rules ? *rules : Json::object();
}

// `dir` is declared before `g`, so the directory exists before the global state uses it and is
// removed after that state is gone.
NetFixture::NetFixture() : g(std::make_unique<Global>(dir.path(), DUEL_TEST_RES_DIR)) {
    g->load();
    EXPECT_TRUE(g->app_version) << "the built-in rule set did not load";
}

// `h` is destroyed before `g`, and the service goes with its tree. Clearing the pointer first
// keeps the global state from holding a dead service.
NetFixture::~NetFixture() {
    if (g) g->network = nullptr;
}

void NetFixture::start(int port) {
    start_at(ServerAddress{"127.0.0.1", port ? port : listener.port()});
}

void NetFixture::start_at(ServerAddress server) {
    net = h.root().emplace_child<Networking>(std::move(server));
    ASSERT_NE(net, nullptr);
    g->network = net;
}

bool NetFixture::frames_until(const std::function<bool()>& done, int timeout_ms) {
    return wait_until(
        [&] {
            // The frame comes before the question, so even a condition that already holds costs
            // one frame.
            h.frame();
            return done();
        },
        timeout_ms);
}

Json NetFixture::call_and_wait(const std::function<bool(ReplyCallback)>& make) {
    std::optional<Json> got;
    EXPECT_TRUE(
        make(ReplyCallback([&](const CallOutcome& r) { got = r.message ? *r.message : Json(); })));
    EXPECT_TRUE(frames_until([&] { return got.has_value(); }));
    return got.value_or(Json::object());
}

Json NetFixture::answer(const Json& request, int code, Json fields) {
    Json message = make_message(request.value("api_handler_name", ""), code, std::move(fields));
    // Set after the fields, so the request's id replaces an id given among them.
    if (request.contains("api_request_id")) message["api_request_id"] = request["api_request_id"];
    return message;
}

std::vector<std::string> NetFixture::awaited_names() const {
    std::vector<std::string> names;
    for (const Networking::AwaitedCall& call : net->awaited) names.push_back(call.name);
    return names;
}

void NetFixture::accept_connection() {
    // No frames run during this wait: the attempt is already under way, and the system completes
    // it on the listening socket. The frames below let the service notice.
    peer = listener.accept();
    ASSERT_TRUE(peer) << "the service did not connect";
    ASSERT_TRUE(frames_until([&] { return net->status != Networking::OFFLINE; }))
        << "the service never saw its stream connected";
}

Json expect_request_from(const RequestSource& source, const std::string& name) {
    std::string line;
    // The failure paths return an empty object, so a caller's `value` lookups fall back to their
    // defaults.
    if (!source(line, kEventWaitMs)) {
        ADD_FAILURE() << "no request arrived; expected " << name;
        return Json::object();
    }
    std::optional<Json> request = parse_object(line);
    if (!request) {
        ADD_FAILURE() << "a request that is no JSON object: " << line;
        return Json::object();
    }
    EXPECT_EQ(request->value(std::string(Networking::handler_key), std::string()), name) << line;
    return *request;
}

bool no_request_from(const RequestSource& source, int ms) {
    std::string line;
    if (!source(line, ms)) return true;
    ADD_FAILURE() << "unexpected request: " << line;
    return false;
}

RequestSource NetFixture::requests() {
    // `peer` is looked up at each read, so the source follows a connection accepted later.
    return [this](std::string& line, int timeout_ms) {
        if (!peer) {
            ADD_FAILURE() << "no connection to read requests from";
            return false;
        }
        return peer->receive_line(line, timeout_ms);
    };
}

Json NetFixture::expect_request(const std::string& name) {
    return expect_request_from(requests(), name);
}

// Runs no frames, so it sees only what earlier steps made the service send.
bool NetFixture::no_request(int ms) { return no_request_from(requests(), ms); }

void NetFixture::send_raw(const std::string& bytes) {
    const size_t before = net->peer.available_bytes();
    ASSERT_TRUE(peer->send_all(bytes));
    // With 10 bytes unread and 30 sent, waits for 40. No frame may run here, since the service
    // would take bytes out of the count, so the text must fit the socket buffers.
    ASSERT_TRUE(wait_until([&] { return net->peer.available_bytes() >= before + bytes.size(); }))
        << "the bytes did not arrive";
}

void NetFixture::stream_raw(const std::string& bytes) {
    size_t sent = 0;
    const bool done = wait_until([&] {
        // Must not block: the reader runs in this same thread, in the frame below, and would never
        // empty the buffers. MSG_NOSIGNAL turns a closed connection into an error instead of a
        // signal that ends the process.
        ssize_t n = ::send(peer->fd(), bytes.data() + sent, bytes.size() - sent,
                           MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += size_t(n);
        h.frame();
        return sent == bytes.size() || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    });
    ASSERT_TRUE(done && sent == bytes.size()) << "sent " << sent << " of " << bytes.size();
}

Json make_message(const std::string& name, int code, Json fields) {
    Json message = Json::object();
    message[std::string(Networking::handler_key)] = name;
    message[std::string(Networking::code_key)] = code;
    for (auto& [key, value] : fields.items()) message[key] = value;
    return message;
}

void NetFixture::accept_handshake() {
    send(reply("establish_connection", 200, {{"game_rules", builtin_rules_json()}}));
}

void NetFixture::go_online(const std::string& uuid, const std::string& user,
                           const std::string& code) {
    // The data directory is new and holds no account, so the service registers after the handshake
    // instead of logging in. Each reply needs a frame before the next request can be expected.
    start();
    accept_connection();
    expect_request("establish_connection");
    accept_handshake();
    h.frame();
    expect_request("register_new_account");
    send(reply("register_new_account", 200,
               {{"uuid", uuid}, {"user_name", user}, {"friend_code", code}}));
    h.frame();
    ASSERT_EQ(net->status, Networking::ONLINE);
}

Json NetFixture::saved_file() const {
    std::ifstream file(g->saved_data_path());
    if (!file) return nullptr;
    std::stringstream text;
    text << file.rdbuf();
    std::optional<Json> saved = parse_object(text.str());
    return saved ? *saved : Json(nullptr);
}

}  // namespace duel::test
