#include "store.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string_view>
#include <thread>

#include "quiet_thread.h"
#include "server_log.h"
#include "store_pg.h"

namespace duel::server {

// Binds values in order and steps a cached statement; the statement is reset on every exit.
class Query {
public:
    explicit Query(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Query() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Query& bind(int64_t v) {
        if (stmt_) sqlite3_bind_int64(stmt_, ++index_, v);
        return *this;
    }
    Query& bind(const std::string& v) {
        if (stmt_) sqlite3_bind_text(stmt_, ++index_, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool ok() const { return stmt_ != nullptr; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const {
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               size_t(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* stmt_;
    int index_ = 0;
};

namespace {

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  pwd_hash TEXT NOT NULL,
  user_name TEXT NOT NULL,
  friend_code TEXT NOT NULL UNIQUE,
  platform TEXT NOT NULL,
  debug INTEGER NOT NULL,
  created TEXT NOT NULL,
  last_login TEXT NOT NULL DEFAULT '',
  deactivated INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS follows (
  seq INTEGER PRIMARY KEY,
  follower INTEGER NOT NULL REFERENCES accounts(id),
  followed INTEGER NOT NULL REFERENCES accounts(id),
  UNIQUE (follower, followed));
CREATE TABLE IF NOT EXISTS games (
  seq INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  p0 INTEGER NOT NULL REFERENCES accounts(id),
  p1 INTEGER NOT NULL REFERENCES accounts(id),
  rules_version TEXT NOT NULL,
  state TEXT NOT NULL,
  moves TEXT NOT NULL,
  deadline_ms INTEGER NOT NULL,
  created TEXT NOT NULL,
  finished INTEGER NOT NULL DEFAULT 0,
  winner_id INTEGER NOT NULL DEFAULT -1);
CREATE INDEX IF NOT EXISTS games_p0 ON games (p0, finished);
CREATE INDEX IF NOT EXISTS games_p1 ON games (p1, finished);
CREATE TABLE IF NOT EXISTS single_player_games (
  id INTEGER PRIMARY KEY,
  account INTEGER NOT NULL REFERENCES accounts(id),
  version TEXT NOT NULL,
  state TEXT NOT NULL,
  created TEXT NOT NULL);
)";

// Added later: the client's id of a single-player game, unique for its account, and the time
// it was stored, for the quota. Files made before have their older games without either.
const char* const kSinglePlayerIds = R"(
ALTER TABLE single_player_games ADD COLUMN game_id TEXT NOT NULL DEFAULT '';
ALTER TABLE single_player_games ADD COLUMN created_ms INTEGER NOT NULL DEFAULT 0;
)";
// Added later: who forfeited a finished duel (-1: nobody; duels finished before it say -1).
const char* const kForfeits = R"(
ALTER TABLE games ADD COLUMN forfeit_by INTEGER NOT NULL DEFAULT -1;
)";
const char* const kSinglePlayerIndexes = R"(
CREATE UNIQUE INDEX IF NOT EXISTS single_player_ids ON single_player_games (account, game_id)
  WHERE game_id != '';
CREATE INDEX IF NOT EXISTS single_player_times ON single_player_games (account, created_ms);
)";

const char* const kAccountColumns =
    "id, uuid, pwd_hash, user_name, friend_code, last_login, deactivated";

Account read_account(const Query& q) {
    Account a;
    a.id = q.integer(0);
    a.uuid = q.text(1);
    a.pwd_hash = q.text(2);
    a.user_name = q.text(3);
    a.friend_code = q.text(4);
    a.last_login = q.text(5);
    a.deactivated = q.integer(6) != 0;
    return a;
}

}  // namespace

// The SQLite file in WAL mode.
class SqliteStore final : public Store {
public:
    static std::unique_ptr<Store> open(const std::string& path);
    ~SqliteStore() override;

    int schema_version() override;
    std::optional<Account> create_account(const std::string& uuid, const std::string& pwd_hash,
                                          const std::string& user_name,
                                          const std::string& friend_code,
                                          const std::string& platform, bool debug,
                                          const std::string& now) override;
    std::optional<Account> account_by_id(int64_t id) override;
    std::optional<Account> account_by_uuid(const std::string& uuid) override;
    std::optional<Account> account_by_code(const std::string& friend_code) override;
    bool friend_code_taken(const std::string& friend_code) override;
    bool set_last_login(int64_t id, const std::string& now) override;
    bool rename(int64_t id, const std::string& user_name, const std::string& friend_code) override;
    bool deactivate(int64_t id) override;
    bool follow(int64_t follower, int64_t followed) override;
    int unfollow(int64_t follower, int64_t followed) override;
    std::vector<Account> followed_by(int64_t follower) override;
    Stats stats(int64_t account) override;
    std::vector<HistoryRow> history(int64_t account, int limit) override;
    std::vector<HistoryRow> single_player_history(int64_t account, int limit) override;
    bool insert_game(const GameRow& game) override;
    bool update_game(const std::string& uid, const std::string& state, const std::string& moves,
                     int64_t deadline_ms) override;
    bool update_moves(const std::string& uid, const std::string& moves) override;
    bool finish_game(const std::string& uid, const std::string& state, int winner_id,
                     int forfeit_by) override;
    std::vector<GameRow> active_games() override;
    bool single_player_game_known(int64_t account, const std::string& game_id) override;
    std::pair<int64_t, int64_t> single_player_games_since(int64_t account,
                                                          int64_t since_ms) override;
    bool insert_single_player_game(int64_t account, const std::string& game_id,
                                   const std::string& version, const std::string& state,
                                   const std::string& now, int64_t now_ms) override;

    // Copies the write-ahead log into the database file when changes wait there. A database
    // file has a checkpoint thread of its own for this, so that the copy and its sync to disk
    // never hold up the loop (SQLite would otherwise run one inside a commit once the log is
    // long); this call only wakes it. Without that thread (a database in memory, or the thread
    // could not start) it copies here, and the server calls it when it has nothing else to do.
    void checkpoint_if_needed() override;

    bool begin_batch() override;
    bool commit_batch() override;
    bool in_batch() const override { return batch_open_; }

private:
    class Checkpointer;
    explicit SqliteStore(sqlite3* db);
    bool exec(const char* sql);
    bool migrate();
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

// Checkpoints on a thread and a connection of its own. A passive checkpoint copies what the
// log holds while the loop goes on writing; once the log is long, a restart checkpoint copies
// the little left and lets the next write begin the log anew (it waits for the loop's
// transaction of the moment, and the loop's next one waits for it, a short while). Without
// it the log would grow for as long as writes never pause.
class SqliteStore::Checkpointer {
public:
    static std::unique_ptr<Checkpointer> start(const std::string& path) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        if (ok) sqlite3_busy_timeout(db, 200);
        // A connection knows the file is in WAL mode only once it has read it.
        ok = ok &&
             sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) {
            log_line("Storage: no checkpoint thread (" +
                     std::string(db ? sqlite3_errmsg(db) : "?") +
                     "); the loop checkpoints when idle.");
            sqlite3_close(db);
            return nullptr;
        }
        std::unique_ptr<Checkpointer> c(new Checkpointer(db));
        c->thread_ = start_quiet_thread([raw = c.get()] { raw->run(); });
        return c;
    }
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        sqlite3_close(db_);
    }
    // Changes were committed: the next pass has work.
    void nudge() {
        {
            std::lock_guard lock(mutex_);
            due_ = true;
        }
        wake_.notify_one();
    }

private:
    // A log this long (in 4 KiB pages, 32 MiB) is begun anew after a pass.
    static constexpr int kRestartFrames = 8192;
    explicit Checkpointer(sqlite3* db) : db_(db) {}

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || due_; });
            if (stopping_) return;
            due_ = false;
            lock.unlock();
            int frames = 0, copied = 0;
            int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames,
                                               &copied);
            if (rc == SQLITE_OK && frames >= kRestartFrames)
                rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_RESTART, &frames,
                                               &copied);
            if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != last_error_)
                log_line("Storage: checkpoint failed: " + std::string(sqlite3_errmsg(db_)));
            last_error_ = rc == SQLITE_BUSY ? last_error_ : rc;
            lock.lock();
            // At most a pass every few milliseconds, however often the loop commits.
            wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping_; });
        }
    }

    sqlite3* db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    int last_error_ = SQLITE_OK;
    std::thread thread_;
};

