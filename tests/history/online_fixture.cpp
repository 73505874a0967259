/*
 * Reads and answers what the online screens show, and plants accounts and finished duels straight
 * in the server's SQLite file. The three store methods share one statement runner, which opens its
 * own connection to server.sqlite, so the rows get there without any call to the running server.
 * The popup helpers find the open popup by its node name, run two frames and then click; a missing
 * popup is recorded as a test failure as well as returned as false.
 */
#include "online_fixture.h"

#include "components/notification.h"
#include "components/text_entry_popup.h"
#include "platform/line_edit.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace duel::test {

bool OnlineScreens::notified(const std::string& text) const {
    auto* banner = dynamic_cast<Notification*>(global().scene_loader->notification);
    return banner && banner->holds(text);
}

std::string OnlineScreens::saved_text() const {
    std::ifstream in(global().saved_data_path());
    std::stringstream s;
    // With no file there is nothing to insert, which only sets the failbit of s, so the result is
    // the empty string.
    s << in.rdbuf();
    return s.str();
}

bool OnlineScreens::answer_text_entry(const std::optional<std::string>& text) {
    auto* popup = dynamic_cast<TextEntryPopup*>(h.root().get_node("text_entry_popup"));
    if (!popup) {
        ADD_FAILURE() << "no text entry popup is open";
        return false;
    }
    h.frames(2);
    // An empty string still counts as an answer and is confirmed with Done; only nullopt takes the
    // click outside.
    if (!text) {
        h.click(Vec2{4, 4});  // outside the panel
        return true;
    }
    if (popup->line_edit()) popup->line_edit()->set_text(*text);
    return h.click("text_entry_popup/ui/done_button");
}

bool OnlineScreens::answer_confirm(bool yes) {
    if (!h.root().get_node("confirm_popup")) {
        ADD_FAILURE() << "no confirmation is open";
        return false;
    }
    h.frames(2);
    return h.click(yes ? "confirm_popup/nine_patch_rect/yes_button"
                       : "confirm_popup/nine_patch_rect/no_button");
}

namespace {

// Runs one statement with text parameters on the server's store; false on any failure.
bool run_sql(const std::filesystem::path& db, const char* sql,
             const std::vector<std::string>& params, int64_t* last_id = nullptr) {
    sqlite3* handle = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
    bool ok = sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK;
    // SQLite numbers parameters from 1, so params[0] fills ?1.
    for (size_t i = 0; ok && i < params.size(); ++i)
        ok = sqlite3_bind_text(stmt, int(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT) ==
             SQLITE_OK;
    // Only SQLITE_DONE counts as success, so a statement that returns a row would be reported as a
    // failure.
    ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
    if (ok && last_id) *last_id = sqlite3_last_insert_rowid(handle);
    // The message belongs to the connection, so it has to be read before the close below.
    if (!ok) ADD_FAILURE() << "store: " << sqlite3_errmsg(handle);
    // The statement goes first, since sqlite3_close refuses a connection that still has one;
    // finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return ok;
}

}  // namespace

// The uuid is made from the friend code, so code "AB12" gives "uuid-AB12", which store_game can
// then look up.
int64_t OnlineScreens::store_account(const std::string& user_name, const std::string& friend_code) {
    int64_t id = 0;
    run_sql(
        temp_.path() / "server.sqlite",
        "INSERT INTO accounts (uuid, pwd_hash, user_name, friend_code, platform, debug, created,"
        " last_login) VALUES (?1, 'x', ?2, ?3, 'test', 0, '2026-11-30 08:00:00', ?4)",
        {"uuid-" + friend_code, user_name, friend_code, "2026-12-24 18:30:00"}, &id);
    return id;
}

bool OnlineScreens::store_game(const std::string& uuid, int side, int64_t opponent_id,
                               const Json& state, int winner_id, const std::string& created) {
    static int games = 0;
    // This is SQL text, not a value: the insert itself turns the uuid in ?1 into the account's id.
    const std::string me = "(SELECT id FROM accounts WHERE uuid = ?1)";
    const std::string other = std::to_string(opponent_id);
    // The side decides the column: with side 1 and opponent 7, p0 is 7 and p1 is the subquery.
    const std::string sql =
        "INSERT INTO games (uid, p0, p1, rules_version, state, moves, deadline_ms, created,"
        " finished, winner_id) VALUES (?2, " +
        (side == 0 ? me : other) + ", " + (side == 0 ? other : me) +
        ", '0.0.0', ?3, '[]', 0, ?4, 1, " + std::to_string(winner_id) + ")";
    return run_sql(temp_.path() / "server.sqlite", sql.c_str(),
                   {uuid, "game-" + std::to_string(++games), to_text(state), created});
}

bool OnlineScreens::store_ai_game(const std::string& uuid, const std::string& version,
                                  const Json& state, const std::string& created) {
    static int games = 0;
    return run_sql(temp_.path() / "server.sqlite",
                   "INSERT INTO single_player_games (account, game_id, version, state, created,"
                   " created_ms) VALUES ((SELECT id FROM accounts WHERE uuid = ?1), ?2, ?3, ?4,"
                   " ?5, 0)",
                   {uuid, "ai-game-" + std::to_string(++games), version, to_text(state), created});
}

}  // namespace duel::test
