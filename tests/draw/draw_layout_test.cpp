// Layout files: the fixture under tests/draw/fixture (a small resource tree) uses every
// control. It is loaded step by step, built, instantiated with its controller, and drawn by
// the software renderer; its pixels are checked. Broken layouts each give one log line that
// names the file and the element.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/check_box.h"
#include "platform/containers.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/line_edit.h"
#include "platform/material.h"
#include "platform/resources.h"
#include "platform/rich_text_label.h"
#include "platform/scroll_container.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/texture_rect.h"
#include "platform/timer.h"
#include "platform/tree_drawer.h"

namespace duel {
namespace {

int red(uint32_t p) { return int((p >> 16) & 0xff); }
int green(uint32_t p) { return int((p >> 8) & 0xff); }
int blue(uint32_t p) { return int(p & 0xff); }

// The fixture's controller: binds its elements by path in its one ready step.
class FixtureScreen : public Control {
    DUEL_NODE_CLONE(FixtureScreen)
public:
    FixtureScreen() : Control("FixtureScreen") {}
    int ready_count = 0;
    Button* button = nullptr;
    CheckBox* music = nullptr;

protected:
    void ready() override {
        ++ready_count;
        button = bind<Button>("panel/margin/column/buttons/button");
        music = bind<CheckBox>("panel/margin/column/checks/checkbox_music");
    }
};

// A controller whose class forgot DUEL_NODE_CLONE: its copies would be plain controls.
class NoCloneScreen : public Control {
public:
    NoCloneScreen() : Control("NoCloneScreen") {}
};

constexpr const char* kFixture = "scenes/all_controls";

class LayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_controller<FixtureScreen>("FixtureScreen");
        register_controller<NoCloneScreen>("NoCloneScreen");
    }
    void SetUp() override {
        Resources::set_root(std::string(DUEL_TEST_SOURCE_DIR) + "/tests/draw/fixture");
        Resources::clear_cache();
        Layouts::clear_cache();
    }
    void TearDown() override {
        Layouts::clear_cache();
        Resources::clear_cache();
        Resources::set_root("");
    }
    // The fixture in the App's tree, laid out by one frame.
    FixtureScreen* show_fixture() {
        auto tree = Layouts::instantiate(kFixture);
        if (!tree) return nullptr;
        auto* screen = dynamic_cast<FixtureScreen*>(tree.get());
        h_.root().add_child(std::move(tree));
        h_.frames(1);
        return screen;
    }
    SdlRenderer& draw() {
        if (!r_) r_ = SdlRenderer::create_software(1280, 720);
        r_->begin_frame(Color{0, 0, 0, 1});
        TreeDrawer::draw_tree(*r_, h_.root());
        r_->end_frame();
        // DUEL_SCREENSHOT_DIR=folder keeps a picture of each drawing for a person to look at.
        if (const char* dir = std::getenv("DUEL_SCREENSHOT_DIR"))
            r_->save_png(std::string(dir) + "/" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                         std::to_string(++drawings_) + ".png");
        return *r_;
    }
    uint32_t at(int x, int y) const { return r_->pixel(x, y); }
    Control* control(const std::string& path) {
        return h_.control(path.empty() ? "fixture" : "fixture/" + path);
    }

    TestHarness h_;
    std::unique_ptr<SdlRenderer> r_;
    int drawings_ = 0;
};

TEST_F(LayoutTest, LoadsStepByStepPreloadingItsImages) {
    LayoutLoader loader(kFixture);
    EXPECT_EQ(loader.path(), "scenes/all_controls.json");
    std::vector<LoadStep> steps;
    for (int i = 0; i < 20 && (steps.empty() || steps.back() == LoadStep::MORE); ++i)
        steps.push_back(loader.poll());
    // Read, parse, one step per image (tile, frame, icon), one for the badge component, build.
    const std::vector<LoadStep> want = {LoadStep::MORE, LoadStep::MORE, LoadStep::MORE,
                                        LoadStep::MORE, LoadStep::MORE, LoadStep::MORE,
                                        LoadStep::DONE};
    EXPECT_EQ(steps, want);
    EXPECT_NE(Layouts::load("components/badge"), nullptr);  // built by its own step, and kept
    for (const char* image : {"art/tile.png", "art/frame.png", "art/icon.png"})
        EXPECT_TRUE(Resources::is_cached(image)) << image;
    ASSERT_NE(loader.layout(), nullptr);
    EXPECT_EQ(loader.poll(), LoadStep::DONE);  // stays done
    // Built once: the synchronous load now takes it from the cache.
    EXPECT_EQ(Layouts::load(kFixture), loader.layout());
}