SqliteStore::SqliteStore(sqlite3* db) : db_(db) {}

bool Store::is_postgresql(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> Store::open(const std::string& target) {
    if (is_postgresql(target)) return open_postgresql_store(target);
    return SqliteStore::open(target);
}

std::unique_ptr<Store> SqliteStore::open(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        log_line("Storage: could not open the database: " +
                 std::string(db ? sqlite3_errmsg(db) : "?"));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(db));
    sqlite3_busy_timeout(db, 2000);
    // WAL with NORMAL sync: a commit is in the OS before the reply, so killing the process loses
    // nothing acknowledged; only a power cut could drop the last commits.
    if (!store->exec("PRAGMA journal_mode=WAL;") || !store->exec("PRAGMA synchronous=NORMAL;") ||
        !store->exec("PRAGMA wal_autocheckpoint=10000;") ||
        !store->exec("PRAGMA foreign_keys=ON;") || !store->migrate())
        return nullptr;
    if (path != ":memory:" && !path.empty()) store->checkpointer_ = Checkpointer::start(path);
    return store;
}

int SqliteStore::schema_version() {
    Query q(prepare("SELECT version FROM schema_version"));
    return q.step() == SQLITE_ROW ? int(q.integer(0)) : 0;
}

// Brings the schema to this server's version in one transaction. A file from before the
// version table is placed by what it holds: no accounts table, version 0; single-player games
// without their ids, 1; else 2.
bool SqliteStore::migrate() {
    if (!exec("BEGIN IMMEDIATE;")) return false;
    bool ok = exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);");
    int version = ok ? schema_version() : 0;
    if (ok && version == 0) {
        Query has_accounts(prepare("SELECT 1 FROM sqlite_master WHERE name = 'accounts'"));
        Query has_ids(prepare(
            "SELECT 1 FROM pragma_table_info('single_player_games') WHERE name = 'game_id'"));
        if (has_ids.step() == SQLITE_ROW)
            version = 2;
        else if (has_accounts.step() == SQLITE_ROW)
            version = 1;
        ok = exec("DELETE FROM schema_version;");
    }
    if (ok && version > kSchemaVersion) {
        log_line("Storage: the database's schema is version " + std::to_string(version) +
                 ", newer than this server's " + std::to_string(kSchemaVersion) +
                 "; it is left as it is.");
        ok = false;
    }
    const char* const steps[] = {kSchema, kSinglePlayerIds, kForfeits};
    static_assert(std::size(steps) == kSchemaVersion);
    for (int v = version; ok && v < kSchemaVersion; ++v) ok = exec(steps[v]);
    // Indexes are created if missing, whatever the version: cheap, and it repairs a file that
    // lost one.
    ok = ok && exec(kSinglePlayerIndexes);
    if (ok) {
        Query set(
            prepare("INSERT INTO schema_version (version) SELECT ? WHERE NOT EXISTS"
                    " (SELECT 1 FROM schema_version)"));
        set.bind(int64_t(kSchemaVersion));
        Query update(prepare("UPDATE schema_version SET version = ?"));
        update.bind(int64_t(kSchemaVersion));
        ok = set.step() == SQLITE_DONE && update.step() == SQLITE_DONE;
    }
    if (ok && exec("COMMIT;")) return true;
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK;");
    log_line("Storage: could not set up the schema.");
    return false;
}

