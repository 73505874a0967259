/*
 * Builds trees of nodes from JSON files and keeps each finished tree as a prototype, from which
 * instances are made. A LayoutLoader reads, parses, preloads and builds in small steps, and
 * Layouts::load runs those steps to the end in one call. The Builder turns each JSON element into
 * a node through two registries, one of element types and one of controllers, so both must be
 * filled before a layout that names their entries is built. Finished layouts go into a cache
 * shared by the loader and by nested instances; a failure is logged and leaves no entry.
 */
#include "platform/layout.h"

#include <map>
#include <set>

#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/check_box.h"
#include "platform/containers.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/line_edit.h"
#include "platform/log.h"
#include "platform/material.h"
#include "platform/resources.h"
#include "platform/rich_text_label.h"
#include "platform/scroll_container.h"
#include "platform/texture_rect.h"
#include "platform/timer.h"

namespace duel {

namespace {

// An entry of the type registry: `make` creates a plain element, and `is` tells whether a node
// made by a controller may stand for this type.
struct ElementType {
    NodeFactory make;
    std::function<bool(const Node&)> is;
};

// Registers T with a factory and a dynamic_cast test. Every node is a Node, so for that type the
// test is simply true.
template <class T>
void add_type(std::map<std::string, ElementType>& m, const std::string& name) {
    m[name] = {[] { return std::unique_ptr<Node>(std::make_unique<T>()); },
               [](const Node& n) {
                   if constexpr (std::is_same_v<T, Node>)
                       return true;
                   else
                       return dynamic_cast<const T*>(&n) != nullptr;
               }};
}

// The table is filled on first use, so register_element_type finds the built-in types already
// there, however early it is called.
std::map<std::string, ElementType>& types() {
    static std::map<std::string, ElementType> m = [] {
        std::map<std::string, ElementType> t;
        add_type<Node>(t, "Node");
        add_type<Control>(t, "Control");
        add_type<Label>(t, "Label");
        add_type<RichTextLabel>(t, "RichTextLabel");
        add_type<Button>(t, "Button");
        add_type<TextureButton>(t, "TextureButton");
        add_type<CheckBox>(t, "CheckBox");
        add_type<LineEdit>(t, "LineEdit");
        add_type<TextureRect>(t, "TextureRect");
        add_type<NinePatchRect>(t, "NinePatchRect");
        add_type<ColorRect>(t, "ColorRect");
        // A second name for the same class.
        add_type<ColorRect>(t, "Panel");
        add_type<ScrollContainer>(t, "ScrollContainer");
        add_type<HBoxContainer>(t, "HBoxContainer");
        add_type<VBoxContainer>(t, "VBoxContainer");
        add_type<GridContainer>(t, "GridContainer");
        add_type<MarginContainer>(t, "MarginContainer");
        add_type<CenterContainer>(t, "CenterContainer");
        add_type<AnimationPlayer>(t, "AnimationPlayer");
        add_type<Timer>(t, "Timer");
        return t;
    }();
    return m;
}

std::map<std::string, NodeFactory>& controllers() {
    static std::map<std::string, NodeFactory> m;
    return m;
}

// Finished prototypes, keyed by the name that Layouts::file_of gives. Every lookup and insertion
// must use that form, or one file would be built twice.
std::map<std::string, std::shared_ptr<Layout>>& cache() {
    static std::map<std::string, std::shared_ptr<Layout>> m;
    return m;
}

// The Builder of a top layout has depth 0 and each load_nested adds one, so at depth 16 a further
// instance is refused. A layout enters the cache only once it is built, so one that names itself
// is read again at each level until this limit ends it.
constexpr int MAX_INSTANCE_DEPTH = 16;

// A JSON value as a property value: arrays of 2 numbers are points, of 3 or 4 colours.
std::optional<Value> to_value(const Json& j) {
    // Whole numbers become doubles like the others. Null, objects and arrays of other lengths give
    // nullopt, which callers report as an error.
    if (j.is_boolean()) return Value(j.get<bool>());
    if (j.is_number()) return Value(j.get<double>());
    if (j.is_string()) return Value(j.get<std::string>());
    if (j.is_array() && j.size() >= 2 && j.size() <= 4) {
        // Alpha starts at 1, so [1, 0, 0] is an opaque red while [1, 0, 0, 0.5] sets its own
        // alpha.
        float v[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number()) return std::nullopt;
            v[i] = j[i].get<float>();
        }
        if (j.size() == 2) return Value(Vec2{v[0], v[1]});
        return Value(Color{v[0], v[1], v[2], v[3]});
    }
    return std::nullopt;
}

// "#RRGGBB" and "#RRGGBBAA" as colours (key values and colour properties).
std::optional<Color> hex_color(const Value& v) {
    // The sizes count the '#': 7 for six digits and 9 for eight. Other strings give nullopt and
    // stay text.
    auto* s = std::get_if<std::string>(&v);
    if (!s || s->empty() || (*s)[0] != '#' || (s->size() != 7 && s->size() != 9))
        return std::nullopt;
    return parse_hex_color(*s);
}

// Reads exactly n numbers. On failure `out` may be partly written, so callers use it only after
// true.
bool read_floats(const Json& j, size_t n, float* out) {
    if (!j.is_array() || j.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!j[i].is_number()) return false;
        out[i] = j[i].get<float>();
    }
    return true;
}

