// The login of `networking`: handshake reply, guest registration, authentication, 401, the
// AI duels sent after the login, and the password.
#include "net_fixture.h"
#include "platform/random.h"
#include "platform/system.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace duel::test {
namespace {

bool is_password(const std::string& text) {
    return text.size() == 24 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// No log line may hold the password.
void expect_not_logged(const LogCapture& log, const std::string& secret) {
    ASSERT_FALSE(secret.empty());
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << "logged: " << line;
}

class Login : public NetFixture {
protected:
    void handshake() {
        start();
        accept_connection();
        expect_request("establish_connection");
        watcher = h.root().emplace_child<StatusWatcher>();
        net->register_handlers(watcher, &StatusWatcher::on_connected,
                               &StatusWatcher::on_disconnected, &StatusWatcher::on_out_of_date);
        accept_handshake();
        h.frame();
    }
    Json account(const std::string& uuid, const std::string& name, const std::string& code) {
        return reply("register_new_account", 200,
                     {{"uuid", uuid}, {"user_name", name}, {"friend_code", code}});
    }
    StatusWatcher* watcher = nullptr;
};

TEST_F(Login, TheFirstConnectionRegistersAGuestAndSavesTheAccount) {
    const size_t rule_sets = g->rules.size();
    handshake();
    EXPECT_EQ(g->rules.size(), rule_sets);  // the server's set is the one in force: nothing changes
    Json request = expect_request("register_new_account");
    const std::string password = request.value("password", "");
    EXPECT_TRUE(is_password(password)) << password;
    EXPECT_EQ(request.value("debug", true), false);
    EXPECT_EQ(request.value("user_name", ""), "Guest");
    EXPECT_EQ(request.value("platform", ""), os_name());
    EXPECT_FALSE(g->auth_pwd);  // kept aside until the account exists
    EXPECT_EQ(net->pending_pwd, password);
    EXPECT_EQ(net->status, Networking::CONNECTING);

    send(account("u-42", "Guest", "ABCD2345"));
    h.frame();
    EXPECT_EQ(net->status, Networking::ONLINE);
    EXPECT_TRUE(net->is_online());
    EXPECT_EQ(g->auth_uuid, "u-42");
    EXPECT_EQ(g->user_name, "Guest");
    EXPECT_EQ(g->friend_code, "ABCD2345");
    EXPECT_TRUE(h.log().contains("Connected!"));
    EXPECT_EQ(watcher->connected, 1);
    Json saved = saved_file();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["auth_uuid"], "u-42");
    EXPECT_EQ(saved["auth_pwd"], password);
    EXPECT_EQ(saved["friend_code"], "ABCD2345");
    expect_not_logged(h.log(), password);
}

TEST_F(Login, ASavedAccountAuthenticatesAndTakesNameAndCode) {
    g->auth_uuid = "u-7";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    g->user_name = "Old";
    handshake();
    Json request = expect_request("authenticate");
    EXPECT_EQ(request.value("uuid", ""), "u-7");
    EXPECT_EQ(request.value("password", ""), "abcdefghijklmnopqrstuvwx");
    send(reply("authenticate", 200, {{"user_name", "New"}, {"friend_code", "ZZZZ2345"}}));
    h.frame();
    EXPECT_EQ(net->status, Networking::ONLINE);
    EXPECT_EQ(g->user_name, "New");
    EXPECT_EQ(g->friend_code, "ZZZZ2345");
    EXPECT_EQ(g->auth_uuid, "u-7");
    EXPECT_EQ(saved_file()["user_name"], "New");
    EXPECT_EQ(watcher->connected, 1);
    expect_not_logged(h.log(), "abcdefghijklmnopqrstuvwx");
}

TEST_F(Login, ARefusedLoginRegistersANewAccountWithANewPassword) {
    g->auth_uuid = "u-7";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    handshake();
    expect_request("authenticate");
    send(reply("authenticate", 401));
    h.frame();
    Json request = expect_request("register_new_account");
    const std::string password = request.value("password", "");
    EXPECT_TRUE(is_password(password));
    EXPECT_NE(password, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(g->auth_uuid, "u-7");  // kept until the registration reply replaces it
    send(account("u-8", "Guest", "NEWC2345"));
    h.frame();
    EXPECT_EQ(net->status, Networking::ONLINE);
    Json saved = saved_file();
    EXPECT_EQ(saved["auth_uuid"], "u-8");
    EXPECT_EQ(saved["auth_pwd"], password);
    expect_not_logged(h.log(), password);
}

TEST_F(Login, AlwaysRegisteringSkipsTheSavedAccount) {
    g->auth_uuid = "u-7";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    start();
    net->always_register_new_account = true;
    accept_connection();
    expect_request("establish_connection");
    accept_handshake();
    h.frame();
    expect_request("register_new_account");
}

// Replies lacking a field change nothing; the service stays CONNECTING.
TEST_F(Login, IncompleteLoginRepliesChangeNothing) {
    const std::vector<Json> replies = {
        reply("register_new_account", 200, {{"user_name", "A"}, {"friend_code", "C"}}),
        reply("register_new_account", 200, {{"uuid", "u"}, {"friend_code", "C"}}),
        reply("register_new_account", 500, {{"uuid", "u"}, {"user_name", 3}, {"friend_code", "C"}}),
        reply("authenticate", 200, {{"user_name", "A"}}),
        reply("authenticate", 500, {{"friend_code", "C"}}),
    };
    handshake();
    expect_request("register_new_account");
    net->authenticate("u", "p", OnReply<calls::Authenticate>(net, &Networking::on_authenticated));
    expect_request("authenticate");
    for (const Json& r : replies) {
        SCOPED_TRACE(to_text(r));
        send(r);
        h.frame();
        EXPECT_EQ(net->status, Networking::CONNECTING);
        EXPECT_FALSE(g->auth_uuid);
        EXPECT_FALSE(g->friend_code);
        EXPECT_EQ(watcher->connected, 0);
    }
    EXPECT_FALSE(h.log().contains("Connected!"));
}

TEST_F(Login, UnsubmittedDuelsGoOutInOrderBeforeConnected) {
    g->auth_uuid = "u-7";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    g->unsubmitted_games = {
        {"1.0.0", std::make_shared<const Json>(Json{{"game", 1}})},
        {"1.0.1", std::make_shared<const Json>(Json{{"game", 2}})},
    };
    ASSERT_TRUE(g->save());
    handshake();
    expect_request("authenticate");
    // When `connected` is emitted, both duels are already sent and the emptied queue saved.
    std::string sent_at_connected;
    Json saved_at_connected;
    net->connected.connect(watcher, [&] {
        peer->pump();
        sent_at_connected = peer->received();
        saved_at_connected = saved_file();
        EXPECT_TRUE(g->unsubmitted_games.empty());
    });
    send(reply("authenticate", 200, {{"user_name", "A"}, {"friend_code", "CCCC2345"}}));
    h.frame();
    EXPECT_EQ(watcher->connected, 1);
    EXPECT_EQ(std::count(sent_at_connected.begin(), sent_at_connected.end(), '\n'), 2);
    EXPECT_EQ(saved_at_connected["unsubmitted_games"], Json::array());

    for (int n : {1, 2}) {
        Json request = expect_request("submit_single_player_game");
        EXPECT_EQ(request.value("version", ""), n == 1 ? "1.0.0" : "1.0.1");
        EXPECT_EQ(request["state"], (Json{{"game", n}}));
    }
    // Whatever the replies say, the games are not queued again.
    send(reply("submit_single_player_game", 400));
    h.frame();
    EXPECT_TRUE(g->unsubmitted_games.empty());
    EXPECT_TRUE(no_request());
}

TEST_F(Login, ARefusedHandshakeIsOutOfDateAndKeepsTheConnection) {
    start();
    accept_connection();
    expect_request("establish_connection");
    const size_t rule_sets = g->rules.size();
    int out_of_date = 0;
    net->out_of_date.connect_unowned([&] { ++out_of_date; });
    send(reply("establish_connection", 426));
    h.frame();
    EXPECT_EQ(net->status, Networking::OUT_OF_DATE);
    EXPECT_EQ(out_of_date, 1);
    EXPECT_EQ(g->rules.size(), rule_sets);
    EXPECT_TRUE(no_request());  // no login

    auto* later = h.root().emplace_child<StatusWatcher>();
    net->register_handlers(later, &StatusWatcher::on_connected, &StatusWatcher::on_disconnected,
                           &StatusWatcher::on_out_of_date);
    EXPECT_EQ(later->out_of_date, 1);
    EXPECT_EQ(later->connected + later->disconnected, 0);

    // Still connected: keep-alives and calls go on.
    h.advance_ms(2100);
    expect_request("floop");
    EXPECT_TRUE(net->get_stats({}));
    expect_request("get_stats");
    EXPECT_EQ(net->status, Networking::OUT_OF_DATE);
}

TEST_F(Login, ARuleSetTheLibraryRefusesStillLogsIn) {
    start();
    accept_connection();
    expect_request("establish_connection");
    const size_t rule_sets = g->rules.size();
    send(reply("establish_connection", 200, {{"game_rules", {{"books", 3}}}}));
    h.frame();
    EXPECT_EQ(g->rules.size(), rule_sets);
    EXPECT_TRUE(h.log().contains("Could not load the rule set from the server"));
    expect_request("register_new_account");
}

// A hostile or broken server around a fresh registration: a saved account u-7 is refused
// (401), a new one is registered, and lines that answer nothing the client asked arrive
// before and after the true reply. The saved file ends with the new uuid and the password
// sent with it, and a correct reply afterwards is still handed to its request.
struct StrayCase {
    const char* label;
    std::vector<Json> before;  // sent before the registration's own reply
    std::vector<Json> after;   // sent after it; "api_request_id": true is the registration's id
};

void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.label; }

std::vector<StrayCase> stray_cases() {
    const Json account = {{"uuid", "99999999-8888-7777-6666-555555555555"},
                          {"user_name", "Guest"},
                          {"friend_code", "STRAY234"}};
    Json no_code = account;
    no_code["api_handler_name"] = "register_new_account";
    Json repeated_429 = make_message("register_new_account", 429);
    repeated_429["api_request_id"] = true;
    const Json login = {{"user_name", "X"}, {"friend_code", "XXXX2345"}};
    return {
        {"RepeatedHandshake",
         {make_message("establish_connection", 200, {{"game_rules", builtin_rules_json()}})},
         {}},
        {"RegistrationAnsweredAgainWith429", {}, {repeated_429}},
        {"StrayRegistration500", {}, {make_message("register_new_account", 500, account)}},
        {"StrayRegistration200", {}, {make_message("register_new_account", 200, account)}},
        {"StrayRegistrationWithoutCode", {}, {no_code}},
        {"StrayLogin500", {}, {make_message("authenticate", 500, login)}},
        {"StrayLogin200", {}, {make_message("authenticate", 200, login)}},
    };
}

class StrayReplies : public Login, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayReplies, NeverChangeTheAccount) {
    g->auth_uuid = "u-7";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    ASSERT_TRUE(g->save());
    handshake();
    expect_request("authenticate");
    send(reply("authenticate", 401));
    h.frame();
    Json request = expect_request("register_new_account");
    const std::string password = request.value("password", "");
    for (const Json& line : GetParam().before) send(line);
    h.frame();
    send(answer(request, 200,
                {{"uuid", "u-8"}, {"user_name", "Guest"}, {"friend_code", "NEWC2345"}}));
    h.frame();
    ASSERT_EQ(net->status, Networking::ONLINE);
    for (Json line : GetParam().after) {
        if (line.contains("api_request_id")) line["api_request_id"] = request["api_request_id"];
        send(line);
    }
    h.frame();
    EXPECT_TRUE(h.log().contains("that no request awaits"));
    EXPECT_EQ(g->auth_uuid, "u-8");
    EXPECT_EQ(g->auth_pwd, password);
    EXPECT_EQ(g->friend_code, "NEWC2345");
    Json saved = saved_file();
    EXPECT_EQ(saved["auth_uuid"], "u-8");
    EXPECT_EQ(saved["auth_pwd"], password);
    EXPECT_EQ(watcher->connected, 1);
    EXPECT_TRUE(no_request());  // one handshake, one registration, no second login
    std::optional<CallResult<calls::GetStats::Reply>> stats;
    ASSERT_TRUE(net->get_stats([&](const CallResult<calls::GetStats::Reply>& r) { stats = r; }));
    Json get_stats = expect_request("get_stats");
    send(answer(get_stats, 200, {{"wins", 1}, {"losses", 2}}));
    ASSERT_TRUE(frames_until([&] { return stats.has_value(); }));
    ASSERT_TRUE(stats->ok());
    EXPECT_EQ((*stats)->wins, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrayReplies, ::testing::ValuesIn(stray_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// A registration that is refused or malformed keeps the saved account and its password (a
// busy server's 429 or 5xx also does, on a new connection: BusyServer below).
TEST_F(Login, AFailedRegistrationKeepsTheSavedAccount) {
    const std::vector<Json> replies = {
        reply("register_new_account", 400),
        reply("register_new_account", 403,
              {{"uuid", "u-9"}, {"user_name", "G"}, {"friend_code", "C"}}),
        reply("register_new_account", 200, {{"uuid", "u-9"}}),
    };
    g->auth_uuid = "u-7";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    ASSERT_TRUE(g->save());
    handshake();
    expect_request("authenticate");
    send(reply("authenticate", 401));
    h.frame();
    for (const Json& r : replies) {
        SCOPED_TRACE(to_text(r));
        Json request = expect_request("register_new_account");
        send(answer(request, r["api_code"], [&] {
            Json fields = r;
            fields.erase("api_handler_name");
            fields.erase("api_code");
            return fields;
        }()));
        h.frame();
        EXPECT_EQ(g->auth_uuid, "u-7");
        EXPECT_EQ(g->auth_pwd, "abcdefghijklmnopqrstuvwx");
        EXPECT_EQ(saved_file()["auth_uuid"], "u-7");
        EXPECT_EQ(saved_file()["auth_pwd"], "abcdefghijklmnopqrstuvwx");
        EXPECT_FALSE(net->pending_pwd);
        EXPECT_TRUE(h.log().contains("The registration failed; the saved account is kept."));
        // The next attempt registers again (the test asks at once).
        net->on_authenticated(
            read_result<calls::Authenticate>(CallOutcome{401, CallError::refused, nullptr}));
    }
    // A correct registration at the end makes the account.
    Json request = expect_request("register_new_account");
    send(answer(request, 200,
                {{"uuid", "u-8"}, {"user_name", "Guest"}, {"friend_code", "NEWC2345"}}));
    h.frame();
    EXPECT_EQ(saved_file()["auth_uuid"], "u-8");
    EXPECT_EQ(saved_file()["auth_pwd"], request["password"]);
}

// A login the server is too busy for: answered 429 or 5xx, or not answered in time while the
// keep-alives are. The connection closes and a new one tries again after the server's
// `retry_after_ms` (capped), else after 3 s; the status handlers are told (the title shows
// the busy text), the saved account is kept, and the next connection logs in.
struct BusyCase {
    const char* label;
    const char* call;        // the login call the server is too busy for
    int code;                // its reply's code; 0: no reply comes
    int64_t retry_after_ms;  // -1: none in the reply
    uint64_t wait_ms;        // until the next attempt
    bool saved_account = true;
};

std::vector<BusyCase> busy_cases() {
    return {
        {"HandshakeNeverAnswered", "establish_connection", 0, -1, 3000},
        {"Handshake503", "establish_connection", 503, -1, 3000},
        {"Login429WithItsWait", "authenticate", 429, 7000, 7000},
        {"Login503", "authenticate", 503, -1, 3000},
        {"LoginNeverAnswered", "authenticate", 0, -1, 3000},
        {"Login429WaitingADay", "authenticate", 429, 86'400'000,
         Networking::busy_retry_after_cap_ms},
        {"Registration429", "register_new_account", 429, 4500, 4500, false},
        {"Registration500", "register_new_account", 500, -1, 3000, false},
    };
}

class BusyServer : public Login, public ::testing::WithParamInterface<BusyCase> {
protected:
    // Moves the clock in steps of a second, a byte arriving each second (the server is alive,
    // only the call goes unanswered).
    void advance_alive(uint64_t ms) {
        for (uint64_t done = 0; done < ms; done += 1000) {
            send_raw(to_text(reply("floop", 200)) + "\n");
            h.advance_ms(std::min<uint64_t>(1000, ms - done));
        }
    }
    // Up to the call the server is too busy for, on the current connection.
    Json reach(const BusyCase& c) {
        Json request = expect_request("establish_connection");
        if (std::string(c.call) == "establish_connection") return request;
        accept_handshake();
        h.frame();
        return expect_request(c.call);
    }
};

TEST_P(BusyServer, ALoginTheServerIsTooBusyForIsRetriedOnANewConnection) {
    const BusyCase& c = GetParam();
    if (c.saved_account) {
        g->auth_uuid = "u-7";
        g->auth_pwd = "abcdefghijklmnopqrstuvwx";
        ASSERT_TRUE(g->save());
    }
    start();
    accept_connection();
    watcher = h.root().emplace_child<StatusWatcher>();
    net->register_handlers(watcher, &StatusWatcher::on_connected, &StatusWatcher::on_disconnected,
                           &StatusWatcher::on_out_of_date);
    const Json request = reach(c);
    const int told = watcher->disconnected;
    if (c.code == 0) {
        advance_alive(net->login_timeout_ms - 1000);
        EXPECT_EQ(net->status, Networking::CONNECTING) << "still waiting";
        advance_alive(1000);
    } else {
        Json fields = Json::object();
        if (c.retry_after_ms >= 0) fields["retry_after_ms"] = c.retry_after_ms;
        send(answer(request, c.code, fields));
        h.frame();
    }
    EXPECT_TRUE(peer->wait_closed());
    EXPECT_EQ(net->status, Networking::OFFLINE);
    EXPECT_TRUE(net->busy);
    EXPECT_EQ(watcher->disconnected, told + 1);
    EXPECT_TRUE(h.log().contains("; the server is busy, trying again on a new connection."));
    EXPECT_EQ(g->auth_uuid, c.saved_account ? std::optional<std::string>("u-7") : std::nullopt);
    EXPECT_FALSE(net->pending_pwd);

    const size_t attempts = h.log().count("Attempting to reconnect.");
    h.advance_ms(c.wait_ms - 1);
    EXPECT_EQ(h.log().count("Attempting to reconnect."), attempts) << "too early";
    h.advance_ms(1);
    EXPECT_EQ(h.log().count("Attempting to reconnect."), attempts + 1);
    accept_connection();
    expect_request("establish_connection");
    accept_handshake();
    h.frame();
    if (c.saved_account) {
        Json login = expect_request("authenticate");
        EXPECT_EQ(login.value("uuid", ""), "u-7");
        send(answer(login, 200, {{"user_name", "Ann"}, {"friend_code", "ANNE2345"}}));
    } else {
        Json registration = expect_request("register_new_account");
        send(answer(registration, 200,
                    {{"uuid", "u-8"}, {"user_name", "Guest"}, {"friend_code", "NEWC2345"}}));
    }
    h.frame();
    EXPECT_EQ(net->status, Networking::ONLINE);
    EXPECT_FALSE(net->busy);
    EXPECT_EQ(watcher->connected, 1);
    EXPECT_EQ(saved_file()["auth_uuid"], c.saved_account ? "u-7" : "u-8");
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyServer, ::testing::ValuesIn(busy_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Without the server's wait, each busy answer in a row doubles the next (3, 6, 12 s ...) up to
// a minute; a login that succeeds starts again from 3 s.
TEST_F(Login, TheBusyWaitDoublesUpToAMinuteAndALoginResetsIt) {
    g->auth_uuid = "u-7";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    start();
    const auto busy_once = [&](uint64_t expected_wait) {
        accept_connection();
        expect_request("establish_connection");
        accept_handshake();
        h.frame();
        send(answer(expect_request("authenticate"), 503));
        h.frame();
        ASSERT_EQ(net->status, Networking::OFFLINE);
        const size_t attempts = h.log().count("Attempting to reconnect.");
        h.advance_ms(expected_wait - 1);
        ASSERT_EQ(h.log().count("Attempting to reconnect."), attempts) << expected_wait;
        h.advance_ms(1);
        ASSERT_EQ(h.log().count("Attempting to reconnect."), attempts + 1) << expected_wait;
    };
    for (uint64_t wait : {3000, 6000, 12000, 24000, 48000, 60000, 60000}) busy_once(wait);
    accept_connection();
    expect_request("establish_connection");
    accept_handshake();
    h.frame();
    send(answer(expect_request("authenticate"), 200, {{"user_name", "A"}, {"friend_code", "C"}}));
    h.frame();
    ASSERT_EQ(net->status, Networking::ONLINE);
    peer.reset();  // the connection drops; the next login is busy again
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    h.advance_ms(3000);
    busy_once(3000);
}

TEST(AuthPassword, LettersAreUniformWithoutModuloBias) {
    // Bytes from 234 up are drawn again; the others map to their remainder by 26.
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<unsigned char>(234 + i % 22));
    const std::vector<unsigned char> good = {0, 25, 26, 51, 233, 1, 2, 3};
    bytes.insert(bytes.end(), good.begin(), good.end());
    bytes.resize(128, 27);
    size_t used = 0;
    auto source = [&](void* out, size_t size) {
        if (used + size > bytes.size()) return false;
        std::memcpy(out, bytes.data() + used, size);
        used += size;
        return true;
    };
    const std::string password = make_auth_password(source);
    EXPECT_EQ(password, "azazzbcd" + std::string(16, 'b'));

    // A failing source gives no password at all.
    EXPECT_EQ(make_auth_password([](void*, size_t) { return false; }), "");
    // Enough bytes only in the first draw of 64: the rest is missing, so nothing.
    std::vector<unsigned char> all_high(64, 250);
    used = 0;
    bytes = all_high;
    EXPECT_EQ(make_auth_password(source), "");
}

TEST(AuthPassword, TheSecureSourceGivesDistinctWellFormedPasswords) {
    std::set<std::string> seen;
    std::array<int, 26> letters{};
    for (int i = 0; i < 200; ++i) {
        std::string p = make_auth_password(secure_random_bytes);
        ASSERT_TRUE(is_password(p)) << p;
        for (char c : p) ++letters[size_t(c - 'a')];
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 200u);
    // 4800 letters: each appears about 185 times; far outside that means a broken draw.
    for (int count : letters) {
        EXPECT_GT(count, 100);
        EXPECT_LT(count, 280);
    }
}

}  // namespace
}  // namespace duel::test