bool SqliteStore::begin_batch() {
    // The transaction itself opens with the batch's first change: most rounds change nothing.
    batch_open_ = true;
    return true;
}

bool SqliteStore::join_batch() {
    if (!batch_open_ || in_transaction_) return true;
    if (!exec("BEGIN;")) return false;
    in_transaction_ = true;
    return true;
}

bool SqliteStore::commit_batch() {
    if (!batch_open_) return true;
    batch_open_ = false;
    if (!in_transaction_) return true;
    in_transaction_ = false;
    // Some failures (a full disk, an I/O error) end the transaction by themselves.
    if (sqlite3_get_autocommit(db_)) {
        log_line("Storage: the changes of this round were rolled back.");
        return false;
    }
    if (exec("COMMIT;")) {
        if (checkpointer_) checkpointer_->nudge();
        return true;
    }
    log_line("Storage: could not commit the changes of this round; they are rolled back.");
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK;");
    return false;
}

void SqliteStore::checkpoint_if_needed() {
    if (batch_open_) return;
    const int64_t changes = sqlite3_total_changes64(db_);
    if (changes == changes_at_checkpoint_) return;
    changes_at_checkpoint_ = changes;
    if (checkpointer_) return checkpointer_->nudge();
    // PASSIVE: never waits for anyone; what it cannot copy now waits for the next idle moment.
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) !=
        SQLITE_OK)
        log_line("Storage: checkpoint failed: " + std::string(sqlite3_errmsg(db_)));
}

