// The store's round batches: the changes of an open batch are one transaction that no other
// reader of the file sees until it is committed; without a batch every change is committed.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace duel::test
