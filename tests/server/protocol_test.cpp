// The request builder against its written contract: every call yields one JSON object whose
// handler name is the call's, with the arguments under the fields that docs/protocol.md lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rules/calls.h"
#include "rules/protocol.h"

namespace duel {
namespace {

using Json = nlohmann::ordered_json;

// One builder call with fixed arguments. The first test compares names and values with
// `expected_fields`, the second only its keys with the document, so one row serves both.
struct CallCase {
    std::string name;
    std::function<std::string(const Protocol&)> build;
    Json expected_fields;  // every field after api_handler_name, in order
};

// A new call needs a row here and one in the document's table: the two counts are compared.
std::vector<CallCase> every_call() {
    const Json state = {{"players", Json::array({Json{{"hp", 3}}, Json{{"hp", -1}}})}};
    return {
        {"floop", [](const Protocol& p) { return p.create_floop_call(); }, Json::object()},
        {"establish_connection",
         [](const Protocol& p) { return p.create_establish_connection_call("1.2.3"); },
         {{"version", "1.2.3"}}},
        {"register_new_account",
         [](const Protocol& p) {
             // The quote and the line feed must leave the builder escaped. A raw line feed would
             // split the request in two, and the parsed password must still equal this text.
             return p.create_register_new_account_call("pw\"x\nq", true, "Guest", "Linux");
         },
         {{"password", "pw\"x\nq"},
          {"debug", true},
          {"user_name", "Guest"},
          {"platform", "Linux"}}},
        {"authenticate",
         [](const Protocol& p) { return p.create_authenticate_call("u-1", "secret"); },
         {{"uuid", "u-1"}, {"password", "secret"}}},
        {"abort_game",
         [](const Protocol& p) { return p.create_abort_game_call("g7"); },
         {{"game_uid", "g7"}}},
        {"change_user_name",
         [](const Protocol& p) { return p.create_change_user_name_call("Zed"); },
         {{"user_name", "Zed"}}},
        {"matchmake_me",
         [](const Protocol& p) {
             // The version must arrive as an array of numbers. In the expected value, `{"tricks",
             // "bloodlust"}` stays an array because its elements are plain texts; a list of pairs
             // that each start with a text would become an object.
             return p.create_matchmake_me_call(std::vector<int>{1, 10, 0}, {"tricks", "bloodlust"},
                                               "ABCD2345");
         },
         {{"rules_version", {1, 10, 0}},
          {"books", {"tricks", "bloodlust"}},
          {"target_friend_code", "ABCD2345"}}},
        {"submit_move",
         [](const Protocol& p) {
             return p.create_submit_move_call("g9", {"a_1", "a_tech"}, 4);
         },
         {{"game_uid", "g9"}, {"player_move", {"a_1", "a_tech"}}, {"turn", 4}}},
        {"get_stats", [](const Protocol& p) { return p.create_get_stats_call(); }, Json::object()},
        {"deactivate_account", [](const Protocol& p) { return p.create_deactivate_account_call(); },
         Json::object()},
        {"get_user_profile",
         [](const Protocol& p) { return p.create_get_user_profile_call("FC1"); },
         {{"friend_code", "FC1"}}},
        {"follow_user",
         [](const Protocol& p) { return p.create_follow_user_call("FC2"); },
         {{"friend_code", "FC2"}}},
        {"unfollow_user",
         [](const Protocol& p) { return p.create_unfollow_user_call("FC3"); },
         {{"friend_code", "FC3"}}},
        {"get_friends", [](const Protocol& p) { return p.create_get_friends_call(); },
         Json::object()},
        {"get_match_history", [](const Protocol& p) { return p.create_get_match_history_call(); },
         Json::object()},
        {"send_challenge",
         [](const Protocol& p) { return p.create_send_challenge_call("FC4"); },
         {{"friend_code", "FC4"}}},
        {"decline_challenge",
         [](const Protocol& p) { return p.create_decline_challenge_call("FC5"); },
         {{"friend_code", "FC5"}}},
        {"submit_single_player_game",
         [state](const Protocol& p) {
             // The lambda holds its own copy of `state`, since it is called after every_call has
             // returned and the local is gone.
             return p.create_submit_single_player_game_call("1.0.0", state,
                                                            "5f0e8d1c2b3a49687766554433221100");
         },
         {{"version", "1.0.0"}, {"state", state}, {"game_id", "5f0e8d1c2b3a49687766554433221100"}}},
    };
}

// The request fields of each call as the "## Calls" table of docs/protocol.md lists them.
std::map<std::string, std::vector<std::string>> documented_calls() {
    // The absolute source path makes the test independent of the working directory. If the file
    // cannot be opened the map stays empty, and the comparison of counts fails instead of passing
    // on nothing.
    std::ifstream in(std::string(DUEL_TEST_SOURCE_DIR) + "/docs/protocol.md");
    std::map<std::string, std::vector<std::string>> calls;
    std::string line;
    bool in_calls = false;
    // A row is "| `name` | `field` (type), ... | yes/no |": the name, then each backticked word
    // of the second cell that a " (" follows.
    while (std::getline(in, line)) {
        // Each second-level heading turns the section on or off. A "### " heading does not match,
        // as its third character is no space, so subsections stay part of their section.
        if (line.rfind("## ", 0) == 0) in_calls = line == "## Calls";
        // Requiring the backtick also skips the table's header and its separator row, whose first
        // cells have none.
        if (!in_calls || line.rfind("| `", 0) != 0) continue;
        // The name starts at index 3, after "| `". In "| `follow_user` | `friend_code` (text) |
        // yes |" the closing backtick is at 14 and the next bar at 16, so the name is the 11
        // characters from 3 and the cell starts at 17.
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
            // The " (" tells a field from a backticked word in a remark, which must not count as a
            // field.
            if (cell.compare(close + 1, 2, " (") == 0)
                fields.push_back(cell.substr(at + 1, close - at - 1));
            // The search goes on behind the closing backtick; starting at it would pair it with
            // the next word's opening one.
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
        // Checked on the raw text, because the parser takes line feeds between tokens as white
        // space and would accept a request spread over several lines.
        EXPECT_EQ(text.find('\n'), std::string::npos) << "a request must fit on one line";
        // With exceptions off, bad JSON gives a discarded value, which is no object, so the next
        // assertion fails and prints the text.
        const Json parsed = Json::parse(text, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << text;
        ASSERT_FALSE(parsed.empty());
        // This works because ordered_json keeps the order of the text; the default json type would
        // sort the keys.
        EXPECT_EQ(parsed.begin().key(), "api_handler_name");
        EXPECT_EQ(parsed["api_handler_name"], c.name);
        Json rest = parsed;
        rest.erase("api_handler_name");
        // Comparing whole objects also catches a field too many, and for ordered_json a different
        // order of fields.
        EXPECT_EQ(rest, c.expected_fields);
    }
}

TEST(Protocol, DocumentListsExactlyTheBuiltCallsAndFields) {
    const auto documented = documented_calls();
    const auto built = every_call();
    // Equal counts, together with each built call being found below, leave no room for a
    // documented call that is not built.
    EXPECT_EQ(documented.size(), built.size());
    for (const CallCase& c : built) {
        SCOPED_TRACE(c.name);
        auto it = documented.find(c.name);
        ASSERT_NE(it, documented.end()) << "call missing from docs/protocol.md";
        std::vector<std::string> keys;
        for (auto& [key, value] : c.expected_fields.items()) keys.push_back(key);
        // Both are vectors, so the document must list the fields in the order in which they are
        // sent.
        EXPECT_EQ(it->second, keys);
    }
}

// The rows of one "## " section's table of docs/protocol.md: the backticked name of the first
// cell, then every cell's text.
std::map<std::string, std::vector<std::string>> documented_rows(const std::string& section) {
    std::ifstream in(std::string(DUEL_TEST_SOURCE_DIR) + "/docs/protocol.md");
    std::map<std::string, std::vector<std::string>> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inside = line == "## " + section;
        if (!inside || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        // Starts behind the leading bar and ends each cell at the next one: "| `a` | x | y |"
        // gives " `a` ", " x " and " y ". Text after the last bar is dropped, and a bar inside a
        // cell would split it.
        for (size_t at = 1, next; (next = line.find('|', at)) != std::string::npos; at = next + 1)
            cells.push_back(line.substr(at, next - at));
        const size_t close = cells[0].find('`', 2);
        const std::string name = cells[0].substr(2, close - 2);
        if (name == calls::handler_key) continue;  // the header row of the pushes
        // The name cell is left out, so `at(0)` in the tests is the table's second column.
        rows[name] = std::vector<std::string>(cells.begin() + 1, cells.end());
    }
    return rows;
}

// Unlike documented_calls, this takes backticked names wherever they stand, as reply and push
// cells may also name nested fields or other calls.
std::set<std::string> backticked(const std::string& text) {
    std::set<std::string> names;
    for (size_t at = text.find('`'); at != std::string::npos;) {
        const size_t close = text.find('`', at + 1);
        if (close == std::string::npos) break;
        const std::string name = text.substr(at + 1, close - at - 1);
        // Names only: literals such as `[]` are values.
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '_';
            }))
            names.insert(name);
        at = text.find('`', close + 1);
    }
    return names;
}