// Texture paths named by the properties of every element, and the layouts it instances
// (for the preload steps).
void collect_images(const Json& e, std::set<std::string>& out, std::set<std::string>& instances) {
    // Elements of the wrong kind are skipped without a word here, because the build reports them
    // with their path. The sets drop repeated names, so each image or layout is preloaded once.
    if (!e.is_object()) return;
    if (auto i = e.find("instance"); i != e.end() && i->is_string())
        instances.insert(i->get<std::string>());
    // The key only has to begin with "texture", so each such property with a non-empty string
    // counts as an image path.
    if (auto p = e.find("properties"); p != e.end() && p->is_object())
        for (auto it = p->begin(); it != p->end(); ++it)
            if (it.key().starts_with("texture") && it->is_string() &&
                !it->get<std::string>().empty())
                out.insert(it->get<std::string>());
    if (auto c = e.find("children"); c != e.end() && c->is_array())
        for (const Json& child : *c) collect_images(child, out, instances);
}

// Makes one prototype tree from one JSON file. The first error is logged with the element's path
// and a null pointer is passed up through the recursion, so a half-built tree is never returned.
// An object serves for one build_root call, since the pending track checks are kept in it.
class Builder {
public:
    explicit Builder(std::string file, int depth = 0) : file_(std::move(file)), depth_(depth) {}

    std::unique_ptr<Node> build_root(const Json& root) {
        // A value of the wrong JSON kind (a text where a number belongs) makes the JSON
        // library throw: that is one more layout error, not a crash.
        try {
            auto node = build(root, "");
            if (!node) return nullptr;
            // The checks hold plain pointers to players in the tree, so they must run while `node`
            // still owns it.
            for (auto& check : track_checks_)
                if (!check()) return nullptr;
            return node;
        } catch (const std::exception& ex) {
            fail(current_, std::string("bad value: ") + ex.what());
            return nullptr;
        }
    }

private:
    // Returns false so that the bool methods can log and give up in one statement. An empty path
    // is shown as ".".
    bool fail(const std::string& element, const std::string& what) {
        log_line("Layout " + file_ + ": element \"" + (element.empty() ? "." : element) +
                 "\": " + what);
        return false;
    }

