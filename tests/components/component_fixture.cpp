/*
 * Builds the headless world that component tests run in and reads back what happened there. The
 * constructor loads the rules, plugs a recording audio back end into the sound node and starts
 * counting closed tooltips. The helpers then look up rule objects, simulate a finger, and filter
 * the recorded sounds, the open tooltip, the floating deltas and the log. They read the state at
 * the moment of the call, so a test has to advance the clock first.
 */
#include "component_fixture.h"

#include "components/delta_anim.h"
#include "components/tooltip.h"
#include "global/sound.h"
#include "platform/control.h"
#include "platform/label.h"

namespace duel {
// `global_` takes its path from `data_dir_`, so `data_dir_` must stay declared before it; that
// order also removes the directory last.
ComponentTest::ComponentTest() : global_(data_dir_.path(), DUEL_TEST_RES_DIR) {
    global_.load();
    auto audio = std::make_unique<NullAudio>();
    // The raw pointer is taken before the move hands ownership to the sound node, and it is valid
    // only as long as that node keeps the back end.
    audio_ = audio.get();
    sound_ = h_.root().emplace_child<Sound>(std::move(audio));
    global_.sound = sound_;
    global_.tooltip_closed.connect(&h_.app(), [this](const std::string&) { ++closed_tooltips_; });
    h_.frame();
}

ComponentTest::~ComponentTest() = default;

// An unknown id fails the test but does not stop it: null is returned, so a caller that goes on
// must be ready for it. book() and sticky() do the same.
const Spell* ComponentTest::spell(const std::string& id) const {
    const Spell* s = global_.get_rules()->get_spell(id);
    EXPECT_NE(s, nullptr) << id;
    return s;
}
const Book* ComponentTest::book(const std::string& id) const {
    const Book* b = global_.get_rules()->get_book(id);
    EXPECT_NE(b, nullptr) << id;
    return b;
}
const Sticky* ComponentTest::sticky(const std::string& id) const {
    const Sticky* s = global_.get_rules()->sticky(id);
    EXPECT_NE(s, nullptr) << id;
    return s;
}

std::vector<std::string> ComponentTest::effects() const {
    std::vector<std::string> out;
    for (const NullAudio::Record& r : audio_->records())
        if (r.what == "effect") out.push_back(r.path);
    return out;
}

std::string ComponentTest::tooltip_text() const {
    // The result is "" both without a tooltip and for an open one whose text is empty.
    const Tooltip* t = global_.tooltip.get();
    return t ? t->text : std::string();
}

bool ComponentTest::tooltip_points_at(const Control* target) const {
    const Tooltip* t = global_.tooltip.get();
    if (!t || !target) return false;
    const Rect r = target->global_rect();
    // The tooltip's x must be exactly the target's middle and its y the top or bottom edge: a
    // target at x 200 and 80 wide needs x 240.
    return t->x == r.x + r.w / 2 && (t->y == r.y || t->y == r.y + r.h);
}

std::string ComponentTest::tooltip_of(const std::string& name, const std::string& text) {
    return "[b]" + name + "[/b]\n" + text;
}

namespace {

// The deltas floating next to the target: placed above its centre, or below it.
std::vector<const DeltaAnim*> deltas_next_to(const Control& root, const Control* target) {
    // Deltas carry no link to their target here, so they are recognised by position among the
    // root's direct children. The match is exact, so a change in how deltas are placed has to be
    // repeated in this function.
    std::vector<const DeltaAnim*> out;
    if (!target) return out;
    const Rect r = target->global_rect();
    const float x = r.x + r.w / 2 - DeltaAnim::half_width;
    for (const auto& child : root.children()) {
        const auto* d = dynamic_cast<const DeltaAnim*>(child.get());
        // A node queued for deletion can still be among the children, so it is left out by hand.
        if (!d || d->is_queued_for_deletion() || !d->label()) continue;
        const Vec2 p = d->get_position();
        const bool placed = p.x == x && (p.y == r.y - DeltaAnim::above_gap || p.y == r.y + r.h);
        if (placed) out.push_back(d);
    }
    return out;
}

}  // namespace

std::vector<int> ComponentTest::deltas_on(const Control* target) const {
    std::vector<int> out;
    // The cast only gets at root() from a const method; nothing is changed. stoi accepts the sign,
    // so "+3" gives 3, but it throws on text without a number.
    for (const DeltaAnim* d : deltas_next_to(const_cast<TestHarness&>(h_).root(), target))
        out.push_back(std::stoi(d->label()->get_text()));
    return out;
}

std::vector<Color> ComponentTest::delta_colors_on(const Control* target) const {
    std::vector<Color> out;
    for (const DeltaAnim* d : deltas_next_to(const_cast<TestHarness&>(h_).root(), target))
        out.push_back(d->label()->get_font_color());
    return out;
}

void ComponentTest::hold(const Control* element, uint64_t ms) {
    // The point is taken once, so the release lands where the press did even if the element moves
    // or goes away meanwhile.
    const Vec2 at = element->center();
    h_.press(at);
    h_.advance_ms(ms);
    h_.release(at);
}

std::vector<std::string> ComponentTest::layout_errors() {
    std::vector<std::string> out;
    // rfind with position 0 tests only the start of the line, so the word further inside does not
    // count.
    for (const std::string& line : h_.log().lines())
        if (line.rfind("Layout ", 0) == 0 || line.rfind("Bind:", 0) == 0) out.push_back(line);
    return out;
}

}  // namespace duel
