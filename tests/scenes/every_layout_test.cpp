// Every layout in res/scenes and res/components builds with its controller and starts without
// a load error or a missing element: screens are reached through goto_scene with the real
// services, components are started on a screen. New layouts are covered as they land.
#include "platform/layout.h"
#include "platform/resources.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    RealServices env_;
    TestHarness& h_ = env_.h;
};

TEST_F(EveryLayout, EveryScreenIsReachedThroughASceneChangeWithoutAFault) {
    const std::vector<std::string> screens = layouts_in("scenes");
    ASSERT_FALSE(screens.empty());
    SceneLoader& loader = *env_.loader;
    std::vector<std::string> swapped_in;
    loader.scene_changed.connect(&loader,
                                 [&](Node* n) { swapped_in.push_back(n ? n->name() : ""); });
    for (const std::string& screen : screens) {
        SCOPED_TRACE(screen);
        if (screen != "title") env_.hold_a_duel();
        const size_t binds_before = Node::bind_failure_count();
        h_.log().clear();
        swapped_in.clear();
        env_.reach(screen);
        // A screen may move on by itself (the wait for a match that the AI has already
        // started): those changes end too.
        for (int i = 0; i < 10; ++i) {
            h_.frames(6);
            for (int j = 0; j < 600 && loader.is_changing(); ++j) h_.frames(1);
        }
        ASSERT_FALSE(swapped_in.empty()) << "no change happened";
        EXPECT_EQ(swapped_in.front(), screen) << "the layout's root is named after it";
        EXPECT_EQ(fault_lines(h_.log()), std::vector<std::string>{});
        EXPECT_EQ(Node::bind_failure_count(), binds_before);
    }
}

TEST_F(EveryLayout, EveryComponentBuildsWithItsControllerAndStartsWithoutAFault) {
    const std::vector<std::string> components = layouts_in("components");
    ASSERT_FALSE(components.empty());
    env_.hold_a_duel();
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
        if (shown->is_alive() && shown->parent()) shown->queue_free();
        h_.frames(1);
    }
}

}  // namespace
}  // namespace duel::test
