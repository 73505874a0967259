// A finished AI duel while online goes to the real game server at once (and is stored
// there), instead of being queued in the saved data file.
#include "backends/random_ai.h"
#include "global/data_dir.h"
#include "global/global.h"
#include "global/networking.h"
#include "platform/json.h"
#include "platform/test_harness.h"
#include "rules/game_view.h"
#include "rules/strategy.h"
#include "server_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>

namespace duel {
namespace {

// Frames on the unmoved virtual clock until `done`; the real-time bound only ends a test whose
// event never comes, so it is generous for a loaded machine.
bool frames_until(TestHarness& h, const std::function<bool()>& done, double seconds = 30) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The rows of the server's table of single-player games: (version, state text).
std::vector<std::pair<std::string, std::string>> stored_games(const std::filesystem::path& db) {
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT version, state FROM single_player_games", -1, &query,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(query) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                                  reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(handle);
    return rows;
}

TEST(OnlineAiDuel, FinishedDuelIsSentToTheServerNotQueued) {
    test::TempDir temp;
    const std::filesystem::path db = temp.path() / "server.sqlite";
    test::ServerProcess server(DUEL_SERVER_EXECUTABLE, {"--db", db.string()});
    ASSERT_TRUE(server.running()) << server.log_text();

    Global g(temp.path() / "data", DUEL_TEST_RES_DIR);
    g.load();
    TestHarness h;
    auto owned = std::make_unique<Networking>(ServerAddress{"127.0.0.1", server.port()});
    Networking* net = owned.get();
    g.network = net;
    h.root().add(std::move(owned));
    ASSERT_TRUE(frames_until(h, [net] { return net->status == Networking::ONLINE; }))
        << server.log_text();

    RandomAiBackend ai;
    ai.submit_books({"bloodlust", "conjuration"});
    Strategy local_player;
    local_player.init_random_strategy(ai.rules);
    local_player.seed(3);
    for (int turn = 0; !ai.get_state(); ++turn) {
        ASSERT_LT(turn, 200);
        ASSERT_TRUE(frames_until(h, [&] { return ai.ai.ready(); }));
        ASSERT_TRUE(ai.submit_action(local_player.get_action(*ai.get_view())));
    }
    EXPECT_TRUE(g.unsubmitted_games.empty()) << "sent, not queued";

    // The reply is printed to the log; the server has stored the duel as sent.
    const std::string reply_mark = R"("api_handler_name":"submit_single_player_game")";
    ASSERT_TRUE(frames_until(h, [&] { return h.log().contains(reply_mark); })) << server.log_text();
    bool success = false;
    for (const std::string& line : h.log().lines())
        if (line.find(reply_mark) != std::string::npos)
            success = line.find(R"("api_code":200)") != std::string::npos;
    EXPECT_TRUE(success) << server.log_text();

    auto rows = stored_games(db);
    ASSERT_EQ(rows.size(), 1u) << server.log_text();
    EXPECT_EQ(rows[0].first, Global::version_to_string(*g.app_version));
    std::optional<Json> stored = parse_object(rows[0].second);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, ai.get_state()->as_json());

    g.network = nullptr;
}

}  // namespace
}  // namespace duel
