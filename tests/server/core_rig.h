#pragma once
// The server core in-process, on a virtual clock: connections are numbers, every line the core
// sends is parsed and kept per connection, and the core's log lines are collected.
#include <nlohmann/json.hpp>

#include "request_json.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_core.h"

namespace duel::test {

using Json = nlohmann::ordered_json;
using server::ConnId;

struct TestAccount {
    std::string uuid, password, user_name, friend_code;
};

class CoreRig : public server::Outbox {
public:
    // `db` is ":memory:" or a file (kept across restart()).
    explicit CoreRig(std::string db = ":memory:", server::CoreConfig config = fast_config());
    ~CoreRig() override;
    static server::CoreConfig fast_config();

    ConnId connect(const std::string& address = "127.0.0.1");
    void disconnect(ConnId conn);
    // Sends a raw line; returns every message the core sent to `conn` meanwhile.
    std::vector<Json> line(ConnId conn, const std::string& text);
    // Sends the request; returns its reply (the first message to `conn` under the request's
    // name). Pushes stay queued for push(). Fails the test when the reply is missing.
    Json call(ConnId conn, const Json& request);
    // The oldest queued push of that name, taken out of the queue.
    std::optional<Json> push(ConnId conn, const std::string& handler);
    size_t queued(ConnId conn) const;
    void advance(int64_t ms);  // moves the clock on and lets the core act on deadlines

    TestAccount register_account(ConnId conn, const std::string& name = "Guest");
    void authenticate(ConnId conn, const TestAccount& account);
    // A fresh connection logged in as a new account.
    std::pair<ConnId, TestAccount> player(const std::string& name);

    // Stops the core and opens a new one over the same store file, as a restart does.
    void restart();

    bool logged(const std::string& text) const;
    const std::vector<std::string>& log() const { return log_; }
    server::ServerCore& core() { return *core_; }
    server::Store& store() { return *store_; }
    const server::RuleSet& rules() const { return *rules_; }
    std::shared_ptr<const server::RuleSet> rules_ptr() const { return rules_; }
    int64_t now() const { return now_; }

    void send(ConnId conn, std::string line) override;

private:
    std::string db_;
    server::CoreConfig config_;
    int64_t now_ = 1'700'000'000'000;
    ConnId next_conn_ = 1;
    std::shared_ptr<const server::RuleSet> rules_;
    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::ServerCore> core_;
    std::map<ConnId, std::deque<Json>> inbox_;
    std::vector<std::pair<ConnId, Json>> during_call_;
    std::vector<std::string> log_;
    int accounts_made_ = 0;
};

// The built-in rule set as the server loads it.
std::string builtin_rules_text();

}  // namespace duel::test
