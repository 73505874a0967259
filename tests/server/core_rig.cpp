/*
 * Runs a server core inside the test process and hands its output back as parsed JSON. Whatever
 * the core sends arrives in send(), which stores it twice: in a per-connection inbox that outlasts
 * the call, and in a list covering the current call. line() and call() read that list to tell what
 * one request caused, while push() and queued() work on the inbox. The clock moves only through
 * advance(), and the core has to be destroyed before the store it was given.
 */
#include "core_rig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server_log.h"

namespace duel::test {

std::string builtin_rules_text() {
    std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json", std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string here, not an error.
    text << in.rdbuf();
    return text.str();
}

server::CoreConfig CoreRig::fast_config() {
    server::CoreConfig c;
    c.hash_cost = server::HashCost::min;
    c.max_accounts_per_source = 1 << 30;  // tests register many accounts from one peer
    c.max_accounts_in_all = 1 << 30;
    return c;
}

CoreRig::CoreRig(std::string db, server::CoreConfig config) : db_(std::move(db)), config_(config) {
    server::init_credentials();
    // The sink is set before anything loads, so messages from loading are collected too. It
    // captures this, which is why the destructor takes it out again.
    server::set_log_sink([this](std::string_view text) { log_.emplace_back(text); });
    rules_ = server::RuleSet::load_file(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json");
    store_ = server::Store::open(db_);
    if (!rules_ || !store_) {
        ADD_FAILURE() << "the rule set or the store did not load";
        return;
    }
    // The core sends through this object and reads the time through the lambda, so a change of
    // now_ is visible to it at once.
    core_ = std::make_unique<server::ServerCore>(
        *store_, rules_, *this, [this] { return now_; }, config_);
    core_->restore_active_duels();
}

CoreRig::~CoreRig() {
    // The core was built on the store, so it goes first. The sink goes last, which keeps whatever
    // is logged during shutdown.
    core_.reset();
    store_.reset();
    server::set_log_sink(nullptr);
}

void CoreRig::restart() {
    core_.reset();
    store_.reset();
    // Unread messages do not survive a restart, but the clock and the connection numbering carry
    // on, so earlier numbers are not handed out again.
    inbox_.clear();
    store_ = server::Store::open(db_);
    ASSERT_TRUE(store_);
    core_ = std::make_unique<server::ServerCore>(
        *store_, rules_, *this, [this] { return now_; }, config_);
    core_->restore_active_duels();
}

void CoreRig::send(ConnId conn, std::string line) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one message per line";
    // With exceptions off, malformed JSON becomes a discarded value that fails the checks below
    // instead of throwing through the core.
    Json message = Json::parse(line, nullptr, false);
    EXPECT_TRUE(message.is_object()) << line;
    EXPECT_TRUE(message.contains("api_handler_name")) << line;
    EXPECT_TRUE(message.contains("api_code")) << line;
    during_call_.emplace_back(conn, message);
    inbox_[conn].push_back(std::move(message));
}

ConnId CoreRig::connect(const std::string& address) {
    const ConnId conn = next_conn_++;
    inbox_[conn];
    // Connection 1 gets port 40001 and connection 2 gets 40002, so peers sharing an address still
    // differ.
    core_->on_connect(conn, address + ":" + std::to_string(40000 + conn));
    return conn;
}

void CoreRig::disconnect(ConnId conn) {
    core_->on_disconnect(conn);
    // Erasing after the core has handled the disconnect also drops anything it sent to this
    // connection meanwhile.
    inbox_.erase(conn);
}

std::vector<Json> CoreRig::line(ConnId conn, const std::string& text) {
    during_call_.clear();
    core_->on_line(conn, text);
    std::vector<Json> mine;
    for (auto& [to, message] : during_call_)
        if (to == conn) mine.push_back(message);
    // These are copies: the same messages stay in the inbox, where push() can still take them.
    return mine;
}

Json CoreRig::call(ConnId conn, const Json& request) {
    const std::string name = request.at("api_handler_name");
    during_call_.clear();
    core_->on_line(conn, request.dump());
    auto& box = inbox_[conn];
    for (size_t i = 0; i < during_call_.size(); ++i) {
        if (during_call_[i].first != conn) continue;
        // The reply is the first message to the caller; pushes it causes come after it.
        const Json reply = during_call_[i].second;
        EXPECT_EQ(reply.value("api_handler_name", ""), name) << "the reply must come first";
        for (auto it = box.begin(); it != box.end(); ++it)
            if (*it == reply) {
                // The reply was queued in the inbox as well. Removing its first equal there leaves
                // just the messages that push() should find.
                box.erase(it);
                break;
            }
        return reply;
    }
    ADD_FAILURE() << "no reply to " << name;
    return Json::object();
}

std::optional<Json> CoreRig::push(ConnId conn, const std::string& handler) {
    auto& box = inbox_[conn];
    for (auto it = box.begin(); it != box.end(); ++it)
        if (it->value("api_handler_name", "") == handler) {
            Json message = *it;
            box.erase(it);
            return message;
        }
    return std::nullopt;
}

size_t CoreRig::queued(ConnId conn) const {
    auto it = inbox_.find(conn);
    return it == inbox_.end() ? 0 : it->second.size();
}

void CoreRig::advance(int64_t ms) {
    now_ += ms;
    // One tick follows the whole jump, however many deadlines lie within it.
    core_->tick();
}

TestAccount CoreRig::register_account(ConnId conn, const std::string& name) {
    TestAccount a;
    // The counter gives each account of a rig its own password.
    a.password = "correct horse " + std::to_string(++accounts_made_);
    const Json reply = call(conn, request("register_new_account", {{"password", a.password},
                                                                   {"debug", true},
                                                                   {"user_name", name},
                                                                   {"platform", "Linux"}}));
    EXPECT_EQ(reply.value("api_code", 0), 200) << reply.dump();
    a.uuid = reply.value("uuid", "");
    a.user_name = reply.value("user_name", "");
    a.friend_code = reply.value("friend_code", "");
    return a;
}

void CoreRig::authenticate(ConnId conn, const TestAccount& account) {
    const Json reply = call(
        conn, request("authenticate", {{"uuid", account.uuid}, {"password", account.password}}));
    EXPECT_EQ(reply.value("api_code", 0), 200) << reply.dump();
}

std::pair<ConnId, TestAccount> CoreRig::player(const std::string& name) {
    const ConnId conn = connect();
    return {conn, register_account(conn, name)};
}

bool CoreRig::logged(const std::string& text) const {
    for (const std::string& l : log_)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace duel::test
