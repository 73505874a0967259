// `global`: versions, dictionary lookup, the saved data file and its loading.
#include "global/global.h"

#include "global/data_dir.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/test_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace duel {
namespace {

namespace fs = std::filesystem;

// The result must be exactly 1, 0 or -1, because the rows compare it by equality rather than by
// sign. The first unequal position decides: {1, 10, 0} against {1, 9, 9} ties on 1, then 10 > 9
// gives 1, though "10" sorts before "9" as text.
TEST(Versions, CompareIsNumericPositionByPosition) {
    struct Case {
        Version a, b;
        int expected;
    };
    const Case cases[] = {
        {{1, 10, 0}, {1, 9, 9}, 1},  // numeric, not textual
        {{1, 9, 9}, {1, 10, 0}, -1}, {{1, 0, 0}, {1, 0, 0}, 0},  {{0, 0, 1}, {0, 0, 0}, 1},
        {{2, 0, 0}, {1, 99, 99}, 1}, {{1, 2, 3}, {1, 2, 4}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Global::compare_versions(c.a, c.b), c.expected)
            << Global::version_to_string(c.a) << " vs " << Global::version_to_string(c.b);
}

TEST(Versions, TextFormRoundTripsAndRejectsMalformedText) {
    EXPECT_EQ(Global::version_to_string({1, 10, 0}), "1.10.0");
    EXPECT_EQ(Global::string_to_version("1.10.0"), (Version{1, 10, 0}));
    EXPECT_EQ(Global::string_to_version("0.0.0"), (Version{0, 0, 0}));
    EXPECT_EQ(Global::string_to_version(Global::version_to_string({12, 3, 456})),
              (Version{12, 3, 456}));

    // Parsing takes the whole text or nothing: exactly three dot-separated runs of digits, with no
    // sign, no space at either end and no empty part. The long first number in "99999999999.0.0"
    // must be refused rather than wrapped into a wrong version.
    const char* malformed[] = {"",       "1",      "1.2",    "1.2.3.4", "1..3",
                               ".1.2",   "1.2.",   "a.b.c",  "1.2.x",   "1.2.3 ",
                               " 1.2.3", "-1.2.3", "+1.2.3", "1.2.-3",  "99999999999.0.0",
                               "1,2,3"};
    for (const char* text : malformed)
        EXPECT_FALSE(Global::string_to_version(text)) << '"' << text << '"';
}

// Presence of the key decides, not its value. "a" holds null and still comes back as null instead
// of 7; the default appears when the key is absent or when the value searched is no dictionary,
// such as the array [1].
TEST(DictHas, PresentNullIsNotTheDefault) {
    Json dict = Json::parse(R"({"a": null, "b": 2, "c": false})");
    EXPECT_TRUE(Global::dict_has(dict, "a", 7).is_null());
    EXPECT_EQ(Global::dict_has(dict, "b", 7), 2);
    EXPECT_EQ(Global::dict_has(dict, "c", true), false);
    EXPECT_EQ(Global::dict_has(dict, "missing", 7), 7);
    EXPECT_EQ(Global::dict_has(Json::array({1}), "a", 7), 7) << "not a dictionary";
}

class GlobalTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so temp_ must stay declared above global_, whose
    // constructor needs its path. On destruction global_ goes first, while the temporary directory
    // object still exists.
    GlobalTest() : global_(temp_.path() / "data", DUEL_TEST_RES_DIR) {}

    fs::path saved_path() const { return global_.saved_data_path(); }
    void write_saved(const std::string& text) {
        ASSERT_TRUE(ensure_data_dir(global_.data_dir()));
        ASSERT_TRUE(write_file_atomically(saved_path(), text));
    }
    std::string saved_text() const { return read_whole_file(saved_path()).value_or("<none>"); }

    test::TempDir temp_;
    Global global_;
};

TEST_F(GlobalTest, IsTheGlobalWhileItLives) {
    EXPECT_EQ(&global(), &global_);
    EXPECT_TRUE(has_global());
}

TEST_F(GlobalTest, SavedFileHasExactBytesAndIsOwnerOnly) {
    global_.auth_uuid = "5d0c";
    global_.auth_pwd = "abcdefghijklmnopqrstuvwx";
    global_.first_play = false;
    global_.user_name = "Guest \"7\"";
    global_.multiplayer_wins = 12;
    global_.unsubmitted_games.push_back(
        {"1.0.0", std::make_shared<const Json>(Json::parse(R"({"z":1,"a":[2]})")),
         "id-of-the-game"});
    global_.sfx_muted = true;
    global_.ai_difficulty = "hard";
    ASSERT_TRUE(global_.save());
    // The text is pinned byte for byte: fixed key order, no spaces, null for fields left unset,
    // one closing newline. A game is saved as a three-element array, and its inner JSON keeps "z"
    // before "a" instead of being sorted.
    EXPECT_EQ(
        saved_text(),
        R"({"auth_uuid":"5d0c","auth_pwd":"abcdefghijklmnopqrstuvwx","first_play":false,)"
        R"("user_name":"Guest \"7\"","friend_code":null,"rules":null,"multiplayer_wins":12,)"
        R"("unsubmitted_games":[["1.0.0",{"z":1,"a":[2]},"id-of-the-game"]],"music_muted":false,)"
        R"("sfx_muted":true,"ai_difficulty":"hard"})"
        "\n");
    struct stat info {};
    ASSERT_EQ(::stat(saved_path().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(global_.data_dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A lesson sequence: waits for a signal, then counts one step.
Task<> lesson(Signal<>& next, int& steps) {
    co_await next;
    ++steps;
}

TEST_F(GlobalTest, RemovingTheTutorialOverlayEndsItAndItsLessons) {
    TestHarness h;
    Node* screen = h.root().emplace_child<Node>("screen");
    Node* overlay = screen->emplace_child<Node>("tutorial_overlay");
    Signal<> next;
    int steps = 0;
    overlay->start(lesson(next, steps));
    global_.tutorial_overlay = overlay;
    global_.tooltip_min_open_time = 500;
    // The raw overlay pointer dangles once the node is released; the weak reference turns false
    // instead.
    WeakRef<Node> watch(overlay);

    global_.remove_tutorial_overlay();
    EXPECT_FALSE(global_.tutorial_overlay);
    EXPECT_EQ(global_.tooltip_min_open_time, 0u);
    EXPECT_EQ(screen->child_count(), 0u) << "detached at once";
    h.frame();
    EXPECT_FALSE(watch) << "released at the end of the frame";
    // The lesson was still suspended on this signal when the overlay went, so a surviving
    // coroutine would make steps 1 here.
    next.emit();
    EXPECT_EQ(steps, 0) << "its lesson never resumes";
    EXPECT_EQ(screen->parent(), &h.root());

    // Without an overlay (or one that already ended) it only resets the time.
    global_.tooltip_min_open_time = 500;
    global_.remove_tutorial_overlay();
    EXPECT_EQ(global_.tooltip_min_open_time, 0u);
}

}  // namespace
}  // namespace duel
