#pragma once
// `networking`: the one TCP connection to the game server. It sends the calls of the table
// (rules/calls.h) and hands each reply to the request that asked for it, once; it hands every
// push to the callback registered under its name (or queues it until one is), keeps the
// connection alive, notices a lost or silent connection and tries again, and logs in with
// the guest account.
//
// Matching a reply to its request: every request carries an id that our server echoes; a
// reply without one goes to the oldest written request of its name (the server answers in
// order). A request is awaited from the moment it is written; every awaited request fails
// when the connection is lost or a new attempt begins; one that times out stays as a
// tombstone that swallows its late reply. A reply that no request awaits is logged and dropped.
//
// Index: constants and status; the push callback type; start and `reconnect`; registering
// callbacks and status handlers; `api_call_base` and the calls; the login callbacks
// (networking_login.cpp); the pushes it handles itself (shell/networking_pushes.cpp, since
// they show UI); fields.
#include "global/call_result.h"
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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace duel {

using Json = nlohmann::ordered_json;

class App;
class GameRules;
class Timer;

// A callback for the pushes of one handler name. It returns true to be unregistered.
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
        : NetCallback(receiver,
                      [receiver, method](const Json& m) { return (receiver->*method)(m); }) {}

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
            return [fn = std::move(fn)](const Json& m) mutable {
                fn(m);
                return false;
            };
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
    // How long a call waits for its reply unless it says otherwise.
    static constexpr uint64_t call_timeout_ms = 10000;
    // A busy server's login is retried on a new connection after a backoff: the server's
    // `retry_after_ms` when it gives one (within these bounds), else the first wait doubled
    // at each failure in a row up to the longest.
    static constexpr uint64_t busy_retry_first_ms = 3000;
    static constexpr uint64_t busy_retry_longest_ms = 60000;
    static constexpr uint64_t busy_retry_after_cap_ms = 600000;
    // What the title shows while the server is busy and the login is retried.
    static constexpr const char* busy_text = "Server busy, trying again\u2026";
    // A line that grows past this without a line feed counts as a lost connection.
    // A line longer than this counts as a lost connection (the largest legitimate message, a
    // long match history, is about 0.4 MB).
    static constexpr size_t max_line_bytes = size_t{1} << 20;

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
    static constexpr std::string_view kIdentityFailedText =
        "Could not verify the server's identity.";
    // When set, every handshake registers a new account instead of authenticating.
    bool always_register_new_account = false;
    // How long the login calls (handshake, login, registration) wait for their reply: longer
    // than the server's password checks take behind a queue of others.
    uint64_t login_timeout_ms = 30000;
    // True from a login the server was too busy for (429, 5xx, or no reply in time) until a
    // login succeeds or the server refuses the version.
    bool busy = false;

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

    // Makes one call: `build` writes the request text with the id it is given. False, and the
    // callback is never called, when offline (logged) or when the stream is down. Otherwise
    // the callback runs exactly once: with the reply, or when it times out after
    // `timeout_ms`, or when the connection ends first.
    bool api_call_base(std::string_view call_name,
                       const std::function<std::string(uint64_t request_id)>& build,
                       ReplyCallback callback, uint64_t timeout_ms = call_timeout_ms);

    // Makes the call `C` of the table with its typed request and reply.
    template <class C>
    bool call(const typename C::Request& request, OnReply<C> callback = {},
              uint64_t timeout_ms = call_timeout_ms) {
        ReplyCallback raw = ReplyCallback::from(callback, [callback](const CallOutcome& outcome) {
            callback(read_result<C>(outcome));
        });
        return api_call_base(
            C::name, [&](uint64_t id) { return calls::request_text<C>(request, id); },
            std::move(raw), timeout_ms);
    }
    // The same call for a task: `co_await net->reply_to<calls::GetStats>({})`.
    template <class C>
    ReplyAwaiter<C> reply_to(const typename C::Request& request,
                             uint64_t timeout_ms = call_timeout_ms) {
        auto state = std::make_shared<typename ReplyAwaiter<C>::State>();
        const bool sent = call<C>(
            request, [state](const typename ReplyAwaiter<C>::Result& r) { state->done.emit(r); },
            timeout_ms);
        return ReplyAwaiter<C>(sent ? state : nullptr);
    }
    // A push callback that reads the push `P` into its typed form first; a malformed push is
    // logged and dropped (the callback stays registered). `fn` returns true to be unregistered.
    template <class P, class F>
    static NetCallback push_callback(const Object* receiver, F fn) {
        return NetCallback(receiver, [fn = std::move(fn)](const Json& message) mutable -> bool {
            std::string problem;
            std::optional<typename P::Message> read =
                calls::read<typename P::Message>(message, &problem);
            if (!read) {
                log_malformed_push(P::name, problem);
                return false;
            }
            if constexpr (std::is_void_v<decltype(fn(*read))>) {
                fn(*read);
                return false;
            } else {
                return static_cast<bool>(fn(*read));
            }
        });
    }
    static void log_malformed_push(std::string_view name, const std::string& problem);

    bool is_online() const { return status == ONLINE; }
    static bool print_response(const Json& message);  // logs the message
    static bool discard(const Json& message);         // does nothing
    // Logs a call's reply, or why none came.
    static void print_reply(const CallOutcome& outcome);
    static std::string to_packet(std::string_view text);
    // The request's `api_handler_name`; empty when it has none.
    static std::string get_handler_name(std::string_view request_text);

    // The calls; each passes its arguments to the request of the same name in the table.
    bool floop(OnReply<calls::Floop> callback = {});
    bool establish_connection(std::string_view version,
                              OnReply<calls::EstablishConnection> callback);
    bool register_new_account(std::string_view password, bool debug, std::string_view user_name,
                              std::string_view platform,
                              OnReply<calls::RegisterNewAccount> callback);
    bool authenticate(std::string_view uuid, std::string_view password,
                      OnReply<calls::Authenticate> callback);
    bool abort_game(const std::optional<std::string>& game_uid,
                    OnReply<calls::AbortGame> callback = {});
    bool change_user_name(std::string_view user_name, OnReply<calls::ChangeUserName> callback);
    bool matchmake_me(const GameRules& rules, const std::vector<std::string>& books,
                      std::string_view target_friend_code, OnReply<calls::MatchmakeMe> callback);
    // `turn`: the turn number of the view the move was chosen in.
    bool submit_move(const std::optional<std::string>& game_uid,
                     const std::vector<std::string>& player_move, std::optional<int> turn,
                     OnReply<calls::SubmitMove> callback);
    bool get_stats(OnReply<calls::GetStats> callback);
    bool deactivate_account(OnReply<calls::DeactivateAccount> callback);
    bool get_user_profile(std::string_view friend_code, OnReply<calls::GetUserProfile> callback);
    bool follow_user(std::string_view friend_code, OnReply<calls::FollowUser> callback);
    bool unfollow_user(std::string_view friend_code, OnReply<calls::UnfollowUser> callback = {});
    bool get_friends(OnReply<calls::GetFriends> callback);
    bool get_match_history(OnReply<calls::GetMatchHistory> callback);
    bool send_challenge(std::string_view friend_code, OnReply<calls::SendChallenge> callback = {});
    bool submit_single_player_game(std::string_view version, const Json& state,
                                   std::string_view game_id,
                                   OnReply<calls::SubmitSinglePlayerGame> callback = {});

    // Login (networking_login.cpp).
    void on_network_ready(const CallResult<calls::EstablishConnection::Reply>& result);
    void on_authenticated(const CallResult<calls::Authenticate::Reply>& result);
    void on_account_created(const CallResult<calls::RegisterNewAccount::Reply>& result);
    void on_floop(const CallResult<calls::Floop::Reply>& result);
    // A new password into `pending_pwd`; false when the secure source fails.
    bool gen_auth_pwd();
    // The password of a registration not yet confirmed; it becomes `auth_pwd` only with the
    // new account's uuid.
    std::optional<std::string> pending_pwd;
    void after_auth();

    // The pushes handled for the whole run (shell/networking_pushes.cpp); registered at start
    // and never unregistered. Names and messages from the server are shown as plain text.
    void on_notification(const calls::PushNotifications::Message& message);
    void on_challenge(const calls::PushChallenge::Message& message);
    void on_disconnect_old_login(const calls::DisconnectOldLogin::Message& message);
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
    // The push callbacks by name.
    std::map<std::string, NetCallback, std::less<>> handlers;
    // A written request waiting for its reply; a tombstone once it has timed out.
    struct AwaitedCall {
        uint64_t id = 0;
        std::string name;
        uint64_t deadline_ms = 0;
        bool timed_out = false;
        ReplyCallback callback;
    };
    // The requests written on this connection and not yet answered, oldest first.
    std::deque<AwaitedCall> awaited;
    // Messages waiting for a handler of their name: at most `max_queued_per_name` a name
    // (the oldest go first) and `max_queued_names` names besides the pushes the client
    // knows (those are never pushed out by unknown names), so a hostile or broken server
    // cannot grow the client's memory without bound.
    // Bytes count too (the text of the lines): at most `max_queued_bytes_per_name` a name
    // (its newest message always kept) and `max_unknown_queued_bytes` under all unknown names
    // together (the oldest names go first).
    static constexpr size_t max_queued_per_name = 64;
    static constexpr size_t max_queued_names = 128;
    static constexpr size_t max_queued_bytes_per_name = size_t{2} << 20;
    static constexpr size_t max_unknown_queued_bytes = size_t{8} << 20;
    std::map<std::string, std::deque<Json>, std::less<>> message_queues;
    Timer* connect_timer = nullptr;
    uint64_t last_recv_ms = 0;
    uint64_t last_send_ms = 0;
    bool old_login = false;
    // The last `push_challenge` that arrived while no backend was set.
    std::optional<calls::PushChallenge::Message> latest_duel_message;

    Signal<> connected;     // the account is authenticated
    Signal<> disconnected;  // the connection is lost, or an attempt failed
    Signal<> out_of_date;   // the server refused the client's version

protected:
    void ready() override;
    // A copy is a fresh service for the same server.
    std::unique_ptr<Node> clone() const override;
    void process(double delta) override;

private:
    void queue_message(const std::string& name, Json message, size_t bytes);
    // The text bytes of each queued message, in the order of `message_queues`.
    std::map<std::string, std::deque<size_t>, std::less<>> queued_sizes_;
    size_t queued_bytes(const std::string& name) const;
    size_t unknown_queued_bytes_ = 0;
    void forget_queue(const std::string& name);
    void pop_queued(const std::string& name);
    void log_queue_drop(const std::string& name, const char* what);
    std::deque<std::string> queue_order_;  // the bounded names, oldest queue first
    std::set<std::string, std::less<>> drops_logged_;
    void make_timer();
    uint64_t now() const;
    // Ends the connection; the next attempt starts after `retry_ms` (default `retry_sec`).
    void lose_connection(uint64_t retry_ms = 0);
    // A login the server was too busy for: true (the connection closed, a later attempt
    // timed) for a timeout, 429 or 5xx; false for any other outcome.
    bool retried_when_busy(const CallOutcome& outcome, std::string_view call);
    int busy_failures_ = 0;  // in a row, for the backoff
    bool prepare_stream();   // false when the stream cannot speak what `tls` asks for
    void handle_lines();
    void handle_message(std::string_view text);
    void handle_reply(const std::string& name, Json message);
    void expire_calls(uint64_t t);
    void fail_awaited();
    void register_guest();
    void register_pushes();

    std::shared_ptr<const TlsContext> tls_context_;  // made at the first TLS attempt
    std::string identity_failure_shown_;  // the reason of the last identity message shown
    bool plain_warned_ = false;
    uint64_t attempt_ = 0;  // counts connection attempts; a new one abandons the buffer
    uint64_t next_request_id_ = 1;
    size_t scanned_ = 0;  // bytes of data_buffer known to hold no line feed
};

// 24 letters "a" to "z", each drawn uniformly from `random_bytes` (which fills a buffer and
// returns false on failure) without modulo bias. Empty when the source fails.
std::string make_auth_password(const std::function<bool(void*, size_t)>& random_bytes);

}  // namespace duel
