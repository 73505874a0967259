// drag_drop: the dead zone and its far edges, taps, lifting and dropping the floating copy,
// the warning for elements that are not image buttons, and the mends (a drag ended without a
// drop releases its copy; a drag whose element leaves the tree is cancelled).
#include "overlay_fixture.h"
#include "platform/texture_rect.h"

namespace duel::test {
namespace {

// Drives presses, motions and releases through the harness against one image button and checks
// what the drag tracker makes of them. The button's own press signal starts the tracking, so a
// test usually presses, moves and then looks at the state, the two callback counters and the
// floating copy. The counters belong to the fixture and are set back by hand where a test loops
// over rows. A copy is looked for by name directly under the root, beside the screen and not
// inside it, so it does not go away merely because the screen does.
class DragDropTest : public OverlayTest {
protected:
    DragDropTest() {
        book_ = screen_->emplace_child<TextureButton>("book");
        book_->set_texture_normal(Global::get_book_texture("placeholder"));
        book_->set_position({500, 400});
        book_->set_size({128, 160});
        book_->button_down.connect(book_, [this] { start_drag(); });
    }
    void start_drag() {
        // Both callbacks and the payload are set again at every press, before tracking starts; a
        // cancelled drag is expected to leave all three empty, so nothing can be relied on from
        // the press before.
        drag_->on_lift = [this] { ++lifts_; };
        drag_->on_drop = [this](TextureRect* copy) {
            ++drops_;
            // Held weakly because the next line may queue the copy for release. A test that reads
            // it later then finds null, not a dangling pointer.
            dropped_ = WeakRef<TextureRect>(copy);
            if (release_on_drop_ && copy) copy->queue_free();
        };
        drag_->payload = std::string("book payload");
        drag_->track_drag(book_);
    }
    // The middle of the book: 500 + 128/2 and 400 + 160/2, so (564, 480). Every move in these
    // tests is measured from here.
    Vec2 start_point() const { return book_->center(); }
    // Presses the book, then moves by `d` with the button held.
    void press_and_move(Vec2 d) {
        // The press fires button_down, which runs start_drag, so the tracker is already watching
        // the book when the motion arrives.
        h_.press(start_point());
        h_.move(start_point() + d, true);
    }
    size_t copies() {
        size_t n = 0;
        for (const auto& c : h_.root().children()) n += c->name() == "drag_image";
        return n;
    }