    // Builds one element and everything below it. The order is fixed, whatever the order of keys
    // in the file: node, name, rectangle, material, template, children, properties, animations.
    std::unique_ptr<Node> build(const Json& e, const std::string& parent_path) {
        if (!e.is_object()) {
            fail(parent_path, "a child is not an object");
            return nullptr;
        }
        std::string name = e.value("name", std::string());
        const std::string type = e.value("type", std::string());
        // Paths in error lines begin with the root's own name, so a child "Ok" of the root "Menu"
        // is "Menu/Ok".
        std::string path = parent_path.empty() ? name : parent_path + "/" + name;
        current_ = path;
        // Both characters have a meaning in track targets, where '/' separates names and ':' comes
        // before the property.
        if (name.empty() || name.find('/') != std::string::npos ||
            name.find(':') != std::string::npos) {
            fail(path, "needs a name without '/' or ':'");
            return nullptr;
        }
        // The whole vocabulary of an element. A key outside it stops the build, so a misspelt one
        // cannot pass without effect; a new key must be added here as well as read below.
        static const std::set<std::string> keys = {
            "type",       "name",     "controller", "instance",       "rect",
            "anchors",    "offsets",  "full_rect",  "properties",     "children",
            "animations", "template", "material",   "material_params"};
        for (auto it = e.begin(); it != e.end(); ++it)
            if (!keys.count(it.key())) {
                fail(path, "unknown key \"" + it.key() + "\"");
                return nullptr;
            }

        // For an instance this is already a whole tree with its own children.
        std::unique_ptr<Node> node = make(e, type, path);
        if (!node) return nullptr;
        if (!node->clones_faithfully()) {
            // Every instance is a copy: without its clone it would be a plain base class whose
            // ready never runs.
            std::string cls = e.value("controller", std::string());
            if (cls.empty()) cls = type.empty() ? e.value("instance", std::string()) : type;
            fail(path, "the class of \"" + cls + "\" cannot be copied (it lacks DUEL_NODE_CLONE)");
            return nullptr;
        }
        // For an instance this replaces the name that the root has in its own layout, so one
        // layout can appear several times under a parent.
        node->set_name(name);
        if (!apply_rect(e, *node, path)) return nullptr;

        if (auto m = e.find("material"); m != e.end()) {
            auto* c = dynamic_cast<Control*>(node.get());
            auto mat = m->is_string() ? Resources::material(m->get<std::string>()) : nullptr;
            if (!c || !mat) {
                fail(path, c ? "no material " + to_text(*m) : "a material needs a control");
                return nullptr;
            }
            // Parameters are set on a duplicate, so two elements that name the same material can
            // have different values.
            auto own = mat->duplicate();
            if (auto p = e.find("material_params"); p != e.end()) {
                if (!p->is_object()) {
                    fail(path, "\"material_params\" must be an object");
                    return nullptr;
                }
                for (auto it = p->begin(); it != p->end(); ++it) {
                    auto v = to_value(*it);
                    // A hex text becomes a colour before the kinds are tried. The first kind that
                    // fits, in the order number, point, colour, decides how the parameter is set.
                    if (v && hex_color(*v)) v = Value(*hex_color(*v));
                    if (auto n = v ? value_number(*v) : std::nullopt)
                        own->set_shader_param(it.key(), float(*n));
                    else if (auto q = v ? value_vec2(*v) : std::nullopt)
                        own->set_shader_param(it.key(), *q);
                    else if (auto c2 = v ? value_color(*v) : std::nullopt)
                        own->set_shader_param(it.key(), *c2);
                    else {
                        fail(path, "material parameter \"" + it.key() +
                                       "\" must be a number, point or colour");
                        return nullptr;
                    }
                }
            }
            c->set_material(std::move(own));
        } else if (e.contains("material_params")) {
            // Parameters alone have no material to go to, so they are refused instead of ignored.
            fail(path, "\"material_params\" without a \"material\"");
            return nullptr;
        }
        if (e.value("template", false)) {
            // Hidden until code duplicates it.
            auto* c = dynamic_cast<Control*>(node.get());
            if (!c) {
                fail(path, "a template must be a control");
                return nullptr;
            }
            c->hide();
        }
        if (auto c = e.find("children"); c != e.end()) {
            if (!c->is_array()) {
                fail(path, "\"children\" must be a list");
                return nullptr;
            }
            std::set<std::string> seen;
            // An instance, or a controller that makes its own children, may already have some.
            // Their names count too, so that a path leads to one child only.
            for (auto& child : node->children()) seen.insert(child->name());
            for (const Json& cj : *c) {
                // The recursion moves current_ to the child, which is why it is set back to this
                // element before the properties are applied.
                auto child = build(cj, path);
                if (!child) return nullptr;
                if (!seen.insert(child->name()).second) {
                    fail(path + "/" + child->name(), "two children have this name");
                    return nullptr;
                }
                node->add_child(std::move(child));
            }
        }
        // After the children, so that what depends on them (a scroll offset) is not cut short.
        current_ = path;
        if (!apply_properties(e, *node, path)) return nullptr;
        if (auto a = e.find("animations"); a != e.end() && !add_animations(*a, *node, path))
            return nullptr;
        return node;
    }

