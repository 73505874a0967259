// The title, game mode and waiting screens with the real services, offline (a refusing
// port) on the virtual clock: start-up order and texts, the profile card, the first-play
// question, the reconnect offer and its one-shot registration, the game mode buttons and the
// waiting screen's start and cancel.
#include "backends/random_ai.h"
#include "backends/tutorial.h"
#include "components/avatar_profile.h"
#include "components/confirm_popup.h"
#include "global/backend.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "global/sound.h"
#include "headless_services.h"
#include "loopback_peer.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/material.h"
#include "platform/resources.h"
#include "platform/rich_text_label.h"
#include "platform/test_harness.h"
#include "reply_result.h"
#include "scenes/game_mode_select.h"
#include "scenes/game_waiting.h"
#include "scenes/title.h"
#include "temp_dir.h"
#include "tour.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace duel {
namespace {

namespace fs = std::filesystem;

// A backend the waiting screen waits on: it reports its start when told to, or at once.
class WaitedBackend : public Backend {
public:
    // These getters and the submit calls further down are inert. A test relies on two things from
    // this class: the start callback it stores and the count of leave_game() calls.
    int get_time_limit() const override { return 0; }
    std::shared_ptr<GameView> get_view() const override { return nullptr; }
    std::shared_ptr<GameState> get_state() const override { return nullptr; }
    // The empty braces make an empty optional here, not an optional that holds an empty list.
    std::optional<std::vector<std::string>> get_current_move() const override { return {}; }
    std::shared_ptr<const Json> get_opponent() const override { return nullptr; }
    // The callback is stored before it may run, so with started_already set the screen is called
    // back while its own register call is still running. The check on `started` lets an empty
    // callback through, which is how a screen unregisters.
    void register_started_callback(StartedCallback callback) override {
        started = std::move(callback);
        if (started && started_already) started();
    }
    void register_update_callback(UpdateCallback) override {}
    void submit_books(const std::vector<std::string>&) override {}
    bool submit_action(const std::vector<std::string>&) override { return false; }
    void leave_game() override { ++*left; }

    StartedCallback started;
    // Read only inside register_started_callback(), so it must be set before a screen registers;
    // setting it later starts nothing. For a later start a test calls `started` itself.
    bool started_already = false;
    // The count lives outside the backend: a test keeps its own copy of the pointer and can still
    // read the count after the screen has released the backend.
    std::shared_ptr<int> left = std::make_shared<int>(0);
};

// Builds the event a window close would bring. It does nothing until a test pushes it to the app
// and runs a frame.
AppEvent close_request() {
    AppEvent e;
    e.kind = AppEvent::CLOSE_REQUEST;
    return e;
}

// The confirmation popup anywhere below `node`, or null.
ConfirmPopup* find_confirm(Node& node) {
    // Depth first: a child is tested before its own subtree, and the first match in child order
    // wins. `node` itself is not tested.
    for (const auto& child : node.children()) {
        if (auto* popup = dynamic_cast<ConfirmPopup*>(child.get())) return popup;
        if (ConfirmPopup* below = find_confirm(*child)) return below;
    }
    return nullptr;
}

// The resource tree with every screen but these three replaced by a bare probe screen, so
// a change of screen always lands and the tests see where it went.
class ProbeTree {
public:
    // Builds the tree in `dir` and then makes it the resource root. It has to run before the first
    // layout is instantiated, which the fixture ensures by holding it as a member.
    explicit ProbeTree(const fs::path& dir) {
        const fs::path res = DUEL_TEST_RES_DIR;
        // "scenes" is made as a real directory, so that links to real screens and written probe
        // files can sit side by side in it. This also creates `dir`, which the links below need.
        fs::create_directories(dir / "scenes");
        // Top-level entries are linked, not copied, so the tests use the real components, images
        // and rules. "scenes" is left out because linking it would bring in the real screens and
        // send the probe files into the source tree.
        for (const auto& entry : fs::directory_iterator(res))
            if (entry.path().filename() != "scenes")
                fs::create_directory_symlink(entry.path(), dir / entry.path().filename());
        // The three screens under test stay the real layouts, so element paths and bindings are
        // checked against what the game loads.
        for (const char* own : {"title.json", "game_mode_select.json", "game_waiting.json"})
            fs::create_symlink(res / "scenes" / own, dir / "scenes" / own);
        for (const char* probe :
             {"game_book_select", "game", "match_history", "settings", "friends"}) {
            // The suffix is added with += because / would make ".json" a path component of its
            // own: "scenes/game" becomes "scenes/game.json".
            fs::path file = dir / "scenes" / probe;
            file += ".json";
            std::ofstream out(file);
            // The two raw strings enclose the name: for "game" the file holds {"type": "Control",
            // "name": "game", "full_rect": true}. The name matters, as current_name() reports it
            // and asked_screen() is compared with it.
            out << R"({"type": "Control", "name": ")" << probe << R"(", "full_rect": true})";
        }
        // The root is set first and the cache emptied after it, so that layouts read under an
        // earlier root are not served in place of the probes.
        Resources::set_root(dir.string());
        Layouts::clear_cache();
    }
    // Root and cache are shared by the whole process, so they are reset for the next test. The
    // fixture's member order makes this run while the directory still exists.
    ~ProbeTree() {
        Resources::set_root("");
        Layouts::clear_cache();
    }
};

// A test starts the services, calls show() for a screen, acts on it by clicks or by calling its
// handlers, and then asks asked_screen() where that led. The harness, resource tree and data
// directory are new for each test, so a test begins without a saved file.
class TitleScreens : public ::testing::Test {
protected:
    void start_services_offline() { start_services_on(refusing_.port()); }
    // The port decides whether the game is offline: the refusing port fails the connection, while
    // a listener's port lets a test play the server. The data goes below the test's own directory.
    void start_services_on(int port) {
        services_ =
            start_services(h_.app(), test::headless_service_options(temp_.path() / "data", port));
    }

