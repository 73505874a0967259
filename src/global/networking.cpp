#include "global/networking.h"

#include "global/global.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/tls_session.h"
#include "rules/bounded_json.h"

#include <algorithm>
#include <cstdio>

namespace duel {

namespace {

// Logs a message whose code is not 200 in two lines: the notice, then the message.
void log_non_200(const Json& message) {
    auto code = message.find(Networking::code_key);
    if (code != message.end() && code->is_number() && *code == 200) return;
    log_line("Networking: Got non-200 response code");
    log_line(to_text(message));
}

}  // namespace

Networking::Networking(ServerAddress server)
    : Node("networking"),
      host(std::move(server.host)),
      port(server.port),
      tls(server.tls),
      ca_file(std::move(server.ca_file)) {
    make_timer();
    register_pushes();
}

Networking::~Networking() = default;

std::unique_ptr<Node> Networking::clone() const {
    return std::make_unique<Networking>(ServerAddress{host, port, tls, ca_file});
}

void Networking::make_timer() {
    connect_timer = emplace_child<Timer>("connect_timer", retry_sec, /*one_shot=*/true);
    connect_timer->timeout.connect(this, [this] { reconnect(); });
}

void Networking::ready() { reconnect(); }

uint64_t Networking::now() const {
    App* a = app() ? app() : App::current();
    return a ? a->now_ms() : 0;
}

void Networking::reconnect() {
    if (old_login) {
        log_line("Not attempting to reconnect; am old login.");
        return;
    }
    log_line("Attempting to reconnect.");
    // A pending retry would abandon this attempt.
    connect_timer->stop();
    if (status != OFFLINE) {
        // Called while a connection is still up (a renewed login): that connection ends here,
        // and the new one must shake hands and log in again.
        status = OFFLINE;
        fail_awaited();
        disconnected.emit();
    }
    // Replies to the requests of an abandoned connection never come.
    fail_awaited();
    peer.set_no_delay(true);
    // A name that cannot be resolved, or TLS that cannot be set up, leaves the stream not
    // connected; the next step reports that as a failed attempt.
    if (prepare_stream())
        peer.connect_to_host(host, port);
    else
        peer.close();
    data_buffer.clear();
    scanned_ = 0;
    ++attempt_;
    last_send_ms = last_recv_ms = now();
    set_process(true);
}

// TLS when asked for, never plain text in its place.
bool Networking::prepare_stream() {
    if (!tls) {
        if (!plain_warned_ && !is_loopback_host(host)) {
            log_line("Networking: warning: tcp://" + host +
                     " is not encrypted; the password and every move can be read on the way.");
        }
        plain_warned_ = true;
        peer.set_tls(nullptr);
        return true;
    }
    if (!tls_context_) {
        std::string error;
        tls_context_ = TlsContext::client(ca_file, &error);
        if (!tls_context_) {
            log_line("Networking: cannot set up TLS: " + error);
            return false;
        }
    }
    peer.set_tls(tls_context_);
    return true;
}

void Networking::process(double) { step(); }

void Networking::step() {
    TcpStream::Status stream = peer.status();
    if (stream == TcpStream::Status::CONNECTING) return;
    const uint64_t t = now();
    if (stream == TcpStream::Status::NOT_CONNECTED || t - last_recv_ms > timeout_ms) {
        lose_connection();
        return;
    }
    if (status == OFFLINE) {
        // The handshake sends the built-in rule set's version; `load` runs before the first
        // step, and until it has, the handshake waits.
        if (!has_global() || !global().app_version) return;
        status = CONNECTING;
        log_line("Connecting...");
        establish_connection(
            Global::version_to_string(*global().app_version),
            OnReply<calls::EstablishConnection>(this, &Networking::on_network_ready));
    }
    if (t - last_send_ms > floop_interval_ms)
        floop(OnReply<calls::Floop>(this, &Networking::on_floop));
    if (peer.available_bytes() > 0) {
        last_recv_ms = t;
        data_buffer += peer.read_available(max_line_bytes + 1);
    }
    const uint64_t attempt = attempt_;
    handle_lines();
    if (attempt_ == attempt && status != OFFLINE) expire_calls(t);
}

void Networking::expire_calls(uint64_t t) {
    // Collected first: a callback may make calls of its own.
    std::vector<ReplyCallback> expired;
    for (AwaitedCall& call : awaited) {
        if (call.timed_out || t < call.deadline_ms) continue;
        call.timed_out = true;
        log_line("Networking: " + call.name +
                 " got no reply in time; its late reply will be dropped.");
        expired.push_back(std::move(call.callback));
        call.callback = {};
    }
    for (const ReplyCallback& callback : expired)
        callback(CallOutcome{0, CallError::timed_out, nullptr});
}

void Networking::fail_awaited() {
    std::deque<AwaitedCall> failed;
    failed.swap(awaited);
    for (const AwaitedCall& call : failed)
        if (!call.timed_out) call.callback(CallOutcome{0, CallError::connection_lost, nullptr});
}

void Networking::lose_connection(uint64_t retry_ms) {
    // Closed even when given up for silence, so the server sees the loss at once.
    peer.close();
    if (peer.identity_failed() && peer.tls_failure() != identity_failure_shown_) {
        // The stream has logged the reason; the player is told once, not every 3 seconds.
        identity_failure_shown_ = peer.tls_failure();
        if (has_global()) global().summon_notification(std::string(kIdentityFailedText));
    }
    status = OFFLINE;
    // The lines still buffered belong to the connection given up.
    ++attempt_;
    fail_awaited();
    disconnected.emit();
    const double wait_sec = retry_ms > 0 ? double(retry_ms) / 1000 : retry_sec;
    char line[64];
    std::snprintf(line, sizeof line, "Disconnected. Will retry in %.1f seconds.", wait_sec);
    log_line(line);
    connect_timer->start(wait_sec);
    set_process(false);
}

void Networking::handle_lines() {
    const uint64_t attempt = attempt_;
    size_t start = 0;
    while (true) {
        size_t feed = data_buffer.find('\n', std::max(start, scanned_));
        if (feed == std::string::npos) break;
        // handle_message reads the text before any callback runs (a callback may reconnect,
        // which empties the buffer).
        std::string_view text(data_buffer.data() + start, feed - start);
        start = feed + 1;
        if (text.size() > max_line_bytes) {
            log_line("Networking: An incoming message exceeds 1 MiB; dropping the connection.");
            lose_connection();
            return;
        }
        handle_message(text);
        if (attempt_ != attempt) return;  // a new attempt began inside a callback
    }
    if (start > 0) data_buffer.erase(0, start);
    scanned_ = data_buffer.size();
    if (data_buffer.size() > max_line_bytes) {
        log_line(
            "Networking: An incoming message exceeds 1 MiB without a line feed; "
            "dropping the connection.");
        lose_connection();
    }
}

void Networking::handle_message(std::string_view text) {
    const size_t bytes = text.size();
    std::optional<Json> message = read_message_object(text);  // `text` is not used after this
    const Json* name_value = nullptr;
    if (message) {
        auto found = message->find(handler_key);
        if (found != message->end() && found->is_string()) name_value = &*found;
    }
    if (!name_value) {
        log_line("Networking: Got a message with no handler_key.");
        return;
    }
    const std::string name = name_value->get<std::string>();
    if (calls::is_call(name)) {
        handle_reply(name, std::move(*message));
        return;
    }
    auto it = handlers.find(name);
    if (it != handlers.end() && it->second.receiver_gone()) {
        // Its receiver is gone: the message waits for the next registration instead.
        handlers.erase(it);
        it = handlers.end();
    }
    if (it == handlers.end()) {
        queue_message(name, std::move(*message), bytes);
        return;
    }
    log_non_200(*message);
    NetCallback callback = it->second;  // the callback may replace itself while it runs
    if (callback(*message)) handlers.erase(name);
}

namespace {

// The pushes the screens and services register for, maybe only after they arrive.
bool known_push(std::string_view name) {
    const calls::MessageInfo* info = calls::find(name);
    return info && info->is_push;
}

}  // namespace

void Networking::handle_reply(const std::string& name, Json message) {
    // Our server echoes the request's id; without one, the server answers a connection's
    // requests in order, so the oldest written request of the name is the one answered.
    auto match = awaited.end();
    auto id = message.find(calls::request_id_key);
    if (id != message.end() && id->is_number_unsigned()) {
        const uint64_t wanted = id->get<uint64_t>();
        match = std::find_if(awaited.begin(), awaited.end(), [&](const AwaitedCall& c) {
            return c.id == wanted && c.name == name;
        });
    } else if (id == message.end()) {
        match = std::find_if(awaited.begin(), awaited.end(),
                             [&](const AwaitedCall& c) { return c.name == name; });
    }
    if (match == awaited.end()) {
        log_line("Dropped a reply to " + name.substr(0, 64) + " that no request awaits");
        return;
    }
    AwaitedCall call = std::move(*match);
    awaited.erase(match);
    if (call.timed_out) {
        log_line("Networking: Dropped the late reply to " + name + "; its request had timed out.");
        return;
    }
    log_non_200(message);
    CallOutcome outcome;
    auto code = message.find(code_key);
    if (code != message.end() && code->is_number_integer()) {
        const auto wide = code->get<int64_t>();
        if (wide >= 0 && wide < 1000) outcome.code = int(wide);
    }
    outcome.message = std::make_shared<const Json>(std::move(message));
    call.callback(outcome);
}

void Networking::log_queue_drop(const std::string& name, const char* what) {
    // Once a name; past 1024 names one line says the rest go unlogged.
    if (drops_logged_.count(name)) return;
    if (drops_logged_.size() == 1024) {
        log_line("Networking: Dropping more queued messages; not logged by name any more.");
        drops_logged_.insert(std::string());
    }
    if (drops_logged_.size() > 1024) return;
    drops_logged_.insert(name);
    log_line("Networking: " + std::string(what) + " of " + name.substr(0, 64) +
             " waiting for a handler.");
}

size_t Networking::queued_bytes(const std::string& name) const {
    auto sizes = queued_sizes_.find(name);
    size_t total = 0;
    if (sizes != queued_sizes_.end())
        for (size_t b : sizes->second) total += b;
    return total;
}

void Networking::forget_queue(const std::string& name) {
    if (!known_push(name))
        unknown_queued_bytes_ -= std::min(unknown_queued_bytes_, queued_bytes(name));
    message_queues.erase(name);
    queued_sizes_.erase(name);
}

void Networking::pop_queued(const std::string& name) {
    auto queue = message_queues.find(name);
    if (queue == message_queues.end() || queue->second.empty()) return;
    queue->second.pop_front();
    auto& sizes = queued_sizes_[name];
    if (!sizes.empty()) {
        if (!known_push(name))
            unknown_queued_bytes_ -= std::min(unknown_queued_bytes_, sizes.front());
        sizes.pop_front();
    }
}

void Networking::queue_message(const std::string& name, Json message, size_t bytes) {
    const bool known = known_push(name);
    auto queue = message_queues.find(name);
    if (queue == message_queues.end()) {
        if (!known) {
            // Forget queues whose names are gone (handed over), then the oldest name.
            while (!queue_order_.empty() && !message_queues.count(queue_order_.front()))
                queue_order_.pop_front();
            if (queue_order_.size() >= max_queued_names) {
                std::erase_if(queue_order_,
                              [&](const std::string& n) { return !message_queues.count(n); });
            }
            if (queue_order_.size() >= max_queued_names) {
                log_queue_drop(queue_order_.front(), "Dropped the messages");
                forget_queue(queue_order_.front());
                queue_order_.pop_front();
            }
            queue_order_.push_back(name);
        }
        queue = message_queues.emplace(name, std::deque<Json>()).first;
    }
    while (!queue->second.empty() && (queue->second.size() >= max_queued_per_name ||
                                      queued_bytes(name) + bytes > max_queued_bytes_per_name)) {
        log_queue_drop(name, "Dropped the oldest message");
        pop_queued(name);
    }
    queue->second.push_back(std::move(message));
    queued_sizes_[name].push_back(bytes);
    if (known) return;
    unknown_queued_bytes_ += bytes;
    // Past the bound for unknown names, the oldest other names' queues go.
    while (unknown_queued_bytes_ > max_unknown_queued_bytes && !queue_order_.empty() &&
           queue_order_.front() != name) {
        if (message_queues.count(queue_order_.front())) {
            log_queue_drop(queue_order_.front(), "Dropped the messages");
            forget_queue(queue_order_.front());
        }
        queue_order_.pop_front();
    }
}

void Networking::register_handler(const std::string& name, NetCallback callback) {
    handlers[name] = callback;
    while (true) {
        auto queue = message_queues.find(name);
        if (queue == message_queues.end()) break;
        if (queue->second.empty()) {
            forget_queue(name);
            break;
        }
        if (callback.receiver_gone()) {
            handlers.erase(name);
            break;
        }
        Json message = std::move(queue->second.front());
        pop_queued(name);
        if (callback(message)) {
            handlers.erase(name);
            break;
        }
    }
    auto queue = message_queues.find(name);
    if (queue != message_queues.end() && queue->second.empty()) forget_queue(name);
}

bool Networking::api_call_base(std::string_view call_name,
                               const std::function<std::string(uint64_t request_id)>& build,
                               ReplyCallback callback, uint64_t timeout_ms) {
    last_send_ms = now();
    if (status == OFFLINE) {
        log_line("Network call " + std::string(call_name) + " failed because disconnected.");
        return false;
    }
    if (peer.status() != TcpStream::Status::CONNECTED) return false;
    const uint64_t id = next_request_id_++;
    if (!peer.write(to_packet(build(id)))) return false;
    awaited.push_back(AwaitedCall{id, std::string(call_name), last_send_ms + timeout_ms, false,
                                  std::move(callback)});
    return true;
}

bool Networking::print_response(const Json& message) {
    log_line(to_text(message));
    return false;
}

bool Networking::discard(const Json&) { return false; }

void Networking::print_reply(const CallOutcome& outcome) {
    if (outcome.message) {
        log_line(to_text(*outcome.message));
        return;
    }
    log_line(outcome.error == CallError::timed_out ? "Networking: no reply in time"
                                                   : "Networking: no reply; the connection ended");
}

void Networking::log_malformed_push(std::string_view name, const std::string& problem) {
    log_line("Networking: Dropped a malformed " + std::string(name) + ": " + problem + ".");
}

void log_malformed_reply(std::string_view call_name, const std::string& problem) {
    log_line("Networking: The reply to " + std::string(call_name) + " is malformed (" + problem +
             "); its caller gets an error.");
}

std::string Networking::to_packet(std::string_view text) {
    std::string packet(text);
    packet += '\n';
    return packet;
}

std::string Networking::get_handler_name(std::string_view request_text) {
    std::optional<Json> request = parse_object(request_text);
    if (!request) return {};
    auto found = request->find(handler_key);
    if (found == request->end() || !found->is_string()) return {};
    return found->get<std::string>();
}

}  // namespace duel
