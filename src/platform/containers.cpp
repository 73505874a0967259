/*
 * Lays out child controls in lines, grids, margins or the centre, and works out the smallest size
 * that holds them. Each concrete layout has two halves: minimum_size_hint() combines what the
 * children need, and place_children() gives each child a rectangle through fit_child(). Changes
 * that affect the needed size call update_minimum_size() before sort_children(), which runs the
 * placing. The flags sorting_ and resort_ turn requests that arrive during placing into another
 * round instead of a nested call.
 */
#include "platform/containers.h"

#include <cmath>

namespace duel {

namespace {
// Empty when there is no number or it is below zero, which makes the property setters return
// false; zero passes.
std::optional<float> non_negative(const Value& v) {
    auto n = value_number(v);
    if (!n || *n < 0) return std::nullopt;
    return float(*n);
}
}  // namespace

Container::Container(std::string name) : Control(std::move(name)) {
    set_mouse_filter(MouseFilter::PASS);
}

std::vector<Control*> Container::layout_children() const {
    std::vector<Control*> out;
    each_layout_child([&](Control& c) { out.push_back(&c); });
    return out;
}

// Width and height are taken separately, perhaps from different children: 40 by 10 and 20 by 30
// give 40 by 30. No children gives zero.
Vec2 Container::largest_child_minimum() const {
    Vec2 s{0, 0};
    each_layout_child([&](Control& c) {
        const Vec2 m = c.minimum_size();
        s = {std::max(s.x, m.x), std::max(s.y, m.y)};
    });
    return s;
}

void Container::sort_children() {
    // A call made during placing only leaves a note for the running loop below; placing again from
    // here would recurse.
    if (sorting_) {
        resort_ = true;
        return;
    }
    sorting_ = true;
    // A child that changes its need while being placed (a wrapping label given a new width)
    // asks again; a few rounds settle it.
    bool changed = false;
    for (int round = 0; round < 4; ++round) {
        // Cleared before each round, so that a request found afterwards came from this round's
        // placing. The limit of four ends the loop even if children keep asking.
        resort_ = false;
        place_children();
        if (!resort_) break;
        changed = true;
    }
    sorting_ = false;
    // sorting_ is already false here, so a sort request that comes back during this call is
    // carried out, not just noted.
    if (changed) update_minimum_size();  // what the children need changed: tell the parent
}

// child_layout_changed() ignores its argument, so the container can pass itself.
void Container::children_changed() { child_layout_changed(*this); }

void Container::child_layout_changed(Control&) {
    if (sorting_) {
        resort_ = true;
        return;
    }
    update_minimum_size();  // our own need may have changed: the parent hears of it
    sort_children();
}

// --- BoxContainer

BoxContainer::BoxContainer(bool vertical, std::string name)
    : Container(std::move(name)), vertical_(vertical) {}

void BoxContainer::set_separation(float s) {
    separation_ = std::max(0.f, s);
    update_minimum_size();
    sort_children();
}

void BoxContainer::set_alignment(Align a) {
    // Alignment shifts the children but not what they need, so the minimum size is left alone; the
    // same holds for expand.
    align_ = a;
    sort_children();
}

void BoxContainer::set_expand(bool on) {
    expand_ = on;
    sort_children();
}

Vec2 BoxContainer::minimum_size_hint() const {
    float along = 0, across = 0;
    size_t count = 0;
    each_layout_child([&](Control& c) {
        const Vec2 m = c.minimum_size();
        along += vertical_ ? m.y : m.x;
        across = std::max(across, vertical_ ? m.x : m.y);
        ++count;
    });
    // Gaps lie between children: three children with a separation of 4 add 8. The check keeps the
    // unsigned count - 1 from wrapping round when there are none.
    if (count) along += separation_ * float(count - 1);
    return vertical_ ? Vec2{across, along} : Vec2{along, across};
}

void BoxContainer::place_children() {
    auto kids = layout_children();
    if (kids.empty()) return;
    const Vec2 size = get_size();
    const float length = vertical_ ? size.y : size.x;
    const float cross = vertical_ ? size.x : size.y;
    const Vec2 need = minimum_size_hint();
    // The need already includes the gaps, so this is truly spare length. When the container is too
    // short it is zero, and the children keep their minimum length and run past the end.
    const float room = std::max(0.f, length - (vertical_ ? need.y : need.x));
    float pos = 0, extra = 0;
    if (expand_) {
        // Expanding shares out the spare length, so alignment is not consulted. Rounding down
        // keeps whole pixels: 100 among 3 children gives 33 each and leaves 1 at the end.
        extra = std::floor(room / float(kids.size()));
    } else if (align_ == Align::CENTER) {
        pos = std::floor(room / 2);
    } else if (align_ == Align::END) {
        pos = room;
    }
    for (Control* c : kids) {
        const Vec2 m = c->minimum_size();
        const float len = (vertical_ ? m.y : m.x) + extra;
        fit_child(*c, vertical_ ? Rect{0, pos, cross, len} : Rect{pos, 0, len, cross});
        pos += len + separation_;
    }
}

bool BoxContainer::set_property(std::string_view name, const Value& value) {
    if (name == "separation")
        return set_parsed(this, &BoxContainer::set_separation, non_negative(value));
    if (name == "alignment") {
        if (auto* s = std::get_if<std::string>(&value)) {
            // The comma runs the setter, which returns nothing, and then yields true. An unknown
            // word falls through to false and changes nothing.
            if (*s == "begin") return set_alignment(Align::BEGIN), true;
            if (*s == "center") return set_alignment(Align::CENTER), true;
            if (*s == "end") return set_alignment(Align::END), true;
        }
        return false;
    }
    if (name == "expand") return set_parsed(this, &BoxContainer::set_expand, value_bool(value));
    return Container::set_property(name, value);
}

Value BoxContainer::get_property(std::string_view name) const {
    if (name == "separation") return double(separation_);
    if (name == "expand") return expand_;
    return Container::get_property(name);
}

// --- GridContainer

GridContainer::GridContainer(std::string name) : Container(std::move(name)) {}

void GridContainer::set_columns(int n) {
    // At least one column, because measure() divides by this number.
    columns_ = std::max(1, n);
    update_minimum_size();
    sort_children();
}

void GridContainer::set_separation(float h, float v) {
    h_sep_ = std::max(0.f, h);
    v_sep_ = std::max(0.f, v);
    update_minimum_size();
    sort_children();
}

// Finds the widest child of each column and the tallest of each row, filling row by row. With 3
// columns, child index 4 falls in column 4 % 3 = 1 and row 4 / 3 = 1. Fewer children than columns
// give only as many columns as there are children.
void GridContainer::measure(std::vector<float>& cols, std::vector<float>& rows) const {
    const size_t per_row = size_t(columns_);
    cols.clear();
    rows.clear();
    size_t i = 0;
    each_layout_child([&](Control& c) {
        const Vec2 m = c.minimum_size();
        if (i < per_row) cols.push_back(0.f);
        if (i % per_row == 0) rows.push_back(0.f);
        // Taken after the push_backs above, which may move the vectors' storage and leave earlier
        // references dangling.
        float& w = cols[i % per_row];
        float& h = rows[i / per_row];
        w = std::max(w, m.x);
        h = std::max(h, m.y);
        ++i;
    });
}

Vec2 GridContainer::minimum_size_hint() const {
    measure(cols_, rows_);
    Vec2 s{0, 0};
    for (float w : cols_) s.x += w;
    for (float h : rows_) s.y += h;
    if (!cols_.empty()) s.x += h_sep_ * float(cols_.size() - 1);
    if (!rows_.empty()) s.y += v_sep_ * float(rows_.size() - 1);
    return s;
}

void GridContainer::place_children() {
    auto kids = layout_children();
    // Local vectors, not cols_ and rows_: minimum_size_hint() refills those, and a call to it
    // while children are being fitted would change the sizes this loop walks over.
    std::vector<float> cols, rows;
    measure(cols, rows);
    float y = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        float x = 0;
        for (size_t c = 0; c < cols.size(); ++c) {
            const size_t i = r * size_t(columns_) + c;
            // The last row may be short: 5 children in 3 columns stop at index 5.
            if (i >= kids.size()) break;
            fit_child(*kids[i], {x, y, cols[c], rows[r]});
            x += cols[c] + h_sep_;
        }
        y += rows[r] + v_sep_;
    }
}