    TextureButton* book_;
    int lifts_ = 0, drops_ = 0;
    bool release_on_drop_ = true;
    WeakRef<TextureRect> dropped_;
};

TEST_F(DragDropTest, DeadZoneUpwardsOnly) {
    struct Row {
        Vec2 move;
        bool lifts;
    };
    const Row rows[] = {
        {{0, -20}, false},  {{0, -21}, true},  {{400, 0}, false},
        {{-400, 0}, false}, {{0, 300}, false}, {{300, 300}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.move.x << "," << row.move.y);
        lifts_ = 0;
        // The first argument bounds upward motion. Y falls as the pointer rises, so -20 is still
        // inside and -21 lifts. A side given as nullopt has no edge to cross, which is why 400
        // sideways or 300 down keeps tracking.
        drag_->set_dead_zone(20, std::nullopt, std::nullopt, std::nullopt);
        press_and_move(row.move);
        EXPECT_EQ(lifts_, row.lifts ? 1 : 0);
        EXPECT_EQ(drag_->state, row.lifts ? DragDrop::STATE_DRAGGING : DragDrop::STATE_TRACKING);
        h_.release(start_point() + row.move);
        EXPECT_EQ(drag_->state, DragDrop::STATE_IDLE);
        // A release that comes before any lift still has to reach the idle state, but without
        // running on_drop.
        EXPECT_EQ(drops_ > 0, row.lifts);
        drops_ = 0;
        h_.frame();
    }
}

TEST_F(DragDropTest, TheFarEdgesAreOutsideTheZone) {
    struct Row {
        Vec2 move;
        bool lifts;
    };
    // The upper edge belongs to the zone and the lower one does not: with 20 on both sides,
    // offsets from -20 up to but not including 20 stay inside. So -20 and 19 keep tracking, while
    // -21 and 20 lift.
    for (Row row :
         {Row{{0, 19}, false}, Row{{0, 20}, true}, Row{{0, -20}, false}, Row{{0, -21}, true}}) {
        SCOPED_TRACE(row.move.y);
        lifts_ = 0;
        drag_->set_dead_zone(20, std::nullopt, std::nullopt, 20);
        press_and_move(row.move);
        EXPECT_EQ(lifts_, row.lifts ? 1 : 0);
        h_.release(start_point());
        h_.frame();
    }
}

// No call to set_dead_zone here: with no zone at all a single pixel is enough, unlike a zone whose
// sides are nullopt, which holds the drag back on those sides.
TEST_F(DragDropTest, WithoutADeadZoneTheFirstMotionLifts) {
    press_and_move({1, 0});
    EXPECT_EQ(lifts_, 1);
    EXPECT_EQ(copies(), 1u);
}

TEST_F(DragDropTest, TheCopyExistsBeforeOnLiftChangesTheButton) {
    const auto before = book_->get_texture_normal();
    drag_->on_lift = [this] {
        ++lifts_;
        EXPECT_EQ(copies(), 1u) << "made before the callback";
        book_->set_texture_normal(Global::load_or("art-built/book-select-empty.png", ""));
    };
    // Tracking is started by hand. A press on the book would run start_drag and put the fixture's
    // on_lift in place of the one set above.
    drag_->track_drag(book_);
    h_.move(start_point() + Vec2{0, -40}, true);
    ASSERT_EQ(lifts_, 1);
    auto* copy = dynamic_cast<TextureRect*>(h_.root().find_child("drag_image"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->get_texture(), before) << "the picture as it was before on_lift";
}

TEST_F(DragDropTest, ReleaseWhileTrackingCallsNothing) {
    drag_->set_dead_zone(20, 20, 20, 20);
    h_.press(start_point());
    EXPECT_EQ(drag_->state, DragDrop::STATE_TRACKING);
    h_.release(start_point());
    EXPECT_EQ(drag_->state, DragDrop::STATE_IDLE);
    EXPECT_EQ(lifts_, 0);
    EXPECT_EQ(drops_, 0);
    EXPECT_EQ(copies(), 0u);
}

TEST_F(DragDropTest, CopyFollowsThePointerAndDropsWithItsPosition) {
    release_on_drop_ = false;
    const Vec2 start = start_point();
    press_and_move({0, -30});
    ASSERT_EQ(copies(), 1u);
    auto* copy = dynamic_cast<TextureRect*>(h_.root().find_child("drag_image"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->get_global_position() == (Vec2{500, 400})) << "lifted at the element's place";
    EXPECT_EQ(copy->get_size(), (Vec2{128, 160}));
    EXPECT_EQ(copy->get_texture(), book_->get_texture_normal());
    // The copy moves by the whole distance from the press, not from the point where it lifted:
    // (500 - 100, 400 - 200) is (400, 200). Counted from the lift at -30, its y would come out as
    // 230.
    h_.move(start + Vec2{-100, -200}, true);
    EXPECT_TRUE(copy->get_global_position() == (Vec2{400, 200}))
        << "held at the point where the press began";
    h_.release(start + Vec2{-100, -200});
    EXPECT_EQ(drops_, 1);
    EXPECT_EQ(dropped_.get(), copy);
    // drag_end is where the pointer was let go, here (464, 280), not the corner of the copy.
    EXPECT_EQ(drag_->drag_end, (start + Vec2{-100, -200}));
    EXPECT_EQ(std::any_cast<std::string>(drag_->payload), "book payload");
    h_.frame();
    EXPECT_EQ(copies(), 1u) << "the drop callback owns the copy";
}

TEST_F(DragDropTest, ReleaseRightAfterTheLiftDropsAtTheElement) {
    release_on_drop_ = false;
    press_and_move({0, 5});
    h_.release(start_point() + Vec2{0, 5});
    ASSERT_TRUE(dropped_);
    // The motion that lifts does not carry the copy, so with no second motion it drops at the
    // book's own corner, although the pointer ended 5 lower than it began.
    EXPECT_EQ(dropped_->get_global_position(), (Vec2{500, 400}));
    EXPECT_EQ(drag_->drag_end, (start_point() + Vec2{0, 5}));
}

TEST_F(DragDropTest, DropCallbackThatReleasesTheCopy) {
    press_and_move({0, -50});
    h_.release(start_point());
    EXPECT_EQ(drops_, 1);
    EXPECT_EQ(copies(), 0u) << "released by the callback at the end of the frame";
    EXPECT_EQ(drag_->state, DragDrop::STATE_IDLE);
}

TEST_F(DragDropTest, OnlyImageButtonsAreCopied) {
    ColorRect* plain = target({100, 100, 100, 60});
    EXPECT_EQ(drag_->clone_image(plain), nullptr);
    EXPECT_TRUE(h_.log().contains("Warning: Attempted to clone unsupported type ColorRect"));
    drag_->track_drag(plain);
    // No dead zone is set, so this motion would lift an image button. With no copy to float, the
    // drag has to end idle and not go on dragging nothing.
    h_.move({400, 400}, true);
    EXPECT_EQ(lifts_, 0) << "nothing to lift";
    EXPECT_EQ(drag_->state, DragDrop::STATE_IDLE);
    EXPECT_EQ(copies(), 0u);
}

// Mend: a drag that ends without a drop used to leave its floating copy on screen for ever.
TEST_F(DragDropTest, ADragEndedWithoutADropReleasesItsCopy) {
    press_and_move({0, -50});
    ASSERT_EQ(copies(), 1u);
    // Starting again in mid-drag gives up the first copy without a drop and goes back to tracking,
    // so a further motion is needed before a new copy appears.
    drag_->track_drag(book_);  // a second touch starts another drag
    h_.frame();
    EXPECT_EQ(copies(), 0u);
    EXPECT_EQ(drops_, 0);
    EXPECT_EQ(drag_->state, DragDrop::STATE_TRACKING);

    h_.move(start_point() + Vec2{0, -80}, true);
    ASSERT_EQ(copies(), 1u);
    // Ending by hand is not a drop: the copy goes and on_drop stays silent, and the real release
    // that follows must find no drag left to finish.
    drag_->end_drag();
    h_.frame();
    EXPECT_EQ(copies(), 0u);
    EXPECT_EQ(drag_->state, DragDrop::STATE_IDLE);
    h_.release(start_point());
    EXPECT_EQ(drops_, 0);
}

// Mend: the tracked element's screen replaced mid-drag cancels the drag.
TEST_F(DragDropTest, TheElementLeavingTheTreeCancelsTheDrag) {
    press_and_move({0, -50});
    ASSERT_EQ(drag_->state, DragDrop::STATE_DRAGGING);
    // The book is a child of the screen and goes with it. The copy hangs under the root, so only
    // the cancelled drag can take it away.
    screen_->queue_free();
    h_.frame();
    EXPECT_EQ(drag_->state, DragDrop::STATE_IDLE);
    EXPECT_EQ(copies(), 0u);
    EXPECT_FALSE(drag_->tracked_node);
    EXPECT_FALSE(drag_->on_drop);
    EXPECT_FALSE(drag_->on_lift);
    EXPECT_FALSE(drag_->payload.has_value());
    h_.release(Vec2{0, 0});
    EXPECT_EQ(drops_, 0) << "no callback reaches the released screen";
}

}  // namespace
}  // namespace duel::test
