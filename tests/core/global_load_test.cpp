// `global`'s loading of the saved data file and of the rule sets, and saving them back.
#include "global/global.h"

#include "global/backend.h"
#include "global/data_dir.h"
#include "platform/json.h"
#include "platform/log.h"
#include "rules/bounded_json.h"
#include "rules/game_rules.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <unistd.h>

#include <sys/resource.h>

namespace duel {
namespace {

namespace fs = std::filesystem;

// A backend that only holds a rule set: enough for `get_rules`.
class RulesOnlyBackend : public Backend {
public:
    // The overrides answer with nothing or do nothing. What the test needs is the rules member
    // inherited from Backend, which it fills itself.
    int get_time_limit() const override { return 0; }
    std::shared_ptr<GameView> get_view() const override { return nullptr; }
    std::shared_ptr<GameState> get_state() const override { return nullptr; }
    std::optional<std::vector<std::string>> get_current_move() const override {
        return std::nullopt;
    }
    std::shared_ptr<const Json> get_opponent() const override { return nullptr; }
    void register_started_callback(StartedCallback) override {}
    void register_update_callback(UpdateCallback) override {}
    void submit_books(const std::vector<std::string>&) override {}
    bool submit_action(const std::vector<std::string>&) override { return false; }
    void leave_game() override {}
};

// Each test gets a Global on its own empty data folder together with the real resource folder.
// Tests write a saved file, call load or reload, and look at the fields or at the file on disk.
class GlobalLoad : public ::testing::Test {
protected:
    GlobalLoad() : global_(std::make_unique<Global>(temp_.path() / "data", DUEL_TEST_RES_DIR)) {}

    // The folder has to be made first, since a test may write the file before any load or save. A
    // failed ASSERT leaves this helper alone; the test that called it goes on.
    void write_saved(const std::string& text) {
        ASSERT_TRUE(ensure_data_dir(global_->data_dir()));
        ASSERT_TRUE(write_file_atomically(global_->saved_data_path(), text));
    }
    // Reads the first line, which is all that loading looks at. A missing file or a line that is
    // no object gives a null Json, so a lookup in it compares unequal to any expected value.
    Json saved_object() const {
        std::optional<std::string> line = read_first_line(global_->saved_data_path());
        return line ? parse_object(*line).value_or(Json()) : Json();
    }
    // The built-in rule set as JSON with another version.
    static std::string rules_text_with_version(const Version& version) {
        // Going through GameRules and as_json gives the form in which a Global itself writes its
        // rules, so that the version is the one thing that differs.
        GameRules builtin;
        std::optional<std::string> text =
            read_whole_file(fs::path(DUEL_TEST_RES_DIR) / "data/rules.json");
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(text && builtin.load_json_string(*text));
        Json rules = builtin.as_json();
        rules["version"] = Json::array({version[0], version[1], version[2]});
        return to_text(rules);
    }
    // A fresh Global on the same data directory, loaded: what the next run sees.
    void reload() {
        // The old Global goes before the new one is made on the same folder. Fields that were not
        // saved are lost with it, so what a test sees afterwards came from disk.
        global_.reset();
        global_ = std::make_unique<Global>(temp_.path() / "data", DUEL_TEST_RES_DIR);
        global_->load();
    }