bool GridContainer::set_property(std::string_view name, const Value& value) {
    if (name == "columns") {
        // A fraction is cut off, so 2.7 gives 2 columns; anything below 1 is refused.
        if (auto n = value_number(value); n && *n >= 1) return set_columns(int(*n)), true;
        return false;
    }
    if (name == "h_separation") {
        if (auto n = non_negative(value)) return set_separation(*n, v_sep_), true;
        return false;
    }
    if (name == "v_separation") {
        if (auto n = non_negative(value)) return set_separation(h_sep_, *n), true;
        return false;
    }
    return Container::set_property(name, value);
}

Value GridContainer::get_property(std::string_view name) const {
    if (name == "columns") return double(columns_);
    if (name == "h_separation") return double(h_sep_);
    if (name == "v_separation") return double(v_sep_);
    return Container::get_property(name);
}

// --- MarginContainer

MarginContainer::MarginContainer(std::string name) : Container(std::move(name)) {}

void MarginContainer::set_margins(float left, float top, float right, float bottom) {
    margin_[SIDE_LEFT] = left;
    margin_[SIDE_TOP] = top;
    margin_[SIDE_RIGHT] = right;
    margin_[SIDE_BOTTOM] = bottom;
    update_minimum_size();
    sort_children();
}

Vec2 MarginContainer::minimum_size_hint() const {
    const Vec2 s = largest_child_minimum();
    return {s.x + margin_[SIDE_LEFT] + margin_[SIDE_RIGHT],
            s.y + margin_[SIDE_TOP] + margin_[SIDE_BOTTOM]};
}

