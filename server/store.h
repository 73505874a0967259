#pragma once
// Durable storage of the server in one SQLite file in WAL mode: accounts, follows, finished
// and active duels, single-player games. Every call is its own committed transaction, unless a
// batch is open: then the calls join it, and the batch's commit comes before any reply that
// refers to them, so a reply never refers to data a crash could lose.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace duel::server {

class Query;  // a cached statement with its bindings (store.cpp)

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
    std::string opponent_user_name;
    std::string created;
};

class Store {
public:
    // Opens (creating if needed) the file; ":memory:" gives a private in-memory database.
    // Null, with a log line, when the file cannot be opened or set up.
    static std::unique_ptr<Store> open(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::optional<Account> create_account(const std::string& uuid, const std::string& pwd_hash,
                                          const std::string& user_name,
                                          const std::string& friend_code,
                                          const std::string& platform, bool debug,
                                          const std::string& now);
    std::optional<Account> account_by_id(int64_t id);
    std::optional<Account> account_by_uuid(const std::string& uuid);
    std::optional<Account> account_by_code(const std::string& friend_code);
    bool friend_code_taken(const std::string& friend_code);
    bool set_last_login(int64_t id, const std::string& now);
    bool rename(int64_t id, const std::string& user_name, const std::string& friend_code);
    bool deactivate(int64_t id);

    bool follow(int64_t follower, int64_t followed);
    // Returns the number of links removed (0 or 1), or -1 on a storage error.
    int unfollow(int64_t follower, int64_t followed);
    std::vector<Account> followed_by(int64_t follower);

    Stats stats(int64_t account);
    std::vector<HistoryRow> history(int64_t account, int limit);

    bool insert_game(const GameRow& game);
    bool update_game(const std::string& uid, const std::string& state, const std::string& moves,
                     int64_t deadline_ms);
    bool update_moves(const std::string& uid, const std::string& moves);
    bool finish_game(const std::string& uid, const std::string& state, int winner_id);
    std::vector<GameRow> active_games();

    // Whether the account stored a single-player game under this id.
    bool single_player_game_known(int64_t account, const std::string& game_id);
    // The account's single-player games stored after `since_ms`: how many, and when the first.
    std::pair<int64_t, int64_t> single_player_games_since(int64_t account, int64_t since_ms);
    // A `game_id` of "" is a game sent without one: never known, never a copy of another.
    bool insert_single_player_game(int64_t account, const std::string& game_id,
                                   const std::string& version, const std::string& state,
                                   const std::string& now, int64_t now_ms);

    // Copies the write-ahead log into the database file when changes wait there. A database
    // file has a checkpoint thread of its own for this, so that the copy and its sync to disk
    // never hold up the loop (SQLite would otherwise run one inside a commit once the log is
    // long); this call only wakes it. Without that thread (a database in memory, or the thread
    // could not start) it copies here, and the server calls it when it has nothing else to do.
    void checkpoint_if_needed();

    // One transaction for the changes of a whole round of the server loop: one commit instead of
    // one per change. `commit_batch` is false when the batch's changes are not stored (logged;
    // they are rolled back). Without an open batch, `commit_batch` does nothing and is true.
    bool begin_batch();
    bool commit_batch();
    bool in_batch() const { return batch_open_; }

private:
    class Checkpointer;
    explicit Store(sqlite3* db);
    bool exec(const char* sql);
    // A statement that changes something, inside the open batch if any: true when it ran to the
    // end.
    bool run(Query& q);
    bool join_batch();  // opens the batch's transaction before its first change
    sqlite3_stmt* prepare(const char* sql);  // cached per text; null on error (logged)
    struct Cached {
        const char* sql;
        sqlite3_stmt* stmt;
    };
    sqlite3* db_;
    std::vector<Cached> cache_;
    int64_t changes_at_checkpoint_ = 0;
    bool batch_open_ = false;
    bool in_transaction_ = false;
    std::unique_ptr<Checkpointer> checkpointer_;  // after db_: it goes first
};

}  // namespace duel::server
