// The store's contract, run against every engine behind it: the SQLite file and, where the
// tests' PostgreSQL cluster runs, a schema of its own on it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "store.h"
#include "store_pg.h"
#include "test_database.h"

namespace duel::test {
namespace {

using server::Account;
using server::GameRow;
using server::Store;

class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_FALSE(db_.target().empty());
        store_ = Store::open(target_);
        ASSERT_TRUE(store_) << target_;
    }
    // Statements on the database behind the store's back.
    void raw(const std::string& sql) {
#if DUEL_TEST_POSTGRESQL
        if (db_.schema()) {
            ASSERT_TRUE(db_.schema()->exec(sql));
            return;
        }
#endif
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(target_.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::optional<Account> make(const std::string& name) {
        return store_->create_account("uuid-" + name, "hash-" + name, name, name + "#1", "Linux",
                                      false, "2026-01-01 00:00:00");
    }
    GameRow game(const std::string& uid, int64_t p0, int64_t p1) {
        GameRow g;
        g.uid = uid;
        g.players[0] = p0;
        g.players[1] = p1;
        g.rules_version = "1.0.0";
        g.state = "{\"turn\":0}";
        g.moves = "[null,null]";
        g.deadline_ms = 1000;
        g.created = "2026-01-01 00:00:00";
        return g;
    }

    TestDatabase db_{GetParam()};
    const std::string target_ = db_.target();
    std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, AccountsAreFoundByIdUuidAndCodeAndTheirUniqueFieldsHold) {
    const auto a = make("alice");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->user_name, "alice");
    EXPECT_EQ(a->last_login, "");
    EXPECT_FALSE(a->deactivated);
    EXPECT_EQ(store_->account_by_uuid("uuid-alice")->id, a->id);
    EXPECT_EQ(store_->account_by_code("alice#1")->pwd_hash, "hash-alice");
    EXPECT_FALSE(store_->account_by_id(a->id + 1000));
    EXPECT_TRUE(store_->friend_code_taken("alice#1"));
    EXPECT_FALSE(store_->friend_code_taken("alice#2"));
    // A taken uuid or friend code makes no account, and the store goes on working.
    EXPECT_FALSE(store_->create_account("uuid-alice", "h", "x", "x#1", "Linux", false, "now"));
    EXPECT_FALSE(store_->create_account("uuid-x", "h", "x", "alice#1", "Linux", false, "now"));
    ASSERT_TRUE(make("bob"));

    EXPECT_TRUE(store_->set_last_login(a->id, "2026-02-02 10:00:00"));
    EXPECT_TRUE(store_->rename(a->id, "alicia", "alicia#7"));
    const auto renamed = store_->account_by_id(a->id);
    EXPECT_EQ(renamed->user_name, "alicia");
    EXPECT_EQ(renamed->friend_code, "alicia#7");
    EXPECT_EQ(renamed->last_login, "2026-02-02 10:00:00");
    EXPECT_FALSE(store_->account_by_code("alice#1"));

    EXPECT_TRUE(store_->deactivate(a->id));
    EXPECT_FALSE(store_->account_by_code("alicia#7")) << "a deactivated account is not found";
    EXPECT_TRUE(store_->account_by_id(a->id)->deactivated);
    EXPECT_TRUE(store_->friend_code_taken("alicia#7")) << "its code is not given again";
}

// Every value is bound, never spliced into the statement: quotes and the like are data.
TEST_P(StoreTest, TextIsStoredAsGivenWhateverItHolds) {
    const std::string name = "O'Brien\"; DROP TABLE accounts; -- \xC3\xA9\xE2\x9C\x93 $1 ?";
    const auto a =
        store_->create_account("uuid-q", "h", name, "q'#1", "Linux", true, "2026-01-01 00:00:00");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->user_name, name);
    EXPECT_EQ(store_->account_by_code("q'#1")->user_name, name);
    EXPECT_TRUE(make("after")) << "the accounts table is still there";
}

