#pragma once
// Containers place their visible child controls themselves (their anchors and offsets are
// rewritten), again whenever the container's size, a child's minimum size or visibility, or
// the children themselves change (added, removed, moved, queued for release): the layout is
// current before any input or reading of a rectangle, drawn or not. A container's own
// minimum size is what its children need.
//   BoxContainer (HBoxContainer, VBoxContainer)  a row or a column with `separation`
//                between children; each child gets its minimum length along the axis (or an
//                equal share of the room left, with `expand`) and the full cross size;
//                `alignment` "begin" / "center" / "end" places the row in the room left
//   GridContainer    `columns` per row; a column is as wide as its widest child, a row as
//                    tall as its tallest; `h_separation`, `v_separation`
//   MarginContainer  children fill the rectangle less margin_left/top/right/bottom
//   CenterContainer  children at their minimum size, centred
#include "platform/control.h"

namespace duel {

class Container : public Control {
    DUEL_NODE_CLONE(Container)
public:
    explicit Container(std::string name = "Container");
    // Places the children now.
    void sort_children();

protected:
    virtual void place_children() {}
    // The visible child controls, in order (for placing them: a copy, since placing runs
    // handlers that may change the children).
    std::vector<Control*> layout_children() const;
    // The same, one by one, without building a list (the queries: sizes, the content).
    template <class F>
    void each_layout_child(F&& f) const {
        for (auto& n : children())
            if (Control* c = placed(*n)) f(*c);
    }
    // The node as a control this container places (visible, not queued for release), or null.
    static Control* placed(Node& n) {
        Control* c = n.as_control();
        return c && c->is_visible() && !c->is_queued_for_deletion() ? c : nullptr;
    }
    // The largest minimum width and the largest minimum height among them.
    Vec2 largest_child_minimum() const;
    void fit_child(Control& c, Rect r) { c.set_rect(r); }
    void size_changed() override { sort_children(); }
    void child_layout_changed(Control&) override;
    void children_changed() override;

private:
    bool sorting_ = false, resort_ = false;
};

class BoxContainer : public Container {
    DUEL_NODE_CLONE(BoxContainer)
public:
    enum class Align { BEGIN, CENTER, END };
    explicit BoxContainer(bool vertical, std::string name = "BoxContainer");

    bool is_vertical() const { return vertical_; }
    float get_separation() const { return separation_; }
    void set_separation(float s);
    void set_alignment(Align a);
    void set_expand(bool on);

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void place_children() override;
    Vec2 minimum_size_hint() const override;

private:
    bool vertical_;
    float separation_ = 4;
    Align align_ = Align::BEGIN;
    bool expand_ = false;
};

class HBoxContainer : public BoxContainer {
    DUEL_NODE_CLONE(HBoxContainer)
public:
    explicit HBoxContainer(std::string name = "HBoxContainer")
        : BoxContainer(false, std::move(name)) {}
};

class VBoxContainer : public BoxContainer {
    DUEL_NODE_CLONE(VBoxContainer)
public:
    explicit VBoxContainer(std::string name = "VBoxContainer")
        : BoxContainer(true, std::move(name)) {}
};

class GridContainer : public Container {
    DUEL_NODE_CLONE(GridContainer)
public:
    explicit GridContainer(std::string name = "GridContainer");

    int get_columns() const { return columns_; }
    void set_columns(int n);
    void set_separation(float h, float v);

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void place_children() override;
    Vec2 minimum_size_hint() const override;

private:
    // Column widths and row heights from the children's minimum sizes.
    void measure(std::vector<float>& cols, std::vector<float>& rows) const;
    int columns_ = 1;
    mutable std::vector<float> cols_, rows_;  // reused by the size queries
    float h_sep_ = 4, v_sep_ = 4;
};

class MarginContainer : public Container {
    DUEL_NODE_CLONE(MarginContainer)
public:
    explicit MarginContainer(std::string name = "MarginContainer");
    void set_margins(float left, float top, float right, float bottom);

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void place_children() override;
    Vec2 minimum_size_hint() const override;

private:
    float margin_[4] = {0, 0, 0, 0};
};

class CenterContainer : public Container {
    DUEL_NODE_CLONE(CenterContainer)
public:
    explicit CenterContainer(std::string name = "CenterContainer") : Container(std::move(name)) {}

protected:
    void place_children() override;
    Vec2 minimum_size_hint() const override;
};

}  // namespace duel
