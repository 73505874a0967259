// The controls on the real App (virtual clock) and their drawing through the software
// renderer: signals of buttons and check boxes, text entry, scroll clamping and clipping,
// container placement, stretch modes, inherited colour, hidden controls and materials.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "platform/button.h"
#include "platform/check_box.h"
#include "platform/containers.h"
#include "platform/label.h"
#include "platform/line_edit.h"
#include "platform/material.h"
#include "platform/rich_text_label.h"
#include "platform/scroll_container.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/texture_rect.h"
#include "platform/tree_drawer.h"

namespace duel {
namespace {

// Pixels are 0xAARRGGBB: 0xffdc2010 is opaque with red 220, green 32 and blue 16.
int red(uint32_t p) { return int((p >> 16) & 0xff); }
int green(uint32_t p) { return int((p >> 8) & 0xff); }
int blue(uint32_t p) { return int(p & 0xff); }

// The harness supplies the tree and input, the renderer a 1280 by 720 picture to read back. Input
// and layout work without drawing; a pixel check needs a draw() after the last change.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made here rather than in a constructor because ASSERT needs a void function, and a fatal
        // failure in SetUp skips the test body.
        r_ = SdlRenderer::create_software(1280, 720);
        ASSERT_NE(r_, nullptr);
    }
    template <class T, class... A>
    T* add(A&&... args) {
        // The root owns the new control; the pointer is borrowed and dies with the control when it
        // is removed or freed.
        return h_.root().emplace_child<T>(std::forward<A>(args)...);
    }
    // Draws the whole tree on black.
    void draw() {
        r_->begin_frame(Color{0, 0, 0, 1});
        TreeDrawer::draw_tree(*r_, h_.root());
        r_->end_frame();
    }
    uint32_t at(int x, int y) const { return r_->pixel(x, y); }
    // Pixels in a box brighter than `level` in any channel.
    int lit(Rect box, int level = 100) const {
        int n = 0;
        // Right and bottom edges are excluded, so {0, 0, 100, 40} covers columns 0 to 99 and
        // neighbouring boxes never count a pixel twice.
        for (int y = int(box.y); y < int(box.bottom()); ++y)
            for (int x = int(box.x); x < int(box.right()); ++x) {
                uint32_t p = at(x, y);
                if (red(p) > level || green(p) > level || blue(p) > level) ++n;
            }
        return n;
    }
    TestHarness h_;
    std::unique_ptr<SdlRenderer> r_;
};

TEST_F(ControlsTest, ButtonReportsDownUpAndCompletedClick) {
    auto* b = add<Button>("b", "Play");
    b->set_rect({100, 100, 200, 60});
    int down = 0, up = 0, clicks = 0;
    b->button_down.connect_unowned([&] { ++down; });
    b->button_up.connect_unowned([&] { ++up; });
    b->pressed.connect_unowned([&] { ++clicks; });

    h_.press({150, 120});
    EXPECT_EQ(b->draw_mode(), BaseButton::DrawMode::PRESSED);
    h_.release({150, 120});
    EXPECT_EQ((std::array{down, up, clicks}), (std::array{1, 1, 1}));

    h_.press({150, 120});
    h_.release({500, 500});  // released elsewhere: no click
    // button_up still fires for a release outside the button. Only `pressed` needs the pointer to
    // be over it at both ends.
    EXPECT_EQ((std::array{down, up, clicks}), (std::array{2, 2, 1}));

    b->set_disabled(true);
    h_.click(Vec2{150, 120});
    // A disabled button sends none of the three signals, not even down and up.
    EXPECT_EQ((std::array{down, up, clicks}), (std::array{2, 2, 1}));
    EXPECT_EQ(b->draw_mode(), BaseButton::DrawMode::DISABLED);
}

TEST_F(ControlsTest, ButtonReleasedByItsOwnHandlerIsNotTouchedAgain) {
    auto* b = add<Button>("b", "Go");
    b->set_rect({0, 0, 100, 40});
    // The result of remove_child owns the button and is dropped here, so the button is destroyed
    // while its own signal is still being sent. Code that runs after the emission must not use the
    // button's members.
    b->pressed.connect_unowned([&] { h_.root().remove_child(b); });  // the button is gone at once
    h_.click(Vec2{50, 20});
    EXPECT_EQ(h_.root().find_child("b"), nullptr);
}

TEST_F(ControlsTest, TextureButtonShowsThePictureOfItsState) {
    auto normal = Texture::create(40, 30, 0xff0000ffu);
    auto pressed = Texture::create(40, 30, 0xffff0000u);
    auto disabled = Texture::create(40, 30, 0xff808080u);
    auto* b = add<TextureButton>("tb");
    b->set_texture_normal(normal);
    b->set_texture_pressed(pressed);
    b->set_texture_disabled(disabled);
    b->set_position({10, 10});
    // At (10, 10) the picture covers x 10 to 49 and y 10 to 39, so (20, 20) is on it and (55, 20)
    // is beyond it.
    EXPECT_EQ(b->get_size(), (Vec2{40, 30}));  // sized by its picture
    draw();
    EXPECT_EQ(at(20, 20), 0xff0000ffu);
    h_.press({20, 20});
    draw();
    EXPECT_EQ(at(20, 20), 0xffff0000u);
    h_.release({20, 20});
    b->set_disabled(true);
    draw();
    EXPECT_EQ(at(20, 20), 0xff808080u);
    EXPECT_EQ(at(55, 20), 0xff000000u);  // nothing beyond the picture
}