SqliteStore::~SqliteStore() {
    checkpointer_.reset();
    for (Cached& c : cache_) sqlite3_finalize(c.stmt);
    sqlite3_close(db_);
}

bool SqliteStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        log_line("Storage: " + std::string(error ? error : "error"));
        sqlite3_free(error);
        return false;
    }
    return true;
}

sqlite3_stmt* SqliteStore::prepare(const char* sql) {
    // An error ended the batch's transaction (SQLite rolls back by itself on some I/O errors):
    // the rest of its round is refused, or its later changes would each be committed alone.
    if (in_transaction_ && sqlite3_get_autocommit(db_)) {
        log_line(
            "Storage: this round's changes were rolled back by an error; its later ones are "
            "refused.");
        return nullptr;
    }
    for (const Cached& c : cache_)
        if (c.sql == sql) return c.stmt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        log_line("Storage: " + std::string(sqlite3_errmsg(db_)));
        return nullptr;
    }
    cache_.push_back({sql, stmt});
    return stmt;
}

bool SqliteStore::run(Query& q) { return q.ok() && join_batch() && q.step() == SQLITE_DONE; }

std::optional<Account> SqliteStore::create_account(const std::string& uuid,
                                                   const std::string& pwd_hash,
                                                   const std::string& user_name,
                                                   const std::string& friend_code,
                                                   const std::string& platform, bool debug,
                                                   const std::string& now) {
    static const char* sql =
        "INSERT INTO accounts (uuid, pwd_hash, user_name, friend_code, platform, debug, created)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)";
    Query q(prepare(sql));
    q.bind(uuid)
        .bind(pwd_hash)
        .bind(user_name)
        .bind(friend_code)
        .bind(platform)
        .bind(int64_t(debug))
        .bind(now);
    if (!run(q)) {
        log_line("Storage: could not create an account: " + std::string(sqlite3_errmsg(db_)));
        return std::nullopt;
    }
    return account_by_id(sqlite3_last_insert_rowid(db_));
}

std::optional<Account> SqliteStore::account_by_id(int64_t id) {
    static const std::string sql =
        std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?";
    Query q(prepare(sql.c_str()));
    q.bind(id);
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return read_account(q);
}

std::optional<Account> SqliteStore::account_by_uuid(const std::string& uuid) {
    static const std::string sql =
        std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE uuid = ?";
    Query q(prepare(sql.c_str()));
    q.bind(uuid);
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return read_account(q);
}

std::optional<Account> SqliteStore::account_by_code(const std::string& friend_code) {
    static const std::string sql = std::string("SELECT ") + kAccountColumns +
                                   " FROM accounts WHERE friend_code = ? AND deactivated = 0";
    Query q(prepare(sql.c_str()));
    q.bind(friend_code);
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return read_account(q);
}

bool SqliteStore::friend_code_taken(const std::string& friend_code) {
    static const char* sql = "SELECT 1 FROM accounts WHERE friend_code = ?";
    Query q(prepare(sql));
    q.bind(friend_code);
    return q.step() == SQLITE_ROW;
}

bool SqliteStore::set_last_login(int64_t id, const std::string& now) {
    static const char* sql = "UPDATE accounts SET last_login = ? WHERE id = ?";
    Query q(prepare(sql));
    q.bind(now).bind(id);
    return run(q);
}

