// Roads from launch, headless, against the game server in the test's own process (stepped
// before every frame, on the client's virtual clock): the client starts as the game does (services,
// then the title as the main screen) and is driven by presses through the hit test. A "restart" is
// a new App with new services on the same data directory.
#include "book_drag.h"
#include "components/avatar_profile.h"
#include "components/book_button.h"
#include "components/confirm_popup.h"
#include "global/backend.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "in_process_server.h"
#include "platform/button.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/test_harness.h"
#include "raw_client.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"
#include "scenes/game.h"
#include "scenes/game_book_select.h"
#include "scenes/title.h"
#include "temp_dir.h"
#include "tour.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

namespace duel {
namespace {

namespace fs = std::filesystem;

// One run of the client: the App on the virtual clock, the services, the title shown.
class Launch {
public:
    Launch(const fs::path& data_dir, test::InProcessServer& server) {
        server.drive(h);
        services = start_services(h.app(), test::headless_service_options(data_dir, server.port()));
        if (auto title = Layouts::instantiate("scenes/title")) h.root().add_child(std::move(title));
        h.frame();
    }
    ~Launch() { services.reset(); }

    // Frames (1/60 s each on the virtual clock) until `done`; the real-time bound only ends a
    // test whose event never comes.
    bool run_until(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            h.frames(1);
        }
        return true;
    }

    Node* screen() const { return global().scene_loader->current_scene.get(); }
    std::string screen_name() const { return screen() ? screen()->name() : ""; }
    // Waits for the screen to be current and the transition gone.
    bool reach(const std::string& name) {
        return run_until(
            [&] { return screen_name() == name && !global().scene_loader->is_changing(); });
    }
    // Presses the element of the current screen at `path` through the hit test.
    bool press(const std::string& path) {
        Node* s = screen();
        return s && h.click(s->path().substr(std::string("/root/").size()) + "/" + path);
    }
    std::string text(const std::string& path) const {
        Node* s = screen();
        auto* label = s ? dynamic_cast<Label*>(s->get_node(path)) : nullptr;
        return label ? label->get_text() : "<missing " + path + ">";
    }
    ConfirmPopup* confirm() const { return find_confirm(h.root()); }
    // Drags a book of the row into the first slot through the hit test.
    bool choose_book(const std::string& id) {
        auto* select = dynamic_cast<GameBookSelect*>(screen());
        auto* slot =
            select
                ? dynamic_cast<Control*>(select->get_node("ui/selected_books_hbox/slot_1/button"))
                : nullptr;
        if (!select || !slot || !select->book_buttons.count(id)) return false;
        const Vec2 from = select->book_buttons.at(id)->button()->center(), to = slot->center();
        test::carry_book(h, from, to);
        h.advance_seconds(0.5);
        return select->has_selected_book(id);
    }
    // Answers the open confirmation with its own button, through the hit test.
    bool answer(bool yes) {
        ConfirmPopup* popup = confirm();
        if (!popup) return false;
        auto* button = dynamic_cast<Control*>(
            popup->get_node(yes ? "nine_patch_rect/yes_button" : "nine_patch_rect/no_button"));
        if (!button) return false;
        h.click(button->center());
        return confirm() == nullptr;
    }

    static ConfirmPopup* find_confirm(Node& node) {
        for (const auto& child : node.children()) {
            if (auto* popup = dynamic_cast<ConfirmPopup*>(child.get())) return popup;
            if (ConfirmPopup* below = find_confirm(*child)) return below;
        }
        return nullptr;
    }

    mutable TestHarness h;
    std::unique_ptr<Services> services;
};

AppEvent close_request() {
    AppEvent e;
    e.kind = AppEvent::CLOSE_REQUEST;
    return e;
}

class TitleFlow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.running()); }
    fs::path data_dir() const { return temp_.path() / "data"; }

    test::TempDir temp_;
    test::InProcessServer server_;
};

