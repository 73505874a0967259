#pragma once
// Durable storage of the server: accounts, follows, finished and active duels, single-player
// games. Every call is its own committed transaction, unless a batch is open: then the calls
// join it, and the batch's commit comes before any reply that refers to them, so a reply never
// refers to data a crash could lose.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duel::server {

struct Account {
    int64_t id = 0;
    std::string uuid;
    std::string pwd_hash;
    std::string user_name;
    std::string friend_code;
    std::string last_login;  // "" when never
    bool deactivated = false;
};

struct Stats {
    int64_t wins = 0, losses = 0, draws = 0;
};

// One online duel as stored; `state` and `moves` are JSON texts.
struct GameRow {
    std::string uid;
    int64_t players[2] = {0, 0};
    std::string rules_version;  // "1.0.0"
    std::string state;          // the state's JSON
    std::string moves;          // JSON [move of 0 or null, move of 1 or null]
    int64_t deadline_ms = 0;    // wall-clock end of the current turn
    std::string created;
    bool finished = false;
    int winner_id = -1;  // player id, -2 for a draw
};

struct HistoryRow {
    std::string uid;
    int player_id = 0;
    std::string state;
    int winner_id = -2;
    int forfeit_by = -1;  // the player id who forfeited the duel, -1 when none did
    std::string opponent_user_name;
    std::string created;
    bool against_ai = false;
    std::string rules_version;  // of a duel against the AI; "" for an online one
};

// The storage behind the server, one interface for two engines: an SQLite file (the default,
// embedded) and a PostgreSQL database that several server processes can share. Both keep a
// schema version and create and migrate their schema themselves.
class Store {
public:
    // `target` names the database: a libpq connection URI ("postgresql://..." or
    // "postgres://...") opens PostgreSQL; anything else is an SQLite file, ":memory:" a private
    // in-memory one. Null, with a log line, when it cannot be opened or set up.
    static std::unique_ptr<Store> open(const std::string& target);
    static bool is_postgresql(const std::string& target);
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The schema version this server writes; a database of a later version is not opened.
    static constexpr int kSchemaVersion = 3;
    virtual int schema_version() = 0;

    virtual std::optional<Account> create_account(const std::string& uuid,
                                                  const std::string& pwd_hash,
                                                  const std::string& user_name,
                                                  const std::string& friend_code,
                                                  const std::string& platform, bool debug,
                                                  const std::string& now) = 0;
    virtual std::optional<Account> account_by_id(int64_t id) = 0;
    virtual std::optional<Account> account_by_uuid(const std::string& uuid) = 0;
    virtual std::optional<Account> account_by_code(const std::string& friend_code) = 0;
    virtual bool friend_code_taken(const std::string& friend_code) = 0;
    virtual bool set_last_login(int64_t id, const std::string& now) = 0;
    virtual bool rename(int64_t id, const std::string& user_name,
                        const std::string& friend_code) = 0;
    virtual bool deactivate(int64_t id) = 0;

    virtual bool follow(int64_t follower, int64_t followed) = 0;
    // Returns the number of links removed (0 or 1), or -1 on a storage error.
    virtual int unfollow(int64_t follower, int64_t followed) = 0;
    virtual std::vector<Account> followed_by(int64_t follower) = 0;

    virtual Stats stats(int64_t account) = 0;
    virtual std::vector<HistoryRow> history(int64_t account, int limit) = 0;
    // The account's single-player games, newest first: player 0, the winner left to the caller.
    virtual std::vector<HistoryRow> single_player_history(int64_t account, int limit) = 0;

    virtual bool insert_game(const GameRow& game) = 0;
    virtual bool update_game(const std::string& uid, const std::string& state,
                             const std::string& moves, int64_t deadline_ms) = 0;
    virtual bool update_moves(const std::string& uid, const std::string& moves) = 0;
    // `forfeit_by`: the player id who forfeited, -1 for a duel the rules ended.
    virtual bool finish_game(const std::string& uid, const std::string& state, int winner_id,
                             int forfeit_by = -1) = 0;
    virtual std::vector<GameRow> active_games() = 0;

    // Whether the account stored a single-player game under this id.
    virtual bool single_player_game_known(int64_t account, const std::string& game_id) = 0;
    // The account's single-player games stored after `since_ms`: how many, and when the first.
    virtual std::pair<int64_t, int64_t> single_player_games_since(int64_t account,
                                                                  int64_t since_ms) = 0;
    // A `game_id` of "" is a game sent without one: never known, never a copy of another.
    virtual bool insert_single_player_game(int64_t account, const std::string& game_id,
                                           const std::string& version, const std::string& state,
                                           const std::string& now, int64_t now_ms) = 0;

    // Upkeep when the server has nothing else to do (an SQLite file's checkpoint).
    virtual void checkpoint_if_needed() {}

    // Whether the database can be reached now. While it cannot, the server answers the calls
    // that need it 503 at once, and the store connects again in the background of the loop.
    virtual bool available() const { return true; }
    // Goes on with a connection being made again, never waiting for it; true on the call at
    // which the database is back (the server then reads again what it holds in memory).
    virtual bool reconnect_if_needed() { return false; }

    // One transaction for the changes of a whole round of the server loop: one commit instead of
    // one per change. `commit_batch` is false when the batch's changes are not stored (logged;
    // they are rolled back). Without an open batch, `commit_batch` does nothing and is true.
    virtual bool begin_batch() = 0;
    virtual bool commit_batch() = 0;
    virtual bool in_batch() const = 0;

protected:
    Store() = default;
};

}  // namespace duel::server
