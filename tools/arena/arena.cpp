// duel_arena: N duels between two strategies (cfr, random, greedy) with random or given
// books. Prints each book's win rate, then one summary line for the first strategy:
//   cfr vs random: win_rate=0.94 draws=0.01 turns=14.2 ms_per_decision=3.1
// The strategies change seats every duel, so neither gains from always being player 0.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rules/game_view.h"
#include "rules/rules_log.h"
#include "rules/strategy.h"

namespace duel {
namespace {

struct Options {
  std::string a = "cfr", b = "random";
  int duels = 100;
  int jobs = 1;
  std::uint64_t seed = 1;
  std::string rules_path = std::string(DUEL_ARENA_RES_DIR) + "/data/rules.json";
  std::vector<std::string> books_a, books_b;  // empty: three drawn at random per duel
  bool verbose = false;
};

void usage() {
  std::fputs(
      "usage: duel_arena [--a cfr|random|greedy] [--b cfr|random|greedy] [--duels N] [--jobs N]\n"
      "                  [--seed N] [--rules FILE] [--books-a id,id] [--books-b id,id] [--verbose]\n",
      stderr);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (arg == "--help" || !(v = value())) return false;
    char* end = nullptr;
    if (arg == "--a") o.a = v;
    else if (arg == "--b") o.b = v;
    else if (arg == "--rules") o.rules_path = v;
    else if (arg == "--books-a") o.books_a = split(v);
    else if (arg == "--books-b") o.books_b = split(v);
    else if (arg == "--duels" || arg == "--jobs" || arg == "--seed") {
      unsigned long long n = std::strtoull(v, &end, 10);
      if (!end || *end || n == 0 || n > 1000000) return false;
      if (arg == "--duels") o.duels = static_cast<int>(n);
      else if (arg == "--jobs") o.jobs = static_cast<int>(std::min<unsigned long long>(n, 64));
      else o.seed = n;
    } else {
      return false;
    }
  }
  for (const std::string& s : {o.a, o.b}) {
    if (s != "cfr" && s != "random" && s != "greedy") return false;
  }
  return true;
}

void init(Strategy& s, const std::string& kind, const RulesPtr& rules) {
  if (kind == "cfr") s.init_cfr_strategy(rules);
  else if (kind == "random") s.init_random_strategy(rules);
  else s.init_greedy_strategy(rules);
}

struct Tally {
  int duels = 0, wins_a = 0, wins_b = 0, draws = 0;
  long long turns = 0, decisions_a = 0;
  double ms_a = 0;
  std::map<std::string, std::pair<int, double>> books;  // id -> (held, won)