TEST_F(LayoutTest, MissingLayoutFailsAtTheFirstStep) {
    LogCapture log;
    LayoutLoader loader("scenes/no_such_screen");
    EXPECT_EQ(loader.poll(), LoadStep::ERROR);
    EXPECT_EQ(loader.poll(), LoadStep::ERROR);
    EXPECT_EQ(loader.layout(), nullptr);
    EXPECT_TRUE(log.contains("scenes/no_such_screen.json"));
}

TEST_F(LayoutTest, BuildsTheTreeWithTypesPropertiesAndController) {
    FixtureScreen* screen = show_fixture();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->ready_count, 1);
    ASSERT_NE(screen->button, nullptr);
    ASSERT_NE(screen->music, nullptr);
    EXPECT_TRUE(screen->music->is_pressed());  // set from the layout without a report

    struct Typed {
        const char* path;
        bool ok;
    };
    const Typed types[] = {
        {"background", dynamic_cast<TextureRect*>(control("background")) != nullptr},
        {"panel", dynamic_cast<NinePatchRect*>(control("panel")) != nullptr},
        {"panel/margin", dynamic_cast<MarginContainer*>(control("panel/margin")) != nullptr},
        {"panel/margin/column/rich",
         dynamic_cast<RichTextLabel*>(control("panel/margin/column/rich")) != nullptr},
        {"panel/margin/column/buttons/texture_button",
         dynamic_cast<TextureButton*>(control("panel/margin/column/buttons/texture_button")) !=
             nullptr},
        {"panel/margin/column/line_edit",
         dynamic_cast<LineEdit*>(control("panel/margin/column/line_edit")) != nullptr},
        {"grid", dynamic_cast<GridContainer*>(control("grid")) != nullptr},
        {"scroll_frame/scroll",
         dynamic_cast<ScrollContainer*>(control("scroll_frame/scroll")) != nullptr},
        {"center", dynamic_cast<CenterContainer*>(control("center")) != nullptr},
        {"badge_holder/badge",
         dynamic_cast<NinePatchRect*>(control("badge_holder/badge")) != nullptr},
        {"badge_holder/badge/text",
         dynamic_cast<Label*>(control("badge_holder/badge/text")) != nullptr},
        {"animation_player",
         h_.root().get_node_as<AnimationPlayer>("fixture/animation_player") != nullptr},
        {"tick", h_.root().get_node_as<Timer>("fixture/tick") != nullptr},
    };
    for (const auto& t : types) EXPECT_TRUE(t.ok) << t.path;

    struct Prop {
        const char* path;
        const char* name;
        Value want;
    };
    const Prop props[] = {
        {"heading", "text", std::string("Every control")},
        {"heading", "font_color", *parse_hex_color("#f2d38a")},
        {"heading", "position", Vec2{40, 24}},
        {"panel", "patch_margin_left", 8.0},
        {"panel/margin/column/buttons/disabled_button", "disabled", true},
        {"panel/margin/column/line_edit", "max_length", 16.0},
        {"grid", "columns", 4.0},
        {"scroll_frame/scroll", "scroll_vertical", 60.0},
        {"faded", "modulate", Color{1, 1, 1, 0.5f}},
        {"row_template", "visible", false},  // a template is hidden
        {"mouse_blocker", "mouse_filter", 2.0},
    };
    for (const auto& p : props) {
        Control* c = control(p.path);
        ASSERT_NE(c, nullptr) << p.path;
        EXPECT_EQ(value_text(c->get_property(p.name)), value_text(p.want))
            << p.path << ":" << p.name;
    }
    // Anchored rectangles follow the parent: the scroll area is its frame less 2 pixels.
    EXPECT_EQ(control("scroll_frame/scroll")->get_rect(), (Rect{2, 2, 296, 166}));
    // The grid's second row starts below the first and the separation.
    EXPECT_EQ(control("grid/e")->get_rect(), (Rect{0, 50, 60, 40}));
    EXPECT_EQ(control("grid/d")->get_position().x, 3 * 70);
    auto* grey = control("grey_icon");
    ASSERT_NE(grey->get_material(), nullptr);
    EXPECT_EQ(grey->get_material()->kind(), Material::Kind::Greyscale);
    auto* blocker = control("mouse_blocker");
    ASSERT_NE(blocker->get_material(), nullptr);
    EXPECT_EQ(blocker->get_material()->get_float("radius"), 12.f);
    EXPECT_EQ(blocker->get_material()->get_vec2("size"), (Vec2{204, 36}));
}