    // Shows the screen: the first one as the game does at launch (taken by the scene loader
    // at the end of the frame), later ones through a change of screen.
    template <class T>
    T* show(const std::string& screen) {
        // Forgets the screen reached before, so that a later asked_screen() answers "" until
        // something asks for another change.
        last_reached_.clear();
        // With no current screen there is nothing to change from, so the node is added to the root
        // and one frame lets the scene loader take it.
        if (!global().scene_loader->current_scene) {
            auto node = Layouts::instantiate("scenes/" + screen);
            EXPECT_NE(node, nullptr) << screen;
            if (!node) return nullptr;
            h_.root().add_child(std::move(node));
            h_.frame();
        } else {
            // A change still running would replace current_scene by itself, so it is waited out
            // before the old screen is noted for the comparison.
            settle();
            Node* before = global().scene_loader->current_scene.get();
            global().scene_loader->goto_scene(screen);
            // Ends as soon as another screen is current, which can be before the change is over;
            // that is why tests often call settle() after show(). The limit of 600 frames turns a
            // change that never lands into a failed check instead of a hang.
            for (int i = 0; i < 600 && global().scene_loader->current_scene.get() == before; ++i)
                h_.frames(1);
        }
        // The cast also fails when the wrong screen is current, so one check covers both cases.
        // The pointer is not owned and is good only until the next change of screen.
        T* typed = dynamic_cast<T*>(global().scene_loader->current_scene.get());
        EXPECT_NE(typed, nullptr) << screen << " is shown with its controller";
        return typed;
    }
    // Frames until no change of screen runs.
    void settle() {
        // Bounded like the loop in show(), so a change that never finishes cannot hang the test.
        for (int i = 0; i < 600 && global().scene_loader->is_changing(); ++i) h_.frames(1);
    }

    // Where the screen changes go: "" while the first screen stays, else the screen reached
    // (with "<" before it for a backwards change).
    std::string asked_screen() {
        // A change is noticed only if it is still running at this call. Once it is over, the
        // answer is the one remembered from an earlier call, so ask soon after the action under
        // test.
        if (global().scene_loader->is_changing()) {
            // The direction is taken before settle(), while the change it belongs to is still
            // running. Going back to the title gives "<title", going forward to it gives "title".
            const bool backwards = global().scene_loader->playing_backwards;
            settle();
            last_reached_ = backwards ? "<" : "";
            last_reached_ += current_name();
        }
        return last_reached_;
    }
    // The path below the root of an element of the current screen.
    std::string screen_path(const std::string& path) const {
        // On the title, "ui/play_button" becomes "scene_loader/scene_holder/title/ui/play_button".
        // The path is built from the screen current at the call, so build it again after a change.
        std::string full = "scene_loader/scene_holder/";
        full += current_name();
        full += '/';
        full += path;
        return full;
    }
    std::string current_name() const {
        Node* n = global().scene_loader->current_scene.get();
        return n ? n->name() : "";
    }

    // The open confirmation, or null.
    ConfirmPopup* open_confirm() { return find_confirm(h_.root()); }
    // Answers the open confirmation; false when none is open.
    bool answer(bool yes) {
        // Calls the popup's button handlers directly instead of clicking, so the answer does not
        // depend on where the buttons are or whether the popup has finished appearing.
        ConfirmPopup* popup = open_confirm();
        if (!popup) return false;
        if (yes)
            popup->on_yes_button_pressed();
        else
            popup->on_no_button_pressed();
        // A single frame carries the answer through and leaves a change of screen it set off still
        // running, which asked_screen() needs to see it.
        h_.frame();
        return true;
    }

    // The first log line holding the text (the line count when none does).
    size_t line_index(std::string_view text) const {
        // A missing text counts as coming after all lines, so "a before b" would also hold when b
        // was never logged. Check that both texts are present before comparing their indexes.
        const auto& lines = h_.log().lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return lines.size();
    }