void MarginContainer::place_children() {
    const Vec2 s = get_size();
    // Margins wider than the control leave an inner size of zero, not a negative one: a width of
    // 20 with 15 on both sides gives 0.
    const Rect inner{margin_[SIDE_LEFT], margin_[SIDE_TOP],
                     std::max(0.f, s.x - margin_[SIDE_LEFT] - margin_[SIDE_RIGHT]),
                     std::max(0.f, s.y - margin_[SIDE_TOP] - margin_[SIDE_BOTTOM])};
    // The children all get the same rectangle, so several of them overlap; that is why the minimum
    // uses the largest child and not a sum.
    for (Control* c : layout_children()) fit_child(*c, inner);
}

bool MarginContainer::set_property(std::string_view name, const Value& value) {
    // The order must match the SIDE_ indices, because the loop index goes straight into margin_.
    static const char* names[] = {"margin_left", "margin_top", "margin_right", "margin_bottom"};
    for (int i = 0; i < 4; ++i) {
        if (name != names[i]) continue;
        auto n = non_negative(value);
        if (!n) return false;
        margin_[i] = *n;
        update_minimum_size();
        sort_children();
        return true;
    }
    return Container::set_property(name, value);
}

Value MarginContainer::get_property(std::string_view name) const {
    if (name == "margin_left") return double(margin_[SIDE_LEFT]);
    if (name == "margin_top") return double(margin_[SIDE_TOP]);
    if (name == "margin_right") return double(margin_[SIDE_RIGHT]);
    if (name == "margin_bottom") return double(margin_[SIDE_BOTTOM]);
    return Container::get_property(name);
}

// --- CenterContainer

Vec2 CenterContainer::minimum_size_hint() const { return largest_child_minimum(); }

void CenterContainer::place_children() {
    const Vec2 s = get_size();
    for (Control* c : layout_children()) {
        const Vec2 m = c->minimum_size();
        // Each child is given just its minimum size. One larger than the container sticks out on
        // both sides: a width of 100 with a child of 120 gives x = -10.
        fit_child(*c, {std::floor((s.x - m.x) / 2), std::floor((s.y - m.y) / 2), m.x, m.y});
    }
}

}  // namespace duel
