// A round whose commit fails, against the server process: its file-size limit is lowered while
// it runs, so the next write to its database fails (EFBIG). The clients whose calls changed
// data are dropped without a reply, nothing of that round is stored, and the server goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "db_count.h"
#include "server_harness.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

int code(const std::optional<Json>& reply) { return reply ? reply->value("api_code", 0) : -1; }

// Sets the server's soft file-size limit; the hard limit stays as it was.
bool limit_file_size(int pid, rlim_t bytes) {
  rlimit old{};
  if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &old) != 0) return false;
  const rlimit limit{bytes, old.rlim_max};
  return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// Everything the server sends until it closes the connection; nullopt when it does not close.
std::optional<std::vector<Json>> messages_until_closed(Client& client) {
  std::vector<Json> got;
  while (auto message = client.next_any(2s)) got.push_back(*message);
  if (!client.closed_by_server(kWait)) return std::nullopt;
  return got;
}

TEST(ServerCommit, ARoundThatCannotBeStoredSendsNoReplyAndStoresNothing) {
  TempDir dir;
  const std::string db = (dir.path() / "commit.sqlite").string();
  ServerProcess server(db);
  ASSERT_TRUE(server.start());
  Client ann, bea;
  ASSERT_TRUE(ann.connect(server.port()));
  ASSERT_TRUE(bea.connect(server.port()));
  ASSERT_TRUE(ann.register_account("Ann"));
  ASSERT_TRUE(bea.register_account("Bea"));
  const std::string ann_code = ann.friend_code;

  // Every write to a file fails from now on.
  ASSERT_TRUE(limit_file_size(server.pid(), 0));
  // Two changes in one round: a follow and a rename.
  ASSERT_TRUE(ann.send_raw(request("follow_user", {{"friend_code", bea.friend_code}}).dump() + "\n" +
                           request("change_user_name", {{"user_name", "Annette"}}).dump() + "\n"));
  const auto to_ann = messages_until_closed(ann);
  ASSERT_TRUE(to_ann) << "the client whose changes were lost is dropped";
  EXPECT_TRUE(to_ann->empty()) << "no reply reports a change that is not stored: "
                               << to_ann->front().dump();
  // A registration in such a round is dropped the same way.
  Client cid;
  ASSERT_TRUE(cid.connect(server.port()));
  ASSERT_TRUE(cid.send(request("register_new_account", {{"password", "lost registration"},
                                                        {"debug", true},
                                                        {"user_name", "Cid"},
                                                        {"platform", "Linux"}})));
  const auto to_cid = messages_until_closed(cid);
  ASSERT_TRUE(to_cid);
  EXPECT_TRUE(to_cid->empty());
  EXPECT_TRUE(server.wait_for_log("its replies could not be stored", kWait));
  // The file-size signal does not kill the server, and calls that store nothing still work.
  EXPECT_TRUE(server.running());
  EXPECT_EQ(code(bea.call(request("get_stats"))), 200);

  // With the limit lifted, the same connection of the storage commits again.
  ASSERT_TRUE(limit_file_size(server.pid(), RLIM_INFINITY));
  EXPECT_EQ(code(bea.call(request("follow_user", {{"friend_code", ann_code}}))), 200);
  ASSERT_TRUE(ann.connect(server.port()));
  ASSERT_TRUE(ann.authenticate());
  EXPECT_EQ(ann.user_name, "Ann");
  EXPECT_EQ(ann.friend_code, ann_code);
  auto friends = ann.call(request("get_friends"));
  ASSERT_EQ(code(friends), 200);
  EXPECT_TRUE((*friends)["friends"].empty());

  // After a restart, the lost round is still absent and the later change is there.
  server.kill9();
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(ann.connect(server.port()));
  ASSERT_TRUE(ann.authenticate());
  EXPECT_EQ(ann.user_name, "Ann");
  friends = ann.call(request("get_friends"));
  ASSERT_EQ(code(friends), 200);
  EXPECT_TRUE((*friends)["friends"].empty());
  ASSERT_TRUE(bea.connect(server.port()));
  ASSERT_TRUE(bea.authenticate());
  friends = bea.call(request("get_friends"));
  ASSERT_EQ(code(friends), 200);
  ASSERT_EQ((*friends)["friends"].size(), 1u);
  EXPECT_EQ((*friends)["friends"][0]["user_name"], "Ann");
  EXPECT_EQ(code(ann.call(request("get_user_profile", {{"friend_code", ann_code}}))), 200);
  ASSERT_TRUE(server.stop());
  EXPECT_EQ(db_count(db, "SELECT count(*) FROM accounts"), 2) << "the lost registration";
  EXPECT_EQ(db_count(db, "SELECT count(*) FROM follows"), 1);
}

}  // namespace
}  // namespace duel::test