// Collects numbers from 100 to 599 that stand alone: "404, 4040, x500" gives only 404, since each
// three-digit window of 4040 touches a fourth digit and 500 touches a letter.
std::set<int> codes_in(const std::string& text) {
    std::set<int> codes;
    // Adding to `i` rather than subtracting from the size keeps a text shorter than three
    // characters from wrapping around.
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        // The casts are needed because isdigit and isalnum are undefined for negative values,
        // which the bytes of non-ASCII text can be where char is signed.
        const bool digits = std::isdigit((unsigned char)text[i]) &&
                            std::isdigit((unsigned char)text[i + 1]) &&
                            std::isdigit((unsigned char)text[i + 2]);
        const bool alone = (i == 0 || !std::isalnum((unsigned char)text[i - 1])) &&
                           (i + 3 == text.size() || !std::isalnum((unsigned char)text[i + 3]));
        if (digits && alone && text[i] >= '1' && text[i] <= '5')
            codes.insert(std::stoi(text.substr(i, 3)));
    }
    return codes;
}

// Every field name of a record and of the records inside it.
void all_keys(const std::vector<calls::FieldInfo>& fields, std::set<std::string>& out) {
    // Nested keys land in the same flat set, so a key used at two depths appears once and its
    // place is not recorded.
    for (const calls::FieldInfo& f : fields) {
        out.insert(f.key);
        all_keys(f.fields, out);
    }
}