    // Creates the node by one of three routes: a copy of another layout, a controller's factory,
    // or the plain factory of the type. Null means the reason has been logged.
    std::unique_ptr<Node> make(const Json& e, const std::string& type, const std::string& path) {
        const std::string controller = e.value("controller", std::string());
        const std::string instance = e.value("instance", std::string());
        if (!instance.empty()) {
            // The nested root already has a class, so a type or controller given here would
            // contradict it.
            if (!type.empty() || !controller.empty()) {
                fail(path, "an instance takes its type and controller from its own layout");
                return nullptr;
            }
            if (depth_ >= MAX_INSTANCE_DEPTH) {
                fail(path, "instances nest too deeply (a layout that includes itself?)");
                return nullptr;
            }
            auto layout = load_nested(instance);
            if (!layout) {
                fail(path, "cannot load the instance \"" + instance + "\"");
                return nullptr;
            }
            // The node is a copy, so changes made to it by this element do not reach the cached
            // prototype.
            return layout->instantiate();
        }
        auto t = types().find(type);
        if (type.empty() || t == types().end()) {
            fail(path, type.empty() ? "has no type" : "unknown type \"" + type + "\"");
            return nullptr;
        }
        // Without a controller the type's own factory makes the node. With one, the type serves
        // only as the test below and its factory is not called.
        if (controller.empty()) return t->second.make();
        auto c = controllers().find(controller);
        if (c == controllers().end()) {
            fail(path, "unknown controller \"" + controller + "\"");
            return nullptr;
        }
        auto node = c->second();
        // A controller must be of the class the layout states: with the type "Label", a controller
        // that is not derived from Label is refused.
        if (!node || !t->second.is(*node)) {
            fail(path, "controller \"" + controller + "\" is not a " + type);
            return nullptr;
        }
        return node;
    }

    // Gets a nested layout from the cache or builds it on the spot. It does not go through
    // Layouts::load, because a new loader would start again at depth 0 and lose the nesting count.
    // After a loader's preload step the layout is usually in the cache already.
    std::shared_ptr<Layout> load_nested(const std::string& path) {
        const std::string file = Layouts::file_of(path);
        if (auto it = cache().find(file); it != cache().end()) return it->second;
        auto text = Resources::read_text(file);
        if (!text) return nullptr;
        std::string error;
        auto json = parse_object(*text, &error);
        if (!json) {
            log_line("Layout " + file + ": malformed JSON: " + error);
            return nullptr;
        }
        auto proto = Builder(file, depth_ + 1).build_root(*json);
        if (!proto) return nullptr;
        auto layout = std::make_shared<Layout>(file, std::move(proto));
        // Stored only after success, so a layout that failed is tried again on the next request.
        cache()[file] = layout;
        return layout;
    }

