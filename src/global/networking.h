#pragma once
// `networking`: the one TCP connection to the game server. It sends the calls that the
// request builder writes, hands every incoming message to the callback registered under its
// handler name (or queues it until one is), keeps the connection alive, notices a lost or
// silent connection and tries again, and logs in with the guest account.
//
// Index: constants and status; the callback type; start and `reconnect`; registering
// callbacks and status handlers; `api_call_base` and the calls; the login callbacks
// (networking_login.cpp); the pushes it handles itself (shell/networking_pushes.cpp, since
// they show UI); fields.
#include "global/server_address.h"
#include "platform/node.h"
#include "platform/signal.h"
#include "platform/task.h"
#include "platform/tcp_stream.h"
#include "rules/protocol.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace duel {

using Json = nlohmann::ordered_json;

class App;
class GameRules;
class Timer;

// A callback for the messages of one handler name. It returns true to be unregistered.
// With a receiver, it is never called once the receiver has been released.
class NetCallback {
public:
    NetCallback() = default;
    // Any callable taking the message; one returning void never asks to be unregistered.
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, const Json&>>>
    NetCallback(F fn) : fn_(wrap(std::move(fn))) {}
    template <class F>
    NetCallback(const Object* receiver, F fn) : NetCallback(std::move(fn)) {
        if (receiver) receiver_ = receiver->life();
    }
    template <class T, class R>
    NetCallback(T* receiver, R (T::*method)(const Json&))
        : NetCallback(receiver, [receiver, method](const Json& m) { return (receiver->*method)(m); }) {}

    explicit operator bool() const { return static_cast<bool>(fn_); }
    bool receiver_gone() const { return receiver_ && !receiver_->object; }
    // Calls it; false (stay registered) when the receiver has gone.
    bool operator()(const Json& message) const {
        if (!fn_ || receiver_gone()) return false;
        return fn_(message);
    }

private:
    template <class F>
    static std::function<bool(const Json&)> wrap(F fn) {
        if constexpr (std::is_same_v<std::invoke_result_t<F&, const Json&>, void>)
            return [fn = std::move(fn)](const Json& m) mutable { fn(m); return false; };
        else
            return [fn = std::move(fn)](const Json& m) mutable { return static_cast<bool>(fn(m)); };
    }

    std::function<bool(const Json&)> fn_;
    std::shared_ptr<ObjectLife> receiver_;
};

class Networking : public Node {
public:
    // Debug flag: picks the loopback server and is sent at registration.
    static constexpr bool DEBUG = false;
    static constexpr std::string_view handler_key = "api_handler_name";
    static constexpr std::string_view code_key = "api_code";
    static constexpr uint64_t timeout_ms = 10000;
    static constexpr uint64_t floop_interval_ms = 2000;
    static constexpr double retry_sec = 3.0;
    // A line that grows past this without a line feed counts as a lost connection.
    static constexpr size_t max_line_bytes = size_t{16} << 20;

    enum Status { OFFLINE = 0, CONNECTING = 1, ONLINE = 2, OUT_OF_DATE = 3 };

    // Creates the retry timer, the request builder and the stream. The first connection
    // attempt starts when the service enters the tree.
    explicit Networking(ServerAddress server = {std::string(production_server_host),
                                                default_server_port, /*tls=*/true});
    ~Networking() override;

    // Where the next attempt connects to, and how: TLS with the server's certificate checked
    // (against `ca_file`'s certificates, or the system's when empty), else plain text.
    std::string host;
    int port = default_server_port;
    bool tls = true;
    std::string ca_file;
    // Shown once a run when the server's certificate cannot be verified, and again only when
    // the reason changes.
    static constexpr std::string_view kIdentityFailedText = "Could not verify the server's identity.";
    // When set, every handshake registers a new account instead of authenticating.
    bool always_register_new_account = false;

    // Begins a connection attempt (at start, from the retry timer, after a renewed login).
    void reconnect();

    // Registers the callback for the name (replacing any) and hands it the queued messages
    // of the name, oldest first, until it returns true.
    void register_handler(const std::string& name, NetCallback callback);

    // Connects `connected`, `disconnected` and `out_of_date` to the object's methods (ended
    // when the object is released), then calls the one for the current status at once.
    template <class T>
    void register_handlers(T* object, void (T::*on_connected)(), void (T::*on_disconnected)(),
                           void (T::*on_out_of_date)()) {
        connected.connect(object, on_connected);
        disconnected.connect(object, on_disconnected);
        out_of_date.connect(object, on_out_of_date);
        if (status == ONLINE)
            (object->*on_connected)();
        else if (status == OUT_OF_DATE)
            (object->*on_out_of_date)();
        else
            (object->*on_disconnected)();
    }

    // Makes one call: `build` writes the request text with the builder. False when offline
    // (nothing registered) or when the stream is down (the callback stays registered).
    bool api_call_base(std::string_view call_name,
                       const std::function<std::string(const Protocol&)>& build,
                       NetCallback callback);