TEST_P(StoreTest, FollowsAreLinksInTheOrderMadeWithoutDuplicates) {
    const auto a = make("a"), b = make("b"), c = make("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(store_->follow(a->id, c->id));
    EXPECT_TRUE(store_->follow(a->id, b->id));
    EXPECT_TRUE(store_->follow(a->id, c->id)) << "a second follow is no error";
    auto followed = store_->followed_by(a->id);
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_EQ(followed[0].user_name, "c");
    EXPECT_EQ(followed[1].user_name, "b");
    EXPECT_TRUE(store_->followed_by(b->id).empty());

    EXPECT_TRUE(store_->deactivate(b->id));
    ASSERT_EQ(store_->followed_by(a->id).size(), 1u) << "deactivated accounts are not listed";
    EXPECT_EQ(store_->unfollow(a->id, c->id), 1);
    EXPECT_EQ(store_->unfollow(a->id, c->id), 0);
    EXPECT_TRUE(store_->followed_by(a->id).empty());
}

TEST_P(StoreTest, ADuelIsActiveUntilFinishedOnceAndThenCountsInStatsAndHistory) {
    const auto a = make("ann"), b = make("ben");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(store_->insert_game(game("g1", a->id, b->id)));
    EXPECT_FALSE(store_->insert_game(game("g1", a->id, b->id))) << "a uid is one duel";
    ASSERT_TRUE(store_->insert_game(game("g2", b->id, a->id)));
    ASSERT_TRUE(store_->insert_game(game("g3", a->id, b->id)));

    EXPECT_TRUE(store_->update_moves("g1", "[\"m\",null]"));
    EXPECT_TRUE(store_->update_game("g2", "{\"turn\":1}", "[null,null]", 5000));
    EXPECT_FALSE(store_->update_game("nope", "{}", "[null,null]", 1));
    auto active = store_->active_games();
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].uid, "g1");
    EXPECT_EQ(active[0].moves, "[\"m\",null]");
    EXPECT_EQ(active[1].state, "{\"turn\":1}");
    EXPECT_EQ(active[1].deadline_ms, 5000);
    EXPECT_EQ(active[1].players[0], b->id);
    EXPECT_EQ(active[1].rules_version, "1.0.0");

    // g1: ann (player 0) wins; g2: ann is player 1 and wins, ben forfeiting; g3: a draw.
    EXPECT_TRUE(store_->finish_game("g1", "{\"end\":1}", 0));
    EXPECT_TRUE(store_->finish_game("g2", "{\"end\":2}", 1, 0));
    EXPECT_TRUE(store_->finish_game("g3", "{\"end\":3}", -2));
    EXPECT_FALSE(store_->finish_game("g3", "{}", 0)) << "finished once";
    EXPECT_FALSE(store_->update_moves("g3", "[null,null]")) << "a finished duel takes no move";
    EXPECT_TRUE(store_->active_games().empty());

    const server::Stats ann = store_->stats(a->id), ben = store_->stats(b->id);
    EXPECT_EQ(ann.wins, 2);
    EXPECT_EQ(ann.losses, 0);
    EXPECT_EQ(ann.draws, 1);
    EXPECT_EQ(ben.wins, 0);
    EXPECT_EQ(ben.losses, 2);
    EXPECT_EQ(ben.draws, 1);
    const server::Stats none = store_->stats(a->id + b->id + 100);
    EXPECT_EQ(none.wins + none.losses + none.draws, 0);

    const auto history = store_->history(a->id, 2);
    ASSERT_EQ(history.size(), 2u) << "limited";
    EXPECT_EQ(history[0].uid, "g3") << "newest first";
    EXPECT_EQ(history[0].winner_id, -2);
    EXPECT_EQ(history[0].forfeit_by, -1);
    EXPECT_EQ(history[1].uid, "g2");
    EXPECT_EQ(history[1].forfeit_by, 0);
    EXPECT_EQ(history[1].player_id, 1);
    EXPECT_EQ(history[1].opponent_user_name, "ben");
    EXPECT_EQ(history[1].state, "{\"end\":2}");
    EXPECT_EQ(store_->history(b->id, 10).size(), 3u);
}