    // A missing root, node or label comes back as a text naming the path, so the comparison fails
    // with a readable message instead of a crash.
    std::string label_text(Node* root, const std::string& path) {
        auto* label = root ? dynamic_cast<Label*>(root->get_node(path)) : nullptr;
        return label ? label->get_text() : "<missing " + path + ">";
    }

    // Reads the file on disk and not the values in global(), so it proves that a save took place.
    // A file that cannot be opened reads as empty text.
    std::optional<Json> saved_file() const {
        std::ifstream in(global().saved_data_path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return parse_object(text);
    }

    // The order of these members matters. The directory is made first because the probe tree is
    // built inside it, and destruction runs backwards: services, harness, probe tree, and the
    // directory last.
    test::TempDir temp_;
    ProbeTree probes_{temp_.path() / "res"};
    test::RefusingPort refusing_;
    std::string last_reached_;
    // The failure counter is shared by the process, so tests compare it with this starting value
    // rather than with zero.
    const size_t binds_at_start_ = Node::bind_failure_count();
    // Mutable so that const helpers such as line_index() can reach its log.
    mutable TestHarness h_;
    // Declared after the harness so that the services go first; they were started on the harness's
    // app.
    std::unique_ptr<Services> services_;
};

// The card stands alone here, with no title to fill it in, so the texts seen are those of its own
// layout.
TEST_F(TitleScreens, ProfileCardStartsEmptyWithItsButtonsHidden) {
    start_services_offline();
    auto node = Layouts::instantiate("components/avatar_profile");
    ASSERT_NE(node, nullptr);
    auto* card =
        h_.root().add(std::unique_ptr<AvatarProfile>(dynamic_cast<AvatarProfile*>(node.release())));
    ASSERT_NE(card, nullptr);
    for (Label* label : {card->name_label, card->fc_label, card->wins_label, card->online_label}) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->get_text(), "");
    }
    ASSERT_NE(card->buttons, nullptr);
    EXPECT_FALSE(card->buttons->is_visible());
    ASSERT_NE(card->challenge_button, nullptr);
    // The bound member and a lookup by path must give the same node; this catches a binding that
    // found some other button.
    EXPECT_EQ(card->challenge_button, card->get_node("buttons/challenge"));
    EXPECT_NE(card->avatar, nullptr);
    EXPECT_EQ(Node::bind_failure_count(), binds_at_start_) << "every element bound";
}

TEST_F(TitleScreens, FirstDisplayLoadsOnceAndEveryDisplayDropsTheLastGame) {
    start_services_offline();
    // Both flags are turned off first, so finding them on afterwards proves that showing the title
    // set them.
    h_.app().set_quit_on_close_request(false);
    h_.app().set_quit_on_back_button(false);
    ASSERT_FALSE(global().loaded);
    // Stands in for a finished game's backend, which the title is expected to drop when shown.
    global().backend = std::make_unique<WaitedBackend>();

    Title* title = show<Title>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(global().loaded);
    EXPECT_EQ(global().backend, nullptr) << "the last game's backend is released";
    EXPECT_TRUE(h_.app().quit_on_close_request());
    EXPECT_TRUE(h_.app().quit_on_back_button());
    const std::string dir_line = "User data dir is " + global().data_dir().string();
    // Both lines are checked for presence, here and below, before their order: line_index() alone
    // would let a missing second line pass.
    EXPECT_TRUE(h_.log().contains(dir_line));
    EXPECT_TRUE(h_.log().contains("No save data."));
    EXPECT_LT(line_index(dir_line), line_index("No save data."));
    EXPECT_NE(global().app_version, std::nullopt) << "the rule sets are loaded";
    auto* player = title->get_node_as<AnimationPlayer>("animation_player");
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->is_playing()) << "fade_in";
    EXPECT_EQ(global().sound->current_music_name, std::optional<std::string>("title"));
    EXPECT_EQ(Node::bind_failure_count(), binds_at_start_) << "every element bound";

    // A second title (back from a duel) neither loads again nor fades in.
    h_.frames(60);
    h_.log().clear();
    global().backend = std::make_unique<WaitedBackend>();
    // This show() goes through the scene loader's change of screen, since a title is already
    // current. The log was cleared so that lines from the first display cannot be mistaken for a
    // second load.
    Title* again = show<Title>("title");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(h_.log().contains("User data dir is"));
    EXPECT_FALSE(again->get_node_as<AnimationPlayer>("animation_player")->is_playing());
    EXPECT_EQ(global().backend, nullptr);
}

