// The notification banner: the queue, sticky notifications, presses while sliding, the timer
// with a callback, the double-leave mend, the layout's height, and names shown as text.
#include "components/notification.h"
#include "overlay_fixture.h"
#include "platform/animation_player.h"
#include "platform/rich_text_label.h"
#include "platform/timer.h"

namespace duel::test {
namespace {

// Summons notifications through the global object, moves the harness clock and checks which text
// the banner shows, which ones still wait and which callbacks have run. A notification slides in,
// stays until its timer or a press ends it (a sticky one waits for the press) and slides out; only
// then does the next one leave the queue. Waits are computed from the banner's own timer plus an
// allowance for the slide. Presses go through the hit test at the banner's middle, so they land
// only while that point is in view. The last test checks the markup escaping without a banner.
class NotificationTest : public OverlayTest {
protected:
    // The time slide_in takes, and a little more.
    static constexpr uint64_t slide_ms = 400;
    // The full wait time set on the timer, not what is left of it, in whole milliseconds: 2.5
    // seconds would give 2500.
    uint64_t timer_ms() const { return uint64_t(banner_->timer()->get_wait_time() * 1000); }
    std::string shown() const { return banner_->text.value_or("<none>"); }
    void press_banner() { h_.click(banner_->background()->center()); }
};

TEST_F(NotificationTest, ThreeInOneFrameShowOneAfterAnother) {
    global_.summon_notification("one");
    global_.summon_notification("two");
    global_.summon_notification("three");
    EXPECT_TRUE(banner_->showing_notification);
    EXPECT_EQ(shown(), "one");
    // The one on show is no longer in the queue, so three summons leave two waiting.
    EXPECT_EQ(banner_->future_notifications.size(), 2u);
    EXPECT_TRUE(banner_->animation_player()->is_playing()) << "the first slides in at once";
    for (const char* next : {"two", "three"}) {
        SCOPED_TRACE(next);
        h_.advance_ms(timer_ms());  // the timer runs out; slide_in plays backwards
        EXPECT_NE(shown(), next) << "not before the previous one has slid out";
        // The allowance is a little longer than the slide, so the next one is on show, and its own
        // timer running, before the loop comes round again.
        h_.advance_ms(slide_ms);
        EXPECT_EQ(shown(), next);
    }
    h_.advance_ms(timer_ms() + slide_ms);
    EXPECT_FALSE(banner_->showing_notification);
    EXPECT_TRUE(banner_->future_notifications.empty());
}

TEST_F(NotificationTest, StickyStaysUntilPressedAndRunsItsCallbackThen) {
    int clicks = 0;
    global_.summon_notification("sticky", true, [&clicks] { ++clicks; });
    // Sixty seconds with no press: neither the text nor the callback may be touched by the clock.
    h_.advance_seconds(60);
    EXPECT_EQ(shown(), "sticky");
    EXPECT_TRUE(banner_->showing_notification);
    EXPECT_EQ(clicks, 0);
    press_banner();
    EXPECT_EQ(clicks, 1);
    h_.advance_ms(slide_ms);
    EXPECT_FALSE(banner_->showing_notification);
    // The banner is idle by now. Neither this press nor the ten seconds after it may run the spent
    // callback a second time.
    press_banner();
    h_.advance_seconds(10);
    EXPECT_EQ(clicks, 1) << "one call per callback";
}

TEST_F(NotificationTest, EarlyDismissedThenStickyStillWaitsForItsPress) {
    global_.summon_notification("plain");
    global_.summon_notification("sticky", true);
    h_.advance_ms(slide_ms);
    press_banner();
    h_.advance_ms(slide_ms);
    ASSERT_EQ(shown(), "sticky");
    // Long enough for the timer of the dismissed notification to run out three times over. If the
    // early dismissal left it in force, it would take the sticky one away here.
    h_.advance_ms(slide_ms + timer_ms() * 3);
    EXPECT_EQ(shown(), "sticky") << "the first one's timer does not take the sticky one away";
    EXPECT_TRUE(banner_->showing_notification);
}

TEST_F(NotificationTest, PressWhileSlidingIsIgnoredEitherWay) {
    int clicks = 0;
    global_.summon_notification("sliding", true, [&clicks] { ++clicks; });
    // Sticky, so the clock cannot remove it: if it vanished later, a stray press would be the only
    // cause.
    global_.summon_notification("next", true);
    // Late enough for the banner's middle to have come into view and early enough for it to be
    // still moving; the two assertions after it hold the test to that.
    h_.advance_ms(300);
    ASSERT_TRUE(banner_->is_sliding());
    ASSERT_GT(banner_->background()->center().y, 0) << "on screen, so the press lands";
    press_banner();
    EXPECT_EQ(clicks, 0) << "a press while sliding in";
    h_.advance_ms(slide_ms);
    press_banner();
    ASSERT_EQ(clicks, 1);
    // A short step, so the banner has begun to leave but its middle can still be pressed.
    h_.advance_ms(34);
    ASSERT_TRUE(banner_->is_sliding());
    ASSERT_GT(banner_->background()->center().y, 0);
    press_banner();
    h_.advance_ms(slide_ms);
    EXPECT_EQ(shown(), "next") << "a press while sliding out skips nothing";
    EXPECT_TRUE(banner_->showing_notification);
    // Lets the second one finish sliding in. A press kept for later, instead of being ignored,
    // would dismiss it in this time.
    h_.advance_ms(slide_ms);
    EXPECT_EQ(shown(), "next") << "and does not dismiss the next one";
}

TEST_F(NotificationTest, TimerPathCallsTheCallbackToo) {
    int clicks = 0;
    global_.summon_notification("timed", false, [&clicks] { ++clicks; });
    // The timer counts from the moment of showing, slide included: nothing has run 50 ms before
    // the wait time is over, and the callback has run 50 ms after it.
    h_.advance_ms(timer_ms() - 50);
    EXPECT_EQ(clicks, 0);
    h_.advance_ms(100);
    EXPECT_EQ(clicks, 1);
    h_.advance_ms(slide_ms);
    EXPECT_FALSE(banner_->showing_notification);
}

// The mend: a leave request while leaving (a press during the slide-out, then the timer) used
// to pop the queue twice, losing a queued notification and its callback.
TEST_F(NotificationTest, ASecondLeaveWhileLeavingLosesNothing) {
    std::vector<std::string> calls;
    global_.summon_notification("first", false, [&calls] { calls.push_back("first"); });
    global_.summon_notification("second", false, [&calls] { calls.push_back("second"); });
    global_.summon_notification("third", true, [&calls] { calls.push_back("third"); });
    h_.advance_ms(slide_ms);
    banner_->exit_notification();  // leaving begins
    banner_->exit_notification();  // a second request while sliding out
    h_.advance_ms(timer_ms());     // the first one's timer would have run out meanwhile
    // The second one came on about one slide into that wait, so its own timer has not run out yet.
    // Had the queue been popped twice, the third would be on show and nothing would be waiting.
    EXPECT_EQ(shown(), "second");
    EXPECT_EQ(banner_->future_notifications.size(), 1u);
    h_.advance_ms(timer_ms() + slide_ms);
    EXPECT_EQ(shown(), "third");
    press_banner();
    h_.advance_ms(slide_ms);
    // Leaving runs the callback whichever way it came about: the first by exit_notification, the
    // second by its timer, the third by a press.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(banner_->showing_notification);
}

TEST_F(NotificationTest, MovedToAnotherScreenItCarriesOnWithItsQueue) {
    global_.summon_notification("first");
    global_.summon_notification("second", true);
    // Still within the slide in, so both a running animation and a running timer have to survive
    // the move between screens.
    h_.advance_ms(200);
    // What the scene loader does on a change of screen: the banner goes to the new screen.
    auto* next = h_.root().emplace_child<Control>("next_screen");
    next->set_full_rect();
    // remove_child hands over ownership, which add_child takes. This must come before the old
    // screen is queued for release, or the banner would go with it. The loader's pointer stays
    // good because the object itself is the same.
    next->add_child(screen_->remove_child(banner_));
    screen_->queue_free();
    h_.advance_ms(timer_ms() + slide_ms);
    EXPECT_EQ(shown(), "second");
    h_.advance_ms(slide_ms);
    EXPECT_TRUE(banner_->showing_notification);
    press_banner();
    h_.advance_ms(slide_ms);
    EXPECT_FALSE(banner_->showing_notification);
}

TEST_F(NotificationTest, ExitWhileIdleDoesNothing) {
    // With nothing on show there is nothing to slide out, so neither the animation nor the queue
    // may start.
    banner_->exit_notification();
    h_.advance_ms(slide_ms);
    EXPECT_FALSE(banner_->showing_notification);
    EXPECT_FALSE(banner_->animation_player()->is_playing());
}

TEST_F(NotificationTest, BannerGrowsTwentySixPixelsALine) {
    global_.summon_notification("one");
    h_.frames(3);
    const float one = banner_->background()->get_size().y;
    // Called on the banner directly: a summon would queue this text behind the one still on show,
    // and the height would not change yet.
    banner_->show_notification("one\ntwo", false, {});
    h_.frames(3);
    EXPECT_FLOAT_EQ(banner_->background()->get_size().y - one, 2 * 26);
    RichTextLabel* label = banner_->label();
    EXPECT_GE(label->get_size().y, label->content_height()) << "the whole text fits";
}

TEST_F(NotificationTest, ANameWithMarkupShowsItsCharacters) {
    const std::string name = "[color=#00FF00]Eve[/color] [b]x[/b]";
    // Only the name is escaped. The markup around it is meant to work, so the label has to show
    // the name's brackets as characters and hide those around the last word.
    global_.summon_notification(Global::escape_rich_text(name) + " wants a [b]duel[/b]");
    RichTextLabel* label = banner_->label();
    EXPECT_EQ(label->parsed_text(), name + " wants a duel");
    // Matching characters alone would not prove that no style leaked, so the spans are checked
    // too: none may be coloured, and the one holding the name may not be bold, though the last
    // word is.
    const auto spans = parse_bbcode(label->get_text());
    for (const auto& span : spans) {
        EXPECT_FALSE(span.color.has_value()) << span.text;
        if (span.text.find("Eve") != std::string::npos) {
            EXPECT_FALSE(span.bold);
        }
    }
}

TEST_F(NotificationTest, WithoutABannerTheTextIsLoggedAndNothingBreaks) {
    // The banner is still in the tree; it is only out of reach of the summon, which goes through
    // the loader's pointer.
    loader_->notification = nullptr;
    global_.summon_notification("lost?");
    EXPECT_TRUE(h_.log().contains("No notification banner for: lost?"));
    EXPECT_FALSE(banner_->showing_notification);
}

// Notifications pushed before the banner enters the tree (an early server push) show once
// it does, and later ones follow as usual.
TEST_F(NotificationTest, PushedBeforeTheBannerIsInTheTreeTheyShowWhenItEnters) {
    std::unique_ptr<Notification> fresh = Notification::create();
    // Stays usable after the unique pointer is given to the screen below, since only the ownership
    // moves.
    Notification* early = fresh.get();
    loader_->notification = early;
    global_.summon_notification("EARLY");
    global_.summon_notification("SECOND");
    EXPECT_FALSE(early->showing_notification) << "nothing shows outside the tree";
    screen_->add(std::move(fresh));
    h_.frame();
    ASSERT_TRUE(early->showing_notification);
    EXPECT_EQ(early->text, "EARLY");
    // Timed by this banner's own timer; timer_ms() reads the fixture's banner, which is another
    // object.
    h_.advance_ms(uint64_t(early->timer()->get_wait_time() * 1000) + slide_ms);
    EXPECT_EQ(early->text, "SECOND");
    h_.advance_ms(uint64_t(early->timer()->get_wait_time() * 1000) + slide_ms);
    EXPECT_FALSE(early->showing_notification);
    global_.summon_notification("LATER");
    EXPECT_EQ(early->text, "LATER");
}

// A flood: plain notifications beyond a few waiting are dropped oldest first with one log
// line; one with an action is never dropped, and a newer one of its kind replaces it. A
// correct notification after the flood still shows, and every text is cut to the bound.
TEST_F(NotificationTest, AFloodKeepsAFewPlainOnesAndEveryActionKind) {
    int challenge_presses = 0, login_presses = 0, old_challenge = 0;
    global_.summon_notification("showing");
    // The last argument names the kind. A waiting notification with an action gives way to a newer
    // one of the same kind, while different kinds wait side by side.
    global_.summon_notification(
        "old challenge", true, [&] { ++old_challenge; }, "challenge");
    global_.summon_notification(
        "login elsewhere", true, [&] { ++login_presses; }, "old_login");
    for (int i = 0; i < 100000; ++i) global_.summon_notification("plain " + std::to_string(i));
    // A text of 1,048,576 bytes: it has to be cut when it is taken in, not merely when drawn, as
    // the sizes of the waiting entries are summed below.
    global_.summon_notification(std::string(1 << 20, 'x'));
    global_.summon_notification(
        "new challenge", true, [&] { ++challenge_presses; }, "challenge");
    global_.summon_notification("correct");
    EXPECT_EQ(h_.log().count("Notification: too many waiting; dropping the oldest plain ones."),
              1u);
    std::vector<std::string> waiting;
    size_t bytes = 0;
    for (const Notification::Entry& e : banner_->future_notifications) {
        waiting.push_back(e.text.size() > 40 ? "<long>" : e.text);
        bytes += e.text.size();
    }
    // The new challenge takes the place of the old one at the front and does not go to the end.
    // Four plain ones are kept: the flood ends with 99996 to 99999 waiting, then the long text and
    // the last one each push out the oldest, leaving 99998 and 99999 before them.
    EXPECT_EQ(waiting, (std::vector<std::string>{"new challenge", "login elsewhere", "plain 99998",
                                                 "plain 99999", "<long>", "correct"}));
    EXPECT_LE(bytes, Notification::max_text_bytes * waiting.size());
    // They show in order; the replaced challenge's action never runs.
    const uint64_t wait_ms = uint64_t(banner_->timer()->get_wait_time() * 1000);
    h_.advance_ms(wait_ms + slide_ms);
    // The challenge is only now sliding in, and a press during a slide is ignored, so the slide
    // has to finish first.
    h_.advance_ms(slide_ms);
    EXPECT_EQ(shown(), "new challenge");
    press_banner();
    h_.advance_ms(slide_ms);
    EXPECT_EQ(challenge_presses, 1);
    EXPECT_EQ(old_challenge, 0);
    EXPECT_EQ(shown(), "login elsewhere");
    h_.advance_ms(slide_ms);
    press_banner();
    h_.advance_ms(slide_ms);
    EXPECT_EQ(login_presses, 1);
    // Two rounds see off plain 99998 and plain 99999, which leaves the long text on show.
    for (int i = 0; i < 2; ++i) h_.advance_ms(wait_ms + slide_ms);
    EXPECT_LE(shown().size(), Notification::max_text_bytes);
    // The ellipsis marks the cut and counts towards the bound: its three UTF-8 bytes are part of
    // the size just compared.
    EXPECT_TRUE(shown().ends_with("\u2026"));
    h_.advance_ms(wait_ms + slide_ms);
    EXPECT_EQ(shown(), "correct");
}

TEST(EscapeRichText, ShowsEveryCharacterAsWritten) {
    // Besides whole tags, the list holds the cases that a simple replacement gets wrong: a text
    // that looks like an escape itself, doubled brackets, single brackets and a tag that is never
    // closed.
    for (std::string text : {"", "plain", "[b]", "[/b]", "[lb]", "[[b]]", "a[color=#DC0000]b",
                             "[center]x[/center]", "[", "]", "[i]open"}) {
        SCOPED_TRACE(text);
        const std::string escaped = Global::escape_rich_text(text);
        EXPECT_EQ(plain_text(parse_bbcode(escaped)), text);
        // Markup left open inside the text must not swallow the closing tag that follows it, nor
        // may the escaped part break the bold around it.
        EXPECT_EQ(plain_text(parse_bbcode("[b]" + escaped + "[/b]")), text)
            << "inside markup of its own";
    }
}

}  // namespace
}  // namespace duel::test
