#pragma once
// The logical view (1280x720 by default) shown in a window of any size: scaled to fit with its
// aspect kept, centred, bars around it. Maps pointer positions back into view coordinates.
#include "platform/draw_geometry.h"

namespace duel {

class LogicalView {
public:
    static constexpr float kDefaultWidth = 1280, kDefaultHeight = 720;

    LogicalView() = default;
    LogicalView(Vec2 view_size, Vec2 output_size) : view_(view_size) {
        set_output_size(output_size);
    }

    Vec2 view_size() const { return view_; }
    Vec2 output_size() const { return output_; }
    float scale() const { return scale_; }
    Vec2 offset() const { return offset_; }  // top-left of the view in output pixels

    void set_view_size(Vec2 size) {
        view_ = size;
        set_output_size(output_);
    }
    void set_output_size(Vec2 size) {
        output_ = size;
        if (view_.x <= 0 || view_.y <= 0 || size.x <= 0 || size.y <= 0) {
            scale_ = 1;
            offset_ = {};
            return;
        }
        scale_ = std::min(size.x / view_.x, size.y / view_.y);
        offset_ = {(size.x - view_.x * scale_) / 2, (size.y - view_.y * scale_) / 2};
    }

    Rect to_output(const Rect& r) const {
        return {offset_.x + r.x * scale_, offset_.y + r.y * scale_, r.w * scale_, r.h * scale_};
    }
    Vec2 output_to_view(Vec2 p) const {
        return {(p.x - offset_.x) / scale_, (p.y - offset_.y) / scale_};
    }
    // A pointer position in window coordinates, where the window may measure fewer points than
    // the output has pixels (high-density screens).
    Vec2 window_to_view(Vec2 p, Vec2 window_size) const {
        float fx = window_size.x > 0 ? output_.x / window_size.x : 1;
        float fy = window_size.y > 0 ? output_.y / window_size.y : 1;
        return output_to_view({p.x * fx, p.y * fy});
    }

private:
    Vec2 view_{kDefaultWidth, kDefaultHeight};
    Vec2 output_{kDefaultWidth, kDefaultHeight};
    float scale_ = 1;
    Vec2 offset_{};
};

}  // namespace duel