TEST_P(StoreTest, SinglePlayerGamesAreKnownByIdAndCountedByTime) {
    const auto a = make("solo");
    ASSERT_TRUE(a);
    EXPECT_FALSE(store_->single_player_game_known(a->id, "sp1"));
    EXPECT_TRUE(store_->insert_single_player_game(a->id, "sp1", "1.0.0", "{}", "now", 1000));
    EXPECT_TRUE(store_->insert_single_player_game(a->id, "sp2", "1.0.0", "{}", "now", 2000));
    EXPECT_FALSE(store_->insert_single_player_game(a->id, "sp2", "1.0.0", "{}", "now", 3000))
        << "one game id once an account";
    EXPECT_TRUE(store_->single_player_game_known(a->id, "sp1"));
    EXPECT_EQ(store_->single_player_games_since(a->id, 0),
              std::make_pair(int64_t(2), int64_t(1000)));
    EXPECT_EQ(store_->single_player_games_since(a->id, 1000),
              std::make_pair(int64_t(1), int64_t(2000)));
    EXPECT_EQ(store_->single_player_games_since(a->id, 5000),
              std::make_pair(int64_t(0), int64_t(0)));

    // For the history: newest first, limited, each marked and with its rule version.
    EXPECT_TRUE(
        store_->insert_single_player_game(a->id, "sp3", "1.1.0", "{\"s\":3}", "later", 4000));
    const auto games = store_->single_player_history(a->id, 2);
    ASSERT_EQ(games.size(), 2u) << "limited";
    EXPECT_EQ(games[0].uid, "sp3");
    EXPECT_EQ(games[0].rules_version, "1.1.0");
    EXPECT_EQ(games[0].state, "{\"s\":3}");
    EXPECT_EQ(games[0].created, "later");
    EXPECT_EQ(games[0].player_id, 0);
    EXPECT_TRUE(games[0].against_ai);
    EXPECT_EQ(games[1].uid, "sp2");
    EXPECT_TRUE(store_->single_player_history(make("other")->id, 10).empty());
    EXPECT_TRUE(store_->history(a->id, 10).empty()) << "not among the online duels";
}

TEST_P(StoreTest, ABatchIsSeenByOthersOnlyOnceCommitted) {
    auto reader = Store::open(target_);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(store_->begin_batch());
    EXPECT_TRUE(store_->in_batch());
    const auto a = make("early");
    const auto b = make("late");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(store_->follow(a->id, b->id));
    EXPECT_TRUE(store_->account_by_uuid("uuid-late")) << "the writer reads its own changes";
    EXPECT_FALSE(reader->account_by_uuid("uuid-early"));
    EXPECT_TRUE(store_->commit_batch());
    EXPECT_FALSE(store_->in_batch());
    EXPECT_TRUE(reader->account_by_uuid("uuid-early"));
    EXPECT_EQ(reader->followed_by(a->id).size(), 1u);
    // Without a batch a change is committed at once.
    EXPECT_TRUE(store_->commit_batch());
    ASSERT_TRUE(make("alone"));
    EXPECT_TRUE(reader->account_by_uuid("uuid-alone"));
}

TEST_P(StoreTest, TheSchemaHasTheServersVersionAndItsDataSurviveAReopen) {
    EXPECT_EQ(store_->schema_version(), Store::kSchemaVersion);
    ASSERT_TRUE(make("kept"));
    store_.reset();
    store_ = Store::open(target_);
    ASSERT_TRUE(store_);
    EXPECT_EQ(store_->schema_version(), Store::kSchemaVersion);
    EXPECT_TRUE(store_->account_by_uuid("uuid-kept"));
}

TEST_P(StoreTest, ADatabaseOfALaterSchemaIsNotOpened) {
    store_.reset();
    raw("UPDATE schema_version SET version = " + std::to_string(Store::kSchemaVersion + 1));
    EXPECT_FALSE(Store::open(target_));
    raw("UPDATE schema_version SET version = " + std::to_string(Store::kSchemaVersion));
    EXPECT_TRUE(Store::open(target_));
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::ValuesIn(test_engines()), engine_name);

