// Confirmation and text-entry popups answered through the hit test, and value deltas.
#include "components/component_helpers.h"
#include "components/confirm_popup.h"
#include "components/delta_anim.h"
#include "components/text_entry_popup.h"
#include "overlay_fixture.h"
#include "platform/animation_player.h"
#include "platform/label.h"
#include "platform/line_edit.h"
#include "platform/rich_text_label.h"

namespace duel::test {
namespace {

// Opens popups from coroutines that wait for the answer, answers them with presses and keys
// through the harness, and checks what the caller received. The coroutines write into variables of
// the test, together with a count and whether the popup had already left the tree, so that a
// missing, doubled or early answer shows up. Popups and deltas are added under the root, where the
// last child is the newest and lies on top. The later tests summon value deltas over a plain
// target and check their place, text, colours and release.
struct Answer {
    int count = 0;
    bool popup_gone = false;  // the popup had left the tree when the answer came
};

// The text is taken by value so that it lives on in the coroutine while it waits. The global
// object and both result pointers are borrowed and have to outlive the wait.
Task<> ask_confirm(Global& g, std::string text, std::optional<bool>* out, Answer* a) {
    ConfirmPopup* popup = g.summon_confirm(std::move(text));
    // The popup may be destroyed during the wait, as when it is released unanswered. The weak
    // reference makes that readable afterwards, where the plain pointer could dangle.
    WeakRef<ConfirmPopup> ref(popup);
    // Holds true or false for an answer and is empty when the popup went away without one.
    std::optional<bool> yes = co_await popup->popup_closed;
    a->popup_gone = !ref || !ref->is_inside_tree();
    ++a->count;
    *out = yes;
}

// The two layers of optional tell three endings apart: the outer one stays unset when no answer
// came, an inner null means that the entry was cancelled, and an inner text is what was submitted.
Task<> ask_text(Global& g, std::optional<std::string> label, std::optional<std::string> start,
                std::optional<std::optional<std::string>>* out, Answer* a) {
    TextEntryPopup* popup = g.summon_text_entry(std::move(label), std::move(start));
    std::optional<std::optional<std::string>> text = co_await popup->popup_closed;
    a->popup_gone = !popup->is_inside_tree();
    ++a->count;
    // Written only when there was an answer, so a popup that merely went away leaves the caller's
    // variable unset.
    if (text) *out = std::move(*text);
}

class PopupTest : public OverlayTest {
protected:
    // The last child of the root, which is the overlay summoned most recently.
    Control* top() { return h_.root().get_child(h_.root().child_count() - 1)->as_control(); }
    // A point on the dimmed area outside the panel.
    static constexpr Vec2 outside{40, 40};
};

TEST_F(PopupTest, EveryOverlayLayoutBuildsWithItsControllerAndBindsItsElements) {
    for (const char* path :
         {"components/tooltip", "components/notification", "components/confirm_popup",
          "components/text_entry_popup", "components/delta_anim"}) {
        SCOPED_TRACE(path);
        // The failure count belongs to the class and not to one layout, so it is compared with its
        // value before the build, not with zero.
        const size_t failures = Node::bind_failure_count();
        std::unique_ptr<Control> made = instantiate_component<Control>(path);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made->as_control(), nullptr);
        Node* added = h_.root().add_child(std::move(made));
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(Node::bind_failure_count(), failures) << "every element is where it is bound";
        // Released before the next layout is built, so that each is checked on its own.
        added->queue_free();
        h_.frame();
    }
}

TEST_F(PopupTest, ConfirmAnswersByItsButtonsAndByAPressOutside) {
    struct Row {
        const char* press;  // a path below the popup, or "" for the area outside
        bool expected;
    };
    for (Row row : {Row{"nine_patch_rect/yes_button", true},
                    Row{"nine_patch_rect/no_button", false}, Row{"", false}}) {
        SCOPED_TRACE(row.press);
        // The records run on through the test; without this the count of one click sound would
        // include those of earlier rows.
        audio_->clear_records();
        h_.advance_ms(200);  // past the sound's debounce
        std::optional<bool> answer;
        Answer a;
        screen_->start(ask_confirm(global_, "Leave the duel?", &answer, &a));
        Control* popup = top();
        ASSERT_EQ(popup->name(), "confirm_popup");
        h_.advance_ms(300);
        auto* label = popup->get_node_as<RichTextLabel>("nine_patch_rect/rich_text_label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->get_text(), "Leave the duel?");
        if (*row.press)
            ASSERT_TRUE(h_.click("confirm_popup/" + std::string(row.press)));
        else
            h_.click(outside);
        ASSERT_EQ(a.count, 1);
        // A press outside counts as a plain no, not as a missing answer, so all three rows expect
        // a value.
        EXPECT_EQ(answer, row.expected);
        EXPECT_TRUE(a.popup_gone) << "removed before it reports";
        // The press outside sounds as well, unlike in the text entry, where it is silent.
        EXPECT_EQ(effects("sound/button.wav"), 1);
        h_.frame();
        EXPECT_EQ(h_.root().find_child("confirm_popup"), nullptr);
    }
}

TEST_F(PopupTest, PopupsStackAndEachAnswersItsOwnCaller) {
    std::optional<bool> first, second;
    Answer a1, a2;
    screen_->start(ask_confirm(global_, "first", &first, &a1));
    screen_->start(ask_confirm(global_, "second", &second, &a2));
    h_.advance_ms(300);
    // Reached by its place as the last child, since both popups are of the same kind and a path by
    // name would not say which one is meant.
    h_.click(h_.root()
                 .get_child(h_.root().child_count() - 1)
                 ->get_node_as<Control>("nine_patch_rect/yes_button")
                 ->center());
    EXPECT_EQ(second, true);
    EXPECT_FALSE(first.has_value()) << "the one below still waits";
    h_.frame();
    // Once the upper popup has been removed, the path by name leads to the first one, which must
    // still be able to answer.
    ASSERT_TRUE(h_.click("confirm_popup/nine_patch_rect/no_button"));
    EXPECT_EQ(first, false);
}

TEST_F(PopupTest, APopupReleasedUnansweredNeverLeavesItsCallerHanging) {
    std::optional<bool> answer;
    Answer a;
    screen_->start(ask_confirm(global_, "Released?", &answer, &a));
    // Released from outside, with no button or key involved, as would happen if something else
    // cleared the tree.
    h_.root().find_child("confirm_popup")->queue_free();
    h_.frames(2);
    // The count shows that the wait came to an end, while the unset answer lets the caller tell
    // this from a no.
    EXPECT_EQ(a.count, 1) << "the caller carried on";
    EXPECT_FALSE(answer.has_value()) << "with no answer";
}

TEST_F(PopupTest, TextEntryReturnsTheTypedText) {
    std::optional<std::optional<std::string>> answer;
    Answer a;
    screen_->start(ask_text(global_, "Your name", "Ro", &answer, &a));
    h_.advance_ms(300);
    auto* label = h_.root().get_node_as<Label>("text_entry_popup/ui/label");
    auto* field = h_.root().get_node_as<LineEdit>("text_entry_popup/ui/line_edit");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(label->get_text(), "Your name");
    EXPECT_EQ(field->get_text(), "Ro");
    // The typed letters go to the end of the starting text, not over it: "Ro" and "ok" give
    // "Rook".
    ASSERT_TRUE(h_.click("text_entry_popup/ui/line_edit"));
    h_.app().push_event(AppEvent::text_input("ok"));
    h_.frame();
    ASSERT_TRUE(h_.click("text_entry_popup/ui/done_button"));
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(answer, std::optional<std::string>("Rook"));
    EXPECT_TRUE(a.popup_gone);
    EXPECT_EQ(effects("sound/button.wav"), 1);
}

TEST_F(PopupTest, TextEntryPressOutsideAnswersNullWithoutASound) {
    std::optional<std::optional<std::string>> answer;
    Answer a;
    screen_->start(ask_text(global_, std::nullopt, std::nullopt, &answer, &a));
    h_.advance_ms(300);
    // Both arguments were null: the label falls back to its standard words and the field starts
    // empty.
    EXPECT_EQ(h_.root().get_node_as<Label>("text_entry_popup/ui/label")->get_text(), "Text input");
    EXPECT_EQ(h_.root().get_node_as<LineEdit>("text_entry_popup/ui/line_edit")->get_text(), "");
    h_.click(outside);
    ASSERT_EQ(a.count, 1);
    ASSERT_TRUE(answer.has_value());
    // The outer optional is set, so the popup did answer. What it answered is null, which a caller
    // can tell from someone submitting an empty field.
    EXPECT_FALSE(answer->has_value()) << "null, not an empty text";
    EXPECT_EQ(effects("sound/button.wav"), 0);
}

TEST_F(PopupTest, TextEntryWithAnEmptyLabelShowsTextInput) {
    std::optional<std::optional<std::string>> answer;
    Answer a;
    screen_->start(ask_text(global_, std::string(), std::string(), &answer, &a));
    h_.frame();
    EXPECT_EQ(h_.root().get_node_as<Label>("text_entry_popup/ui/label")->get_text(), "Text input");
}

// A popup takes the keys while open: Escape is no; Enter is yes only for a question marked
// harmless; every other key is swallowed.
TEST_F(PopupTest, ConfirmAnswersByKeysOnlyAsItsQuestionAllows) {
    struct Row {
        const char* what;
        bool enter_confirms;
        std::vector<Key> keys;
        std::optional<bool> expected;  // nullopt: still open
    };
    const Row rows[] = {
        {"escape is no", false, {Key::ESCAPE}, false},
        {"escape is no when harmless", true, {Key::ESCAPE}, false},
        {"enter is nothing by default", false, {Key::ENTER, Key::SPACE}, std::nullopt},
        {"enter is yes when harmless", true, {Key::ENTER}, true},
        {"space is never an answer", true, {Key::SPACE, Key::LEFT}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<bool> answer;
        Answer a;
        screen_->start(ask_confirm(global_, "Play the tutorial?", &answer, &a));
        auto* popup = dynamic_cast<ConfirmPopup*>(top());
        ASSERT_NE(popup, nullptr);
        // Set on the open popup before any key is sent; the flag is read when Enter arrives, not
        // fixed when the popup is summoned.
        popup->enter_confirms = row.enter_confirms;
        h_.frame();
        for (Key k : row.keys) {
            h_.app().push_event(AppEvent::key_press(k));
            // One frame for each key, so a key is handled before the next is queued.
            h_.frame();
        }
        EXPECT_EQ(answer, row.expected);
        EXPECT_EQ(a.count, row.expected ? 1 : 0);
        // A row that expects no answer leaves its popup open. It is closed by hand, so that the
        // next row does not start with an old one in the tree.
        if (!row.expected) {
            ASSERT_TRUE(h_.click("confirm_popup/nine_patch_rect/no_button"));
        }
        h_.frame();
        EXPECT_EQ(h_.root().find_child("confirm_popup"), nullptr);
    }
}

TEST_F(PopupTest, KeysAndTextBelowAnOpenPopupReachNothingButTheWindowKeys) {
    int screen_keys = 0, toggles = 0;
    // F11 is counted apart from the rest, because it is the one key here that an open popup lets
    // through.
    h_.app().key_pressed.connect(screen_, [&](const AppEvent& e) {
        if (e.key == Key::F11)
            ++toggles;
        else
            ++screen_keys;
    });
    auto* field = screen_->emplace_child<LineEdit>("field");
    field->set_size({300, 40});
    // The field holds the focus before the popup opens, so it would receive the typing if the
    // popup did not take it.
    field->grab_focus();
    std::optional<bool> answer;
    Answer a;
    screen_->start(ask_confirm(global_, "Leave the duel?", &answer, &a));
    h_.frame();
    // Space and Enter are no answer here because enter_confirms was left at its default, so the
    // popup stays open through all four keys.
    for (Key k : {Key::SPACE, Key::ENTER, Key::BACKSPACE, Key::F11})
        h_.app().push_event(AppEvent::key_press(k));
    h_.app().push_event(AppEvent::text_input("x"));
    h_.frame();
    EXPECT_EQ(screen_keys, 0) << "the screen's shortcuts wait for the answer";
    EXPECT_EQ(toggles, 1) << "fullscreen still switches";
    EXPECT_EQ(field->get_text(), "") << "no typing into the field below";
    EXPECT_EQ(a.count, 0);
    h_.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h_.frame();
    EXPECT_EQ(answer, false);
    // Answered, the keys go where they went before.
    h_.app().push_event(AppEvent::text_input("y"));
    // The first Escape was used up by the popup as its no. This second one finds no popup and
    // reaches the screen, so the count of screen keys is one and not two.
    h_.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h_.frame();
    // Typing works again with no new press on the field, so the focus has come back to it.
    EXPECT_EQ(field->get_text(), "y");
    EXPECT_EQ(screen_keys, 1);
}

TEST_F(PopupTest, TextEntryTakesTypingEnterSubmitsEscapeAndCancelGiveNull) {
    struct Row {
        const char* what;
        const char* finish;  // a key name or a button path below the popup
        std::optional<std::string> expected;
        int sounds;
    };
    const Row rows[] = {
        {"enter submits", "enter", std::string("Rook"), 1},
        {"escape cancels", "escape", std::nullopt, 0},
        {"cancel button", "ui/cancel_button", std::nullopt, 1},
        {"done button", "ui/done_button", std::string("Rook"), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        audio_->clear_records();
        // Without the pause, the sound of the previous row's button could suppress this one and
        // the count would come out too low.
        h_.advance_ms(200);  // past the sound's debounce
        std::optional<std::optional<std::string>> answer;
        Answer a;
        screen_->start(ask_text(global_, "Your name", "Ro", &answer, &a));
        h_.advance_ms(300);
        // The field has the focus from the start: typing goes there with no press.
        h_.app().push_event(AppEvent::text_input("ox"));
        // From "Ro" the field goes to "Roox", then "Roo", then "Rook". This shows that Backspace
        // reaches the field as well and takes one character from the end.
        h_.app().push_event(AppEvent::key_press(Key::BACKSPACE));
        h_.app().push_event(AppEvent::text_input("k"));
        h_.frame();
        const std::string finish = row.finish;
        if (finish == "enter" || finish == "escape") {
            h_.app().push_event(AppEvent::key_press(finish == "enter" ? Key::ENTER : Key::ESCAPE));
            h_.frame();
        } else {
            ASSERT_TRUE(h_.click("text_entry_popup/" + finish));
        }
        ASSERT_EQ(a.count, 1);
        // A cancelled entry is still an answer: the outer optional must be set in every row, even
        // where the text inside is null.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, row.expected);
        EXPECT_TRUE(a.popup_gone);
        // The sound belongs to the way of answering, not to the result: the cancel button sounds
        // although it gives null, Enter sounds like the done button, and Escape is silent.
        EXPECT_EQ(effects("sound/button.wav"), row.sounds);
        h_.frame();
    }
}

TEST_F(PopupTest, DeltaGoesAboveFromTop80AndBelowUnder) {
    struct Row {
        float top;
        bool up;
        float delta_top;
    };
    // The side changes between a top of 103 and one of 104. At 104 the delta goes 80 higher, to
    // 24; at 103 it goes below the target, at 103 + 50 = 153. A target near the top edge therefore
    // never pushes its delta out of view.
    for (Row row : {Row{79, false, 79 + 50}, Row{103, false, 103 + 50}, Row{104, true, 24},
                    Row{400, true, 320}}) {
        SCOPED_TRACE(row.top);
        ColorRect* b = target({300, row.top, 100, 50});
        global_.summon_delta(b, 5, Color{0, 1, 0, 1});
        auto* delta = dynamic_cast<DeltaAnim*>(top());
        ASSERT_NE(delta, nullptr);
        EXPECT_FLOAT_EQ(delta->global_rect().y, row.delta_top);
        // Centred on the target: its middle is at 300 + 50, and the delta starts 25 to the left of
        // that, at 325.
        EXPECT_FLOAT_EQ(delta->global_rect().x, 300 + 50 - 25);
        EXPECT_EQ(delta->animation_player()->current_animation(), row.up ? "fadeup" : "fadedown");
        EXPECT_TRUE(delta->label()->is_visible());
        // The delta releases itself when its animation ends, which may happen within the loop, so
        // each step asks the weak reference before touching it.
        WeakRef<DeltaAnim> ref(delta);
        // Its text never leaves the view on the way, even at the top edge.
        for (int step = 0; step < 12 && ref; ++step) {
            const Rect text = ref->label()->global_rect();
            EXPECT_GE(text.y, 0.f) << "step " << step;
            h_.advance_ms(100);
        }
        EXPECT_FALSE(ref) << "released once its animation is over";
        b->queue_free();
    }
}

TEST_F(PopupTest, DeltaTextAndColour) {
    struct Row {
        int value;
        const char* text;
    };
    // A gain gets a plus sign, a loss keeps its own minus, and zero has no sign at all.
    for (Row row : {Row{5, "+5"}, Row{-5, "-5"}, Row{0, "0"}, Row{12, "+12"}}) {
        SCOPED_TRACE(row.value);
        ColorRect* b = target({300, 300, 100, 50});
        const Color red{0.86f, 0.1f, 0.1f, 1};
        global_.summon_delta(b, row.value, red);
        auto* delta = dynamic_cast<DeltaAnim*>(top());
        ASSERT_NE(delta, nullptr);
        EXPECT_EQ(delta->label()->get_text(), row.text);
        EXPECT_EQ(delta->label()->get_font_color(), red);
        // As long as the twelve steps of the test above, by which time a delta is gone, so none is
        // left over its target when that is released.
        h_.advance_seconds(1.2);
        b->queue_free();
    }
}

// The shadow under the text stays dark for the usual colours and turns light for a text
// too dark to read on a dark panel, so a black delta still shows.
TEST_F(PopupTest, DeltaShadowContrastsWithItsText) {
    struct Row {
        const char* what;
        Color text;
        bool light_shadow;
    };
    // The switch lies well below middle brightness: dark grey, averaging about 0.11 over its
    // channels, gets a light shadow, while health red, at about 0.44, still keeps the dark one.
    const Row rows[] = {
        {"black", {0, 0, 0, 1}, true},
        {"dark grey", {0.1f, 0.1f, 0.12f, 1}, true},
        {"health red", {1, 0.02f, 0.29f, 1}, false},
        {"mana blue", {0.27f, 0.55f, 1, 1}, false},
        {"white", {1, 1, 1, 1}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ColorRect* b = target({300, 300, 100, 50});
        global_.summon_delta(b, -2, row.text);
        auto* delta = dynamic_cast<DeltaAnim*>(top());
        ASSERT_NE(delta, nullptr);
        ASSERT_NE(delta->shadow(), nullptr);
        const Color shadow = delta->shadow()->get_font_color();
        // The plain average of the three channels. Only the half it falls in is compared, so the
        // exact shade of the shadow may change without breaking the test.
        const float brightness = (shadow.r + shadow.g + shadow.b) / 3;
        EXPECT_EQ(brightness > 0.5f, row.light_shadow) << brightness;
        EXPECT_EQ(delta->label()->get_font_color(), row.text) << "the text keeps its colour";
        h_.advance_seconds(1.2);
        b->queue_free();
    }
}

}  // namespace
}  // namespace duel::test
