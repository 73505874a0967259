// The text controls' properties by name: each kind of value they take, what they reject
// (and then keep), rounding and bounds of the font size, and the second names rich text
// answers to.
#include "platform/button.h"
#include "platform/check_box.h"
#include "platform/line_edit.h"
#include "platform/rich_text_label.h"
#include "platform/test_harness.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

// Runs tables of property writes against live text controls, each row giving a name, a value,
// whether the control should take it and what should be read back. The rows of a table run in
// order on one control, so each starts from the state the rows before it left, and a rejected
// write must leave that state alone. Typed getters then confirm that a write by name reached the
// control's real state. The last test checks that text and font size written this way also change
// the minimum size.
struct Set {
    const char* name;
    Value value;
    bool taken;
    Value read_back;  // nil: not read back
};

// Reads the property, writes it and reads it again. A rejected write must leave the first reading
// unchanged; an accepted one must match read_back, unless that is nil, when only the acceptance is
// checked. Values are compared through value_text, so a mismatch prints as readable text.
void check(Control& c, std::initializer_list<Set> cases) {
    for (const auto& k : cases) {
        const Value before = c.get_property(k.name);
        EXPECT_EQ(c.set_property(k.name, k.value), k.taken) << c.name() << "." << k.name;
        const Value now = c.get_property(k.name);
        if (!k.taken) {
            EXPECT_EQ(value_text(now), value_text(before))
                << c.name() << "." << k.name << " changed";
        } else if (!is_nil(k.read_back)) {
            EXPECT_EQ(value_text(now), value_text(k.read_back)) << c.name() << "." << k.name;
        }
    }
}

// Serves both as a valid text and as a value of the wrong kind for sizes, colours and switches.
const std::string hello = "hello";
const Color red{1, 0, 0, 1};

TEST(ControlPropertiesTest, LabelTakesItsKindsAndKeepsWhatItRejects) {
    TestHarness h;
    auto* l = h.root().emplace_child<Label>("label");
    // Font sizes are rounded and then held between 1 and 512: 12.6 becomes 13, 900 becomes 512 and
    // 0 becomes 1. The text written to font_size afterwards is refused, so the size must still be
    // 1. A number is accepted for the switch clip_text, where 1.0 reads back as true, but a text
    // for autowrap is not.
    check(*l, {
                  {"text", hello, true, hello},
                  {"text", 3.0, false, {}},
                  {"font_size", 12.6, true, 13.0},
                  {"font_size", 900.0, true, 512.0},
                  {"font_size", 0.0, true, 1.0},
                  {"font_size", hello, false, {}},
                  {"font_color", red, true, red},
                  {"font_color", hello, false, {}},
                  {"autowrap", true, true, true},
                  {"autowrap", hello, false, {}},
                  {"clip_text", 1.0, true, true},
                  {"align", std::string("middle"), false, {}},
                  {"valign", 5.0, false, {}},
              });
    EXPECT_TRUE(l->set_property("align", std::string("right")));
    EXPECT_EQ(l->get_align(), HAlign::Right);
    // An alignment can be given as a word or as a number: 2 is the bottom, while the 5 in the
    // table above is refused.
    EXPECT_TRUE(l->set_property("valign", 2.0));
    EXPECT_EQ(l->get_valign(), VAlign::Bottom);
    EXPECT_TRUE(l->set_property("visible", false)) << "the control's own properties still apply";
    EXPECT_FALSE(l->is_visible());
}

TEST(ControlPropertiesTest, RichTextAnswersToTwoNamesForTextAndColour) {
    TestHarness h;
    auto* r = h.root().emplace_child<RichTextLabel>("rich");
    // The align row has no value to read back, so only its acceptance is checked.
    check(*r, {
                  {"bbcode_text", std::string("[b]bold[/b]"), true, std::string("[b]bold[/b]")},
                  {"default_color", red, true, red},
                  {"default_color", 2.0, false, {}},
                  {"font_size", 900.0, true, 512.0},
                  {"autowrap", false, true, false},
                  {"clip_text", true, true, true},
                  {"align", std::string("center"), true, {}},
              });
    EXPECT_EQ(r->get_text(), "[b]bold[/b]");
    EXPECT_EQ(r->parsed_text(), "bold");
    // Both names read the same stored text with its tags; only parsed_text() leaves the tags out.
    EXPECT_EQ(value_text(r->get_property("text")), value_text(r->get_property("bbcode_text")));
    EXPECT_EQ(r->get_font_color(), red);
}

TEST(ControlPropertiesTest, ButtonsAndFieldsTakeTextSizeAndColour) {
    TestHarness h;
    auto* b = h.root().emplace_child<Button>("button");
    // The size rounds down here, 30.4 to 30, and a negative patch margin is refused rather than
    // raised to 0.
    check(*b, {
                  {"text", hello, true, hello},
                  {"font_size", 30.4, true, 30.0},
                  {"font_color", red, true, red},
                  {"font_color", hello, false, {}},
                  {"disabled", true, true, true},
                  {"patch_margin", -1.0, false, {}},
              });
    auto* c = h.root().emplace_child<CheckBox>("check");
    // A boolean is not turned into text: the second row must leave "hello" in place.
    check(*c, {
                  {"text", hello, true, hello},
                  {"text", true, false, {}},
                  {"font_color", red, true, red},
                  {"pressed", true, true, true},
              });
    auto* e = h.root().emplace_child<LineEdit>("field");
    check(*e, {
                  {"text", hello, true, hello},
                  {"placeholder_text", std::string("name"), true, std::string("name")},
                  {"placeholder_text", 1.0, false, {}},
                  {"font_size", hello, false, {}},
                  {"editable", false, true, false},
              });
    // These two check only that the field accepts the names.
    EXPECT_TRUE(e->set_property("font_color", red));
    EXPECT_TRUE(e->set_property("font_size", 24.0));
}

TEST(ControlPropertiesTest, ALongerTextOrALargerFontNeedsALargerButton) {
    TestHarness h;
    auto* b = h.root().emplace_child<Button>("button", "Go");
    auto* c = h.root().emplace_child<CheckBox>("check", "Go");
    // The casts give both list elements one type, which the braced list needs for its element type
    // to be deduced.
    for (Control* k : {static_cast<Control*>(b), static_cast<Control*>(c)}) {
        const Vec2 small = k->minimum_size();
        ASSERT_TRUE(k->set_property("text", std::string("Go on and on")));
        const Vec2 wide = k->minimum_size();
        EXPECT_GT(wide.x, small.x) << k->name();
        ASSERT_TRUE(k->set_property("font_size", 40.0));
        // Compared with the height taken after the text change, so the growth comes from the font
        // alone.
        EXPECT_GT(k->minimum_size().y, wide.y) << k->name();
        ASSERT_TRUE(k->set_property("text", std::string("Go")));
        // Size 20 brings back the first measurement, so it must measure the same as the size the
        // controls start with. The equality also shows that no larger earlier measurement sticks.
        ASSERT_TRUE(k->set_property("font_size", 20.0));
        EXPECT_EQ(k->minimum_size(), small) << k->name() << ": the same text measures the same";
    }
}

}  // namespace
}  // namespace duel
