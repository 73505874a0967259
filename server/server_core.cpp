// Connections, dispatch of calls to their handlers, and the replies.
#include "server_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <tuple>

#include "rules/bounded_json.h"
#include "rules/calls.h"
#include "server_log.h"

namespace duel::server {
namespace {

// The answer to a call that needs the database while it cannot be reached.
constexpr std::string_view kStorageAway = "the database is unavailable; send the call again";

// Request ids are echoed while exact in a double (every JSON reader keeps them).
constexpr uint64_t kMaxRequestId = (uint64_t{1} << 53) - 1;

// The longest call name is 26 bytes; an unknown one is answered under at most this much of it.
constexpr size_t kMaxEchoedName = 64;

// Requests are read with bounds no message of the game comes near: its largest object has 7
// members (a finished state's player record, measured by a test), and no request repeats a
// key.
constexpr JsonLimits kRequestLimits{max_json_depth, 64, true};

const char* refusal(JsonRead read) {
    switch (read) {
        case JsonRead::too_deep: return "nested deeper than 64 levels";
        case JsonRead::too_many_members: return "an object of more than 64 members";
        case JsonRead::repeated_key: return "a key repeated in an object";
        default: return "not JSON";
    }
}

// Who a limit counts: an IPv4 address itself and its /24 network; an IPv6 address by its /64,
// which one subscriber usually holds, for both.
std::pair<std::string, std::string> source_and_network(const std::string& address) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6))
        std::memcpy(&v4, v6.s6_addr + 12, 4);
    else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        std::memset(v6.s6_addr + 8, 0, 8);
        char text[INET6_ADDRSTRLEN] = "";
        inet_ntop(AF_INET6, &v6, text, sizeof text);
        const std::string prefix = std::string(text) + "/64";
        return {prefix, prefix};
    } else if (inet_pton(AF_INET, address.c_str(), &v4) != 1) {
        return {address, address};
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &v4, text, sizeof text);
    in_addr net = v4;
    reinterpret_cast<unsigned char*>(&net)[3] = 0;
    char net_text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &net, net_text, sizeof net_text);
    return {text, std::string(net_text) + "/24"};
}

std::string echoed_name(const std::string& name) {
    if (name.size() <= kMaxEchoedName) return name;
    size_t cut = kMaxEchoedName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;  // whole characters
    return name.substr(0, cut);
}

}  // namespace

template <class C>
void ServerCore::dispatch(ConnId conn, Session& session, const Json& message, Json& reply) {
    typename C::Request request{};
    std::string problem;
    if (!calls::read_record(message, request, problem)) return fail(reply, 400, problem);
    handle(conn, session, Call<C>{request, reply});
}

ServerCore::ServerCore(Store& store, std::shared_ptr<const RuleSet> rules, Outbox& out,
                       std::function<int64_t()> wall_ms, CoreConfig config, HashExecutor* hasher)
    : store_(store),
      rules_(std::move(rules)),
      out_(out),
      wall_ms_(std::move(wall_ms)),
      config_(config),
      process_id_(new_uuid()),
      hasher_(hasher ? *hasher : inline_hasher_) {
    // Every call of the table is dispatched to its handler (the compiler finds a missing one);
    // the calls that need no login come from the table too.
    auto add = [this]<class C>(C) {
        handlers_.emplace(std::string(C::name), &ServerCore::dispatch<C>);
        if (!C::login) open_calls_.insert(std::string(C::name));
    };
    std::apply([&](auto... call) { (add(call), ...); }, calls::Calls());
    // The rule set goes out with every accepted handshake: written once, after the reply's own
    // fields.
    Json rules_field = Json::object();
    rules_field["game_rules"] = rules_->as_json();
    handshake_tail_ = rules_field.dump(-1, ' ', false, Json::error_handler_t::replace);
    handshake_tail_.front() = ',';
    handshake_tail_ += '\n';
}

ServerCore::~ServerCore() = default;

void ServerCore::begin_round() {
    // A database back after an absence holds the truth of the duels: what memory has may have
    // been lost with the connection.
    if (store_.reconnect_if_needed()) reload_active_duels();
    store_.begin_batch();
}

bool ServerCore::end_round() {
    if (store_.commit_batch()) return true;
    // The round's moves, matches and game ends may be in memory only.
    if (store_.available()) reload_active_duels();
    return false;
}

void ServerCore::on_connect(ConnId conn, const std::string& peer) {
    const size_t port = peer.rfind(':');
    Session session;
    session.peer = peer;
    std::tie(session.source, session.network) =
        source_and_network(port == std::string::npos ? peer : peer.substr(0, port));
    sessions_[conn] = std::move(session);
    log_line("Connection " + std::to_string(conn) + " opened from " + peer + ".");
}

bool ServerCore::waiting(ConnId conn) const {
    auto it = sessions_.find(conn);
    return it != sessions_.end() && it->second.waiting;
}

bool ServerCore::logged_in(ConnId conn) const {
    auto it = sessions_.find(conn);
    return it != sessions_.end() && it->second.account;
}

bool ServerCore::may_stay_logged_out(ConnId conn) const {
    auto it = sessions_.find(conn);
    return it != sessions_.end() && it->second.told_not_now;
}

void ServerCore::drop_waiting_call(ConnId conn) {
    auto it = sessions_.find(conn);
    if (it == sessions_.end() || !it->second.waiting) return;
    hasher_.cancel(it->second.job);
    it->second.waiting = false;
    log_line("Connection " + std::to_string(conn) +
             " closes before its password check ended; its call is dropped.");
}

void ServerCore::on_disconnect(ConnId conn) {
    drop_waiting_call(conn);
    auto it = sessions_.find(conn);
    if (it == sessions_.end()) return;
    log_out(conn, it->second);
    sessions_.erase(it);
    log_line("Connection " + std::to_string(conn) + " closed.");
}