    bool apply_rect(const Json& e, Node& node, const std::string& path) {
        // The presence of a key counts, not its value: even "full_rect": false is refused on a
        // node that is not a control.
        const bool any = e.contains("rect") || e.contains("anchors") || e.contains("offsets") ||
                         e.contains("full_rect");
        if (!any) return true;
        auto* c = dynamic_cast<Control*>(&node);
        if (!c) return fail(path, "only a control has a rectangle");
        float v[4];
        // The keys are applied in a fixed order, full_rect, anchors, offsets, rect, so their order
        // in the file does not matter.
        if (e.value("full_rect", false)) c->set_full_rect();
        if (auto a = e.find("anchors"); a != e.end()) {
            if (!read_floats(*a, 4, v))
                return fail(path, "\"anchors\" must be [left, top, right, bottom]");
            c->set_anchors(v[0], v[1], v[2], v[3]);
        }
        if (auto o = e.find("offsets"); o != e.end()) {
            if (!read_floats(*o, 4, v))
                return fail(path, "\"offsets\" must be [left, top, right, bottom]");
            c->set_offsets(v[0], v[1], v[2], v[3]);
        }
        if (auto r = e.find("rect"); r != e.end()) {
            if (!read_floats(*r, 4, v)) return fail(path, "\"rect\" must be [x, y, width, height]");
            c->set_rect({v[0], v[1], v[2], v[3]});
        }
        return true;
    }

    bool apply_properties(const Json& e, Node& node, const std::string& path) {
        auto p = e.find("properties");
        if (p == e.end()) return true;
        if (!p->is_object()) return fail(path, "\"properties\" must be an object");
        // Properties are set in the order of the file, which the JSON type keeps. That matters
        // where one setter depends on another.
        for (auto it = p->begin(); it != p->end(); ++it) {
            auto v = to_value(*it);
            bool ok = v && node.set_property(it.key(), *v);
            // The value is offered as it stands first, and a hex text is turned into a colour only
            // when that is refused. So a label's text can be "#FF0000" and stay text, while a
            // property that accepts only colours gets the red.
            if (!ok && v)
                if (auto c = hex_color(*v)) ok = node.set_property(it.key(), *c);
            if (!ok)
                return fail(path, "cannot set property \"" + it.key() + "\" to " + to_text(*it));
        }
        return true;
    }

