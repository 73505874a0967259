#pragma once
// A headless App with `global` (the built-in rule set loaded), the null sound back end and the
// duel components registered; components are built from their layouts and put on screen.
#include "global/global.h"
#include "platform/audio.h"
#include "platform/layout.h"
#include "platform/test_harness.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"

#include "../core/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace duel {

class Sound;

class ComponentTest : public ::testing::Test {
protected:
    ComponentTest();
    ~ComponentTest() override;

    // The component's layout built and added to the root at `position`; null (failing) else.
    template <class T>
    T* add(const std::string& layout, Vec2 position = {0, 0}) {
        std::unique_ptr<Node> node = Layouts::instantiate(layout);
        T* typed = dynamic_cast<T*>(node.get());
        EXPECT_NE(typed, nullptr) << layout;
        if (!typed) return nullptr;
        typed->set_position(position);
        h_.root().add_child(std::move(node));
        return typed;
    }
    const Spell* spell(const std::string& id) const;
    const Book* book(const std::string& id) const;
    const Sticky* sticky(const std::string& id) const;
    // The effects played since the start (paths).
    std::vector<std::string> effects() const;
    // The open tooltip's text ("" when none is open) and whether it points at the target.
    std::string tooltip_text() const;
    bool tooltip_points_at(const Control* target) const;
    // "[b]name[/b]\ntext", as a spell's or sticky's tooltip shows it.
    static std::string tooltip_of(const std::string& name, const std::string& text);
    // Tooltips closed since the start.
    size_t tooltip_closes() const { return closed_tooltips_; }
    // The value deltas floating next to the target now, in the order raised, and their colours.
    std::vector<int> deltas_on(const Control* target) const;
    std::vector<Color> delta_colors_on(const Control* target) const;
    // Presses at the element's centre, holds for `ms` on the virtual clock, releases there.
    void hold(const Control* element, uint64_t ms);
    // Every log line that names a layout (a missing or mistyped element).
    std::vector<std::string> layout_errors();

    test::TempDir data_dir_;
    Global global_;
    TestHarness h_;
    NullAudio* audio_ = nullptr;
    Sound* sound_ = nullptr;
    size_t closed_tooltips_ = 0;
};

}  // namespace duel