// The table drives the loop and each entry is looked up in the document; the counts compared at
// the end cover the other direction, rows that no entry asked for.
TEST(CallTable, TheDocumentDescribesEveryCallAndPushOfTheTable) {
    const auto calls_rows = documented_rows("Calls");
    const auto reply_rows = documented_rows("Replies");
    const auto push_rows = documented_rows("Pushes");
    size_t calls_seen = 0, pushes_seen = 0;
    for (const calls::MessageInfo& m : calls::table()) {
        SCOPED_TRACE(std::string(m.name));
        std::set<std::string> keys;
        all_keys(m.reply, keys);
        // The top-level fields, each named; an optional one says so.
        auto check_fields = [&](const std::string& cell) {
            // Checks both ways: each backticked name must be a key at some depth or the name of a
            // call, and each top-level field must be named. Nested fields may go unmentioned.
            const std::set<std::string> named = backticked(cell);
            for (const std::string& name : named)
                EXPECT_TRUE(keys.count(name) || calls::find(name))
                    << "not a field of the table: " << name;
            for (const calls::FieldInfo& f : m.reply) {
                EXPECT_TRUE(named.count(f.key)) << "field missing from the docs: " << f.key;
                if (f.presence == calls::Presence::optional) {
                    // The word may stand anywhere in the cell, so one "optional" satisfies all
                    // optional fields of that reply.
                    EXPECT_NE(cell.find("optional"), std::string::npos) << f.key << " is optional";
                }
            }
        };
        if (m.is_push) {
            ++pushes_seen;
            auto row = push_rows.find(std::string(m.name));
            ASSERT_NE(row, push_rows.end()) << "push missing from the docs";
            // A push has its fields in `reply` as well, and needs no row under calls or replies,
            // hence the `continue`.
            check_fields(row->second.at(0));
            continue;
        }
        ++calls_seen;
        auto call_row = calls_rows.find(std::string(m.name));
        ASSERT_NE(call_row, calls_rows.end()) << "call missing from the docs";
        std::vector<std::string> request_keys;
        for (const calls::FieldInfo& f : m.request) {
            request_keys.push_back(f.key);
            // An optional field says so in its own parentheses.
            const std::string& cell = call_row->second.at(0);
            // For "`turn` (number, optional)" `said` becomes "`turn` (number, optional", cut at
            // the first closing parenthesis. A field not found leaves it empty: that fails here if
            // the field is optional, and in the comparison of keys below if it is required.
            const size_t at = cell.find("`" + f.key + "` (");
            const std::string said =
                at == std::string::npos ? "" : cell.substr(at, cell.find(')', at) - at);
            // An equality, so a required field described as optional fails too.
            EXPECT_EQ(said.find("optional") != std::string::npos,
                      f.presence == calls::Presence::optional)
                << f.key << ": " << said;
        }
        EXPECT_EQ(documented_calls()[std::string(m.name)], request_keys);
        EXPECT_EQ(call_row->second.at(1).find("yes") != std::string::npos, m.login);
        auto reply_row = reply_rows.find(std::string(m.name));
        ASSERT_NE(reply_row, reply_rows.end()) << "reply missing from the docs";
        // A call without reply fields may have free text in this cell, whose backticked words are
        // then not checked.
        if (!m.reply.empty()) check_fields(reply_row->second.at(0));
        std::set<int> codes(m.codes.begin(), m.codes.end());
        // Success is not listed among a reply's codes in the document; a 200 written in that cell
        // would make the sets differ.
        codes.erase(200);
        EXPECT_EQ(codes_in(reply_row->second.at(1)), codes) << "the codes of the table";
    }
    EXPECT_EQ(calls_seen, calls_rows.size()) << "a documented call the table lacks";
    EXPECT_EQ(calls_seen, reply_rows.size());
    EXPECT_EQ(pushes_seen, push_rows.size()) << "a documented push the table lacks";
}