TEST_F(TitleFlow, FirstRunToGameModeAndBackThenRestartAndQuit) {
    {
        Launch run(data_dir(), server_);
        EXPECT_TRUE(run.h.log().contains("No save data."));
        EXPECT_EQ(run.screen_name(), "title");
        EXPECT_EQ(run.text("ui/avatar_profile/online_label"), "Offline");
        EXPECT_EQ(run.text("ui/avatar_profile/name_label"), Title::no_name_text);
        tour_shot(run.h, "10-title-connecting");
        ASSERT_TRUE(
            run.run_until([&] { return run.text("ui/avatar_profile/online_label") == "Online"; }));
        EXPECT_NE(run.text("ui/avatar_profile/name_label"), Title::no_name_text);
        EXPECT_EQ(run.text("ui/avatar_profile/fc_label").rfind("FC: ", 0), 0u);
        run.h.frames(60);
        EXPECT_EQ(run.text("ui/avatar_profile/wins_label"), "") << "zero wins shows nothing";
        tour_shot(run.h, "10-title-online");

        // The first press of play asks once; no goes to the game mode screen.
        ASSERT_TRUE(run.press("ui/play_button"));
        ASSERT_NE(run.confirm(), nullptr);
        EXPECT_EQ(run.confirm()->get_text(), Title::first_play_question);
        ASSERT_TRUE(run.answer(false));
        ASSERT_TRUE(run.reach("game_mode_select"));
        ASSERT_TRUE(run.run_until(
            [&] { return run.text("ui/button_multiplayer/wins_label") == "Wins: 0"; }));
        tour_shot(run.h, "13-game_mode_select-online");

        // A close request on the game mode screen runs the back action.
        run.h.app().push_event(close_request());
        ASSERT_TRUE(run.reach("title"));
        EXPECT_FALSE(run.h.app().is_quitting());
        EXPECT_EQ(run.confirm(), nullptr);
    }
    {
        // After a restart the question is not asked again; a close request on the title quits.
        Launch run(data_dir(), server_);
        EXPECT_FALSE(run.h.log().contains("No save data."));
        ASSERT_TRUE(
            run.run_until([&] { return run.text("ui/avatar_profile/online_label") == "Online"; }));
        ASSERT_TRUE(run.press("ui/play_button"));
        run.h.frames(2);
        EXPECT_EQ(run.confirm(), nullptr);
        ASSERT_TRUE(run.reach("game_mode_select"));
        ASSERT_TRUE(run.press("ui/back_button"));
        ASSERT_TRUE(run.reach("title"));
        run.h.app().push_event(close_request());
        run.h.frame();
        EXPECT_TRUE(run.h.app().is_quitting());
    }
}

TEST_F(TitleFlow, AiDuelToTheResultsAndBackToTheTitle) {
    Launch run(data_dir(), server_);
    ASSERT_TRUE(run.press("ui/play_button"));
    ASSERT_TRUE(run.answer(false));
    ASSERT_TRUE(run.reach("game_mode_select"));
    ASSERT_TRUE(run.press("ui/difficulty/easy"));
    ASSERT_TRUE(run.press("ui/button_ai"));
    ASSERT_TRUE(run.reach("game_book_select"));
    ASSERT_TRUE(run.choose_book("bloodlust"));
    ASSERT_TRUE(run.choose_book("regulation"));
    ASSERT_TRUE(run.press("ui/play_button"));
    ASSERT_TRUE(run.reach("game"));

    // Empty turns until the AI wins (or the turn limit ends the duel).
    int turns = 0;
    for (int turn = 0; run.screen_name() == "game"; turn = ++turns) {
        ASSERT_LT(turn, 60) << "the duel never ended";
        auto* duel_screen = dynamic_cast<Game*>(run.screen());
        ASSERT_NE(duel_screen, nullptr);
        ASSERT_TRUE(run.run_until(
            [&] {
                return duel_screen->ui_state == Game::CHOOSING_SPELLS || duel_screen->is_leaving();
            },
            60));
        if (duel_screen->is_leaving()) break;
        ASSERT_TRUE(run.press("ui/end_turn_button"));
        ASSERT_TRUE(run.run_until(
            [&] {
                return run.screen() != duel_screen || duel_screen->is_leaving() ||
                       duel_screen->ui_state != Game::CHOOSING_SPELLS;
            },
            60));
        ASSERT_TRUE(run.run_until(
            [&] {
                return run.screen() != duel_screen || duel_screen->is_leaving() ||
                       duel_screen->ui_state == Game::CHOOSING_SPELLS;
            },
            120));
    }
    ASSERT_TRUE(run.reach("game_results"));
    EXPECT_GT(turns, 2) << "turns were played back";
    ASSERT_NE(global().backend, nullptr);
    ASSERT_NE(global().backend->get_state(), nullptr);
    EXPECT_FALSE(global().backend->get_state()->winners().empty());
    EXPECT_EQ(run.text("ui/difficulty_label"), "Difficulty: Easy");
    tour_shot(run.h, "19-road-results-before-the-title");
    ASSERT_TRUE(run.press("ui/back_button"));
    ASSERT_TRUE(run.reach("title"));
    EXPECT_EQ(global().backend, nullptr) << "the title released the duel";
}

