// The game server as a real process under hostile input, one table per fault: texts nested
// too deep, replies to clients that never read, floods of password work, honest clients under
// the rate limit while others load the loop, and maximum-size lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "duel_player.h"
#include "server_harness.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;
// The server's bound on nesting (the request object itself is the first level).
constexpr int kMaxDepth = 64;

int code(const std::optional<Json>& reply) { return reply ? reply->value("api_code", 0) : -1; }

// Values nesting `levels` containers; `closed` false leaves them all open.
enum class Shape { arrays, objects, mixed };
std::string nested(Shape shape, size_t levels, bool closed) {
  std::string open, close;
  for (size_t i = 0; i < levels; ++i) {
    const bool array = shape == Shape::arrays || (shape == Shape::mixed && i % 2 == 0);
    open += array ? "[" : "{\"a\":";
    close += array ? "]" : "}";
  }
  if (!closed) return open;
  // Innermost first: the closing brackets in reverse order of the opening ones.
  return open + "0" + std::string(close.rbegin(), close.rend());
}

int depth(const Json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const Json& item : value) deepest = std::max(deepest, depth(item));
  return value.is_structured() ? deepest + 1 : 0;
}

// The deepest messages of the game itself, both ways: the rule set's reply, a rejoin (which
// carries the rule set inside an update), every push of a whole duel, the match history of
// finished states, and a finished single-player game as the client submits it.
TEST(HostileNesting, LegitimateMessagesNestFarBelowTheBound) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  int deepest = 0;
  auto seen = [&](const std::optional<Json>& message) {
    EXPECT_EQ(code(message), 200);
    if (message) deepest = std::max(deepest, depth(*message));
  };
  Client clients[2];
  Json rules;
  for (Client& c : clients) {
    ASSERT_TRUE(c.connect(server.port()));
    auto reply = c.call(request("establish_connection", {{"version", "1.0.0"}}));
    seen(reply);
    rules = (*reply)["game_rules"];
    ASSERT_TRUE(c.register_account());
  }
  for (Client& c : clients)
    seen(c.call(request("matchmake_me", {{"rules_version", rules["version"]},
                                         {"books", {"bloodlust", "regulation"}},
                                         {"target_friend_code", ""}})));
  Json updates[2];
  for (int p = 0; p < 2; ++p) {
    auto push = clients[p].next("push_active_games", kWait);
    seen(push);
    updates[p] = (*push)["updates"][0];
  }
  ASSERT_TRUE(clients[0].connect(server.port()));
  ASSERT_TRUE(clients[0].authenticate());
  auto rejoin = clients[0].next("push_active_games", kWait);
  seen(rejoin);
  EXPECT_TRUE((*rejoin)["updates"][0].contains("game_rules"));
  DuelPlayer pickers[2] = {DuelPlayer(5), DuelPlayer(6)};
  for (DuelPlayer& p : pickers) ASSERT_TRUE(p.load_rules(rules));
  const std::string uid = updates[0]["game_uid"];
  for (int turn = 0; !updates[0].contains("game_state"); ++turn) {
    ASSERT_LT(turn, 100);
    for (int p = 0; p < 2; ++p)
      seen(clients[p].call(request(
          "submit_move", {{"game_uid", uid}, {"player_move", pickers[p].pick(updates[p]["game_view"])}})));
    for (int p = 0; p < 2; ++p) {
      auto push = clients[p].next("push_active_games", kWait);
      seen(push);
      updates[p] = (*push)["updates"][0];
    }
  }
  const Json single = request("submit_single_player_game",
                              {{"version", "1.0.0"}, {"state", play_local_duel(pickers[0].rules(), 7)}});
  seen(clients[0].call(single));
  deepest = std::max(deepest, depth(single));
  auto history = clients[0].call(request("get_match_history"));
  seen(history);
  EXPECT_EQ((*history)["games"].size(), 1u) << "the online duel, with its final state";
  std::printf("The deepest legitimate message nests %d levels; the bound is %d.\n", deepest, kMaxDepth);
  EXPECT_LE(deepest * 4, kMaxDepth) << "the bound leaves a margin of four times";
}

TEST(HostileNesting, DeepTextsAreRefusedWhileParsingAndTheServerGoesOn) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  Client honest;
  ASSERT_TRUE(honest.connect(server.port()));
  ASSERT_TRUE(honest.register_account("Honest"));

  enum class Answer { ok, refused, ignored };
  struct Case {
    const char* what;
    std::string line;
    Answer answer;
  };
  const std::string floop = "{\"api_handler_name\":\"floop\",\"x\":";
  // A value of n levels inside the request object nests n + 1 levels in all.
  const size_t at = kMaxDepth - 1, over = kMaxDepth;
  const Case cases[] = {
      {"arrays at the limit", floop + nested(Shape::arrays, at, true) + "}", Answer::ok},
      {"arrays one above", floop + nested(Shape::arrays, over, true) + "}", Answer::refused},
      {"objects at the limit", floop + nested(Shape::objects, at, true) + "}", Answer::ok},
      {"objects one above", floop + nested(Shape::objects, over, true) + "}", Answer::refused},
      {"mixed at the limit", floop + nested(Shape::mixed, at, true) + "}", Answer::ok},
      {"mixed one above", floop + nested(Shape::mixed, over, true) + "}", Answer::refused},
      {"unclosed at the limit", floop + nested(Shape::arrays, at, false), Answer::ignored},
      {"unclosed one above", floop + nested(Shape::arrays, over, false), Answer::refused},
      {"90,000 deep, another key after",
       floop + nested(Shape::arrays, 90000, true) + ",\"y\":0}", Answer::refused},
      {"400,000 deep, the last key", floop + nested(Shape::arrays, 400000, true) + "}",
       Answer::refused},
      {"150,000 deep objects, unclosed", floop + nested(Shape::objects, 150000, false),
       Answer::refused},
      {"90,000 deep before the name",
       "{\"x\":" + nested(Shape::mixed, 90000, true) + ",\"api_handler_name\":\"floop\"}",
       Answer::ignored},
      {"a bare array 90,000 deep", nested(Shape::arrays, 90000, true), Answer::ignored},
      {"a state 400,000 deep",
       "{\"api_handler_name\":\"submit_single_player_game\",\"version\":\"1.0.0\","
       "\"state\":{\"players\":" + nested(Shape::arrays, 400000, true) + ",\"history\":[]}}",
       Answer::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each on a fresh connection, logged in for the calls that need it.
    Client attacker;
    ASSERT_TRUE(attacker.connect(server.port()));
    ASSERT_TRUE(attacker.register_account("Attacker"));
    // A floop after the line: the first answer is the line's own, or the floop's when the
    // line was ignored.
    ASSERT_TRUE(attacker.send_raw(c.line + "\n" + request("floop").dump() + "\n"));
    auto first = attacker.next_any(kWait);
    ASSERT_TRUE(first);
    if (c.answer == Answer::refused) {
      EXPECT_EQ(code(first), 400);
      EXPECT_NE((*first).value("error", "").find("nested deeper"), std::string::npos);
      EXPECT_EQ(code(attacker.next_any(kWait)), 200);
    } else {
      EXPECT_EQ(code(first), 200);
      EXPECT_EQ((*first)["api_handler_name"], "floop");
    }
    EXPECT_EQ(code(honest.call(request("get_stats"))), 200);
  }
  EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace duel::test