TEST_F(TitleScreens, CardTextsFollowTheSavedFieldsAndTheStatus) {
    start_services_offline();
    struct Case {
        std::optional<std::string> name, code;
        std::optional<long long> wins;
        std::string shown_name, shown_code, shown_wins;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, Title::no_name_text, "", ""},
        {"Ada", "", 0, "Ada", "", ""},
        {"Ada", "ABCD-1234", 0, "Ada", "FC: ABCD-1234", ""},
        {"Brandon", "ZX-9", 12, "Brandon", "FC: ZX-9", "Online wins: 12"},
    };
    Title* title = show<Title>("title");
    ASSERT_NE(title, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown_name + "/" + c.shown_code);
        // A fresh card for each row: fields that are not set leave the label alone.
        auto* card = title->get_node_as<AvatarProfile>("ui/avatar_profile");
        // Without this, a text left by the row before could hide that the title set nothing, or
        // fail a row that rightly leaves the label alone.
        for (Label* label : {card->name_label, card->fc_label, card->wins_label})
            label->set_text("");
        global().user_name = c.name;
        global().friend_code = c.code;
        global().multiplayer_wins = c.wins;
        // Calling the status handler makes the title fill its card again from the global values
        // set just above, without a new screen for each row.
        title->on_disconnected();
        EXPECT_EQ(label_text(title, "ui/avatar_profile/name_label"), c.shown_name);
        EXPECT_EQ(label_text(title, "ui/avatar_profile/fc_label"), c.shown_code);
        EXPECT_EQ(label_text(title, "ui/avatar_profile/wins_label"), c.shown_wins);
        EXPECT_EQ(label_text(title, "ui/avatar_profile/online_label"), "Offline");
    }
    // A busy server being tried again says so instead of "Offline".
    global().network->busy = true;
    // The same handler runs as for "Offline"; only the network's busy flag makes the difference,
    // so the flag must be set before the call.
    title->on_disconnected();
    EXPECT_EQ(label_text(title, "ui/avatar_profile/online_label"), Networking::busy_text);
    global().network->busy = false;
    title->on_connected();
    EXPECT_EQ(label_text(title, "ui/avatar_profile/online_label"), "Online");
    title->on_out_of_date();
    EXPECT_EQ(label_text(title, "ui/avatar_profile/online_label"), "Out-of-date client");
}

// A name of 200 KB and a friend code of 1 MB from the server stay on one line inside their
// labels, which stay inside the card; the label keeps the whole text.
TEST_F(TitleScreens, LongNameAndCodeAreElidedInsideTheCard) {
    start_services_offline();
    Title* title = show<Title>("title");
    ASSERT_NE(title, nullptr);
    global().user_name = std::string(200'000, 'M');
    global().friend_code = std::string(1 << 20, 'C');
    title->on_disconnected();
    // The texts are laid out during a frame, so the sizes read below need one to have run.
    h_.frames(1);
    auto* card = title->get_node_as<AvatarProfile>("ui/avatar_profile");
    const Rect box = card->global_rect();
    for (Label* label : {card->name_label, card->fc_label}) {
        SCOPED_TRACE(label->name());
        // An ASSERT and not an EXPECT, because lines[0] is read further down.
        ASSERT_EQ(label->line_count(), 1);
        EXPECT_LE(label->layout().width, label->get_size().x);
        const Rect r = label->global_rect();
        EXPECT_LE(r.right(), box.right());
        EXPECT_LE(r.bottom(), box.bottom());
        const std::string& shown = label->layout().lines[0].runs.back().text;
        // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the final run.
        EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    }
    // Eliding affects the drawn line alone; the text kept by the label is still the full code with
    // its "FC: " prefix.
    EXPECT_EQ(card->fc_label->get_text(), "FC: " + *global().friend_code);
}

TEST_F(TitleScreens, StatsReplyWithWinsIsSavedAndShownWithoutWinsChangesNothing) {
    start_services_offline();
    Title* title = show<Title>("title");
    ASSERT_NE(title, nullptr);
    // No test code asked for the statistics: the title requests them when shown, and offline the
    // call is refused and logged.
    EXPECT_TRUE(h_.log().contains("Network call get_stats failed because disconnected."));
    EXPECT_EQ(label_text(title, "ui/avatar_profile/online_label"), "Offline");

    // The reply goes straight to the handler, so no server is needed. It reports success but has
    // no wins field, and that must leave the stored wins, the status and the disk untouched.
    title->on_get_stats(test::reply_result<calls::GetStats>(
        Json{{"api_handler_name", "get_stats"}, {"api_code", 200}}));
    EXPECT_EQ(global().multiplayer_wins, std::nullopt);
    EXPECT_EQ(label_text(title, "ui/avatar_profile/online_label"), "Offline");
    EXPECT_FALSE(fs::exists(global().saved_data_path())) << "nothing saved";

    // With the field present, one reply does three things: it stores the 7, writes it to the saved
    // file and turns the status to "Online".
    title->on_get_stats(test::reply_result<calls::GetStats>(
        Json{{"api_handler_name", "get_stats"}, {"api_code", 200}, {"wins", 7}}));
    EXPECT_EQ(global().multiplayer_wins, std::optional<long long>(7));
    EXPECT_EQ(label_text(title, "ui/avatar_profile/wins_label"), "Online wins: 7");
    EXPECT_EQ(label_text(title, "ui/avatar_profile/online_label"), "Online");
    auto saved = saved_file();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["multiplayer_wins"], 7);
}