    // Reads the named animations of a player and hands them over. Shape errors are found here at
    // once, but whether a target exists is left to track_checks_, since siblings may not be built
    // yet.
    bool add_animations(const Json& a, Node& node, const std::string& path) {
        auto* player = dynamic_cast<AnimationPlayer*>(&node);
        if (!player) return fail(path, "only an AnimationPlayer has animations");
        if (!a.is_object())
            return fail(path, "\"animations\" must be an object of named animations");
        for (auto it = a.begin(); it != a.end(); ++it) {
            const std::string where = "animation \"" + it.key() + "\": ";
            const Json& aj = *it;
            if (!aj.is_object()) return fail(path, where + "must be an object");
            // Without these keys an animation lasts 1.0 and does not loop.
            Animation anim(aj.value("length", 1.0), aj.value("loop", false));
            auto tracks = aj.find("tracks");
            if (tracks != aj.end() && !tracks->is_array())
                return fail(path, where + "\"tracks\" must be a list");
            if (tracks != aj.end())
                for (const Json& tj : *tracks) {
                    if (!tj.is_object() || !tj.contains("target") || !tj["target"].is_string())
                        return fail(path, where + "a track needs a \"target\" (\"path:property\")");
                    const std::string target = tj["target"].get<std::string>();
                    const std::string interp = tj.value("interpolation", std::string("linear"));
                    if (interp != "linear" && interp != "cubic")
                        return fail(path, where + "unknown interpolation \"" + interp + "\"");
                    auto keys = tj.find("keys");
                    // An empty list is refused too, so each track that is added has at least one
                    // key.
                    if (keys == tj.end() || !keys->is_array() || keys->empty())
                        return fail(path, where + "track \"" + target + "\" needs keys");
                    const int track = anim.add_track(
                        target, interp == "cubic" ? Interpolation::CUBIC : Interpolation::LINEAR);
                    if (tj.value("discrete", false)) anim.track(track)->discrete = true;
                    for (const Json& kj : *keys) {
                        std::optional<double> time;
                        std::optional<Value> value;
                        // A key has two spellings, [0.5, 1] or {"time": 0.5, "value": 1}. Any
                        // other shape leaves `time` empty and is reported below.
                        if (kj.is_array() && kj.size() == 2 && kj[0].is_number()) {
                            time = kj[0].get<double>();
                            value = to_value(kj[1]);
                        } else if (kj.is_object() && kj.contains("time") &&
                                   kj["time"].is_number() && kj.contains("value")) {
                            time = kj["time"].get<double>();
                            value = to_value(kj["value"]);
                        }
                        if (!time || !value)
                            return fail(path,
                                        where + "track \"" + target + "\": a key is [time, value]");
                        // Unlike a property, a key has no setter to try the text on first, so a
                        // hex text always becomes a colour here.
                        if (auto c = hex_color(*value)) value = Value(*c);
                        anim.insert_key(track, *time, *value);
                    }
                    // Checked once the whole tree exists: the target must be an element of it.
                    const AnimationTrack t = *anim.track(track);
                    // The track is captured as a copy, because `anim` is moved into the player
                    // before the check runs.
                    track_checks_.push_back([this, player, t, where, path] {
                        // Target paths start at the player's parent. A player that is the root of
                        // its layout has none, so its tracks fail the check.
                        Node* root = player->parent();
                        Node* target = root ? root->get_node(t.node_path) : nullptr;
                        if (!target)
                            return fail(path,
                                        where + "no element \"" + t.node_path + "\" to animate");
                        if (is_nil(target->get_property(t.property)))
                            return fail(path, where + "\"" + t.node_path + "\" has no property \"" +
                                                  t.property + "\"");
                        return true;
                    });
                }
            player->add_animation(it.key(), std::move(anim));
        }
        return true;
    }

    std::string file_;
    int depth_;
    std::string current_;  // the element being built, for error lines
    std::vector<std::function<bool()>> track_checks_;
};

}  // namespace

// A name registered again replaces the earlier factory, but layouts already in the cache keep the
// nodes they were built with.
void register_controller(const std::string& name, NodeFactory make) {
    controllers()[name] = std::move(make);
}
bool has_controller(const std::string& name) { return controllers().count(name) > 0; }
// Also replaces a built-in type of the same name. `is` must accept the nodes of the controllers
// meant to be used with this type.
void register_element_type(const std::string& name, NodeFactory make,
                           std::function<bool(const Node&)> is) {
    types()[name] = {std::move(make), std::move(is)};
}
bool has_element_type(const std::string& name) { return types().count(name) > 0; }

// --- LayoutLoader

struct LayoutLoader::State {
    // READ, PARSE and BUILD take one poll each, and PRELOAD one for each image or instance. With 3
    // images and 2 instances that makes 1 + 1 + 5 + 1 = 8 polls, the last of which returns DONE.
    enum Phase { READ, PARSE, PRELOAD, BUILD, FINISHED } phase = READ;
    std::string text;
    Json json;
    std::vector<std::string> images;  // then the instanced layouts, one step each
    std::vector<std::string> instances;
    size_t next_image = 0, next_instance = 0;
};

// The path is normalised once here, so that the file read, the cache key and the comparison with
// instance names agree.
LayoutLoader::LayoutLoader(std::string path)
    : path_(Layouts::file_of(path)), state_(std::make_unique<State>()) {}

LayoutLoader::~LayoutLoader() = default;

