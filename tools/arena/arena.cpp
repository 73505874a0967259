// duel_arena: N duels between two players with random or given books. Prints each book's win
// rate, then one summary line for the first player:
//   normal vs random: score=0.94 ±0.02 wins=0.93 draws=0.01 turns=14.2 ms_median=3.1 ms_p99=9.0
// Players: random, greedy, cfr-1.0 (the first AI, a fixed yardstick), easy, normal (also cfr),
// hard, search2 (a deeper reference). The players change seats every duel, so neither gains
// from always being player 0. A score counts a draw as half a win; ± is a 95 % interval.
//
// --balance: the first player on both sides; prints, for each book and each pair of books,
// the score of a side that holds it when the other side does not.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

// Plays the requested duels on worker threads and prints what the sides and their books scored.
// Each worker takes the next duel number from a shared counter and adds the result to a tally of
// its own, so the tallies need no lock; they are summed after all threads have joined. A duel's
// random books and strategy seeds come from its number, not from the thread that plays it. The
// names listed here are the ones parse accepts, and init turns each into a strategy.
const char* const kPlayers[] = {"random", "greedy", "cfr-1.0", "cfr",
                                "easy",   "normal", "hard",    "search2"};

// After a successful parse the numbers are at least 1, with jobs at most 64 and book_count at most
// 3, so later code sizes and divides without checking them again.
struct Options {
    std::string a = "normal", b = "random";
    int duels = 100;
    int jobs = 1;
    int book_count = 3;  // books drawn for a side without given books
    std::uint64_t seed = 1;
    std::string rules_path = std::string(DUEL_ARENA_RES_DIR) + "/data/rules.json";
    std::vector<std::string> books_a, books_b;  // empty: drawn at random per duel
    bool verbose = false;
    bool balance = false;
};

void usage() {
    std::fputs(
        "usage: duel_arena [--a PLAYER] [--b PLAYER] [--duels N] [--jobs N] [--seed N] [--rules "
        "FILE]\n"
        "                  [--books-a id,id] [--books-b id,id] [--books N] [--balance] "
        "[--verbose]\n"
        "players: random greedy cfr-1.0 easy normal (cfr) hard search2\n",
        stderr);
}

// Empty parts are dropped, so "a,,b," gives a and b. A text of commas alone gives an empty list,
// which play takes as a request for random books.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

bool known_player(const std::string& name) {
    return std::find(std::begin(kPlayers), std::end(kPlayers), name) != std::end(kPlayers);
}

// Returns false for --help, an unknown option, a missing or bad value or an unknown player; main
// then prints the usage and exits with 2. Options may have been partly filled by then.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on to the value, so the loop does not read it as an option next. Returns null
        // when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        // The flags are handled before value() is called, because it would swallow the argument
        // that follows them.
        if (arg == "--verbose" || arg == "--balance") {
            (arg == "--verbose" ? o.verbose : o.balance) = true;
            continue;
        }
        if (arg == "--help" || !(v = value())) return false;
        char* end = nullptr;
        if (arg == "--a")
            o.a = v;
        else if (arg == "--b")
            o.b = v;
        else if (arg == "--rules")
            o.rules_path = v;
        else if (arg == "--books-a")
            o.books_a = split(v);
        else if (arg == "--books-b")
            o.books_b = split(v);
        else if (arg == "--duels" || arg == "--jobs" || arg == "--seed" || arg == "--books") {
            unsigned long long n = std::strtoull(v, &end, 10);
            // The whole text must be a number: "12x" leaves end at the x and is refused. "-5"
            // wraps round to a huge value and fails the upper limit, as does an overflow. Too many
            // jobs or books are lowered to their limit instead of refused, so --jobs 200 means 64.
            if (!end || *end || n == 0 || n > 1000000) return false;
            if (arg == "--duels")
                o.duels = static_cast<int>(n);
            else if (arg == "--jobs")
                o.jobs = static_cast<int>(std::min<unsigned long long>(n, 64));
            else if (arg == "--books")
                o.book_count = static_cast<int>(std::min<unsigned long long>(n, 3));
            else
                o.seed = n;
        } else {
            return false;
        }
    }
    // Done after the loop so that it wins over --b wherever that stands on the command line.
    if (o.balance) o.b = o.a;
    return known_player(o.a) && known_player(o.b);
}