    bool is_online() const { return status == ONLINE; }
    static bool print_response(const Json& message);  // logs the message
    static bool discard(const Json& message);         // does nothing
    static std::string to_packet(std::string_view text);
    // The request's `api_handler_name`; empty when it has none.
    static std::string get_handler_name(std::string_view request_text);

    // The calls; each passes its arguments to the builder's operation of the same name.
    bool floop(NetCallback callback);
    bool establish_connection(std::string_view version, NetCallback callback);
    bool register_new_account(std::string_view password, bool debug, std::string_view user_name,
                              std::string_view platform, NetCallback callback);
    bool authenticate(std::string_view uuid, std::string_view password, NetCallback callback);
    bool abort_game(const std::optional<std::string>& game_uid, NetCallback callback);
    bool change_user_name(std::string_view user_name, NetCallback callback);
    bool matchmake_me(const GameRules& rules, const std::vector<std::string>& books,
                      std::string_view target_friend_code, NetCallback callback);
    bool submit_move(const std::optional<std::string>& game_uid,
                     const std::vector<std::string>& player_move, NetCallback callback);
    bool get_stats(NetCallback callback);
    bool deactivate_account(NetCallback callback);
    bool get_user_profile(std::string_view friend_code, NetCallback callback);
    bool follow_user(std::string_view friend_code, NetCallback callback);
    bool unfollow_user(std::string_view friend_code, NetCallback callback);
    bool get_friends(NetCallback callback);
    bool get_match_history(NetCallback callback);
    bool send_challenge(std::string_view friend_code, NetCallback callback);
    bool submit_single_player_game(std::string_view version, const Json& state,
                                   NetCallback callback);

    // Login (networking_login.cpp). None of these callbacks asks to be unregistered.
    bool on_network_ready(const Json& message);
    bool on_authenticated(const Json& message);
    bool on_account_created(const Json& message);
    bool on_floop(const Json& message);
    // A new `auth_pwd` (not saved yet); false, keeping the old one, when the secure source fails.
    bool gen_auth_pwd();
    void after_auth();

    // The pushes handled for the whole run (shell/networking_pushes.cpp); registered at start
    // and never unregistered. Names and messages from the server are shown as plain text.
    void on_notification(const Json& message);
    void on_challenge(const Json& message);
    void on_disconnect_old_login(const Json& message);
    // Run when the player presses the sticky notification of a challenge, or of the login
    // elsewhere; each asks its question and acts on a yes.
    Task<> on_challenge_pressed();
    Task<> renew_login();

    // The per-frame step; `process` runs it while the service is not paused.
    void step();

    Status status = OFFLINE;
    TcpStream peer;
    std::string data_buffer;
    Protocol protocol;
    std::map<std::string, NetCallback, std::less<>> handlers;
    // Messages waiting for a handler of their name: at most `max_queued_per_name` a name
    // (the oldest go first) and `max_queued_names` names besides the pushes the client
    // knows (those are never pushed out by unknown names), so a hostile or broken server
    // cannot grow the client's memory without bound.
    static constexpr size_t max_queued_per_name = 64;
    static constexpr size_t max_queued_names = 128;
    std::map<std::string, std::deque<Json>, std::less<>> message_queues;
    Timer* connect_timer = nullptr;
    uint64_t last_recv_ms = 0;
    uint64_t last_send_ms = 0;
    bool old_login = false;
    // The last `push_challenge` that arrived while no backend was set.
    std::shared_ptr<const Json> latest_duel_message;

    Signal<> connected;     // the account is authenticated
    Signal<> disconnected;  // the connection is lost, or an attempt failed
    Signal<> out_of_date;   // the server refused the client's version

protected:
    void ready() override;
    // A copy is a fresh service for the same server.
    std::unique_ptr<Node> clone() const override;
    void process(double delta) override;

private:
    void queue_message(const std::string& name, Json message);
    void log_queue_drop(const std::string& name, const char* what);
    std::deque<std::string> queue_order_;  // the bounded names, oldest queue first
    std::set<std::string, std::less<>> drops_logged_;
    void make_timer();
    uint64_t now() const;
    void lose_connection();
    bool prepare_stream();  // false when the stream cannot speak what `tls` asks for
    void handle_lines();
    void handle_message(std::string_view text);
    void register_guest();
    void register_pushes();

    std::shared_ptr<const TlsContext> tls_context_;  // made at the first TLS attempt
    std::string identity_failure_shown_;  // the reason of the last identity message shown
    bool plain_warned_ = false;
    uint64_t attempt_ = 0;     // counts connection attempts; a new one abandons the buffer
    size_t scanned_ = 0;       // bytes of data_buffer known to hold no line feed
};

// 24 letters "a" to "z", each drawn uniformly from `random_bytes` (which fills a buffer and
// returns false on failure) without modulo bias. Empty when the source fails.
std::string make_auth_password(const std::function<bool(void*, size_t)>& random_bytes);

}  // namespace duel
