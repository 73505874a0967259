/*
 * Walks the element tree depth first and turns it into renderer calls, passing transform and
 * colour down as arguments. The renderer's own transform and modulate are shared state that
 * children overwrite, so draw_node sets them again before drawing over the children or popping the
 * clip. draw_frame wraps the walk in a frame, while draw_tree needs a frame already begun.
 */
#include "platform/tree_drawer.h"

#include "platform/material.h"

namespace duel {

namespace {

void draw_node(Renderer& r, Node& node, const ViewTransform& parent, Color parent_modulate);

void draw_children(Renderer& r, Node& node, const ViewTransform& x, Color modulate) {
    auto& kids = node.children();
    for (size_t i = 0; i < kids.size(); ++i) draw_node(r, *kids[i], x, modulate);
}

void draw_own(Renderer& r, Control& c) {
    const Material* m = c.get_material().get();
    if (m && m->kind() == Material::Kind::Spotlight) {
        const Vec2 s = c.get_size();
        // The dim colour is multiplied by the modulate draw_node has just set, so it fades with
        // the control. This branch replaces the control's own draw.
        const Color dim = m->get_color("color", Color{0, 0, 0, 0.7f}) * r.modulate();
        r.draw_spotlight({0, 0, s.x, s.y}, dim, m->get_vec2("position"), m->get_vec2("size"),
                         m->get_float("radius"));
        return;
    }
    r.set_greyscale(m && m->kind() == Material::Kind::Greyscale);
    c.draw(r);
    r.set_greyscale(false);
}

void draw_node(Renderer& r, Node& node, const ViewTransform& parent, Color parent_modulate) {
    Control* c = node.as_control();
    if (!c) {
        // Plain nodes pass the transform and colour through to their children.
        draw_children(r, node, parent, parent_modulate);
        return;
    }
    if (!c->is_visible()) return;
    // Children inherit this product but not the self modulate, so a control with a self alpha of 0
    // still shows its children.
    const Color modulate = parent_modulate * c->get_modulate();
    if (modulate.a <= 0) return;
    const ViewTransform local = c->local_transform();
    // Scales multiply down the tree: 0.5 inside a parent at 2 draws at 1.
    const ViewTransform x{{local.scale.x * parent.scale.x, local.scale.y * parent.scale.y},
                          parent.apply(local.origin)};
    r.set_transform(x.scale, x.origin);
    r.set_modulate(modulate * c->get_self_modulate());
    draw_own(r, *c);
    const bool clip = c->get_clip_contents();
    const Vec2 size = c->get_size();
    if (clip) r.push_clip({0, 0, size.x, size.y});
    draw_children(r, *c, x, modulate);
    if (DrawsOverChildren* over = c->draws_over_children()) {
        r.set_transform(x.scale, x.origin);
        r.set_modulate(modulate * c->get_self_modulate());
        over->draw_over(r);
    }
    if (clip) {
        r.set_transform(x.scale, x.origin);
        r.pop_clip();
    }
}

}  // namespace

void TreeDrawer::draw_tree(Renderer& renderer, Control& root) {
    draw_node(renderer, root, ViewTransform{}, Color{});
    renderer.reset_transform();
    renderer.set_modulate(Color{});
}

void TreeDrawer::draw_frame(Control& root) {
    renderer_.begin_frame(clear_);
    draw_tree(renderer_, root);
    renderer_.end_frame();
}

}  // namespace duel