// The fixed names are tried first, then the difficulty levels; level_of_name fills in the level
// when it knows the name. A listed name that it does not know falls to the last branch, so a new
// entry in kPlayers needs its own branch here or it plays as that default.
void init(Strategy& s, const std::string& kind, const RulesPtr& rules) {
    Strategy::Level level = Strategy::Level::NORMAL;
    if (kind == "random")
        s.init_random_strategy(rules);
    else if (kind == "greedy")
        s.init_greedy_strategy(rules);
    else if (kind == "cfr-1.0")
        s.init_cfr_1_0_strategy(rules);
    else if (kind == "search2")
        s.init_search2_strategy(rules);
    else if (Strategy::level_of_name(kind, level))
        s.init_cfr_strategy(rules, level);
    else
        s.init_cfr_strategy(rules);
}

// Held duels and points (a win 1, a draw 0.5) of a side with a book or pair, the other without.
struct Record {
    int held = 0;
    double points = 0;
    void add(const Record& r) {
        held += r.held;
        points += r.points;
    }
};

// Each worker fills one of these alone. Pair keys join two ids in the order of the rules' book
// list, so a pair has one key whichever side holds it.
struct Tally {
    int duels = 0, wins_a = 0, wins_b = 0, draws = 0;
    long long turns = 0;
    std::vector<double> ms_a;  // one per decision of A
    std::map<std::string, Record> books, pairs;

    void add(const Tally& t) {
        duels += t.duels;
        wins_a += t.wins_a;
        wins_b += t.wins_b;
        draws += t.draws;
        turns += t.turns;
        // The single times are kept, not a summary, because percentiles of separate threads cannot
        // be combined into one of the whole.
        ms_a.insert(ms_a.end(), t.ms_a.begin(), t.ms_a.end());
        for (const auto& [id, r] : t.books) books[id].add(r);
        for (const auto& [id, r] : t.pairs) pairs[id].add(r);
    }
};

// Shuffling the whole list and keeping its front gives different books without a retry. A count
// above the number of books gives all of them.
std::vector<std::string> draw_books(std::mt19937_64& rng, const RulesPtr& rules, int count) {
    std::vector<std::string> ids = rules->book_ids();
    std::shuffle(ids.begin(), ids.end(), rng);
    ids.resize(std::min<std::size_t>(static_cast<std::size_t>(count), ids.size()));
    return ids;
}

bool holds(const std::vector<std::string>& books, const std::string& id) {
    return std::find(books.begin(), books.end(), id) != books.end();
}