// Does one step and returns MORE until the layout is ready or has failed. After that the result is
// fixed: further calls return the same answer without work and without counting a step.
LoadStep LayoutLoader::poll() {
    if (failed_) return LoadStep::ERROR;
    if (layout_) return LoadStep::DONE;
    ++steps_;
    State& s = *state_;
    // Frees the state that `s` refers to, so the caller must return its result at once and not
    // touch `s` again.
    auto fail = [this](const std::string& line) {
        log_line(line);
        failed_ = true;
        state_.reset();
        return LoadStep::ERROR;
    };
    switch (s.phase) {
        case State::READ: {
            auto text = Resources::read_text(path_);
            if (!text) return fail("Layout " + path_ + ": no such file");
            s.text = std::move(*text);
            s.phase = State::PARSE;
            return LoadStep::MORE;
        }
        case State::PARSE: {
            std::string error;
            auto json = parse_object(s.text, &error);
            if (!json) return fail("Layout " + path_ + ": malformed JSON: " + error);
            s.json = std::move(*json);
            // The text is no longer needed once it is parsed.
            s.text.clear();
            std::set<std::string> images, instances;
            try {
                collect_images(s.json, images, instances);
            } catch (const std::exception&) {
                // A malformed element is reported by the build step, with its path.
            }
            s.images.assign(images.begin(), images.end());
            for (const auto& i : instances)
                if (Layouts::file_of(i) != path_) s.instances.push_back(i);
            // PRELOAD is entered only with something to load, because its step takes an instance
            // without a check when no image is left.
            s.phase = s.images.empty() && s.instances.empty() ? State::BUILD : State::PRELOAD;
            return LoadStep::MORE;
        }
        case State::PRELOAD: {
            // A missing image or a broken instance is logged here and reported by the build.
            if (s.next_image < s.images.size())
                Resources::texture(s.images[s.next_image++]);
            else
                Layouts::load(s.instances[s.next_instance++]);
            // Tested after each load, so the last one leads straight to BUILD without an empty
            // step. An instance is loaded whole within its single step, however many steps its own
            // loader takes.
            if (s.next_image >= s.images.size() && s.next_instance >= s.instances.size())
                s.phase = State::BUILD;
            return LoadStep::MORE;
        }
        case State::BUILD: {
            auto proto = Builder(path_).build_root(s.json);
            if (!proto) return fail("Layout " + path_ + ": not built");
            layout_ = std::make_shared<Layout>(path_, std::move(proto));
            // poll does not look in the cache first, so this may replace an older layout of the
            // same file. Those who hold the older one keep it through their shared pointer.
            cache()[path_] = layout_;
            state_.reset();
            return LoadStep::DONE;
        }
        case State::FINISHED: break;
    }
    return LoadStep::ERROR;
}

// --- Layouts

namespace Layouts {

// "menu" and "menu.json" name the same file and so share one cache entry.
std::string file_of(const std::string& path) {
    return path.ends_with(".json") ? path : path + ".json";
}

// Blocks until the layout is built, then returns the shared prototype; later calls find it in the
// cache. Null after a failure, which the loader has logged.
std::shared_ptr<Layout> load(const std::string& path) {
    const std::string file = file_of(path);
    if (auto it = cache().find(file); it != cache().end()) return it->second;
    LayoutLoader loader(file);
    LoadStep step;
    while ((step = loader.poll()) == LoadStep::MORE) {
    }
    return step == LoadStep::DONE ? loader.layout() : nullptr;
}

// Each call gives a new tree that the caller owns, or null when the layout cannot be loaded.
std::unique_ptr<Node> instantiate(const std::string& path) {
    auto layout = load(path);
    return layout ? layout->instantiate() : nullptr;
}

// Drops only the cache's own references: a layout still held elsewhere lives on, and the
// registries of types and controllers are kept. The next load reads the file again.
void clear_cache() { cache().clear(); }

}  // namespace Layouts

}  // namespace duel
