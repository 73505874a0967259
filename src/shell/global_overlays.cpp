// The overlays that `global` raises (declared in global/global.h): the tooltip, notifications,
// popups and value deltas.
#include "components/component_helpers.h"
#include "components/confirm_popup.h"
#include "components/delta_anim.h"
#include "components/notification.h"
#include "components/text_entry_popup.h"
#include "components/tooltip.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "platform/app.h"
#include "platform/font.h"
#include "platform/log.h"
#include "rules/game_rules.h"

namespace duel {

namespace {

// Builds short-lived overlays from their layouts, fills them while they are still owned here, then
// hands them to the element tree through `add_on_top`, which leaves the caller a plain pointer or
// null. Animations are started on the element itself once it has joined the tree. Tooltips share
// state between summoning and closing: a weak reference to the current one and the time it opened.
// Notifications create nothing here; their text goes to the banner that `scene_loader` holds.
uint64_t now_ms() {
    App* app = App::current();
    return app ? app->now_ms() : 0;
}

// Adds the overlay as the last child of the root near `target`; null (logged) without one.
template <class T>
T* add_on_top(std::unique_ptr<T> overlay, const Node* target) {
    if (!overlay) return nullptr;
    Control* root = overlay_root(target);
    if (!root) {
        log_line("No element tree to show " + overlay->name() + " in");
        // The overlay is destroyed on this return, so pointers taken from it earlier must not be
        // used.
        return nullptr;
    }
    return root->add(std::move(overlay));
}

}  // namespace

Task<> Global::summon_tooltip(Control* target, std::string text) {
    // Forced, so the minimum open time is ignored; it comes before the target check, so a null
    // target still closes the current tooltip.
    close_tooltip(true);
    if (!target) {
        log_line("summon_tooltip: no target");
        co_return;
    }
    std::unique_ptr<Tooltip> made = instantiate_component<Tooltip>(Tooltip::layout_path);
    if (!made) co_return;
    // Taken before ownership moves away, so the wait at the end can tell whether the element still
    // exists.
    WeakRef<Tooltip> element(made.get());
    tooltip = element;
    made->set_text(std::move(text));

    const Rect r = target->global_rect();
    // With height 40, a target at y 300 gets its tooltip above, anchored at 300; one at y 60 gets
    // it below, anchored at 100.
    const bool above = r.y > 100;
    made->set_target(r.x + r.w / 2, above ? r.y : r.y + r.h, above);
    tooltip_open_time = now_ms();
    Tooltip* t = add_on_top(std::move(made), target);
    if (!t) {
        tooltip.reset();
        co_return;
    }
    // Transparent while the layout passes run, so they are not seen.
    if (Control* background = t->background()) {
        Color c = background->get_modulate();
        c.a = 0;
        background->set_modulate(c);
    }
    t->start(t->summon_sequence());
    if (element && !element->summon_finished) co_await element->summoned;
}

void Global::close_tooltip(bool force) {
    // With a minimum of 500 and an opening at 1000, an unforced close at 1400 is ignored and one
    // at 1500 goes through.
    if (!force && now_ms() - tooltip_open_time < tooltip_min_open_time) return;
    Tooltip* t = tooltip.get();
    // Cleared before the signal, so a listener may summon a new tooltip without losing its
    // reference, and a repeated close emits nothing.
    tooltip.reset();
    if (!t) return;
    tooltip_closed.emit(t->shown_text());
    t->start(t->close_sequence());
}

void Global::summon_spell_tooltip(Control* target, const Spell& spell, const std::string& note) {
    std::string text = "[b]" + spell.get_name() + "[/b]\n" + spell.get_text();
    // Only the note is escaped; the spell's name and text keep their markup.
    if (!note.empty()) text += "\n[color=#F0B070]" + escape_rich_text(note) + "[/color]";
    Task<> summon = summon_tooltip(target, std::move(text));
    (void)summon;  // runs on by itself: the tooltip element owns its sequence
}

void Global::summon_sticky_tooltip(Control* target, const Sticky& sticky) {
    Task<> summon =
        summon_tooltip(target, "[b]" + sticky.get_name() + "[/b]\n" + sticky.get_text());
    (void)summon;
}

void Global::summon_notification(std::string text, bool sticky, std::function<void()> on_click,
                                 std::string kind) {
    auto* banner = scene_loader ? dynamic_cast<Notification*>(scene_loader->notification) : nullptr;
    if (!banner) {
        log_line("No notification banner for: " + text);
        return;
    }
    banner->push_notification(std::move(text), sticky, std::move(on_click), std::move(kind));
}

ConfirmPopup* Global::summon_confirm(std::string text) {
    std::unique_ptr<ConfirmPopup> popup =
        instantiate_component<ConfirmPopup>(ConfirmPopup::layout_path);
    if (!popup) return nullptr;
    popup->set_text(std::move(text));
    // Null when the popup could not be shown; otherwise the tree owns it.
    return add_on_top(std::move(popup), nullptr);
}

TextEntryPopup* Global::summon_text_entry(std::optional<std::string> text,
                                          std::optional<std::string> default_text) {
    std::unique_ptr<TextEntryPopup> popup =
        instantiate_component<TextEntryPopup>(TextEntryPopup::layout_path);
    if (!popup) return nullptr;
    popup->text = std::move(text);
    popup->default_text = std::move(default_text);
    return add_on_top(std::move(popup), nullptr);
}

void Global::summon_delta(Control* target, int value, Color color) {
    if (!target) return;
    std::unique_ptr<DeltaAnim> delta = instantiate_component<DeltaAnim>(DeltaAnim::layout_path);
    if (!delta) return;
    const Rect r = target->global_rect();
    // Above the target where its whole rise stays inside the view, else below it.
    const bool up = r.y >= DeltaAnim::above_gap + DeltaAnim::rise;
    const float top = up ? r.y - DeltaAnim::above_gap : r.y + r.h;
    delta->set_position({r.x + r.w / 2 - DeltaAnim::half_width, top});
    DeltaAnim* d = add_on_top(std::move(delta), target);
    if (d) d->start(d->play_text_and_color(DeltaAnim::delta_text(value), color, up));
}

std::string Global::outside_name(std::string_view name, float width, int font_size) {
    // Shortened before escaping, so the cut cannot split a "[lb]" and the width is measured on the
    // visible characters.
    return escape_rich_text(elide_text(name, font_size, width));
}

std::string Global::escape_rich_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // "a[b]" becomes "a[lb]b]". Escape only once: a second pass turns "[lb]" into "[lb]lb]".
        if (c == '[')
            out += "[lb]";
        else
            out += c;
    }
    return out;
}

}  // namespace duel