TEST_F(ControlsTest, FramedButtonsAndPictureCheckBoxesDrawTheirState) {
    auto* b = add<Button>("b", "");
    b->set_rect({0, 0, 200, 60});
    // A 48 by 48 frame has to fill a 200 by 60 button; the samples at (100, 30) are taken in its
    // middle.
    b->set_frame(BaseButton::DrawMode::NORMAL, Texture::create(48, 48, 0xff0000ffu));
    b->set_frame(BaseButton::DrawMode::PRESSED, Texture::create(48, 48, 0xffff0000u));
    auto* c = add<CheckBox>("c");
    c->set_position({0, 100});
    c->set_pictures(Texture::create(40, 40, 0xff00ff00u), Texture::create(40, 40, 0xffffff00u));
    EXPECT_EQ(c->box_rect().w, 40);
    draw();
    EXPECT_EQ(at(100, 30), 0xff0000ffu);
    EXPECT_EQ(at(20, 120), 0xff00ff00u);
    // The press is held over the draw, since the pressed frame shows only while the button is
    // down. The check box changes through its setter in the same step.
    h_.press({100, 30});
    c->set_pressed_no_signal(true);
    draw();
    EXPECT_EQ(at(100, 30), 0xffff0000u);
    EXPECT_EQ(at(20, 120), 0xffffff00u);
    h_.release({100, 30});
    b->set_disabled(true);  // no picture of its own: the normal one
    draw();
    EXPECT_EQ(at(100, 30), 0xff0000ffu);
}

TEST_F(ControlsTest, CheckBoxTogglesOnClickAndCanBeSetSilently) {
    auto* c = add<CheckBox>("music", "Music");
    c->set_position({50, 50});
    std::vector<bool> reports;
    c->toggled.connect_unowned([&](bool on) { reports.push_back(on); });
    h_.click(c->center());
    h_.click(c->center());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    c->set_pressed_no_signal(true);
    EXPECT_TRUE(c->is_pressed());
    EXPECT_EQ(reports.size(), 2u);
    draw();
    // box_rect is relative to the control, so the control's position, 50 on both axes, is added to
    // find the middle of the box on screen.
    const Rect box = c->box_rect();
    // The mark is drawn inside the box when it is on.
    const uint32_t mark = at(int(50 + box.x + box.w / 2), int(50 + box.y + box.h / 2));
    EXPECT_GT(green(mark), 150);
    c->set_pressed_no_signal(false);
    draw();
    EXPECT_LT(green(at(int(50 + box.x + box.w / 2), int(50 + box.y + box.h / 2))), 60);
}

TEST_F(ControlsTest, LineEditTakesTextWhileFocusedUpToItsLength) {
    auto* e = add<LineEdit>("name");
    e->set_rect({100, 100, 300, 40});
    // The limit counts characters, not bytes: the first text below is five bytes long but leaves
    // room for one more character.
    e->set_max_length(5);
    std::vector<std::string> changes;
    e->text_changed.connect_unowned([&](const std::string& t) { changes.push_back(t); });
    std::string submitted;
    e->text_submitted.connect_unowned([&](const std::string& t) { submitted = t; });
    // Runs a frame after each event, so its effect can be checked as soon as the call returns.
    auto type = [&](AppEvent ev) {
        h_.app().push_event(ev);
        h_.frame();
    };

    type(AppEvent::text_input("lost"));  // no focus yet
    EXPECT_EQ(e->get_text(), "");
    h_.press({200, 120});
    h_.release({200, 120});
    EXPECT_TRUE(e->has_focus());
    type(AppEvent::text_input("G\xc3\xa9za"));  // four characters, five bytes
    // Of "xyz" the x is kept and the rest dropped; a text that is too long is cut, not refused as
    // a whole.
    type(AppEvent::text_input("xyz"));          // only one more fits
    EXPECT_EQ(e->get_text(), "G\xc3\xa9zax");
    EXPECT_EQ(e->length(), 5);
    // The caret stands at 5, after the x. Three steps left bring it to 2, just behind the accented
    // letter, and backspace takes both bytes of that letter and leaves the caret at 1.
    type(AppEvent::key_press(Key::LEFT));
    type(AppEvent::key_press(Key::LEFT));
    type(AppEvent::key_press(Key::LEFT));
    type(AppEvent::key_press(Key::BACKSPACE));  // removes the two-byte character
    EXPECT_EQ(e->get_text(), "Gzax");
    EXPECT_EQ(e->get_caret_column(), 1);
    // Four characters are left, so one fits, and it goes in at the caret in column 1 rather than
    // at the end.
    type(AppEvent::text_input("a\nb"));  // control characters never enter a line
    EXPECT_EQ(e->get_text(), "Gazax");   // one character of room: "a" only
    EXPECT_EQ(e->length(), 5);
    EXPECT_EQ(e->get_text().size(), 5u) << e->get_text();
    type(AppEvent::key_press(Key::ENTER));
    EXPECT_EQ(submitted, e->get_text());
    EXPECT_EQ(changes.back(), e->get_text());

    h_.press({800, 600});  // elsewhere: the focus goes
    EXPECT_FALSE(e->has_focus());
    const std::string before = e->get_text();
    type(AppEvent::text_input("q"));
    EXPECT_EQ(e->get_text(), before);
}