TEST_F(LayoutTest, EachInstanceIsFreshAndReadiesOnce) {
    auto layout = Layouts::load(kFixture);
    ASSERT_NE(layout, nullptr);
    auto first = layout->instantiate();
    auto second = layout->instantiate();
    auto* a = dynamic_cast<FixtureScreen*>(first.get());
    auto* b = dynamic_cast<FixtureScreen*>(second.get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ready_count, 0);  // not in the tree yet
    h_.root().add_child(std::move(first));
    h_.root().add_child(std::move(second));
    EXPECT_EQ(a->ready_count, 1);
    EXPECT_EQ(b->ready_count, 1);
    EXPECT_NE(a->button, b->button);
    a->button->set_text("Changed");
    EXPECT_EQ(b->button->get_text(), "Button");
}

TEST_F(LayoutTest, AnInstanceKnowsItsLayoutAndABindThatFailsNamesLayoutAndPath) {
    FixtureScreen* screen = show_fixture();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->layout_path(), "scenes/all_controls.json");
    Node* badge = screen->get_node("badge_holder/badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->layout_path(), "components/badge.json");  // a nested instance keeps its own
    EXPECT_EQ(screen->get_node("heading")->layout_of(), "scenes/all_controls.json");

    struct Case {
        std::function<bool()> bind;
        const char* line;
    } cases[] = {
        {[&] { return screen->bind<Button>("panel/margin/column/buttons/button") != nullptr; },
         nullptr},
        {[&] { return screen->bind<Button>("panel/no_such_button") != nullptr; },
         "Bind: layout scenes/all_controls.json: element \"panel/no_such_button\" is missing"},
        {[&] { return screen->bind<Button>("heading") != nullptr; },
         "Bind: layout scenes/all_controls.json: element \"heading\" is a Label, not a Button"},
        {[&] { return badge->bind<Button>("text") != nullptr; },
         "Bind: layout components/badge.json: element \"text\" is a Label, not a Button"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const size_t before = Node::bind_failure_count();
        EXPECT_EQ(c.bind(), c.line == nullptr);
        EXPECT_EQ(Node::bind_failure_count() - before, c.line ? 1u : 0u);
        if (c.line) {
            ASSERT_EQ(log.lines().size(), 1u) << c.line;
            EXPECT_TRUE(log.contains(c.line)) << log.lines().front();
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST_F(LayoutTest, AnimationsFromTheFilePlayOnTheirElements) {
    ASSERT_NE(show_fixture(), nullptr);
    auto* player = h_.root().get_node_as<AnimationPlayer>("fixture/animation_player");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->animation_names(), (std::vector<std::string>{"appear", "flash"}));
    Control* panel = control("panel");
    ASSERT_TRUE(player->play("appear"));
    EXPECT_FLOAT_EQ(panel->get_modulate().a, 0.f);
    EXPECT_EQ(panel->get_position(), (Vec2{40, 110}));
    h_.advance_ms(100);
    // Cubic through the two keys: a fifth of the time gives 0.1 + 0.06 - 0.008 of the way.
    EXPECT_NEAR(panel->get_modulate().a, 0.152f, 0.01f);
    EXPECT_NEAR(panel->get_position().y, 106.f, 0.5f);  // linear: a fifth of the way
    h_.advance_ms(450);
    EXPECT_FALSE(player->is_playing());
    EXPECT_FLOAT_EQ(panel->get_modulate().a, 1.f);
    EXPECT_EQ(panel->get_position(), (Vec2{40, 90}));
    EXPECT_TRUE(player->animation("flash")->loops());
}

// Pixel facts of the fixture, with the spotlight blocker hidden except where it is tested.
TEST_F(LayoutTest, FixturePixels) {
    ASSERT_NE(show_fixture(), nullptr);
    control("mouse_blocker")->hide();
    draw();
    // Text where it is written: the heading's gold glyphs on the left, none past its end.
    int gold = 0;
    for (int y = 24; y < 72; ++y)
        for (int x = 40; x < 300; ++x)
            if (red(at(x, y)) > 200 && green(at(x, y)) > 160 && blue(at(x, y)) < 170) ++gold;
    EXPECT_GT(gold, 150);
    for (int y = 24; y < 72; ++y)
        for (int x = 320; x < 640; x += 2) ASSERT_LT(red(at(x, y)), 60) << x << "," << y;

    // Nine-patch: an 8-pixel gold corner, unscaled in a 600 x 420 panel.
    const uint32_t corner = 0xffdcb446u;
    EXPECT_EQ(at(40, 90), corner);
    EXPECT_EQ(at(47, 97), corner);
    EXPECT_NE(at(48, 97), corner);
    EXPECT_NE(at(47, 98), corner);
    EXPECT_EQ(at(639, 509), corner);
    EXPECT_EQ(at(632, 502), corner);
    EXPECT_NE(at(631, 502), corner);
    EXPECT_NE(at(632, 501), corner);

    // Greyscale: every drawn pixel of the grey icon has red = green = blue; the colour one is red.
    int grey_drawn = 0;
    for (int y = 144; y < 194; ++y)  // inside the icon's disc
        for (int x = 1000; x < 1050; ++x) {
            const uint32_t p = at(x, y);
            ASSERT_EQ(red(p), green(p)) << x << "," << y;
            ASSERT_EQ(green(p), blue(p)) << x << "," << y;
            if (red(p) > 60) ++grey_drawn;
        }
    EXPECT_GT(grey_drawn, 1000);
    EXPECT_GT(red(at(1090 + 45 - 30, 124 + 45)), 150);  // the red ring, not the yellow core
    EXPECT_LT(green(at(1090 + 45 - 30, 124 + 45)), 90);

    // Inherited transparency: the half-transparent panel is half way to the background.
    const uint32_t faded = at(1005, 280);
    control("faded")->hide();
    draw();
    const uint32_t back = at(1005, 280);
    control("faded")->show();
    EXPECT_NEAR(blue(faded), (0xd0 + blue(back)) / 2, 2);
    EXPECT_NEAR(red(faded), (0x40 + red(back)) / 2, 2);
    draw();

    // The scroll area clips its rows: nothing light just below the frame.
    for (int y = 446; y < 466; ++y)
        for (int x = 682; x < 978; ++x) {
            const uint32_t p = at(x, y);
            ASSERT_FALSE(red(p) > 180 && green(p) > 180 && blue(p) > 180) << x << "," << y;
        }

    // The hidden template is not drawn; a shown copy of it is.
    auto count_magenta = [&] {
        int n = 0;
        for (int y = 650; y < 690; ++y)
            for (int x = 700; x < 900; ++x)
                if (at(x, y) == 0xffff00ffu) ++n;
        return n;
    };
    EXPECT_EQ(count_magenta(), 0);
    auto copy = control("row_template")->duplicate();
    auto* shown = static_cast<Control*>(copy.get());
    shown->show();
    control("")->add_child(std::move(copy));
    draw();
    EXPECT_EQ(count_magenta(), 200 * 40);
}

TEST_F(LayoutTest, SpotlightLeavesItsHoleUndimmed) {
    ASSERT_NE(show_fixture(), nullptr);
    Control* blocker = control("mouse_blocker");
    blocker->hide();
    draw();
    const uint32_t hole_before = at(256, 308), outside_before = at(900, 600);
    const uint32_t edge_before = at(464, 308);  // the hole ends at x = 256 + 204
    blocker->show();
    draw();
    EXPECT_EQ(at(256, 308), hole_before);
    EXPECT_LT(blue(at(464, 308)), blue(edge_before));
    EXPECT_LT(red(at(900, 600)) + green(at(900, 600)) + blue(at(900, 600)),
              red(outside_before) + green(outside_before) + blue(outside_before));
    // Radius 0: the hole closes and the whole view is dimmed.
    blocker->get_material()->set_shader_param("radius", 0.f);
    draw();
    EXPECT_LT(red(at(256, 308)) + green(at(256, 308)) + blue(at(256, 308)),
              red(hole_before) + green(hole_before) + blue(hole_before));
}

TEST_F(LayoutTest, RichTextInTheFixtureCountsItsLines) {
    ASSERT_NE(show_fixture(), nullptr);
    auto* rich = dynamic_cast<RichTextLabel*>(control("panel/margin/column/rich"));
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->get_size().x, 600 - 48);
    EXPECT_EQ(rich->line_count(), 1);
    const int wrapped = rich->wrapped_line_count();
    EXPECT_GE(wrapped, 2);
    EXPECT_EQ(rich->visible_line_count(), wrapped);
    EXPECT_NE(rich->parsed_text().find("[u]unknown[/u]"), std::string::npos);
    EXPECT_EQ(rich->parsed_text().find("[b]"), std::string::npos);
}

struct BadCase {
    const char* file;
    const char* element;  // the element path that the line names
    const char* what;     // and a word of the reason
};

TEST_F(LayoutTest, BrokenLayoutsAreReportedWithFileAndElement) {
    const BadCase cases[] = {
        {"scenes/bad_json", nullptr, "malformed JSON"},
        {"scenes/bad_type", "screen/ui/title", "Lable"},
        {"scenes/bad_property", "screen/ui/title", "fnt_size"},
        {"scenes/bad_value", "screen/play", "\"text\""},
        {"scenes/bad_controller", "\"screen\"", "NoSuchScreen"},
        {"scenes/bad_track", "screen/player", "pannel"},
        {"scenes/bad_kind", "screen/title", "rect"},
        {"scenes/bad_self_instance", "screen/again", "nest too deeply"},
        {"scenes/bad_wrong_json_kind", nullptr, "bad value"},
        {"scenes/bad_clone", "\"screen\"", "NoCloneScreen\" cannot be copied"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(Layouts::load(c.file), nullptr) << c.file;
        const std::string file = std::string(c.file) + ".json";
        bool named = false;
        for (const auto& line : log.lines())
            named = named || (line.find(file) != std::string::npos &&
                              (!c.element || line.find(c.element) != std::string::npos) &&
                              line.find(c.what) != std::string::npos);
        EXPECT_TRUE(named) << c.file << ": "
                           << (log.lines().empty() ? "no line" : log.lines().front());
    }
}

TEST_F(LayoutTest, BadLayoutStepsEndInError) {
    LogCapture log;
    LayoutLoader loader("scenes/bad_property");
    LoadStep last = LoadStep::MORE;
    int steps = 0;
    while (last == LoadStep::MORE && steps < 10) {
        last = loader.poll();
        ++steps;
    }
    EXPECT_EQ(last, LoadStep::ERROR);
    EXPECT_EQ(steps, 3);  // read, parse, build (no images)
    EXPECT_EQ(loader.layout(), nullptr);
}

}  // namespace
}  // namespace duel