TEST_F(TitleScreens, FirstPressOfPlayAsksTheTutorialQuestionOnceSavedBeforeTheAnswer) {
    start_services_offline();
    Title* title = show<Title>("title");
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(global().first_play);
    h_.frames(60);
    ASSERT_TRUE(h_.click(screen_path("ui/play_button")));
    ConfirmPopup* popup = open_confirm();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->get_text(), Title::first_play_question);
    // The flag falls when the question opens, not when it is answered, and the file already holds
    // it. A player who quits with the question open is therefore not asked again.
    EXPECT_FALSE(global().first_play);
    auto saved = saved_file();
    ASSERT_TRUE(saved) << "saved before the answer";
    EXPECT_EQ((*saved)["first_play"], false);
    EXPECT_EQ(asked_screen(), "") << "no change while the question is open";
    h_.frames(30);
    tour_shot(h_, "11-title-first-play-question");

    ASSERT_TRUE(answer(false));
    EXPECT_EQ(asked_screen(), "game_mode_select");

    show<Title>("title");
    settle();
    h_.advance_ms(200);
    ASSERT_TRUE(h_.click(screen_path("ui/play_button")));
    // The flag stayed false across the change of screen, so this press goes straight on without a
    // question.
    EXPECT_EQ(open_confirm(), nullptr) << "asked only once";
    EXPECT_EQ(asked_screen(), "game_mode_select");
}

TEST_F(TitleScreens, AcceptedFirstPlayOfferStartsTheTutorial) {
    start_services_offline();
    Title* title = show<Title>("title");
    ASSERT_NE(title, nullptr);
    title->on_play_button_pressed();
    ASSERT_TRUE(answer(true));
    // The backend is in place before the change of screen ends, so the next screen finds it there.
    EXPECT_NE(dynamic_cast<TutorialBackend*>(global().backend.get()), nullptr);
    EXPECT_EQ(asked_screen(), "game_book_select");
}

// A push with one active game. The game_view field is the one that decides whether the title
// offers to reconnect, so the tests build it both ways.
Json active_games_push(bool with_view) {
    Json update{{"game_uid", "g-17"}, {"events", Json::array()}, {"opponent_friend_code", "QQ"}};
    if (with_view) update["game_view"] = Json::object({{"turn_number", 3}});
    return Json{{"api_handler_name", "push_active_games"},
                {"api_code", 200},
                {"updates", Json::array({update})}};
}

TEST_F(TitleScreens, ReconnectOfferIsOneShotAndOnlyForAPushWithAGameView) {
    start_services_offline();
    Title* title = show<Title>("title");
    ASSERT_NE(title, nullptr);
    Networking& net = *global().network;
    ASSERT_TRUE(net.handlers.count("push_active_games"));

    // Without a game view: logged, no question, still registered.
    EXPECT_FALSE(net.handlers.at("push_active_games")(active_games_push(false)));
    // The handler's result says whether the registration is used up: the false above keeps the
    // title listening for a later push, while the true below ends it.
    EXPECT_EQ(open_confirm(), nullptr);
    EXPECT_TRUE(h_.log().contains("no reconnect offer"));

    EXPECT_TRUE(net.handlers.at("push_active_games")(active_games_push(true)))
        << "unregistered before the answer";
    EXPECT_TRUE(h_.log().contains("title: an active game to rejoin: g-17"))
        << "the whole push is logged";
    ConfirmPopup* popup = open_confirm();
    ASSERT_NE(popup, nullptr);
    // The question keeps its text; the line under it says what a no costs.
    EXPECT_EQ(popup->get_text(),
              "Would you like to reconnect to your active game?\nDeclining forfeits the duel.");
    h_.frames(30);
    auto* shown = dynamic_cast<RichTextLabel*>(popup->get_node("nine_patch_rect/rich_text_label"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->get_text(), popup->get_text());
    // Two lines come from the line break in the text itself. The check after it compares against
    // the wrapped count, which is larger if the popup is too narrow for a line.
    EXPECT_EQ(shown->line_count(), 2) << "the warning is a line of its own";
    EXPECT_TRUE(shown->visible_line_count() >= shown->wrapped_line_count())
        << "both lines fit in the popup";
    tour_shot(h_, "12-title-reconnect-offer");
    h_.log().clear();
    ASSERT_TRUE(answer(false));
    // Offline here, so the abort is refused by networking; the real server sees it in the flow.
    EXPECT_TRUE(h_.log().contains("Network call abort_game failed because disconnected."));
    // A no leaves no backend behind: the game is to be aborted, not rejoined.
    EXPECT_EQ(global().backend, nullptr);
}

TEST_F(TitleScreens, ReconnectAcceptedAfterAnotherDuelBeganKeepsThatDuel) {
    start_services_offline();
    ASSERT_NE(show<Title>("title"), nullptr);
    Networking& net = *global().network;
    ASSERT_TRUE(net.handlers.at("push_active_games")(active_games_push(true)));
    ASSERT_NE(open_confirm(), nullptr);

    // While the question is open, a duel begins (as an accepted challenge would).
    global().backend = std::make_unique<WaitedBackend>();
    // Kept to compare identity: a rejoin would put another backend in its place, and the type
    // alone might not show that.
    Backend* begun = global().backend.get();
    ASSERT_TRUE(answer(true));
    // Several frames, so that a rejoin or a change of screen that came late would still be caught.
    h_.frames(10);
    EXPECT_EQ(global().backend.get(), begun) << "the duel begun meanwhile is kept";
    EXPECT_TRUE(h_.log().contains("no rejoin"));
    EXPECT_EQ(current_name(), "title");
}

TEST_F(TitleScreens, PushForAReleasedTitleIsKeptForTheNextRegistration) {
    // A real socket is used here, so the push takes the whole way through networking instead of
    // being handed to the handler by the test.
    test::LoopbackListener server;
    start_services_on(server.port());
    ASSERT_NE(show<Title>("title"), nullptr);
    std::unique_ptr<test::PeerConnection> peer = server.accept();
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(show<GameModeSelect>("game_mode_select"), nullptr);
    // Waits until the change is over, so that the title is gone before the push is sent.
    settle();

    // The title's one-shot registration is still in place, but its screen is gone.
    ASSERT_TRUE(peer->send_all(to_text(active_games_push(true)) + "\n"));
    Networking& net = *global().network;
    // The bytes arrive in real time while the game reads them in its frames, so each try runs a
    // frame before looking at the queue.
    ASSERT_TRUE(test::wait_until([&] {
        h_.frame();
        return net.message_queues.count("push_active_games") > 0;
    })) << "kept for the next registration";
    EXPECT_EQ(open_confirm(), nullptr);

    // The next title gets it and asks.
    ASSERT_NE(show<Title>("title"), nullptr);
    ConfirmPopup* popup = open_confirm();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->get_text(), Title::reconnect_offer_text());
    // The kept message is taken out when handed over, so a later registration does not get the
    // same offer again.
    EXPECT_EQ(net.message_queues.count("push_active_games"), 0u);
}

