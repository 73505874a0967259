// The request builder against its written contract: every call yields one JSON object whose
// handler name is the call's, with the arguments under the fields that docs/protocol.md lists.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "rules/protocol.h"

namespace duel {
namespace {

using Json = nlohmann::ordered_json;

struct CallCase {
  std::string name;
  std::function<std::string(const Protocol&)> build;
  Json expected_fields;  // every field after api_handler_name, in order
};

std::vector<CallCase> every_call() {
  const Json state = {{"players", Json::array({Json{{"hp", 3}}, Json{{"hp", -1}}})}};
  return {
      {"floop", [](const Protocol& p) { return p.create_floop_call(); }, Json::object()},
      {"establish_connection",
       [](const Protocol& p) { return p.create_establish_connection_call("1.2.3"); },
       {{"version", "1.2.3"}}},
      {"register_new_account",
       [](const Protocol& p) {
         return p.create_register_new_account_call("pw\"x\nq", true, "Guest", "Linux");
       },
       {{"password", "pw\"x\nq"}, {"debug", true}, {"user_name", "Guest"}, {"platform", "Linux"}}},
      {"authenticate",
       [](const Protocol& p) { return p.create_authenticate_call("u-1", "secret"); },
       {{"uuid", "u-1"}, {"password", "secret"}}},
      {"abort_game", [](const Protocol& p) { return p.create_abort_game_call("g7"); },
       {{"game_uid", "g7"}}},
      {"change_user_name", [](const Protocol& p) { return p.create_change_user_name_call("Zed"); },
       {{"user_name", "Zed"}}},
      {"matchmake_me",
       [](const Protocol& p) {
         return p.create_matchmake_me_call(std::vector<int>{1, 10, 0}, {"tricks", "bloodlust"},
                                           "ABCD2345");
       },
       {{"rules_version", {1, 10, 0}},
        {"books", {"tricks", "bloodlust"}},
        {"target_friend_code", "ABCD2345"}}},
      {"submit_move",
       [](const Protocol& p) { return p.create_submit_move_call("g9", {"a_1", "a_tech"}); },
       {{"game_uid", "g9"}, {"player_move", {"a_1", "a_tech"}}}},
      {"get_stats", [](const Protocol& p) { return p.create_get_stats_call(); }, Json::object()},
      {"deactivate_account", [](const Protocol& p) { return p.create_deactivate_account_call(); },
       Json::object()},
      {"get_user_profile", [](const Protocol& p) { return p.create_get_user_profile_call("FC1"); },
       {{"friend_code", "FC1"}}},
      {"follow_user", [](const Protocol& p) { return p.create_follow_user_call("FC2"); },
       {{"friend_code", "FC2"}}},
      {"unfollow_user", [](const Protocol& p) { return p.create_unfollow_user_call("FC3"); },
       {{"friend_code", "FC3"}}},
      {"get_friends", [](const Protocol& p) { return p.create_get_friends_call(); },
       Json::object()},
      {"get_match_history", [](const Protocol& p) { return p.create_get_match_history_call(); },
       Json::object()},
      {"send_challenge", [](const Protocol& p) { return p.create_send_challenge_call("FC4"); },
       {{"friend_code", "FC4"}}},
      {"submit_single_player_game",
       [state](const Protocol& p) {
         return p.create_submit_single_player_game_call("1.0.0", state, "5f0e8d1c2b3a49687766554433221100");
       },
       {{"version", "1.0.0"}, {"state", state}, {"game_id", "5f0e8d1c2b3a49687766554433221100"}}},
  };
}

// The request fields of each call as the "## Calls" table of docs/protocol.md lists them.
std::map<std::string, std::vector<std::string>> documented_calls() {
  std::ifstream in(std::string(DUEL_TEST_SOURCE_DIR) + "/docs/protocol.md");
  std::map<std::string, std::vector<std::string>> calls;
  std::string line;
  bool in_calls = false;
  // A row is "| `name` | `field` (type), ... | yes/no |": the name, then each backticked word
  // of the second cell that a " (" follows.
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_calls = line == "## Calls";
    if (!in_calls || line.rfind("| `", 0) != 0) continue;
    const size_t name_end = line.find('`', 3);
    const size_t cell_start = line.find('|', name_end);
    const size_t cell_end = line.find('|', cell_start + 1);
    if (name_end == std::string::npos || cell_end == std::string::npos) continue;
    const std::string name = line.substr(3, name_end - 3);
    const std::string cell = line.substr(cell_start + 1, cell_end - cell_start - 1);
    std::vector<std::string> fields;
    for (size_t at = cell.find('`'); at != std::string::npos;) {
      const size_t close = cell.find('`', at + 1);
      if (close == std::string::npos) break;
      if (cell.compare(close + 1, 2, " (") == 0) fields.push_back(cell.substr(at + 1, close - at - 1));
      at = cell.find('`', close + 1);
    }
    calls[name] = fields;
  }
  return calls;
}

TEST(Protocol, EveryCallIsOneObjectLineWithItsNameAndArguments) {
  const Protocol protocol;
  for (const CallCase& c : every_call()) {
    SCOPED_TRACE(c.name);
    const std::string text = c.build(protocol);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "a request must fit on one line";
    const Json parsed = Json::parse(text, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << text;
    ASSERT_FALSE(parsed.empty());
    EXPECT_EQ(parsed.begin().key(), "api_handler_name");
    EXPECT_EQ(parsed["api_handler_name"], c.name);
    Json rest = parsed;
    rest.erase("api_handler_name");
    EXPECT_EQ(rest, c.expected_fields);
  }
}

TEST(Protocol, DocumentListsExactlyTheBuiltCallsAndFields) {
  const auto documented = documented_calls();
  const auto built = every_call();
  EXPECT_EQ(documented.size(), built.size());
  for (const CallCase& c : built) {
    SCOPED_TRACE(c.name);
    auto it = documented.find(c.name);
    ASSERT_NE(it, documented.end()) << "call missing from docs/protocol.md";
    std::vector<std::string> keys;
    for (auto& [key, value] : c.expected_fields.items()) keys.push_back(key);
    EXPECT_EQ(it->second, keys);
  }
}

TEST(Protocol, MissingGameIdIsNullAndBadUtf8DoesNotThrow) {
  const Protocol protocol;
  const Json abort = Json::parse(protocol.create_abort_game_call(std::nullopt));
  EXPECT_TRUE(abort.at("game_uid").is_null());
  const Json move = Json::parse(protocol.create_submit_move_call(std::nullopt, {}));
  EXPECT_TRUE(move.at("game_uid").is_null());
  EXPECT_TRUE(move.at("player_move").is_array());
  EXPECT_TRUE(move.at("player_move").empty());

  std::string text;
  ASSERT_NO_THROW(text = protocol.create_change_user_name_call("bad\xff\xfename"));
  const Json renamed = Json::parse(text, nullptr, false);
  ASSERT_TRUE(renamed.is_object());
  EXPECT_TRUE(renamed.at("user_name").is_string());
}

}  // namespace
}  // namespace duel
