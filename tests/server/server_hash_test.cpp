// Password hashing off the loop thread, against the server process at the production hash
// cost: other connections are served while a hash runs, a waiting connection's later lines are
// answered after its reply and in order, and a connection that leaves meanwhile stores nothing.
#include <gtest/gtest.h>
#include "db_count.h"
#include "server_harness.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

int code(const std::optional<Json>& reply) { return reply ? reply->value("api_code", 0) : -1; }

std::vector<std::string> interactive() { return {"--hash-cost", "interactive"}; }

Json registration(const std::string& password, const std::string& name) {
    return request(
        "register_new_account",
        {{"password", password}, {"debug", true}, {"user_name", name}, {"platform", "Linux"}});
}

int count_lines(const ServerProcess& server, const std::string& text) {
    int n = 0;
    for (const std::string& line : server.log())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// While one connection's password is hashed, another makes round trips; the waiting one has
// no reply yet after them. With the hash on the loop thread, every one of those round trips
// would wait for the hash, and the login reply would come first.
TEST(ServerHashing, OtherConnectionsAreServedWhileAPasswordIsHashed) {
    ServerProcess server(":memory:", interactive());
    ASSERT_TRUE(server.start());
    Client waiting, other;
    ASSERT_TRUE(waiting.connect(server.port()));
    ASSERT_TRUE(other.connect(server.port()));
    ASSERT_TRUE(waiting.register_account("Ann"));
    ASSERT_EQ(code(other.call(request("floop"))), 200);

    struct Case {
        const char* what;
        Json call;
        const char* handler;
    };
    const Case cases[] = {
        {"a login",
         request("authenticate", {{"uuid", waiting.uuid}, {"password", waiting.password}}),
         "authenticate"},
        {"a registration", registration("a long enough password", "Bea"), "register_new_account"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(waiting.send(c.call));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(code(other.call(request("floop"))), 200) << c.what << ", round trip " << i;
        EXPECT_FALSE(waiting.next(c.handler, 0ms)) << c.what << " was answered before the others";
        EXPECT_EQ(code(waiting.next(c.handler, kWait)), 200) << c.what;
    }
}

// Lines sent right behind a login wait for its reply and are answered in order, as the
// account it logged in (or not) leaves them.
TEST(ServerHashing, LinesBehindAWaitingCallAreAnsweredAfterItInOrder) {
    ServerProcess server(":memory:", interactive());
    ASSERT_TRUE(server.start());
    Client first;
    ASSERT_TRUE(first.connect(server.port()));
    ASSERT_TRUE(first.register_account("Ann"));

    struct Case {
        const char* what;
        std::string password;
        int expected;  // the code of the login and of every call behind it
    };
    const Case cases[] = {{"right password", first.password, 200},
                          {"wrong password", first.password + "x", 401}};
    for (const Case& c : cases) {
        Client client;
        ASSERT_TRUE(client.connect(server.port()));
        const std::vector<std::string> names = {"authenticate", "get_stats", "floop", "get_friends",
                                                "get_match_history"};
        std::string burst =
            request("authenticate", {{"uuid", first.uuid}, {"password", c.password}}).dump() + "\n";
        for (size_t i = 1; i < names.size(); ++i) burst += request(names[i]).dump() + "\n";
        ASSERT_TRUE(client.send_raw(burst));
        for (const std::string& name : names) {
            auto message = client.next_any(kWait);
            ASSERT_TRUE(message) << c.what << ": no reply to " << name;
            EXPECT_EQ((*message)["api_handler_name"], name) << c.what;
            // floop needs no login; the others answer as the login left the connection.
            EXPECT_EQ(code(message), name == "floop" ? 200 : c.expected) << c.what << ": " << name;
        }
    }
}

// A connection that leaves while its registration is hashed: nothing is stored for it, the
// result is dropped, and the server goes on.
TEST(ServerHashing, AConnectionClosingWhileItsHashRunsStoresNothing) {
    TempDir dir;
    const std::string db = (dir.path() / "hash.sqlite").string();
    ServerProcess server(db, interactive());
    ASSERT_TRUE(server.start());
    {
        Client leaving;
        ASSERT_TRUE(leaving.connect(server.port()));
        ASSERT_TRUE(leaving.send(registration("leaving before the reply", "Gone")));
    }
    EXPECT_TRUE(
        server.wait_for_log("closes before its password check ended; its call is dropped", kWait));
    Client staying;
    ASSERT_TRUE(staying.connect(server.port()));
    ASSERT_TRUE(staying.register_account("Stays"));
    ASSERT_TRUE(staying.authenticate());
    EXPECT_EQ(code(staying.call(request("get_stats"))), 200);
    EXPECT_TRUE(server.running());
    ASSERT_TRUE(server.stop());  // the workers finish the dropped job before the process ends
    EXPECT_EQ(count_lines(server, "registered."), 1);
    EXPECT_EQ(db_count(db, "SELECT count(*) FROM accounts"), 1);
}

// The input limits count held lines as they arrive: a connection that piles up input behind a
// waiting call is closed, and its call is dropped.
TEST(ServerHashing, InputHeldBehindAWaitingCallIsBounded) {
    // The slower cost gives the client time to send its pile while the hash still runs.
    // The byte rate is raised: the pile arrives at once.
    ServerProcess server(":memory:",
                         {"--hash-cost", "moderate", "--max-input-kib-per-second", "4096"});
    ASSERT_TRUE(server.start());
    Client piling;
    ASSERT_TRUE(piling.connect(server.port()));
    std::string pile = registration("a long enough password", "Pile").dump() + "\n";
    // Ten lines, each under the 32 KiB line limit and far under the rate, 300 KB in all: more
    // than the 256 KiB held behind a waiting call.
    const std::string pad(30'000, 'p');
    for (int i = 0; i < 10; ++i) pile += request("floop", {{"pad", pad}}).dump() + "\n";
    ASSERT_TRUE(piling.send_raw(pile));
    EXPECT_TRUE(piling.closed_by_server(kWait));
    EXPECT_TRUE(server.wait_for_log("dropped: too much input while a call waits", kWait));
    EXPECT_TRUE(server.wait_for_log("its call is dropped", kWait));
    EXPECT_EQ(count_lines(server, "registered."), 0);
    Client good;
    ASSERT_TRUE(good.connect(server.port()));
    EXPECT_EQ(code(good.call(request("floop"))), 200);
}

}  // namespace
}  // namespace duel::test