  void add(const Tally& t) {
    duels += t.duels;
    wins_a += t.wins_a;
    wins_b += t.wins_b;
    draws += t.draws;
    turns += t.turns;
    decisions_a += t.decisions_a;
    ms_a += t.ms_a;
    for (const auto& [id, v] : t.books) {
      books[id].first += v.first;
      books[id].second += v.second;
    }
  }
};

std::vector<std::string> draw_books(std::mt19937_64& rng, const RulesPtr& rules) {
  std::vector<std::string> ids = rules->get_book_ids();
  std::shuffle(ids.begin(), ids.end(), rng);
  ids.resize(std::min<std::size_t>(3, ids.size()));
  return ids;
}

// One duel; `a_seat` is the player id of strategy A.
void play(const Options& o, const RulesPtr& rules, std::uint64_t seed, int a_seat, Tally& t) {
  std::mt19937_64 rng(seed);
  std::array<std::vector<std::string>, 2> books;
  books[static_cast<std::size_t>(a_seat)] = o.books_a.empty() ? draw_books(rng, rules) : o.books_a;
  books[static_cast<std::size_t>(1 - a_seat)] = o.books_b.empty() ? draw_books(rng, rules) : o.books_b;
  GameState state;
  if (!state.init(rules, books)) {
    std::fputs("duel_arena: the books do not start a duel\n", stderr);
    std::exit(2);
  }
  std::array<Strategy, 2> ai;
  init(ai[static_cast<std::size_t>(a_seat)], o.a, rules);
  init(ai[static_cast<std::size_t>(1 - a_seat)], o.b, rules);
  ai[0].seed(rng());
  ai[1].seed(rng());
  while (state.winners().empty()) {
    Turn turn;
    for (int p = 0; p < 2; ++p) {
      GameView view;
      view.init(state, p);
      auto start = std::chrono::steady_clock::now();
      turn[static_cast<std::size_t>(p)] = ai[static_cast<std::size_t>(p)].get_action(view);
      if (p == a_seat) {
        t.ms_a += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++t.decisions_a;
      }
    }
    if (o.verbose) {
      std::string line = "turn " + std::to_string(state.turn_number()) + ":";
      for (int p = 0; p < 2; ++p) {
        line += p ? " | " : " ";
        for (const std::string& id : turn[static_cast<std::size_t>(p)]) line += id + " ";
      }
      std::printf("%s\n", line.c_str());
    }
    state.simulate(turn);
  }
  std::vector<int> w = state.winners();
  ++t.duels;
  t.turns += static_cast<long long>(state.history().size());
  if (w.size() == 2) ++t.draws;
  else if (w[0] == a_seat) ++t.wins_a;
  else ++t.wins_b;
  for (int p = 0; p < 2; ++p) {
    double won = w.size() == 1 && w[0] == p ? 1.0 : 0.0;
    for (const std::string& id : books[static_cast<std::size_t>(p)]) {
      t.books[id].first += 1;
      t.books[id].second += won;
    }
  }
  if (o.verbose) {
    std::printf("duel over after %zu turns: hp %d / %d, winners %s\n", state.history().size(), state.players()[0].hp,
                state.players()[1].hp, w.size() == 2 ? "both (draw)" : w[0] == a_seat ? o.a.c_str() : o.b.c_str());
  }
}

}  // namespace
}  // namespace duel

int main(int argc, char** argv) {
  using namespace duel;
  Options o;
  if (!parse(argc, argv, o)) {
    usage();
    return 2;
  }
  std::ifstream in(o.rules_path);
  std::stringstream text;
  text << in.rdbuf();
  auto rules = std::make_shared<GameRules>();
  if (!in || !rules->load_json_string(text.str())) {
    std::fprintf(stderr, "duel_arena: cannot load the rule set %s\n", o.rules_path.c_str());
    return 2;
  }
  // Invalid actions are logged by the library; the arena's strategies never make one, and a
  // log line from several threads at once would interleave.
  std::mutex log_mutex;
  set_rules_log_sink([&](std::string_view line) {
    std::lock_guard lock(log_mutex);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });

  std::atomic<int> next{0};
  std::vector<Tally> tallies(static_cast<std::size_t>(o.jobs));
  auto worker = [&](int job) {
    for (int i; (i = next++) < o.duels;) {
      play(o, rules, o.seed * 1000003ULL + static_cast<std::uint64_t>(i), i % 2, tallies[static_cast<std::size_t>(job)]);
    }
  };
  if (o.verbose) o.jobs = 1;
  std::vector<std::thread> threads;
  for (int j = 1; j < o.jobs; ++j) threads.emplace_back(worker, j);
  worker(0);
  for (std::thread& t : threads) t.join();
  Tally total;
  for (const Tally& t : tallies) total.add(t);

  for (const Book& b : rules->get_books()) {
    auto it = total.books.find(b.get_id());
    if (it == total.books.end()) continue;
    std::printf("book %s: duels=%d win_rate=%.2f\n", b.get_id().c_str(), it->second.first,
                it->second.second / std::max(1, it->second.first));
  }
  double n = std::max(1, total.duels);
  std::printf("%s wins=%d, %s wins=%d, draws=%d\n", o.a.c_str(), total.wins_a, o.b.c_str(), total.wins_b, total.draws);
  std::printf("%s vs %s: win_rate=%.2f draws=%.2f turns=%.1f ms_per_decision=%.1f\n", o.a.c_str(), o.b.c_str(),
              total.wins_a / n, total.draws / n, static_cast<double>(total.turns) / n,
              total.ms_a / static_cast<double>(std::max(1LL, total.decisions_a)));
  return 0;
}
