// The store's round batches: the changes of an open batch are one transaction that no other
// reader of the file sees until it is committed; without a batch every change is committed.
// And its checkpoints, made on a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "server_harness.h"
#include "store.h"

namespace duel::test {
namespace {

using server::Store;

std::optional<server::Account> make_account(Store& store, const std::string& name) {
    return store.create_account("uuid-" + name, "hash", name, name + "#1234", "linux", false,
                                "2026-01-01 00:00:00");
}

TEST(StoreBatch, ChangesAreSeenByOthersOnlyOnceTheBatchIsCommitted) {
    TempDir dir;
    const std::string file = (dir.path() / "batch.sqlite").string();
    auto writer = Store::open(file);
    auto reader = Store::open(file);
    ASSERT_TRUE(writer && reader);

    ASSERT_TRUE(writer->begin_batch());
    EXPECT_TRUE(writer->in_batch());
    EXPECT_TRUE(writer->begin_batch());  // a second begin joins the open batch
    const auto a = make_account(*writer, "alice");
    const auto b = make_account(*writer, "bob");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(writer->follow(a->id, b->id));
    // The writer reads its own changes; the other connection does not see them yet.
    EXPECT_TRUE(writer->account_by_uuid("uuid-bob"));
    EXPECT_FALSE(reader->account_by_uuid("uuid-alice"));
    EXPECT_TRUE(reader->followed_by(a->id).empty());

    EXPECT_TRUE(writer->commit_batch());
    EXPECT_FALSE(writer->in_batch());
    EXPECT_TRUE(reader->account_by_uuid("uuid-alice"));
    ASSERT_EQ(reader->followed_by(a->id).size(), 1u);
    EXPECT_EQ(reader->followed_by(a->id)[0].user_name, "bob");
}

TEST(StoreBatch, WithoutABatchEachChangeIsCommittedAtOnce) {
    TempDir dir;
    const std::string file = (dir.path() / "single.sqlite").string();
    auto writer = Store::open(file);
    auto reader = Store::open(file);
    ASSERT_TRUE(writer && reader);
    EXPECT_TRUE(writer->commit_batch());  // nothing open: nothing to do
    ASSERT_TRUE(make_account(*writer, "carol"));
    EXPECT_TRUE(reader->account_by_uuid("uuid-carol"));
    // A batch after a committed one starts afresh and is committed on its own.
    ASSERT_TRUE(writer->begin_batch());
    ASSERT_TRUE(make_account(*writer, "dave"));
    EXPECT_FALSE(reader->account_by_uuid("uuid-dave"));
    EXPECT_TRUE(writer->commit_batch());
    EXPECT_TRUE(reader->account_by_uuid("uuid-dave"));
}

// A database file is checkpointed by the store's own thread: what the rounds commit reaches
// the database file itself while the writer goes on, with no idle moment and no closing; and
// the values survive those checkpoints, each row as its last change left it.
TEST(StoreCheckpoint, CommittedRoundsReachTheFileWithoutAnIdleMoment) {
    TempDir dir;
    const std::string file = (dir.path() / "checkpoint.sqlite").string();
    auto store = Store::open(file);
    ASSERT_TRUE(store);
    const auto a = make_account(*store, "erin"), b = make_account(*store, "fred");
    ASSERT_TRUE(a && b);
    const auto size_of = [&] { return std::filesystem::file_size(file); };
    const auto before = size_of();
    constexpr int kGames = 40;
    auto uid = [](int g) { return "game-" + std::to_string(g); };
    for (int g = 0; g < kGames; ++g) {
        server::GameRow row;
        row.uid = uid(g);
        row.players[0] = a->id;
        row.players[1] = b->id;
        row.rules_version = "1.0.0";
        row.state = std::string(1500, 's');
        row.moves = "[null,null]";
        row.created = "2026-01-01 00:00:00";
        ASSERT_TRUE(store->insert_game(row));
    }
    // Rounds of one change each, the way a busy loop commits them.
    constexpr int kRounds = 3000;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(store->begin_batch());
        ASSERT_TRUE(store->update_game(uid(i % kGames), std::string(1500, char('a' + i % 26)),
                                       "[[\"" + std::to_string(i) + "\"],null]", i));
        ASSERT_TRUE(store->commit_batch());
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (size_of() <= before + 40 * 1500 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(size_of(), before + 40 * 1500) << "the rows never reached the database file";
    store.reset();
    auto reopened = Store::open(file);
    ASSERT_TRUE(reopened);
    const auto games = reopened->active_games();
    ASSERT_EQ(games.size(), size_t(kGames));
    for (const server::GameRow& g : games) {
        const int n = std::stoi(g.uid.substr(5));
        const int last = kRounds - kGames + n;  // the last round that changed this game
        EXPECT_EQ(g.state, std::string(1500, char('a' + last % 26))) << g.uid;
        EXPECT_EQ(g.deadline_ms, last) << g.uid;
    }
}

}  // namespace
}  // namespace duel::test