TEST_F(ControlsTest, CtrlASelectsAllAndTheNextKeyReplacesOrEndsTheSelection) {
    struct Case {
        const char* what;
        AppEvent after;
        const char* text;
        int caret;
        int changes;
    };
    // Only edits count as changes; moving the caret reports none. In the last row the newline is
    // filtered out, so nothing is inserted, the selection stays and the caret remains at the end,
    // where selecting all has put it.
    const Case cases[] = {
        {"typing replaces it", AppEvent::text_input("Z"), "Z", 1, 1},
        {"backspace clears it", AppEvent::key_press(Key::BACKSPACE), "", 0, 1},
        {"delete clears it", AppEvent::key_press(Key::DELETE), "", 0, 1},
        {"left goes to its start", AppEvent::key_press(Key::LEFT), "Rook", 0, 0},
        {"right goes to its end", AppEvent::key_press(Key::RIGHT), "Rook", 4, 0},
        {"nothing typed keeps it", AppEvent::text_input("\n"), "Rook", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* e = add<LineEdit>("field");
        e->set_rect({100, 100, 300, 40});
        e->set_text("Rook");
        int changes = 0;
        // Connected after set_text, so the count holds only what the event under test causes.
        e->text_changed.connect_unowned([&](const std::string&) { ++changes; });
        h_.click({200, 120});  // the focus, and the caret where the press was
        ASSERT_TRUE(e->has_focus());
        h_.app().push_event(AppEvent::key_press(Key::SELECT_ALL));
        h_.frame();
        EXPECT_EQ(e->selected_text(), "Rook");
        draw();
        // The box holds 40 * 32 = 1280 pixels. The threshold is lowered to 60 so that a highlight
        // dimmer than the text is counted too.
        EXPECT_GT(lit({110, 104, 40, 32}, 60), 200) << "the selection is drawn";
        h_.app().push_event(c.after);
        h_.frame();
        EXPECT_EQ(e->get_text(), c.text);
        EXPECT_EQ(e->get_caret_column(), c.caret);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(e->has_selection(), std::string(c.what) == "nothing typed keeps it");
        // Freed and followed by a frame, so the next round's click at the same place reaches the
        // new field and not this one.
        e->queue_free();
        h_.frame();
    }
}

TEST_F(ControlsTest, WheelAndListKeysScrollTheAreaUnderThePointer) {
    auto* outer = add<ScrollContainer>("outer");
    outer->set_rect({0, 0, 600, 400});
    outer->set_horizontal_enabled(false);
    auto* column = outer->emplace_child<VBoxContainer>("column");
    column->set_separation(0);
    auto* inner = column->emplace_child<ScrollContainer>("inner");
    inner->set_custom_minimum_size({600, 200});
    inner->set_horizontal_enabled(false);
    inner->emplace_child<ColorRect>("tall")->set_custom_minimum_size({600, 1000});
    column->emplace_child<ColorRect>("rest")->set_custom_minimum_size({600, 600});
    h_.frame();
    // The column is 200 + 600 = 800 tall in a view of 400, and the inner content 1000 in a view of
    // 200, which leaves 400 and 800 to scroll.
    ASSERT_EQ(outer->scroll_max().y, 400);
    ASSERT_EQ(inner->scroll_max().y, 800);
    // Negative notches scroll down and positive ones up.
    auto wheel = [&](Vec2 at, float notches) {
        h_.app().push_event(AppEvent::wheel_at(at, {0, notches}));
        h_.frame();
    };
    wheel({300, 100}, -2);  // down, over the inner area: only it moves
    EXPECT_EQ(inner->get_v_scroll(), 2 * WHEEL_LINE_PIXELS);
    EXPECT_EQ(outer->get_v_scroll(), 0);
    wheel({300, 100}, 5);  // up past its top: clamped, the outer one stays
    EXPECT_EQ(inner->get_v_scroll(), 0);
    EXPECT_EQ(outer->get_v_scroll(), 0);
    wheel({300, 100}, 1);  // already at its top: the wheel goes on to the outer area
    EXPECT_EQ(outer->get_v_scroll(), 0) << "also at its top";
    // The inner area ends at y = 200, so (300, 300) lies over "rest" and only the outer area
    // moves.
    wheel({300, 300}, -1);  // below the inner area
    EXPECT_EQ(outer->get_v_scroll(), WHEEL_LINE_PIXELS);
    EXPECT_EQ(inner->get_v_scroll(), 0);
    // Nothing scrolls under a control that covers the areas (a popup's blocker).
    add<ColorRect>("blocker")->set_rect({0, 0, 1280, 720});
    // The blocker is a later child of the root than the areas and covers the window, so the wheel
    // event finds it first and goes no further.
    wheel({300, 300}, -1);
    EXPECT_EQ(outer->get_v_scroll(), WHEEL_LINE_PIXELS);

    struct Case {
        Key key;
        float want;
    };
    // Each key starts from the offset the one before it left. A page is the view height less one
    // line: from 0, PAGE_DOWN gives 200 less a line, DOWN makes that 200, and PAGE_UP goes back to
    // a single line.
    for (Case c : {Case{Key::END, 800}, Case{Key::UP, 800 - WHEEL_LINE_PIXELS}, Case{Key::HOME, 0},
                   Case{Key::PAGE_DOWN, 200 - WHEEL_LINE_PIXELS}, Case{Key::DOWN, 200},
                   Case{Key::PAGE_UP, WHEEL_LINE_PIXELS}}) {
        EXPECT_TRUE(inner->scroll_for_key(c.key));
        EXPECT_EQ(inner->get_v_scroll(), c.want);
    }
    // False tells the caller that the key is not a scrolling key.
    EXPECT_FALSE(inner->scroll_for_key(Key::ENTER));
}

TEST_F(ControlsTest, LineEditCutsAGivenTextAtItsLength) {
    auto* e = add<LineEdit>("e");
    e->set_max_length(3);
    e->set_text("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac");  // four euro signs
    EXPECT_EQ(e->length(), 3);
    // Each euro sign takes three bytes in UTF-8, so three whole characters make nine; the cut
    // never falls inside one.
    EXPECT_EQ(e->get_text().size(), 9u);
    EXPECT_EQ(e->get_caret_column(), 3);
}

TEST_F(ControlsTest, ScrollOffsetsAreClampedAndContentIsClipped) {
    auto* s = add<ScrollContainer>("scroll");
    s->set_rect({100, 100, 200, 100});
    auto* content = s->emplace_child<ColorRect>("content", Color{1, 0, 0, 1});
    content->set_custom_minimum_size({500, 300});
    // The range is the content size less the view size: 500 - 200 and 300 - 100.
    EXPECT_EQ(s->scroll_max(), (Vec2{300, 200}));
    struct Case {
        float set_h, set_v, want_h, want_v;
    };
    // One pair inside the range, one below zero and one past the end; the last leaves the offsets
    // at their maximum for the shrinking step further down.
    for (const Case c : {Case{50, 20, 50, 20}, Case{-10, -5, 0, 0}, Case{1000, 999, 300, 200}}) {
        s->set_h_scroll(c.set_h);
        s->set_v_scroll(c.set_v);
        EXPECT_EQ(s->get_h_scroll(), c.want_h);
        EXPECT_EQ(s->get_v_scroll(), c.want_v);
        EXPECT_EQ(content->get_position(), (Vec2{-c.want_h, -c.want_v}));
    }
    // The content shrinks: the offsets follow into the new range.
    content->set_custom_minimum_size({250, 150});
    // The new range is 250 - 200 = 50 and 150 - 100 = 50. The old offsets of 300 and 200 are
    // pulled back without a frame in between.
    EXPECT_EQ(s->get_h_scroll(), 50);
    EXPECT_EQ(s->get_v_scroll(), 50);
    EXPECT_TRUE(s->set_property("scroll_vertical", 10.0));
    EXPECT_EQ(s->get_v_scroll(), 10);
    draw();
    EXPECT_EQ(red(at(150, 150)), 255);
    // Scrolled by (50, 10), the content reaches from (50, 90) to (300, 240). Both points would be
    // red if the area did not clip.
    EXPECT_EQ(at(99, 150), 0xff000000u);   // left of the area: clipped
    EXPECT_EQ(at(150, 201), 0xff000000u);  // below the area: clipped
}

TEST_F(ControlsTest, BoxesAndGridsPlaceChildrenWithSeparation) {
    auto* row = add<HBoxContainer>("row");
    row->set_separation(10);
    auto* a = row->emplace_child<ColorRect>("a");
    auto* b = row->emplace_child<ColorRect>("b");
    auto* hidden = row->emplace_child<ColorRect>("hidden");
    auto* c = row->emplace_child<ColorRect>("c");
    a->set_custom_minimum_size({30, 20});
    b->set_custom_minimum_size({50, 40});
    hidden->set_custom_minimum_size({70, 10});
    c->set_custom_minimum_size({20, 10});
    hidden->hide();
    row->set_position({5, 5});
    // A hidden child takes neither its width nor a separation; counting only its gap would make
    // the row 130 wide instead of 120.
    EXPECT_EQ(row->get_size(), (Vec2{30 + 10 + 50 + 10 + 20, 40}));
    // Children keep their own width but are stretched to the row's height, which the tallest
    // visible child sets.
    EXPECT_EQ(a->get_rect(), (Rect{0, 0, 30, 40}));
    EXPECT_EQ(b->get_rect(), (Rect{40, 0, 50, 40}));
    EXPECT_EQ(c->get_rect(), (Rect{100, 0, 20, 40}));
    hidden->show();
    EXPECT_EQ(c->get_position().x, 30 + 10 + 50 + 10 + 70 + 10);
    // The returned owner is dropped, so b is destroyed here and must not be used below.
    row->remove_child(b);  // the gap closes at once, drawn or not
    EXPECT_EQ(hidden->get_position().x, 30 + 10);
    EXPECT_EQ(row->get_size().x, 30 + 10 + 70 + 10 + 20);

    auto* col = add<VBoxContainer>("col");
    col->set_separation(6);
    auto* l1 = col->emplace_child<Label>("l1", "First");
    auto* l2 = col->emplace_child<Label>("l2", "Second line");
    EXPECT_GT(l1->get_size().y, 0);
    EXPECT_EQ(l2->get_position().y, l1->get_size().y + 6);
    // The column is as wide as its widest child, and the shorter label is stretched to match.
    EXPECT_EQ(l1->get_size().x, l2->get_size().x);  // the column's width for both
    l1->set_font_size(40);                          // a child grows: the column re-sorts
    EXPECT_EQ(l2->get_position().y, l1->get_size().y + 6);

    auto* grid = add<GridContainer>("grid");
    grid->set_columns(2);
    // The horizontal gap comes first, then the vertical one.
    grid->set_separation(4, 8);
    // Cells fill row by row: the first two sizes share row one, the next two row two, and the last
    // stands alone in row three.
    Vec2 sizes[] = {{10, 10}, {30, 5}, {20, 25}, {5, 5}, {8, 8}};
    std::vector<ColorRect*> cells;
    for (auto s : sizes) {
        cells.push_back(grid->emplace_child<ColorRect>("cell"));
        cells.back()->set_custom_minimum_size(s);
    }
    // Columns 20 and 30 wide; rows 10, 25 and 8 tall.
    EXPECT_EQ(cells[1]->get_rect(), (Rect{24, 0, 30, 10}));
    EXPECT_EQ(cells[2]->get_rect(), (Rect{0, 18, 20, 25}));
    // Its top is 10 + 8 + 25 + 8 = 51: two rows and two gaps. The 8 wide cell is stretched to the
    // column's 20.
    EXPECT_EQ(cells[4]->get_rect(), (Rect{0, 51, 20, 8}));
    // 20 + 4 + 30 = 54 across and 10 + 8 + 25 + 8 + 8 = 59 down; no gap follows the last row or
    // column.
    EXPECT_EQ(grid->get_size(), (Vec2{54, 59}));
}

TEST_F(ControlsTest, WrappingLabelInAColumnTakesTheHeightOfItsLines) {
    auto* col = add<VBoxContainer>("col");
    // The width of 200 decides where the label wraps. The height of 10 is too small for the text
    // and does not limit it.
    col->set_rect({0, 0, 200, 10});
    col->set_separation(0);
    auto* text = col->emplace_child<Label>(
        "text", "A label whose text is far too long for a single line here");
    text->set_autowrap(true);
    text->set_font_size(20);
    auto* below = col->emplace_child<ColorRect>("below");
    below->set_custom_minimum_size({10, 10});
    const float lh = text->layout().line_height;
    ASSERT_GE(text->line_count(), 3);
    // One pixel of tolerance allows for rounding the height to whole pixels.
    EXPECT_NEAR(text->get_size().y, float(text->line_count()) * lh, 1.f);
    EXPECT_EQ(below->get_position().y, text->get_size().y);
    col->set_size({1000, 10});  // wider: one line, and the next child moves up
    EXPECT_EQ(text->line_count(), 1);
    EXPECT_NEAR(text->get_size().y, lh, 1.f);
    EXPECT_EQ(below->get_position().y, text->get_size().y);
}

// The headless harness never draws: a container must be laid out again as soon as its
// children change, or presses by path land on stale rectangles.
TEST_F(ControlsTest, ContainersAreLaidOutBeforeTheNextPressWithoutDrawing) {
    // `change` alters a column of three buttons, a, b and c, and `order` lists the ones still in
    // the layout from top to bottom.
    struct Case {
        const char* what;
        std::function<void(VBoxContainer&, std::vector<Button*>&)> change;
        std::vector<const char*> order;  // the buttons from the top after the change
    } cases[] = {
        {"removed",
         [](VBoxContainer& c, std::vector<Button*>& b) { c.remove_child(b[0]).reset(); },
         {"b", "c"}},
        {"queued for release",
         [](VBoxContainer&, std::vector<Button*>& b) { b[0]->queue_free(); },
         {"b", "c"}},
        {"moved",
         [](VBoxContainer& c, std::vector<Button*>& b) { c.move_child(b[2], 0); },
         {"c", "a", "b"}},
        {"hidden", [](VBoxContainer&, std::vector<Button*>& b) { b[1]->hide(); }, {"a", "c"}},
    };
    for (const auto& c : cases) {
        // A fresh harness for each case keeps one change from affecting the next.
        TestHarness h;
        auto* col = h.root().emplace_child<VBoxContainer>("col");
        col->set_separation(0);
        std::vector<Button*> buttons;
        std::vector<std::string> pressed;
        for (const char* name : {"a", "b", "c"}) {
            auto* b = col->emplace_child<Button>(name);
            b->set_custom_minimum_size({200, 80});
            b->pressed.connect(b, [&pressed, b] { pressed.push_back(b->name()); });
            buttons.push_back(b);
        }
        c.change(*col, buttons);
        // The first slot's rectangle now belongs to the first remaining button.
        for (size_t i = 0; i < c.order.size(); ++i) {
            const std::string path = std::string("col/") + c.order[i];
            // Every button is 80 tall with no gap, so the one in slot i must start at i * 80. No
            // frame is asked for between the change and this check.
            ASSERT_EQ(h.control(path)->get_position().y, float(i) * 80) << c.what << " " << path;
            EXPECT_TRUE(h.click(path)) << c.what;
        }
        // The loop ended with a click on the last button, and at least two remain. The last name
        // can therefore be order[0] only if this press reached the top slot.
        h.click(Vec2{100, 40});  // a press at the top slot, by position
        ASSERT_FALSE(pressed.empty()) << c.what;
        EXPECT_EQ(pressed.back(), c.order[0]) << c.what;
        EXPECT_EQ(col->get_size().y, float(c.order.size()) * 80) << c.what;
    }
}

TEST_F(ControlsTest, RichTextInAColumnTakesTheHeightOfItsContentAtItsWidth) {
    auto* col = add<VBoxContainer>("col");
    col->set_rect({0, 0, 240, 10});
    col->set_separation(0);
    auto* rich = col->emplace_child<RichTextLabel>("rich");
    rich->set_font_size(20);
    auto* below = col->emplace_child<ColorRect>("below");
    below->set_custom_minimum_size({10, 10});
    EXPECT_EQ(rich->get_size().y, 0);  // no text: no room
    rich->set_text("[b]Frost Shield[/b] blocks the next Razor Wind that would hit you this turn.");
    ASSERT_GE(rich->wrapped_line_count(), 3);
    // The label's height is its content height rounded up to a whole pixel, so the last line is
    // not cut and the next child starts on a whole pixel.
    EXPECT_FLOAT_EQ(rich->get_size().y, std::ceil(rich->content_height()));
    EXPECT_EQ(below->get_position().y, rich->get_size().y);
    // Kept by value, since the resize below changes the label's height.
    const float narrow = rich->get_size().y;
    col->set_size({1200, 10});  // wider: fewer lines, less height, the next child moves up
    EXPECT_EQ(rich->wrapped_line_count(), 1);
    EXPECT_LT(rich->get_size().y, narrow);
    EXPECT_FLOAT_EQ(rich->get_size().y, std::ceil(rich->content_height()));
    EXPECT_EQ(below->get_position().y, rich->get_size().y);
    rich->set_text("One\nTwo\nThree");  // the text changes: measured again
    EXPECT_EQ(rich->wrapped_line_count(), 3);
    EXPECT_EQ(below->get_position().y, rich->get_size().y);
    EXPECT_FLOAT_EQ(rich->get_size().y, std::ceil(rich->content_height()));
}

TEST_F(ControlsTest, StretchModesPlaceTheTexture) {
    struct Case {
        StretchMode mode;
        Rect dst, src;
    };
    // Box and picture are both 2:1, so the two aspect modes in the table fill the box just as
    // SCALE does. The square box further down shows where they differ.
    const Vec2 box{200, 100}, tex{50, 25};
    // Centring gives (200 - 50) / 2 = 75 across and (100 - 25) / 2 = 37.5 down, which is rounded
    // down to 37.
    const Case cases[] = {
        {StretchMode::SCALE, {0, 0, 200, 100}, {0, 0, 50, 25}},
        {StretchMode::KEEP, {0, 0, 50, 25}, {0, 0, 50, 25}},
        {StretchMode::KEEP_CENTERED, {75, 37, 50, 25}, {0, 0, 50, 25}},
        {StretchMode::KEEP_ASPECT, {0, 0, 200, 100}, {0, 0, 50, 25}},
        {StretchMode::KEEP_ASPECT_CENTERED, {0, 0, 200, 100}, {0, 0, 50, 25}},
    };
    for (const auto& c : cases) {
        Rect dst, src;
        TextureRect::place(c.mode, box, tex, dst, src);
        EXPECT_EQ(dst, c.dst) << int(c.mode);
        EXPECT_EQ(src, c.src) << int(c.mode);
    }
    Rect dst, src;
    // The smaller scale wins: 100 / 50 = 2 against 100 / 25 = 4. The picture becomes 100 by 50,
    // with 25 free above and below.
    TextureRect::place(StretchMode::KEEP_ASPECT_CENTERED, {100, 100}, tex, dst, src);
    EXPECT_EQ(dst, (Rect{0, 25, 100, 50}));
    // Covering takes the larger scale, 4, and crops the source instead of drawing outside the box:
    // 100 / 4 = 25 wide, starting at (50 - 25) / 2 = 12.5.
    TextureRect::place(StretchMode::KEEP_ASPECT_COVERED, {100, 100}, tex, dst, src);
    EXPECT_EQ(dst, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(src, (Rect{12.5f, 0, 25, 25}));  // the middle of the picture, square
}

TEST_F(ControlsTest, RegionRepeatsTheTextureShiftedByTheOffset) {
    // 8x8: the left half white, the right half blue.
    auto t = Texture::create(8, 8, 0xffffffffu);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) t->set_pixel(x, y, 0xff0000ffu);
    auto* bg = add<TextureRect>("bg");
    bg->set_texture(t);
    bg->set_rect({0, 0, 40, 40});
    bg->set_region_enabled(true);
    // The region is larger than the 8 by 8 picture, so the picture repeats six times each way. It
    // also sets the drawn size: 48, not the control's 40.
    bg->set_region_rect({0, 0, 48, 48});
    bg->set_offset({-6, -8});  // drawn from (-6, -8) to (42, 40)
    draw();
    EXPECT_EQ(at(0, 0), 0xff0000ffu);  // the pattern's column 6
    EXPECT_EQ(at(2, 0), 0xffffffffu);  // column 0 again
    // Screen column x shows pattern column (x + 6) % 8: 0 gives 6, 2 gives 0, and 41, the last one
    // drawn, gives 7. Every row of the pattern is alike, so row 0 serves for comparison.
    for (int x = 0; x < 42; ++x) EXPECT_EQ(at(x, 3), t->pixel((x + 6) % 8, 0)) << x;
    EXPECT_EQ(at(43, 3), 0xff000000u);
}

TEST_F(ControlsTest, ColourAndTransparencyAreInheritedAndHiddenIsNotDrawn) {
    // The parent's own fill is fully transparent, so it adds nothing to the picture; only its
    // modulate reaches the children.
    auto* parent = add<ColorRect>("parent", Color{0, 0, 0, 0});
    parent->set_rect({0, 0, 400, 400});
    parent->set_modulate(Color{1, 1, 1, 0.5f});
    auto* child = parent->emplace_child<ColorRect>("child", Color{1, 1, 1, 1});
    child->set_rect({10, 10, 50, 50});
    child->set_modulate(Color{1, 0, 0, 1});
    auto* own = parent->emplace_child<ColorRect>("own", Color{0, 1, 0, 1});
    own->set_rect({100, 10, 50, 50});
    // Multiplied with the parent's half this gives a quarter, and 255 / 4 is about 64 over black.
    own->set_self_modulate(Color{1, 1, 1, 0.5f});
    auto* grandchild = own->emplace_child<ColorRect>("grand", Color{0, 0, 1, 1});
    // Positions add up through the tree: (100, 10) + (0, 60) puts it at (100, 70), so the sample
    // at (105, 75) falls on it and not on "own".
    grandchild->set_rect({0, 60, 20, 20});
    auto* hidden = parent->emplace_child<ColorRect>("hidden", Color{1, 1, 1, 1});
    hidden->set_rect({200, 10, 50, 50});
    hidden->hide();
    draw();
    EXPECT_NEAR(red(at(30, 30)), 128, 2);  // red, at half strength over black
    EXPECT_EQ(green(at(30, 30)), 0);
    EXPECT_NEAR(green(at(120, 30)), 64, 2);  // half of half: self_modulate on top
    // self_modulate stays with its control: the grandchild has the parent's half only.
    EXPECT_NEAR(blue(at(105, 75)), 128, 2);
    EXPECT_EQ(at(220, 30), 0xff000000u);  // hidden
}

TEST_F(ControlsTest, GreyscaleMaterialDrawsGreyPixels) {
    auto tex = Texture::create(20, 20, 0xffdc2010u);
    auto* img = add<TextureRect>("img");
    img->set_texture(tex);
    img->set_rect({0, 0, 100, 100});
    img->set_material(std::make_shared<Material>(Material::Kind::Greyscale));
    auto* panel = add<ColorRect>("panel", Color{0.1f, 0.9f, 0.2f, 1});
    panel->set_rect({100, 0, 100, 100});
    // Both controls share one material object, which shows that it works on a plain fill as well
    // as on a texture.
    panel->set_material(img->get_material());
    auto* plain = add<ColorRect>("plain", Color{0.1f, 0.9f, 0.2f, 1});
    plain->set_rect({200, 0, 100, 100});
    draw();
    // Column 50 lies on the picture and 150 on the filled panel.
    for (int x : {50, 150}) {
        const uint32_t p = at(x, 50);
        EXPECT_EQ(red(p), green(p)) << x;
        EXPECT_EQ(green(p), blue(p)) << x;
        // Black would also have equal channels, so the grey must have some brightness too.
        EXPECT_GT(red(p), 40) << x;
    }
    EXPECT_GT(green(at(250, 50)), red(at(250, 50)) + 100);  // no material: colour kept
}

TEST_F(ControlsTest, SpotlightMaterialDimsAllButItsHole) {
    auto* back = add<ColorRect>("back", Color{1, 1, 1, 1});
    back->set_full_rect();
    // The blocker's own colour is transparent; the dimming comes from the material's colour,
    // half-opaque black over white, about 128.
    auto* blocker = add<ColorRect>("mouse_blocker", Color{0, 0, 0, 0});
    blocker->set_full_rect();
    auto m = std::make_shared<Material>(Material::Kind::Spotlight);
    m->set_shader_param("color", Color{0, 0, 0, 0.5f});
    m->set_shader_param("position", Vec2{640, 360});
    // The size is measured from the centre to each side: the hole spans x 540 to 740 and y 310 to
    // 410. So (545, 320) is inside it, while (640, 300) is 10 pixels above.
    m->set_shader_param("size", Vec2{100, 50});
    m->set_shader_param("radius", 10.f);
    blocker->set_material(m);
    draw();
    EXPECT_EQ(at(640, 360), 0xffffffffu);
    EXPECT_EQ(at(545, 320), 0xffffffffu);
    EXPECT_NEAR(red(at(100, 100)), 128, 2);
    EXPECT_NEAR(red(at(640, 300)), 128, 2);
    // The material is changed in place after being handed over, and the next draw picks up the new
    // value.
    m->set_shader_param("radius", 0.f);  // the big window: everything dimmed
    draw();
    EXPECT_NEAR(red(at(640, 360)), 128, 2);
}

TEST_F(ControlsTest, LabelDrawsItsTextWhereItsAlignmentSays) {
    auto* left = add<Label>("left", "Hello");
    left->set_clip_text(true);
    left->set_rect({0, 0, 400, 40});
    left->set_font_size(24);
    auto* right = add<Label>("right", "Hello");
    right->set_clip_text(true);
    right->set_rect({0, 100, 400, 40});
    right->set_font_size(24);
    right->set_align(HAlign::Right);
    right->set_valign(VAlign::Bottom);
    draw();
    EXPECT_GT(lit({0, 0, 100, 40}), 30);
    // The text must end within the first 150 pixels; the label's remaining width stays black.
    EXPECT_EQ(lit({150, 0, 250, 40}), 0);
    EXPECT_EQ(lit({0, 100, 250, 40}), 0);
    EXPECT_GT(lit({300, 100, 100, 40}), 30);
    right->set_font_color(Color{0, 0, 1, 1});
    draw();
    int blue_only = 0;
    // Counting and checking go together: each strongly blue pixel must have no red, which rules
    // out the earlier colour. The count afterwards keeps the loop from passing when no text was
    // drawn.
    for (int y = 100; y < 140; ++y)
        for (int x = 300; x < 400; ++x)
            if (blue(at(x, y)) > 100) {
                ++blue_only;
                EXPECT_EQ(red(at(x, y)), 0);
            }
    EXPECT_GT(blue_only, 30);
}

// A megabyte name in an eliding label draws one line inside its box, ending in the ellipsis,
// and asks its parent for no room; a wider box shows more of it.
TEST_F(ControlsTest, ElidingLabelKeepsOutsideTextOnOneLineInItsBox) {
    // 1 << 20 is 1,048,576 letters without a space, so there is no word break to wrap at; the
    // newline adds a second line that must not show.
    auto* name = add<Label>("name", std::string(1 << 20, 'W') + "\nsecond");
    ASSERT_TRUE(name->set_property("elide", true));
    name->set_font_size(24);
    name->set_rect({100, 100, 300, 40});
    draw();
    ASSERT_EQ(name->line_count(), 1);
    const TextLine& line = name->layout().lines[0];
    EXPECT_LE(line.width, 300.f);
    ASSERT_FALSE(line.runs.empty());
    const std::string& shown = line.runs.back().text;
    // The ellipsis is three bytes long in UTF-8, hence the last three bytes.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    EXPECT_GT(lit({100, 100, 300, 40}), 30);
    // The strips above, below and to the right of the label must stay black, so the text neither
    // spills over nor wraps to a second line.
    EXPECT_EQ(lit({0, 0, 1280, 100}) + lit({0, 140, 1280, 580}) + lit({400, 100, 880, 40}), 0);
    EXPECT_EQ(name->minimum_size().x, 0.f);
    // Only the number is kept: the resize lays the text out again, and `shown` refers into the old
    // layout.
    const size_t narrow = shown.size();
    name->set_size({600, 40});
    EXPECT_GT(name->layout().lines[0].runs.back().text.size(), narrow);
    EXPECT_EQ(name->get_property("elide"), Value(true));
}

TEST_F(ControlsTest, RichTextCountsAreRightWithoutAFrame) {
    auto* l = add<RichTextLabel>("text");
    l->set_font_size(18);
    l->set_text("[b]Iceberg[/b] stops every hit during the turn it is cast and the next one.");
    l->set_size({2000, 30});
    // Three different counts: explicit lines in the text, rows after wrapping, and rows that show
    // at the current height. At 2000 wide all are one.
    EXPECT_EQ(l->line_count(), 1);
    EXPECT_EQ(l->wrapped_line_count(), 1);
    EXPECT_EQ(l->visible_line_count(), 1);
    l->set_size({120, 30});  // narrow: many wrapped lines, still one explicit line
    const int wrapped = l->wrapped_line_count();
    EXPECT_GE(wrapped, 5);
    EXPECT_EQ(l->line_count(), 1);
    EXPECT_EQ(l->visible_line_count(), wrapped);  // nothing is clipped away
    l->set_clip_text(true);
    const float lh = l->layout().line_height;
    // A row that is only partly inside the height counts as visible, so the quotient is rounded
    // up.
    EXPECT_EQ(l->visible_line_count(), int(std::ceil(30 / lh)));
    // With room for exactly the wrapped rows, clipping hides none and the count equals the
    // unclipped one.
    l->set_size({120, lh * float(wrapped)});
    EXPECT_EQ(l->visible_line_count(), wrapped);
    // The tags are gone from the parsed text, while the words between them stay.
    EXPECT_EQ(l->parsed_text(),
              "Iceberg stops every hit during the turn it is cast and the next one.");
}

// A panel sized by "line count + max(visible line count, 1) - 1" lines holds the whole text
// of a label that does not clip, whatever height the label has when it is measured.
TEST_F(ControlsTest, RichTextLineFormulaCoversTheWrappedText) {
    struct Case {
        const char* text;
        float width;
        int paragraphs;
    };
    const Case cases[] = {
        {"One short line", 600, 1},
        {"[b]Frost Shield[/b]\nBlocks the next Razor Wind that would hit you this turn.", 220, 2},
        {"A\nB\nC", 600, 3},
        {"[center]A notification that is long enough to wrap over several lines here[/center]", 160,
         1},
    };
    auto* l = add<RichTextLabel>("text");
    l->set_font_size(20);
    for (const auto& c : cases) {
        l->set_text(c.text);
        // The heights run from none to more than enough. Since the label does not clip, the result
        // must be the same for all of them.
        for (float height : {0.f, 10.f, 26.f, 500.f}) {
            l->set_size({c.width, height});
            EXPECT_EQ(l->line_count(), c.paragraphs) << c.text;
            // For one paragraph wrapped into w rows the formula gives 1 + w - 1 = w exactly. Two
            // paragraphs give w + 1, so the panel has a spare row for each paragraph after the
            // first, which is the upper bound below.
            const int lines = l->line_count() + std::max(l->visible_line_count(), 1) - 1;
            EXPECT_GE(lines, l->wrapped_line_count()) << c.text << " at " << height;
            EXPECT_LE(lines, l->wrapped_line_count() + c.paragraphs - 1) << c.text;
        }
    }
}

}  // namespace
}  // namespace duel
