// Every layout in res/scenes and res/components builds with its controller and starts without
// a load error or a missing element: screens are reached through goto_scene with the real
// services, components are started on a screen. New layouts are covered as they land.
#include "backends/random_ai.h"
#include "global/networking.h"
#include "global/services.h"
#include "loopback_peer.h"
#include "platform/layout.h"
#include "platform/resources.h"
#include "rules/game_rules.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace duel::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> layouts_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(DUEL_TEST_RES_DIR) / folder))
        if (e.is_regular_file() && e.path().extension() == ".json")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines that say a layout or an element is wrong.
std::vector<std::string> fault_lines(const LogCapture& log) {
    std::vector<std::string> faults;
    for (const std::string& line : log.lines())
        if (line.starts_with("Layout ") || line.starts_with("Bind:") ||
            line.find("FAILURE") != std::string::npos || line.starts_with("goto_scene:"))
            faults.push_back(line);
    return faults;
}

class EveryLayout : public ::testing::Test {
protected:
    void SetUp() override {
        Resources::set_root(DUEL_TEST_RES_DIR);
        dir_ = make_temp_dir();
        ServiceOptions options;
        options.data_dir = dir_ / "data";
        options.headless = true;
        options.server = {"127.0.0.1", refusing_.port()};
        services_ = start_services(h_.app(), std::move(options));
        h_.root().add_child(Layouts::instantiate("scenes/start"));
        h_.frames(1);
        global().load();
    }
    void TearDown() override {
        services_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A duel against the AI, for the screens that show one.
    void hold_a_duel() {
        auto backend = std::make_unique<RandomAiBackend>();
        std::vector<std::string> books = global().get_rules()->get_book_ids();
        books.resize(std::min<size_t>(books.size(), 3));
        backend->submit_books(books);
        global().backend = std::move(backend);
    }

    TestHarness h_;
    RefusingPort refusing_;
    fs::path dir_;
    std::unique_ptr<Services> services_;
};

TEST_F(EveryLayout, EveryScreenIsReachedThroughASceneChangeWithoutAFault) {
    const std::vector<std::string> screens = layouts_in("scenes");
    ASSERT_FALSE(screens.empty());
    SceneLoader& loader = *global().scene_loader;
    for (const std::string& screen : screens) {
        SCOPED_TRACE(screen);
        if (screen != "title") hold_a_duel();
        const size_t binds_before = Node::bind_failure_count();
        h_.log().clear();
        loader.goto_scene(screen);
        for (int i = 0; i < 600 && loader.is_changing(); ++i) h_.frames(1);
        h_.frames(5);
        ASSERT_NE(loader.current_scene.get(), nullptr);
        EXPECT_EQ(loader.current_scene->name(), screen) << "the layout's root is named after it";
        EXPECT_EQ(fault_lines(h_.log()), std::vector<std::string>{});
        EXPECT_EQ(Node::bind_failure_count(), binds_before);
    }
}

TEST_F(EveryLayout, EveryComponentBuildsWithItsControllerAndStartsWithoutAFault) {
    const std::vector<std::string> components = layouts_in("components");
    ASSERT_FALSE(components.empty());
    hold_a_duel();
    for (const std::string& component : components) {
        SCOPED_TRACE(component);
        const size_t binds_before = Node::bind_failure_count();
        h_.log().clear();
        std::unique_ptr<Node> made = Layouts::instantiate("components/" + component);
        ASSERT_NE(made, nullptr);
        Node* shown = global().scene_loader->current_scene->add_child(std::move(made));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->is_ready());
        h_.frames(3);
        EXPECT_EQ(fault_lines(h_.log()), std::vector<std::string>{});
        EXPECT_EQ(Node::bind_failure_count(), binds_before);
        if (shown->is_alive() && shown->get_parent()) shown->queue_free();
        h_.frames(1);
    }
}

}  // namespace
}  // namespace duel::test