TEST(CallTable, RecordsReadWholeOrNotAtAll) {
    using calls::GameRecord;
    // The valid record that each case changes in one place, so a refusal can only come from that
    // change.
    const Json good = {{"game_uid", "g1"},
                       {"player_id", 1},
                       {"game_state", Json::object()},
                       {"winner_id", -2},
                       {"opponent_user_name", "Bo"},
                       {"creation_time", "2026-12-01 10:00:00"},
                       {"unknown", 5}};
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool reads;
    };
    // The last two numbers must be refused, not converted: 1.5 would become 1, and 1LL << 40 cut
    // to 32 bits would be 0, both of which look like ordinary ids.
    const Case cases[] = {
        {"as sent, with an unknown field", [](Json&) {}, true},
        {"game_state null (an unreadable stored game)", [](Json& j) { j["game_state"] = nullptr; },
         true},
        {"game_state missing", [](Json& j) { j.erase("game_state"); }, false},
        {"game_state a text", [](Json& j) { j["game_state"] = "x"; }, false},
        {"player_id a text", [](Json& j) { j["player_id"] = "1"; }, false},
        {"player_id a fraction", [](Json& j) { j["player_id"] = 1.5; }, false},
        {"player_id too large for an int", [](Json& j) { j["player_id"] = 1LL << 40; }, false},
        {"opponent_user_name missing", [](Json& j) { j.erase("opponent_user_name"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json record = good;
        c.change(record);
        std::string problem;
        std::optional<GameRecord> read = calls::read<GameRecord>(record, &problem);
        EXPECT_EQ(read.has_value(), c.reads) << problem;
        // The problem text must be filled exactly when reading fails, so callers can report it.
        EXPECT_EQ(problem.empty(), c.reads);
    }
    // Optional fields may be absent; present, they must have their type.
    EXPECT_TRUE(calls::read<calls::GetStats::Reply>(Json::object()));
    // A text holding digits is not converted to a number.
    EXPECT_FALSE(calls::read<calls::GetStats::Reply>(Json{{"wins", "3"}}));
    EXPECT_EQ(calls::read<calls::GetStats::Reply>(Json{{"wins", 3}})->wins, 3);
    // Even where an empty object reads, the value must still be an object.
    EXPECT_FALSE(calls::read<calls::GetStats::Reply>(Json::array()));
}

TEST(Protocol, MissingGameIdIsNullAndBadUtf8DoesNotThrow) {
    const Protocol protocol;
    const Json abort = Json::parse(protocol.create_abort_game_call(std::nullopt));
    // `at` throws on a missing key, so this demands the field itself with the value null, not its
    // absence.
    EXPECT_TRUE(abort.at("game_uid").is_null());
    const Json move = Json::parse(protocol.create_submit_move_call(std::nullopt, {}));
    EXPECT_TRUE(move.at("game_uid").is_null());
    // An empty move list must stay an array; null would be another type for the reader.
    EXPECT_TRUE(move.at("player_move").is_array());
    EXPECT_TRUE(move.at("player_move").empty());
    EXPECT_FALSE(move.contains("turn")) << "a move without a turn is served as before";

    std::string text;
    // The bytes FF and FE never occur in UTF-8, and nlohmann's dump throws on them by default. The
    // second escape ends at the "n" only because that is no hex digit; a name starting with a to f
    // would be read into it.
    ASSERT_NO_THROW(text = protocol.create_change_user_name_call("bad\xff\xfename"));
    const Json renamed = Json::parse(text, nullptr, false);
    ASSERT_TRUE(renamed.is_object());
    // Only the type is checked, which leaves open what replaces the bad bytes.
    EXPECT_TRUE(renamed.at("user_name").is_string());
}

}  // namespace
}  // namespace duel