TEST_F(TitleScreens, GameModeWinsLabelAndGreyedMultiplayerWhileOffline) {
    start_services_offline();
    struct Case {
        std::optional<long long> wins;
        std::string shown;
    };
    for (const Case& c :
         {Case{std::nullopt, "Could not connect"}, Case{0, "Wins: 0"}, Case{31, "Wins: 31"}}) {
        SCOPED_TRACE(c.shown);
        // Set before the screen is shown, as the label takes its text from this value at that
        // time. Zero wins are shown here as "Wins: 0", unlike on the title's card, which leaves
        // them out.
        global().multiplayer_wins = c.wins;
        auto* mode = show<GameModeSelect>("game_mode_select");
        ASSERT_NE(mode, nullptr);
        auto* wins = mode->get_node_as<Label>("ui/button_multiplayer/wins_label");
        ASSERT_NE(wins, nullptr);
        EXPECT_EQ(wins->get_text(), c.shown);
        EXPECT_TRUE(wins->is_visible());
        auto* multiplayer = mode->get_node_as<Control>("ui/button_multiplayer");
        ASSERT_NE(multiplayer->get_material(), nullptr) << "greyed while offline";
        EXPECT_EQ(multiplayer->get_material()->kind(), Material::Kind::Greyscale);
        // The grey follows the status both ways: connecting removes the material and disconnecting
        // puts one back.
        mode->on_connected();
        EXPECT_EQ(multiplayer->get_material(), nullptr);
        mode->on_disconnected();
        EXPECT_NE(multiplayer->get_material(), nullptr);
    }
    EXPECT_EQ(Node::bind_failure_count(), binds_at_start_) << "every element bound";
}

TEST_F(TitleScreens, GameModeStatsReplyStoresWinsAndSavesInAnyCase) {
    start_services_offline();
    auto* mode = show<GameModeSelect>("game_mode_select");
    ASSERT_NE(mode, nullptr);
    mode->on_get_stats(test::reply_result<calls::GetStats>(
        Json{{"api_handler_name", "get_stats"}, {"api_code", 200}}));
    // Differs from the title, where a reply without wins writes nothing. The label still reads
    // "Could not connect" because no wins were stored.
    EXPECT_TRUE(fs::exists(global().saved_data_path())) << "saved without wins too";
    EXPECT_EQ(label_text(mode, "ui/button_multiplayer/wins_label"), "Could not connect");
    mode->on_get_stats(test::reply_result<calls::GetStats>(
        Json{{"api_handler_name", "get_stats"}, {"api_code", 200}, {"wins", 0}}));
    EXPECT_EQ(label_text(mode, "ui/button_multiplayer/wins_label"), "Wins: 0");
    EXPECT_EQ((*saved_file())["multiplayer_wins"], 0);
}