TEST_F(TitleFlow, OnlineChoiceWaitsForAMatchThenOpensTheDuel) {
    Launch run(data_dir(), server_);
    ASSERT_TRUE(run.run_until([&] { return global().network->status == Networking::ONLINE; }));
    ASSERT_TRUE(run.press("ui/play_button"));
    ASSERT_TRUE(run.answer(false));
    ASSERT_TRUE(run.reach("game_mode_select"));
    ASSERT_TRUE(run.press("ui/button_multiplayer"));
    ASSERT_TRUE(run.reach("game_book_select"));
    ASSERT_TRUE(run.choose_book("tricks"));
    ASSERT_TRUE(run.press("ui/play_button"));
    ASSERT_TRUE(run.reach("game_waiting"));
    run.h.frames(30);
    tour_shot(run.h, "14-game_waiting-online");
    // A close request is ignored while waiting.
    run.h.app().push_event(close_request());
    run.h.frames(3);
    EXPECT_FALSE(run.h.app().is_quitting());
    EXPECT_EQ(run.screen_name(), "game_waiting");

    // A second player asks for a match: the duel starts and the screen moves on.
    test::RawClient other(server_.port(), server_.stepper());
    ASSERT_EQ(
        other.register_guest(Global::version_to_string(*global().app_version)).value("api_code", 0),
        200);
    other.call(other.protocol.create_matchmake_me_call(*global().get_rules(), {"bloodlust"}, ""));
    ASSERT_TRUE(run.reach("game"));
    EXPECT_NE(global().backend->get_view(), nullptr);
}

TEST_F(TitleFlow, ReconnectOfferAskedOnceAndDeclinedAbortsTheGameOnTheServer) {
    std::string uuid, password, version;
    std::shared_ptr<GameRules> rules;
    {
        Launch run(data_dir(), server_);
        ASSERT_TRUE(run.run_until([&] { return global().network->status == Networking::ONLINE; }));
        ASSERT_TRUE(global().auth_uuid && global().auth_pwd);
        uuid = *global().auth_uuid;
        password = *global().auth_pwd;
        version = Global::version_to_string(*global().app_version);
        rules = global().get_rules();
    }
    // The same account, on a raw connection, is matched against a second player.
    test::RawClient me(server_.port(), server_.stepper()), other(server_.port(), server_.stepper());
    ASSERT_EQ(me.call(me.protocol.create_establish_connection_call(version)).value("api_code", 0),
              200);
    ASSERT_EQ(me.call(me.protocol.create_authenticate_call(uuid, password)).value("api_code", 0),
              200);
    ASSERT_EQ(other.register_guest(version).value("api_code", 0), 200);
    me.call(me.protocol.create_matchmake_me_call(*rules, {"bloodlust"}, ""));
    other.call(other.protocol.create_matchmake_me_call(*rules, {"tricks"}, ""));
    Json started = other.next("push_active_games");
    const std::string game_uid = started["updates"][0].value("game_uid", "");
    ASSERT_FALSE(game_uid.empty());
    me.conn->close();

    Launch run(data_dir(), server_);
    ASSERT_TRUE(run.run_until([&] { return run.confirm() != nullptr; }));
    EXPECT_EQ(run.confirm()->get_text(), Title::reconnect_offer_text());
    EXPECT_TRUE(run.h.log().contains(game_uid)) << "the push is logged";
    tour_shot(run.h, "12-title-reconnect-offer");
    ASSERT_TRUE(run.answer(false));

    // The opponent hears that the game ended; the title asks no second time.
    Json ended = other.next("push_active_games");
    ASSERT_TRUE(ended.contains("updates"));
    EXPECT_EQ(ended["updates"][0].value("game_uid", ""), game_uid);
    EXPECT_TRUE(ended["updates"][0].contains("game_state"));
    run.h.frames(30);
    EXPECT_EQ(run.confirm(), nullptr);
    EXPECT_EQ(run.screen_name(), "title");
    EXPECT_EQ(global().backend, nullptr);
}

}  // namespace
}  // namespace duel
