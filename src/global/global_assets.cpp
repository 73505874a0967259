// `global`'s asset lookup, tech-spell predicate, tweening and the tutorial overlay slot.
#include "global/global.h"

#include "global/tweener.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "rules/game_rules.h"

namespace duel {

// The default's result is returned as it comes, so callers have to be ready for null when neither
// path loads.
std::shared_ptr<Texture> Global::load_or(const std::string& path, const std::string& default_path) {
    if (std::shared_ptr<Texture> found = Resources::texture(path)) return found;
    return Resources::texture(default_path);
}

// Works on single bytes, so dots, slashes and the bytes of non-ASCII letters all fail:
// "fire_bolt-2" passes, while "../x" fails at its first character. An empty id fails too, as it
// would name just ".png".
bool Global::is_safe_asset_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::shared_ptr<Texture> Global::get_thing_texture(const std::string& type, const std::string& id) {
    const std::string placeholder = "art-built/" + type + "/placeholder.png";
    if (!is_safe_asset_id(type) || !is_safe_asset_id(id)) {
        log_line("Refused an image id that is not a plain name; using the placeholder");
        // A bad id still gets its type's placeholder, but a bad type would be part of the
        // placeholder's path as well, so nothing is looked up and the result is null.
        return is_safe_asset_id(type) ? Resources::texture(placeholder) : nullptr;
    }
    return load_or("art-built/" + type + "/" + id + ".png", placeholder);
}

std::shared_ptr<Texture> Global::get_book_texture(const std::string& id) {
    return get_thing_texture("book", id);
}

std::shared_ptr<Texture> Global::get_spell_texture(const std::string& id) {
    return get_thing_texture("spells", id);
}

std::shared_ptr<Texture> Global::get_sticky_texture(const std::string& id) {
    return get_thing_texture("stickies", id);
}

bool Global::is_not_tech_spell(const std::string& spell_id) const {
    // get_rules prefers the backend's set, so during a duel the answer follows that duel's rules
    // and not the newest ones. With no set at all the answer is false, as for an unknown spell.
    std::shared_ptr<GameRules> in_force = get_rules();
    const Spell* spell = in_force ? in_force->get_spell(spell_id) : nullptr;
    return spell && !spell->is_tech_spell();
}

std::unique_ptr<Tweener> Global::tween(Control* element, Vec2 destination, double seconds) {
    // A null element takes the same way out as one outside the tree.
    App* app = element ? element->app() : nullptr;
    if (!app) {
        log_line("Cannot tween an element that is not in the element tree");
        return nullptr;
    }
    auto tweener = std::make_unique<Tweener>(&app->root());
    tweener->tween_to(element, destination, seconds);
    // Ownership passes to the caller; nothing here keeps the tweener.
    return tweener;
}

void Global::remove_tutorial_overlay() {
    if (Node* overlay = tutorial_overlay.get()) {
        // Detached now, released at the end of the frame: its lesson tasks end with it and
        // never resume, and a caller inside one of them is not pulled from under its feet.
        if (Node* parent = overlay->parent()) {
            App* app = parent->app();
            std::shared_ptr<Node> detached = parent->remove_child(overlay);
            // The empty callback exists for its capture, which holds a reference to the overlay
            // until the deferred call is done. Without an app the reference ends with this block.
            if (detached && app) app->call_deferred([detached] {});
        }
    }
    // Runs even when no overlay was attached, so a second call is harmless and the tooltip delay
    // is cleared either way.
    tutorial_overlay.reset();
    tooltip_min_open_time = 0;
}

}  // namespace duel