TEST_F(TitleScreens, GameModeButtons) {
    start_services_offline();
    ASSERT_NE(show<GameModeSelect>("game_mode_select"), nullptr);
    h_.frames(30);
    tour_shot(h_, "13-game_mode_select-offline");

    // Offline: multiplayer plays no sound and stays.
    ASSERT_TRUE(h_.click(screen_path("ui/button_multiplayer")));
    EXPECT_TRUE(h_.log().contains("not online"));
    // The refused press must leave no trace: no button sound, no backend and no change of screen.
    EXPECT_EQ(global().sound->sound_last_played.count("button"), 0u);
    EXPECT_EQ(global().backend, nullptr);
    EXPECT_EQ(asked_screen(), "");

    ASSERT_TRUE(h_.click(screen_path("ui/button_ai")));
    EXPECT_EQ(global().sound->sound_last_played.count("button"), 1u);
    // The kind of backend tells the modes apart, since the AI and the tutorial both go on to the
    // book selection.
    EXPECT_NE(dynamic_cast<RandomAiBackend*>(global().backend.get()), nullptr);
    EXPECT_EQ(asked_screen(), "game_book_select");

    ASSERT_NE(show<GameModeSelect>("game_mode_select"), nullptr);
    settle();
    ASSERT_TRUE(h_.click(screen_path("ui/button_tutorial")));
    EXPECT_NE(dynamic_cast<TutorialBackend*>(global().backend.get()), nullptr);
    EXPECT_EQ(asked_screen(), "game_book_select");

    ASSERT_NE(show<GameModeSelect>("game_mode_select"), nullptr);
    settle();
    ASSERT_TRUE(h_.click(screen_path("ui/back_button")));
    EXPECT_EQ(asked_screen(), "<title");
}

TEST_F(TitleScreens, TheAiLevelIsChosenOnTheGameModeScreenAndSaved) {
    start_services_offline();
    // Joins the names of all levels held down, so one comparison also proves there is exactly one:
    // two held would read "easyhard" and none would read "".
    auto held = [this] {
        std::string out;
        for (const char* level : {"easy", "normal", "hard"}) {
            auto* b = dynamic_cast<BaseButton*>(
                h_.root().get_node(screen_path(std::string("ui/difficulty/") + level)));
            if (b && b->is_pressed()) out += level;
        }
        return out;
    };
    ASSERT_NE(show<GameModeSelect>("game_mode_select"), nullptr);
    settle();
    // Every choice on the screen is a touch target for a phone: 72 px on its short side.
    for (const char* path : {"ui/button_multiplayer", "ui/button_ai", "ui/button_tutorial",
                             "ui/difficulty/easy", "ui/difficulty/normal", "ui/difficulty/hard"}) {
        SCOPED_TRACE(path);
        auto* b = dynamic_cast<Control*>(h_.root().get_node(screen_path(path)));
        ASSERT_NE(b, nullptr);
        const Rect r = b->global_rect();
        // The shorter side counts: a button of 200 by 60 would fail although it is wide.
        EXPECT_GE(std::min(r.w, r.h), 72.f);
    }
    EXPECT_EQ(held(), "normal") << "the usual level at first";
    ASSERT_TRUE(h_.click(screen_path("ui/difficulty/hard")));
    EXPECT_EQ(held(), "hard");
    EXPECT_EQ(global().sound->sound_last_played.count("button"), 1u);
    EXPECT_EQ((*saved_file())["ai_difficulty"], "hard");
    ASSERT_TRUE(h_.click(screen_path("ui/difficulty/hard")));
    EXPECT_EQ(held(), "hard") << "a second click keeps the level chosen";
    ASSERT_TRUE(h_.click(screen_path("ui/difficulty/easy")));
    EXPECT_EQ(held(), "easy");
    EXPECT_EQ((*saved_file())["ai_difficulty"], "easy");

    // A new screen shows the saved level; the AI button's duel is played at it.
    ASSERT_NE(show<GameModeSelect>("game_mode_select"), nullptr);
    settle();
    EXPECT_EQ(held(), "easy");
    ASSERT_TRUE(h_.click(screen_path("ui/button_ai")));
    auto* ai = dynamic_cast<RandomAiBackend*>(global().backend.get());
    ASSERT_NE(ai, nullptr);
    // Proves that the saved choice reaches the opponent itself and not just the buttons on the
    // screen.
    EXPECT_EQ(ai->ai.level(), Strategy::Level::EASY);
}

TEST_F(TitleScreens, CloseRequestQuitsOnTitleAndGoesBackOnGameMode) {
    start_services_offline();
    ASSERT_NE(show<GameModeSelect>("game_mode_select"), nullptr);
    // The title turns this flag on and this screen turns it off, so the same close event quits on
    // one and goes back on the other.
    EXPECT_FALSE(h_.app().quit_on_close_request());
    h_.app().push_event(close_request());
    h_.frame();
    EXPECT_FALSE(h_.app().is_quitting());
    EXPECT_EQ(asked_screen(), "<title") << "the back action";

    // Being back on the title has turned both flags on again, so the second request below quits.
    EXPECT_TRUE(h_.app().quit_on_close_request());
    EXPECT_TRUE(h_.app().quit_on_back_button());
    h_.app().push_event(close_request());
    h_.frame();
    EXPECT_TRUE(h_.app().is_quitting());
}