// One duel; `a_seat` is the player id of A.
void play(const Options& o, const RulesPtr& rules, std::uint64_t seed, int a_seat, Tally& t) {
    // One generator serves the whole duel, and the order of its uses is part of the result: A's
    // books, B's books, then the seeds by seat. Given books use no draws, so with the same --seed
    // the strategies are then seeded differently.
    std::mt19937_64 rng(seed);
    std::array<std::vector<std::string>, 2> books;
    // The two sides draw independently and may hold the same book.
    books[static_cast<std::size_t>(a_seat)] =
        o.books_a.empty() ? draw_books(rng, rules, o.book_count) : o.books_a;
    books[static_cast<std::size_t>(1 - a_seat)] =
        o.books_b.empty() ? draw_books(rng, rules, o.book_count) : o.books_b;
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
    // Both players choose from the same state, and simulate runs only when both have chosen, so
    // neither choice can depend on the other.
    while (state.winners().empty()) {
        Turn turn;
        for (int p = 0; p < 2; ++p) {
            GameView view;
            view.init(state, p);
            // Started after the view is built, so the time covers only the decision itself.
            auto start = std::chrono::steady_clock::now();
            turn[static_cast<std::size_t>(p)] = ai[static_cast<std::size_t>(p)].get_action(view);
            if (p == a_seat) {
                t.ms_a.push_back(std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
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
    // Two winners mean a draw. Otherwise w[0] is a seat, which has to be compared with a_seat
    // because A changes seats.
    if (w.size() == 2)
        ++t.draws;
    else if (w[0] == a_seat)
        ++t.wins_a;
    else
        ++t.wins_b;
    const std::vector<std::string> ids = rules->book_ids();
    for (int p = 0; p < 2; ++p) {
        // Scored for both seats, whoever plays there. With two unequal players the book rates
        // therefore mix in the players' strength, while --balance has the same player on both
        // sides.
        const double points = w.size() == 2 ? 0.5 : w[0] == p ? 1.0 : 0.0;
        const auto& mine = books[static_cast<std::size_t>(p)];
        const auto& theirs = books[static_cast<std::size_t>(1 - p)];
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // A book held by both sides says nothing about its worth and is skipped. If the winner
            // holds x, y, z and the loser x, v, w, then y, z and the pair y+z get 1 point each,
            // while v, w and v+w count as held with 0.
            if (!holds(mine, ids[i]) || holds(theirs, ids[i])) continue;
            t.books[ids[i]].held += 1;
            t.books[ids[i]].points += points;
            // Starting after i visits each pair once and never pairs a book with itself.
            for (std::size_t j = i + 1; j < ids.size(); ++j) {
                if (!holds(mine, ids[j]) || holds(theirs, ids[j])) continue;
                Record& r = t.pairs[ids[i] + "+" + ids[j]];
                r.held += 1;
                r.points += points;
            }
        }
    }
    if (o.verbose) {
        std::printf("duel over after %zu turns: hp %d / %d, winners %s\n", state.history().size(),
                    state.players()[0].hp, state.players()[1].hp,
                    w.size() == 2    ? "both (draw)"
                    : w[0] == a_seat ? o.a.c_str()
                                     : o.b.c_str());
    }
}

// Half the width of the 95 % interval of a rate over n duels.
double interval(double rate, int n) {
    // The normal approximation: a rate of 0.5 over 100 duels gives 0.098. It shrinks to 0 at a
    // rate of exactly 0 or 1, however few the duels. Half points for draws spread less than wins
    // and losses do, so such a score gets a rather wide interval.
    return n > 0 ? 1.96 * std::sqrt(rate * (1 - rate) / n) : 0.0;
}

// Takes a copy, so sorting leaves the caller's order alone. The index is q times the count,
// rounded down: of 10 values, 0.5 picks the sixth smallest. For q = 1 it would be one past the
// end, and the limit brings it back to the largest.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void print_record(const char* what, const std::string& id, const Record& r) {
    const double rate = r.points / std::max(1, r.held);
    std::printf("%s %s: duels=%d score=%.3f ±%.3f\n", what, id.c_str(), r.held, rate,
                interval(rate, r.held));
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
    // Set before any thread starts. The sink refers to log_mutex, which must live as long as a
    // worker can log. A string_view need not end in a zero byte, so the length is passed to the
    // format.
    set_rules_log_sink([&](std::string_view line) {
        std::lock_guard lock(log_mutex);
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    });

    std::atomic<int> next{0};
    // One job keeps the turn lines of different duels from mixing. It must come before the tallies
    // are sized by the number of jobs.
    if (o.verbose) o.jobs = 1;
    std::vector<Tally> tallies(static_cast<std::size_t>(o.jobs));
    auto worker = [&](int job) {
        // The atomic increment gives each duel number to exactly one worker. Faster workers simply
        // take more of them.
        for (int i; (i = next++) < o.duels;) {
            // At most 1000000 duels are allowed, fewer than the factor, so runs with different
            // seeds share no duel seed: seed 1 ends at 2000002 and seed 2 begins at 2000006. A
            // sits in seat 0 on even numbers and in seat 1 on odd ones.
            play(o, rules, o.seed * 1000003ULL + static_cast<std::uint64_t>(i), i % 2,
                 tallies[static_cast<std::size_t>(job)]);
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the main thread works as job 0.
    for (int j = 1; j < o.jobs; ++j) threads.emplace_back(worker, j);
    worker(0);
    // The tallies may be read only after this, as the workers write to them without a lock.
    for (std::thread& t : threads) t.join();
    Tally total;
    for (const Tally& t : tallies) total.add(t);

    // Prints in the order of the rule set, not of the map. A book that no side held alone has no
    // entry and gets no line.
    for (const Book& b : rules->get_books()) {
        auto it = total.books.find(b.get_id());
        if (it != total.books.end()) print_record("book", b.get_id(), it->second);
    }
    if (o.balance) {
        for (const auto& [id, r] : total.pairs) print_record("pair", id, r);
    }
    const int n = std::max(1, total.duels);
    // For example, 60 wins and 10 draws in 100 duels give 0.65.
    const double score = (total.wins_a + 0.5 * total.draws) / n;
    std::printf("%s wins=%d, %s wins=%d, draws=%d\n", o.a.c_str(), total.wins_a, o.b.c_str(),
                total.wins_b, total.draws);
    std::printf(
        "%s vs %s: score=%.3f ±%.3f wins=%.3f draws=%.3f turns=%.1f ms_median=%.1f ms_p99=%.1f "
        "ms_max=%.1f\n",
        o.a.c_str(), o.b.c_str(), score, interval(score, n), double(total.wins_a) / n,
        double(total.draws) / n, static_cast<double>(total.turns) / n, percentile(total.ms_a, 0.5),
        percentile(total.ms_a, 0.99), percentile(total.ms_a, 1.0));
    return 0;
}