// A file made before the schema had a version, before single-player games had ids and before
// duels named their forfeits, is brought to the current version with its data.
TEST(StoreMigration, AnOldSqliteFileIsMigratedWithItsData) {
    TempDir dir;
    const std::string file = (dir.path() / "old.sqlite").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* old_schema = R"(
CREATE TABLE accounts (id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, pwd_hash TEXT NOT NULL,
  user_name TEXT NOT NULL, friend_code TEXT NOT NULL UNIQUE, platform TEXT NOT NULL,
  debug INTEGER NOT NULL, created TEXT NOT NULL, last_login TEXT NOT NULL DEFAULT '',
  deactivated INTEGER NOT NULL DEFAULT 0);
CREATE TABLE single_player_games (id INTEGER PRIMARY KEY, account INTEGER NOT NULL,
  version TEXT NOT NULL, state TEXT NOT NULL, created TEXT NOT NULL);
CREATE TABLE games (seq INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE, p0 INTEGER NOT NULL,
  p1 INTEGER NOT NULL, rules_version TEXT NOT NULL, state TEXT NOT NULL, moves TEXT NOT NULL,
  deadline_ms INTEGER NOT NULL, created TEXT NOT NULL, finished INTEGER NOT NULL DEFAULT 0,
  winner_id INTEGER NOT NULL DEFAULT -1);
INSERT INTO accounts (uuid, pwd_hash, user_name, friend_code, platform, debug, created)
  VALUES ('u-old', 'h', 'old', 'old#1', 'Linux', 0, 'then');
INSERT INTO accounts (uuid, pwd_hash, user_name, friend_code, platform, debug, created)
  VALUES ('u-two', 'h', 'two', 'two#1', 'Linux', 0, 'then');
INSERT INTO games (uid, p0, p1, rules_version, state, moves, deadline_ms, created, finished,
  winner_id) VALUES ('g-old', 1, 2, '1.0.0', '{}', '[null,null]', 0, 'then', 1, 1);
INSERT INTO single_player_games (account, version, state, created) VALUES (1, '1.0.0', '{}', 'then');
)";
    ASSERT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto store = Store::open(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->schema_version(), Store::kSchemaVersion);
    const auto old = store->account_by_uuid("u-old");
    ASSERT_TRUE(old);
    EXPECT_EQ(store->single_player_games_since(old->id, -1).first, 1);
    EXPECT_TRUE(store->insert_single_player_game(old->id, "new", "1.0.0", "{}", "now", 5));
    EXPECT_TRUE(store->single_player_game_known(old->id, "new"));
    const auto history = store->history(old->id, 10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].winner_id, 1);
    EXPECT_EQ(history[0].forfeit_by, -1) << "stored before forfeits were named";
    // A game stored before ids were drawn is listed under its row's number.
    const auto games = store->single_player_history(old->id, 10);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].uid, "new");
    EXPECT_EQ(games[1].uid, "single-1");
}

// A password in the connection string would be on the command line for every user to read.
TEST(StorePostgresqlTarget, APasswordInTheConnectionStringIsRefused) {
    EXPECT_TRUE(Store::is_postgresql("postgresql://duel@db.example/duel"));
    EXPECT_TRUE(Store::is_postgresql("postgres://db.example"));
    EXPECT_FALSE(Store::is_postgresql("duel_server.sqlite"));
    EXPECT_FALSE(server::postgresql_target_problem("postgresql://duel@db.example:5432/duel"));
    EXPECT_FALSE(server::postgresql_target_problem("postgresql:///duel?host=/run/postgresql"));
    for (const char* with_password :
         {"postgresql://duel:secret@db.example/duel", "postgresql://db.example/duel?password=x"}) {
        const auto problem = server::postgresql_target_problem(with_password);
        ASSERT_TRUE(problem) << with_password;
        EXPECT_NE(problem->find("PGPASSWORD"), std::string::npos) << *problem;
        EXPECT_FALSE(Store::open(with_password)) << "refused before any connection";
    }
    EXPECT_TRUE(server::postgresql_target_problem("postgresql://[::1/duel"));
}

}  // namespace
}  // namespace duel::test