TEST_F(TitleScreens, WaitingGoesToTheDuelOneFrameAfterTheStart) {
    start_services_offline();
    // A game that started before the screen: the screen is the first one shown here.
    auto backend = std::make_unique<WaitedBackend>();
    // Set before the screen exists, so the start is reported from inside the screen's
    // registration.
    backend->started_already = true;
    WaitedBackend* waited = backend.get();
    global().backend = std::move(backend);
    // Done by hand and not with show(), which runs a frame itself: the checks below need the state
    // before that frame.
    auto node = Layouts::instantiate("scenes/game_waiting");
    ASSERT_NE(node, nullptr);
    h_.root().add_child(std::move(node));
    // The screen clears its callback once it is called, so a second report cannot ask for the duel
    // again.
    EXPECT_FALSE(waited->started) << "unregistered when called";
    EXPECT_FALSE(global().scene_loader->is_changing()) << "not at once";
    h_.frame();
    EXPECT_TRUE(global().scene_loader->is_changing()) << "one frame later";
    EXPECT_EQ(asked_screen(), "game");

    // A game that starts while the screen waits.
    auto later = std::make_unique<WaitedBackend>();
    waited = later.get();
    global().backend = std::move(later);
    auto* waiting = show<GameWaiting>("game_waiting");
    ASSERT_NE(waiting, nullptr);
    settle();
    h_.frames(3);
    // Confirms that the screen is registered, as the next line calls the callback directly and an
    // empty one would throw.
    ASSERT_TRUE(waited->started);
    waited->started();
    EXPECT_FALSE(waited->started);
    EXPECT_FALSE(global().scene_loader->is_changing());
    h_.frame();
    EXPECT_EQ(asked_screen(), "game");
}

TEST_F(TitleScreens, WaitingCancelAndItsLateAnswers) {
    start_services_offline();
    auto backend = std::make_unique<WaitedBackend>();
    std::shared_ptr<int> left = backend->left;
    global().backend = std::move(backend);
    auto* waiting = show<GameWaiting>("game_waiting");
    ASSERT_NE(waiting, nullptr);
    h_.frames(30);
    tour_shot(h_, "14-game_waiting-matching");

    // No: the wait goes on.
    ASSERT_TRUE(h_.click(screen_path("ui/back_button")));
    ConfirmPopup* popup = open_confirm();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->get_text(), GameWaiting::cancel_question);
    h_.frames(30);
    tour_shot(h_, "15-game_waiting-cancel-question");
    ASSERT_TRUE(answer(false));
    // A no must neither leave the game nor release the backend; the wait goes on with the same
    // one.
    EXPECT_EQ(*left, 0);
    EXPECT_NE(global().backend, nullptr);

    // Yes after the game started: nothing is forfeited.
    waiting->on_back_button_pressed();
    auto* waited = dynamic_cast<WaitedBackend*>(global().backend.get());
    // The start arrives while the question is still open, so the yes below comes too late to
    // cancel.
    waited->started();
    ASSERT_TRUE(answer(true));
    EXPECT_EQ(*left, 0);
    EXPECT_NE(global().backend, nullptr);
    // The change comes from the start and not from the answer: the frame run by answer() is the
    // one the screen waits before it goes on.
    EXPECT_EQ(asked_screen(), "game");
}

TEST_F(TitleScreens, WaitingCancelConfirmedLeavesReleasesAndGoesBack) {
    start_services_offline();
    auto backend = std::make_unique<WaitedBackend>();
    std::shared_ptr<int> left = backend->left;
    global().backend = std::move(backend);
    auto* waiting = show<GameWaiting>("game_waiting");
    ASSERT_NE(waiting, nullptr);
    settle();

    // A close request is ignored.
    h_.app().push_event(close_request());
    h_.frames(2);
    EXPECT_FALSE(h_.app().is_quitting());
    EXPECT_FALSE(global().scene_loader->is_changing());

    // A yes for a screen already on its way out does nothing.
    waiting->on_back_button_pressed();
    // The change begins while the question is still open, so the screen gets its yes when it is
    // already leaving.
    global().scene_loader->goto_scene("settings");
    ASSERT_TRUE(answer(true));
    EXPECT_EQ(*left, 0);
    EXPECT_NE(global().backend, nullptr);
    EXPECT_EQ(asked_screen(), "settings");

    // The backend survived the ignored yes, so this new waiting screen waits on the same one and
    // `left` still counts for it.
    waiting = show<GameWaiting>("game_waiting");
    ASSERT_NE(waiting, nullptr);
    settle();
    waiting->on_back_button_pressed();
    ASSERT_TRUE(answer(true));
    // Leaving comes before the release and happens once. The count can be read although the
    // backend is gone, because the test holds its own share of it.
    EXPECT_EQ(*left, 1);
    EXPECT_EQ(global().backend, nullptr);
    EXPECT_EQ(asked_screen(), "<title");
}

}  // namespace
}  // namespace duel