bool SqliteStore::rename(int64_t id, const std::string& user_name, const std::string& friend_code) {
    static const char* sql = "UPDATE accounts SET user_name = ?, friend_code = ? WHERE id = ?";
    Query q(prepare(sql));
    q.bind(user_name).bind(friend_code).bind(id);
    return run(q);
}

bool SqliteStore::deactivate(int64_t id) {
    static const char* sql = "UPDATE accounts SET deactivated = 1 WHERE id = ?";
    Query q(prepare(sql));
    q.bind(id);
    return run(q);
}

bool SqliteStore::follow(int64_t follower, int64_t followed) {
    static const char* sql = "INSERT OR IGNORE INTO follows (follower, followed) VALUES (?, ?)";
    Query q(prepare(sql));
    q.bind(follower).bind(followed);
    return run(q);
}

int SqliteStore::unfollow(int64_t follower, int64_t followed) {
    static const char* sql = "DELETE FROM follows WHERE follower = ? AND followed = ?";
    Query q(prepare(sql));
    q.bind(follower).bind(followed);
    if (!run(q)) return -1;
    return sqlite3_changes(db_);
}

std::vector<Account> SqliteStore::followed_by(int64_t follower) {
    static const char* sql =
        "SELECT a.id, a.uuid, a.pwd_hash, a.user_name, a.friend_code, a.last_login, a.deactivated"
        " FROM follows f JOIN accounts a ON a.id = f.followed"
        " WHERE f.follower = ? AND a.deactivated = 0 ORDER BY f.seq";
    Query q(prepare(sql));
    q.bind(follower);
    std::vector<Account> out;
    while (q.step() == SQLITE_ROW) out.push_back(read_account(q));
    return out;
}

Stats SqliteStore::stats(int64_t account) {
    // A finished duel's winner_id is the winning player id (0 or 1) or -2 for a draw.
    static const char* sql =
        "SELECT"
        " SUM((p0 = ?1 AND winner_id = 0) OR (p1 = ?1 AND winner_id = 1)),"
        " SUM((p0 = ?1 AND winner_id = 1) OR (p1 = ?1 AND winner_id = 0)),"
        " SUM(winner_id = -2)"
        " FROM games WHERE finished = 1 AND (p0 = ?1 OR p1 = ?1)";
    Query q(prepare(sql));
    q.bind(account);
    Stats s;
    if (q.step() == SQLITE_ROW) {
        s.wins = q.integer(0);
        s.losses = q.integer(1);
        s.draws = q.integer(2);
    }
    return s;
}

std::vector<HistoryRow> SqliteStore::history(int64_t account, int limit) {
    static const char* sql =
        "SELECT g.uid, CASE WHEN g.p0 = ?1 THEN 0 ELSE 1 END, g.state, g.winner_id, o.user_name,"
        " g.created, g.forfeit_by FROM games g JOIN accounts o ON o.id = CASE WHEN g.p0 = ?1 THEN "
        "g.p1 ELSE g.p0 "
        "END"
        " WHERE g.finished = 1 AND (g.p0 = ?1 OR g.p1 = ?1) ORDER BY g.seq DESC LIMIT ?2";
    Query q(prepare(sql));
    q.bind(account).bind(int64_t(limit));
    std::vector<HistoryRow> out;
    while (q.step() == SQLITE_ROW) {
        HistoryRow h;
        h.uid = q.text(0);
        h.player_id = int(q.integer(1));
        h.state = q.text(2);
        h.winner_id = int(q.integer(3));
        h.opponent_user_name = q.text(4);
        h.created = q.text(5);
        h.forfeit_by = int(q.integer(6));
        out.push_back(std::move(h));
    }
    return out;
}

std::vector<HistoryRow> SqliteStore::single_player_history(int64_t account, int limit) {
    static const char* sql =
        "SELECT id, game_id, version, state, created FROM single_player_games WHERE account = ?"
        " ORDER BY id DESC LIMIT ?";
    Query q(prepare(sql));
    q.bind(account).bind(int64_t(limit));
    std::vector<HistoryRow> out;
    while (q.step() == SQLITE_ROW) {
        HistoryRow h;
        // Games stored before clients drew ids have none: the row's number stands in.
        h.uid = q.text(1).empty() ? "single-" + std::to_string(q.integer(0)) : q.text(1);
        h.rules_version = q.text(2);
        h.state = q.text(3);
        h.created = q.text(4);
        h.against_ai = true;
        out.push_back(std::move(h));
    }
    return out;
}