    // Declared before global_: the constructor needs its path, and members are destroyed in
    // reverse order, so the folder outlives the Global.
    test::TempDir temp_;
    std::unique_ptr<Global> global_;
};

TEST_F(GlobalLoad, FirstRunUsesDefaultsAndTheBuiltInRules) {
    LogCapture log;
    global_->load();
    EXPECT_EQ(log.count("No save data."), 1u);
    EXPECT_TRUE(global_->first_play);
    EXPECT_FALSE(global_->auth_uuid);
    EXPECT_FALSE(global_->multiplayer_wins);
    EXPECT_TRUE(global_->unsubmitted_games.empty());
    ASSERT_EQ(global_->rules.size(), 1u);
    EXPECT_TRUE(global_->rules[0]->is_loaded());
    // These compare pointers: without a backend, the rules in force and the default rules are the
    // same object, the last in the list.
    EXPECT_EQ(global_->get_rules(), global_->rules[0]);
    EXPECT_EQ(global_->get_default_rules(), global_->rules[0]);
    ASSERT_TRUE(global_->app_version);
    EXPECT_EQ(*global_->app_version, global_->rules[0]->get_version());
}

TEST_F(GlobalLoad, OnlyAStrictlyNewerSavedRuleSetIsKept) {
    global_->load();
    // A copy, because reload destroys the Global that this value came from.
    const Version builtin = *global_->app_version;
    struct Case {
        Version saved;
        bool appended;
    };
    // The parts are compared from the left. If the built-in version were 1.2.3, then 1.2.4, 1.12.0
    // and 2.0.0 would be newer, even where a later part is smaller. 0.99.99 would be older, and
    // the equal version is not newer either.
    const Case cases[] = {
        {builtin, false},
        {{builtin[0], builtin[1], builtin[2] + 1}, true},
        {{builtin[0], builtin[1] + 10, 0}, true},
        {{builtin[0] + 1, 0, 0}, true},
        {{0, 99, 99}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Global::version_to_string(c.saved));
        // The rules text is JSON itself and goes in without quotes, as a nested object and not as
        // a string.
        write_saved(R"({"first_play":false,"rules":)" + rules_text_with_version(c.saved) + "}\n");
        reload();
        EXPECT_FALSE(global_->first_play);
        EXPECT_EQ(global_->app_version, builtin) << "the client's own version never changes";
        ASSERT_EQ(global_->rules.size(), c.appended ? 2u : 1u);
        EXPECT_EQ(global_->get_rules()->get_version(), c.appended ? c.saved : builtin);
        EXPECT_EQ(global_->get_default_rules(), global_->get_rules());
    }
}

TEST_F(GlobalLoad, SavedDataNestedTooDeepIsRefusedWhileParsing) {
    struct Case {
        const char* what;
        size_t levels;  // of an unknown member's value, inside the saved object
        bool kept;
    };
    // The saved object is one level itself. With a bound of 100, 99 arrays inside it make 100
    // levels and load, while 100 arrays make 101 and are refused.
    const Case cases[] = {
        {"at the bound", size_t(max_json_depth - 1), true},
        {"one above", size_t(max_json_depth), false},
        {"400,000 deep", 400000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // user_name stands before the deep member. It must still be lost when the depth is
        // refused, because the file is dropped as a whole and not from the deep member on.
        write_saved(R"({"user_name":"kept","deep":)" + std::string(c.levels, '[') +
                    std::string(c.levels, ']') + "}\n");
        LogCapture log;
        reload();
        EXPECT_EQ(global_->user_name == "kept", c.kept);
        EXPECT_EQ(log.count("Save data nests too deep; starting afresh."), c.kept ? 0u : 1u);
        EXPECT_EQ(global_->rules.size(), 1u) << "the built-in rule set is there all the same";
    }
}

TEST_F(GlobalLoad, UnloadableSavedRulesAreDropped) {
    // The books member has the wrong type, so this rule set cannot be loaded. Just the rules are
    // dropped: user_name from the same object is still taken.
    write_saved(R"({"rules":{"version":[9,0,0],"books":"none"},"user_name":"kept"})"
                "\n");
    global_->load();
    EXPECT_EQ(global_->rules.size(), 1u);
    EXPECT_EQ(global_->user_name, "kept");
}

TEST_F(GlobalLoad, FirstLineThatIsNotAnObjectGivesDefaults) {
    // Besides other JSON types the list has an empty line, an object that is never closed and
    // bytes that are not valid UTF-8.
    const char* lines[] = {"",          "garbage", "[1,2]", "42", "null", R"({"first_play":false)",
                           "\xff\xfe{}"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // The second line is a correct object that says first_play is false. That first_play stays
        // true below shows that loading does not go on to a later line.
        write_saved(std::string(line) + "\n" + R"({"first_play":false})" + "\n");
        reload();
        EXPECT_TRUE(global_->first_play);
        EXPECT_FALSE(global_->sfx_muted);
        EXPECT_EQ(global_->rules.size(), 1u);
    }
}

// A saved file that cannot be read or parsed is renamed aside, whole, before anything is
// saved; the log names the new name. A correct file written afterwards loads as usual.
TEST_F(GlobalLoad, AnUnreadableSavedFileIsMovedAsideBeforeAnySave) {
    struct Case {
        const char* label;
        std::string content;  // empty: the saved file is a folder, which cannot be read
    };
    const std::vector<Case> cases = {
        {"broken JSON", R"({"auth_uuid": "abc", broken)"
                        "\n"},
        {"not an object", "[1,2]\n"},
        {"too deep", R"({"auth_uuid":"abc","d":)" + std::string(5000, '[') + "\n"},
        {"unreadable", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the files of the previous case, including the one set aside, so that exactly one
        // ".unreadable" entry can be expected.
        fs::remove_all(global_->data_dir());
        ASSERT_TRUE(ensure_data_dir(global_->data_dir()));
        if (c.content.empty()) {
            // A folder under the file's name can be neither read as a file nor replaced by one.
            // Its inner file shows later that the folder was moved with its content.
            ASSERT_TRUE(fs::create_directory(global_->saved_data_path()));
            std::ofstream(global_->saved_data_path() / "inside") << "keep";
        } else {
            write_saved(c.content);
        }
        LogCapture log;
        global_->load();
        std::vector<fs::path> aside;
        // Searches by suffix because the rest of the new name is up to the loading code. The log
        // message has to give the same full path.
        for (const auto& entry : fs::directory_iterator(global_->data_dir()))
            if (entry.path().filename().string().ends_with(".unreadable"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(log.contains("Moved the unreadable save data aside to " + aside[0].string()));
        if (c.content.empty()) {
            EXPECT_TRUE(fs::exists(aside[0] / "inside"));
        } else {
            // Compares the whole file, so text that could not be parsed is still there for someone
            // to recover.
            EXPECT_EQ(read_whole_file(aside[0]), c.content);
        }
        // Saving now writes a fresh file and leaves the one aside as it was.
        global_->auth_uuid = "new";
        // The Global whose load failed may save, because the old file is already out of the way.
        ASSERT_TRUE(global_->save());
        EXPECT_EQ(saved_object()["auth_uuid"], "new");
        if (!c.content.empty()) {
            EXPECT_EQ(read_whole_file(aside[0]), c.content);
        }
        // A correct line still loads.
        write_saved(R"({"auth_uuid":"kept","auth_pwd":"pw"})"
                    "\n");
        // The same Global loads again, so the saved value has to replace the "new" still held in
        // memory.
        global_->load();
        EXPECT_EQ(global_->auth_uuid, "kept");
    }
}

TEST_F(GlobalLoad, WhenTheUnreadableFileCannotBeMovedNothingIsSaved) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    write_saved(R"({"auth_uuid": "abc", broken)"
                "\n");
    ::chmod(global_->data_dir().c_str(), 0500);
    LogCapture log;
    // The folder allows no renaming now, so the file stays under its own name. The load still
    // ends, with defaults, and notes that saving would overwrite data nobody has read.
    global_->load();
    global_->auth_uuid = "new";
    EXPECT_FALSE(global_->save());
    ::chmod(global_->data_dir().c_str(), 0700);
    EXPECT_TRUE(log.contains("nothing is saved this run."));
    // Compared after the refused save: the unreadable text is still in place, byte for byte.
    EXPECT_EQ(read_whole_file(global_->saved_data_path()), R"({"auth_uuid": "abc", broken)"
                                                           "\n");
    // The next run, able to move it, saves again.
    global_->load();
    // The block on saving is not permanent. This load is made by the same Global, can move the
    // file now, and so allows saving again.
    EXPECT_TRUE(global_->save());
}

TEST_F(GlobalLoad, WrongOrMissingFieldsTakeTheirDefaultsOneByOne) {
    write_saved(R"({"auth_uuid":5,"auth_pwd":"pw","first_play":"yes","user_name":null,)"
                R"("friend_code":"F-1","multiplayer_wins":"3","unsubmitted_games":{},)"
                R"("music_muted":1,"ai_difficulty":"expert","extra":[1]})"
                "\n");
    global_->load();
    // Values are not converted: the number 5 is no id, "yes" is not true, 1 is not a muted flag
    // and "3" is not a count. Each such field falls back alone, while auth_pwd and friend_code
    // beside them are kept.
    EXPECT_FALSE(global_->auth_uuid);
    EXPECT_EQ(global_->auth_pwd, "pw");
    EXPECT_TRUE(global_->first_play);
    EXPECT_FALSE(global_->user_name);
    EXPECT_EQ(global_->friend_code, "F-1");
    EXPECT_FALSE(global_->multiplayer_wins);
    EXPECT_TRUE(global_->unsubmitted_games.empty());
    EXPECT_FALSE(global_->music_muted);
    EXPECT_FALSE(global_->sfx_muted) << "missing key";
    EXPECT_EQ(global_->ai_difficulty, "normal") << "a level the AI does not know";
}

TEST_F(GlobalLoad, MalformedQueuedDuelsAreDroppedAlone) {
    // A pair is a duel queued before games had ids: it gets a new one.
    write_saved(R"({"unsubmitted_games":[["1.0.0",{"a":1}],["1.0.0"],[2,{}],"x",)"
                R"(["1.0.1",{"b":2},"kept-id-of-b"],["1.0.2",{"c":3},7]]})"
                "\n");
    global_->load();
    // Of six entries the first and the fifth are kept. The others lack a state, have a number as
    // version, are no array at all, or carry a number as id.
    ASSERT_EQ(global_->unsubmitted_games.size(), 2u);
    EXPECT_EQ(global_->unsubmitted_games[0].version, "1.0.0");
    EXPECT_EQ(global_->unsubmitted_games[0].game_id.size(), 32u);
    // Compares the states by value; the entry holds a shared pointer to its Json.
    EXPECT_EQ(*global_->unsubmitted_games[1].state, Json::parse(R"({"b":2})"));
    EXPECT_EQ(global_->unsubmitted_games[1].game_id, "kept-id-of-b");
}

TEST_F(GlobalLoad, SavedFieldsSurviveTheNextRun) {
    global_->load();
    global_->auth_uuid = "uuid";
    global_->auth_pwd = "abcdefghijklmnopqrstuvwx";
    global_->first_play = false;
    global_->user_name = "Guest";
    global_->friend_code = "ABCD";
    global_->multiplayer_wins = 3;
    // No game id is given here. The comparison after the reload covers the queue as well, so
    // whatever was saved for this duel has to come back the same.
    global_->unsubmitted_games.push_back(
        {"1.0.0", std::make_shared<const Json>(Json::parse(R"({"s":[1,2]})"))});
    global_->music_muted = true;
    global_->sfx_muted = true;
    global_->ai_difficulty = "easy";
    ASSERT_TRUE(global_->save());
    // Taken before reload replaces the Global. Comparing the whole text afterwards catches any
    // saved field that is lost or changed on the way, also ones not set above.
    const std::string first_text = global_->saved_data_text();
    EXPECT_EQ(saved_object()["rules"], global_->get_default_rules()->as_json());

    reload();
    EXPECT_EQ(global_->saved_data_text(), first_text);
    EXPECT_EQ(global_->multiplayer_wins, 3);
    EXPECT_EQ(global_->unsubmitted_games.size(), 1u);
    EXPECT_EQ(global_->ai_difficulty, "easy");
}

TEST_F(GlobalLoad, UpdateRulesAppendsWhateverTheVersionAndSaves) {
    global_->load();
    // 0.1.0 would be passed over when loading a saved file next to a newer built-in set. An update
    // is taken as it comes, goes to the end of the list and is in force at once.
    ASSERT_TRUE(global_->update_rules(rules_text_with_version({0, 1, 0})));
    ASSERT_EQ(global_->rules.size(), 2u);
    EXPECT_EQ(global_->get_rules()->get_version(), (Version{0, 1, 0}));
    // Read back from disk, which shows that update_rules saved without a separate call.
    EXPECT_EQ(saved_object()["rules"]["version"], Json::parse("[0,1,0]"));

    LogCapture log;
    EXPECT_FALSE(global_->update_rules("{not json"));
    EXPECT_EQ(global_->rules.size(), 2u) << "a refused set is not appended";
}

TEST_F(GlobalLoad, BackendRulesAreInForceWhileItIsHeld) {
    global_->load();
    auto backend = std::make_unique<RulesOnlyBackend>();
    backend->rules = global_->get_default_rules();
    // A second owner of the rule set, because the backend is moved away on the next line and
    // removed later, while the pointer is still needed for comparison.
    std::shared_ptr<GameRules> held = backend->rules;
    global_->backend = std::move(backend);
    // The update joins the list and becomes the default, but a running game keeps the backend's
    // rules. get_rules and get_default_rules therefore differ until remove_backend.
    ASSERT_TRUE(global_->update_rules(rules_text_with_version({5, 0, 0})));
    EXPECT_EQ(global_->get_rules(), held);
    EXPECT_NE(global_->get_default_rules(), held);
    global_->remove_backend();
    EXPECT_FALSE(global_->backend);
    EXPECT_EQ(global_->get_rules(), global_->get_default_rules());
}

// A disk that fills up during the save: the old file stays whole, the fields stay as set.
TEST_F(GlobalLoad, FailedSaveKeepsFileAndFields) {
    global_->load();
    global_->user_name = "old";
    ASSERT_TRUE(global_->save());
    const std::string before = read_whole_file(global_->saved_data_path()).value();

    global_->user_name = "new";
    // Without this the signal for passing the size limit would end the test process instead of
    // letting the write fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    rlimit small = saved_limit;
    // The saved text includes a complete rule set and so is much longer than 100 bytes: the write
    // starts and then fails part-way.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    LogCapture log;
    bool saved = global_->save();
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);

    EXPECT_FALSE(saved);
    EXPECT_EQ(log.count("Could not write"), 1u);
    // A failed save does not roll the fields back, so a later save can still write the new name.
    EXPECT_EQ(global_->user_name, "new");
    EXPECT_EQ(read_whole_file(global_->saved_data_path()).value(), before);
}

}  // namespace
}  // namespace duel
