// Control basics: the rectangle from anchors and offsets, the rectangle on screen, visibility,
// colour and properties by name.
#include "platform/test_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duel {
namespace {

// DUEL_NODE_CLONE leaves a class's access specifiers alone: what follows it at the top of a
// class stays private, and duplicate() still copies the class.
class Probe : public Control {
    DUEL_NODE_CLONE(Probe)
    int secret_ = 7;

public:
    Probe() : Control("probe") {}
    int secret() const { return secret_; }
};
// Access is checked as part of the template's substitution, so a private member makes the concept
// false instead of stopping the build. A member that does not exist also makes it false, so the
// name must stay that of a real field.
template <class T>
concept reads_secret = requires(T& t) {
    t.secret_;
};
template <class T>
concept reads_position_field = requires(T& t) {
    t.pos_;
};
// Evaluated at namespace scope, outside both classes, so these fail to compile if either field
// becomes readable from outside.
static_assert(!reads_secret<Probe>);
static_assert(!reads_position_field<Control>);

TEST(ControlTest, TheCloneMacroKeepsAccessAndCopiesTheClass) {
    Probe p;
    EXPECT_TRUE(p.clones_faithfully());
    auto copy = p.duplicate();
    // The cast succeeds only if the copy is a real Probe and not just its base part; the copy
    // keeps ownership of the object.
    auto* probe = dynamic_cast<Probe*>(copy.get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->secret(), 7);
}

TEST(ControlTest, AnchorsAndOffsetsFollowTheParentsSize) {
    TestHarness h;
    auto* panel = h.root().emplace_child<Control>("panel");
    panel->set_rect({100, 50, 400, 200});
    auto* fill = panel->emplace_child<Control>("fill");
    fill->set_full_rect();
    auto* corner = panel->emplace_child<Control>("corner");
    // Each edge is its anchor times the parent's size plus its offset. In the 400 x 200 panel the
    // left edge is 400 - 30 = 370 and the top is 200 - 20 = 180; the right and bottom offsets
    // leave a size of 20 x 15.
    corner->set_anchors(1, 1, 1, 1);
    corner->set_offsets(-30, -20, -10, -5);  // 20 x 15, 10 and 5 in from the bottom right
    auto* centre = panel->emplace_child<Control>("centre");
    centre->set_anchors(0.5f, 0.5f, 0.5f, 0.5f);
    centre->set_offsets(-10, -10, 10, 10);
    int resized = 0;
    // Connected after the layout is set up, so the count covers only the later changes of the
    // panel.
    fill->resized.connect_unowned([&] { ++resized; });

    EXPECT_EQ(fill->get_rect(), (Rect{0, 0, 400, 200}));
    EXPECT_EQ(corner->get_rect(), (Rect{370, 180, 20, 15}));
    EXPECT_EQ(centre->get_rect(), (Rect{190, 90, 20, 20}));
    panel->set_size({600, 300});
    EXPECT_EQ(fill->get_rect(), (Rect{0, 0, 600, 300}));
    EXPECT_EQ(corner->get_rect(), (Rect{570, 280, 20, 15}));
    EXPECT_EQ(centre->get_rect(), (Rect{290, 140, 20, 20}));
    EXPECT_EQ(resized, 1);
    panel->set_position({0, 0});
    EXPECT_EQ(resized, 1) << "a move is not a resize";
    // set_position keeps the size whatever the anchors.
    corner->set_position({5, 6});
    EXPECT_EQ(corner->get_rect(), (Rect{5, 6, 20, 15}));
    // Moving the corner to (5, 6) in the 600 x 300 panel rewrote its offsets to 5 - 600 = -595 and
    // 6 - 300 = -294. With the panel at 100 x 100 these give 100 - 595 = -495 and 100 - 294 =
    // -194.
    panel->set_size({100, 100});
    EXPECT_EQ(corner->get_rect(), (Rect{-495, -194, 20, 15})) << "still anchored to the corner";
}

TEST(ControlTest, MinimumSizeWins) {
    TestHarness h;
    auto* c = h.root().emplace_child<Control>("c");
    c->set_size({10, 10});
    c->set_custom_minimum_size({40, 5});
    // The minimum applies to each axis alone: the width rises from 10 to 40, while the height of
    // 10 already exceeds 5.
    EXPECT_EQ(c->get_size(), (Vec2{40, 10}));
    EXPECT_EQ(c->minimum_size(), (Vec2{40, 5}));
}

TEST(ControlTest, TheRectangleOnScreenAppliesEveryAncestor) {
    TestHarness h;
    auto* outer = h.root().emplace_child<Control>("outer");
    outer->set_rect({100, 100, 200, 200});
    outer->set_scale({2, 2});
    // A plain node in between passes coordinates through.
    Node* plain = outer->emplace_child<Node>("plain");
    auto* inner = plain->add(std::make_unique<Control>("inner"));
    inner->set_rect({10, 20, 30, 40});
    // The outer scale doubles both offset and size: 100 + 2 * 10 = 120, 100 + 2 * 20 = 140, and 30
    // x 40 becomes 60 x 80.
    EXPECT_EQ(inner->global_rect(), (Rect{120, 140, 60, 80}));
    EXPECT_EQ(inner->center(), (Vec2{150, 180}));
    // The target is mapped back through the outer control: (200 - 100) / 2 = 50 and (300 - 100) /
    // 2 = 100.
    inner->set_global_position({200, 300});
    EXPECT_EQ(inner->get_position(), (Vec2{50, 100}));
    // Scaling about a pivot keeps the pivot in place.
    outer->set_scale({1, 1});
    outer->set_pivot_offset({100, 100});
    outer->set_scale({0.5f, 0.5f});
    // The pivot sits at (200, 200) on screen. At half scale the corner lies 50 before it instead
    // of 100, which gives 150.
    EXPECT_EQ(outer->global_rect(), (Rect{150, 150, 100, 100}));
}

TEST(ControlTest, VisibilityAndColourAreInherited) {
    TestHarness h;
    auto* a = h.root().emplace_child<Control>("a");
    auto* b = a->emplace_child<Control>("b");
    int changes = 0;
    a->visibility_changed.connect_unowned([&] { ++changes; });
    a->hide();
    // Hiding what is already hidden sends no second signal.
    a->hide();
    EXPECT_EQ(changes, 1);
    // is_visible() tells only the control's own flag; is_visible_in_tree() also asks the
    // ancestors.
    EXPECT_TRUE(b->is_visible());
    EXPECT_FALSE(b->is_visible_in_tree());
    a->show();
    EXPECT_TRUE(b->is_visible_in_tree());
    a->set_modulate({1, 0.5f, 1, 0.5f});
    b->set_modulate({0.5f, 1, 1, 0.5f});
    b->set_self_modulate({1, 1, 0.5f, 1});
    // The channels multiply down the tree, so the alpha is 0.5 * 0.5 = 0.25. The self colour
    // halves the blue only in draw_modulate().
    EXPECT_EQ(b->inherited_modulate(), (Color{0.5f, 0.5f, 1, 0.25f}));
    EXPECT_EQ(b->draw_modulate(), (Color{0.5f, 0.5f, 0.5f, 0.25f}));
    EXPECT_EQ(a->draw_modulate(), (Color{1, 0.5f, 1, 0.5f})) << "self colour is not inherited";
}

TEST(ControlTest, PropertiesByNameWithComponents) {
    TestHarness h;
    auto* c = h.root().emplace_child<Control>("c");
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"position", Vec2{3, 4}}, {"size", Vec2{30, 40}}, {"modulate", Color{1, 1, 1, 0.5f}},
        {"visible", false},       {"mouse_filter", 1.0},  {"rotation", 0.25},
        {"scale", Vec2{2, 3}},    {"anchor_right", 0.5},  {"clip_contents", true},
    };
    for (const auto& k : cases) {
        EXPECT_TRUE(c->set_property(k.name, k.value)) << k.name;
        EXPECT_EQ(value_text(c->get_property(k.name)), value_text(k.value)) << k.name;
    }
    // Writing one component leaves the others as the loop above set them: red stays 1, and below x
    // stays 3 while y goes from 4 to 9.
    EXPECT_TRUE(c->set_property("modulate:a", 0.25));
    EXPECT_FLOAT_EQ(c->get_modulate().a, 0.25f);
    EXPECT_FLOAT_EQ(c->get_modulate().r, 1.f);
    EXPECT_TRUE(c->set_property("position:y", 9.0));
    EXPECT_EQ(c->get_position(), (Vec2{3, 9}));
    EXPECT_DOUBLE_EQ(std::get<double>(c->get_property("position:x")), 3.0);
    EXPECT_TRUE(c->set_property("mouse_filter", std::string("ignore")));
    EXPECT_EQ(c->get_mouse_filter(), MouseFilter::IGNORE);
    // What cannot be set says so and changes nothing.
    EXPECT_FALSE(c->set_property("mouse_filter", 7.0));
    EXPECT_FALSE(c->set_property("position:q", 1.0));
    EXPECT_FALSE(c->set_property("no_such_thing", 1.0));
    EXPECT_FALSE(c->set_property("position", std::string("far")));
    EXPECT_TRUE(is_nil(c->get_property("no_such_thing")));
    EXPECT_EQ(c->get_mouse_filter(), MouseFilter::IGNORE);
    EXPECT_TRUE(c->set_property("name", std::string("renamed")));
    // Renaming through the property also changes the name that lookups by path use.
    EXPECT_EQ(h.root().get_node("renamed"), c);
}

}  // namespace
}  // namespace duel