bool SqliteStore::insert_game(const GameRow& g) {
    static const char* sql =
        "INSERT INTO games (uid, p0, p1, rules_version, state, moves, deadline_ms, created)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    Query q(prepare(sql));
    q.bind(g.uid)
        .bind(g.players[0])
        .bind(g.players[1])
        .bind(g.rules_version)
        .bind(g.state)
        .bind(g.moves)
        .bind(g.deadline_ms)
        .bind(g.created);
    return run(q);
}

bool SqliteStore::update_game(const std::string& uid, const std::string& state,
                              const std::string& moves, int64_t deadline_ms) {
    static const char* sql =
        "UPDATE games SET state = ?, moves = ?, deadline_ms = ? WHERE uid = ? AND finished = 0";
    Query q(prepare(sql));
    q.bind(state).bind(moves).bind(deadline_ms).bind(uid);
    return run(q) && sqlite3_changes(db_) == 1;
}

bool SqliteStore::update_moves(const std::string& uid, const std::string& moves) {
    static const char* sql = "UPDATE games SET moves = ? WHERE uid = ? AND finished = 0";
    Query q(prepare(sql));
    q.bind(moves).bind(uid);
    return run(q) && sqlite3_changes(db_) == 1;
}

bool SqliteStore::finish_game(const std::string& uid, const std::string& state, int winner_id,
                              int forfeit_by) {
    static const char* sql =
        "UPDATE games SET state = ?, moves = '[null,null]', finished = 1, winner_id = ?,"
        " forfeit_by = ? WHERE uid = ? AND finished = 0";
    Query q(prepare(sql));
    q.bind(state).bind(int64_t(winner_id)).bind(int64_t(forfeit_by)).bind(uid);
    return run(q) && sqlite3_changes(db_) == 1;
}

std::vector<GameRow> SqliteStore::active_games() {
    static const char* sql =
        "SELECT uid, p0, p1, rules_version, state, moves, deadline_ms, created FROM games"
        " WHERE finished = 0 ORDER BY seq";
    Query q(prepare(sql));
    std::vector<GameRow> out;
    while (q.step() == SQLITE_ROW) {
        GameRow g;
        g.uid = q.text(0);
        g.players[0] = q.integer(1);
        g.players[1] = q.integer(2);
        g.rules_version = q.text(3);
        g.state = q.text(4);
        g.moves = q.text(5);
        g.deadline_ms = q.integer(6);
        g.created = q.text(7);
        out.push_back(std::move(g));
    }
    return out;
}

bool SqliteStore::single_player_game_known(int64_t account, const std::string& game_id) {
    static const char* sql =
        "SELECT 1 FROM single_player_games WHERE account = ? AND game_id = ? AND game_id != ''";
    Query q(prepare(sql));
    q.bind(account).bind(game_id);
    return q.step() == SQLITE_ROW;
}

std::pair<int64_t, int64_t> SqliteStore::single_player_games_since(int64_t account,
                                                                   int64_t since_ms) {
    static const char* sql =
        "SELECT COUNT(*), COALESCE(MIN(created_ms), 0) FROM single_player_games"
        " WHERE account = ? AND created_ms > ?";
    Query q(prepare(sql));
    q.bind(account).bind(since_ms);
    if (q.step() != SQLITE_ROW) return {0, 0};
    return {q.integer(0), q.integer(1)};
}

bool SqliteStore::insert_single_player_game(int64_t account, const std::string& game_id,
                                            const std::string& version, const std::string& state,
                                            const std::string& now, int64_t now_ms) {
    static const char* sql =
        "INSERT INTO single_player_games (account, game_id, version, state, created, created_ms)"
        " VALUES (?, ?, ?, ?, ?, ?)";
    Query q(prepare(sql));
    q.bind(account).bind(game_id).bind(version).bind(state).bind(now).bind(now_ms);
    return run(q);
}

}  // namespace duel::server