void ServerCore::on_line(ConnId conn, std::string_view line) {
    auto it = sessions_.find(conn);
    if (it == sessions_.end()) return;
    Json message;
    const JsonRead read = read_bounded_json(line, message, kRequestLimits);
    // A text past a bound is read only up to that point: its name, when it came first.
    const auto name_it = message.is_object() ? message.find("api_handler_name") : message.end();
    if (!message.is_object() || name_it == message.end() || !name_it->is_string()) {
        // The text itself is not logged: it may hold a password.
        log_line("Connection " + std::to_string(conn) + " sent a message with no handler name" +
                 (read == JsonRead::ok || read == JsonRead::malformed
                      ? std::string()
                      : std::string(" (") + refusal(read) + ")") +
                 "; ignored.");
        return;
    }
    const std::string name = name_it->get<std::string>();
    Json reply = Json::object();
    // A reply never echoes more of the request than a call name can be.
    reply["api_handler_name"] = echoed_name(name);
    reply["api_code"] = 200;
    // The request's id, when it has one that a client can have made, goes back with its reply.
    const auto id = message.is_object() ? message.find(calls::request_id_key) : message.end();
    if (id != message.end() && id->is_number_unsigned() && id->get<uint64_t>() <= kMaxRequestId)
        reply[std::string(calls::request_id_key)] = *id;
    if (read != JsonRead::ok) {
        log_line("Connection " + std::to_string(conn) + " sent " + refusal(read) + "; refused.");
        fail(reply, 400, refusal(read));
        return deliver(conn, reply);
    }
    auto handler = handlers_.find(name);
    if (it->second.waiting) {
        // The caller should have held this line back until the reply of the waiting call.
        log_line("Connection " + std::to_string(conn) +
                 " sent a call while one is pending; refused.");
        fail(reply, 409, "a call is still pending");
    } else if (handler == handlers_.end()) {
        fail(reply, 404, "unknown call");
    } else if (!it->second.account && !open_calls_.count(name)) {
        fail(reply, 401, "log in first");
    } else if (!store_.available() && name != calls::Floop::name &&
               name != calls::EstablishConnection::name) {
        fail(reply, 503, kStorageAway);
    } else {
        // Pushes that the call causes go out after its reply.
        in_call_ = true;
        call_deferred_ = false;
        const bool had_store = store_.available();
        (this->*handler->second)(conn, it->second, message, reply);
        in_call_ = false;
        // The call met the database's loss: what it read or wrote is not to be trusted.
        if (had_store && !store_.available()) fail(reply, 503, kStorageAway);
        // A call waiting for a hash has sent its reply already (an inline hash), or will.
        if (call_deferred_) return;
    }
    deliver(conn, reply);
}

void ServerCore::deliver(ConnId conn, const Json& reply) {
    const int code = reply.value("api_code", 0);
    if (code == 500 && !store_.available()) {
        // The call (one that waited for a hash) failed with the database's connection: the
        // client sends it again.
        Json away = reply;
        fail(away, 503, kStorageAway);
        return deliver(conn, away);
    }
    if (code == 426 || code == 429) {
        auto it = sessions_.find(conn);
        if (it != sessions_.end()) it->second.told_not_now = true;
    }
    std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (reply_tail_) {
        text.pop_back();  // the closing brace: the tail's fields follow
        text += *reply_tail_;
        reply_tail_ = nullptr;
    } else {
        text += '\n';
    }
    out_.send(conn, std::move(text));
    std::vector<std::pair<ConnId, std::string>> pushes;
    pushes.swap(after_reply_);
    for (auto& [to, text] : pushes)
        if (sessions_.count(to)) out_.send(to, std::move(text));
}

void ServerCore::hash_then(ConnId conn, Session& session, const Json& reply, HashJob job,
                           AfterHash then) {
    call_deferred_ = true;
    session.waiting = true;
    session.job = 0;
    // An inline executor calls back before submit returns; a worker calls back from a later
    // drain on this thread. Either way the rest of the call runs as a call: pushes after it.
    auto done = [this, conn, reply = Json(reply),
                 then = std::move(then)](HashResult result) mutable {
        auto it = sessions_.find(conn);
        if (it == sessions_.end() || !it->second.waiting) return;
        it->second.waiting = false;
        const bool outer = in_call_;
        in_call_ = true;
        then(conn, it->second, std::move(result), reply);
        in_call_ = outer;
        deliver(conn, reply);
    };
    const HashExecutor::JobId id = hasher_.submit(std::move(job), std::move(done));
    auto it = sessions_.find(conn);
    if (it != sessions_.end() && it->second.waiting) it->second.job = id;
}

void ServerCore::fail(Json& reply, int code, std::string_view why) {
    reply["api_code"] = code;
    reply["error"] = why;
}

void ServerCore::send(ConnId conn, const Json& message) {
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    send_text(conn, std::move(text));
}

void ServerCore::send_text(ConnId conn, std::string line) {
    if (!sessions_.count(conn)) return;
    if (in_call_)
        after_reply_.emplace_back(conn, std::move(line));
    else
        out_.send(conn, std::move(line));
}

void ServerCore::send_text_to_account(int64_t account, std::string line) {
    auto it = online_.find(account);
    if (it != online_.end()) send_text(it->second, std::move(line));
}

int ServerCore::broadcast_notification(const std::string& message) {
    const std::string text = calls::push_text<calls::PushNotifications>({message}) + "\n";
    int sent = 0;
    for (const auto& [account, conn] : online_) {
        send_text(conn, text);
        ++sent;
    }
    log_line("Notification sent to " + std::to_string(sent) + " players.");
    return sent;
}

}  // namespace duel::server
