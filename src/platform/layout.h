#pragma once
// Layout files: a JSON description of an element tree (res/scenes/*.json for screens,
// res/components/*.json for components; the format is in docs/layouts.md).
//
//   Layout            a built layout; instantiate() makes a fresh element tree each time
//   LayoutLoader      loads one step per call to poll(): read the file, parse it, preload
//                     each image it names, load each layout it instances, build; each step
//                     answers DONE, MORE or ERROR
//   Layouts::load     the same, all steps at once; built layouts are kept by path
//   element types     the toolkit's controls by class name ("Label", "TextureButton"...)
//   controllers       classes of the game (a screen, a component, a behaviour) registered
//                     by name in C++; an element whose "controller" names one is made by it
//
// Every error (missing file, malformed JSON, unknown type, property or controller, a bad
// value, a class without DUEL_NODE_CLONE) is one log line naming the file and the element's
// path, and the load fails. A controller finds its elements with Node::bind<T>(path), whose
// failures name the layout too.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/node.h"

namespace duel {

using NodeFactory = std::function<std::unique_ptr<Node>()>;

// Registers a controller class: `make` creates it with its default name.
void register_controller(const std::string& name, NodeFactory make);
template <class T>
void register_controller(const std::string& name) {
    register_controller(name, [] { return std::unique_ptr<Node>(std::make_unique<T>()); });
}
bool has_controller(const std::string& name);
// In a .cpp of the game: registers the class when the program starts. The game's library is
// linked whole, so every registered class is there without being named elsewhere.
#define DUEL_REGISTER_CONTROLLER(Type, name)                    \
    [[maybe_unused]] static const bool duel_registered_##Type = \
        (::duel::register_controller<Type>(name), true)
// An element type of the toolkit (or of the game) by class name; `is` tells whether a node
// is of that type (a controller must be of its element's type).
void register_element_type(const std::string& name, NodeFactory make,
                           std::function<bool(const Node&)> is);
bool has_element_type(const std::string& name);

class Layout {
public:
    // The prototype's root records the layout, and so does every instance (layout_path()).
    Layout(std::string path, std::unique_ptr<Node> prototype)
        : path_(std::move(path)), prototype_(std::move(prototype)) {
        prototype_->set_layout_path(path_);
    }
    const std::string& path() const { return path_; }
    // A new element tree, outside the element tree of the App; each element's ready runs
    // once, when it is added there. Its root's layout_path() is this layout's file.
    std::unique_ptr<Node> instantiate() const { return prototype_->duplicate(); }
    const Node& prototype() const { return *prototype_; }

private:
    std::string path_;
    std::unique_ptr<Node> prototype_;
};

enum class LoadStep { DONE, MORE, ERROR };

class LayoutLoader {
public:
    // `path` is relative to res/ ("scenes/title"); ".json" is added when it has none.
    explicit LayoutLoader(std::string path);
    ~LayoutLoader();
    LayoutLoader(const LayoutLoader&) = delete;
    LayoutLoader& operator=(const LayoutLoader&) = delete;

    LoadStep poll();
    // After DONE: the built layout (null before, or after an error).
    std::shared_ptr<Layout> layout() const { return layout_; }
    const std::string& path() const { return path_; }
    int steps_done() const { return steps_; }

private:
    struct State;
    std::string path_;
    std::unique_ptr<State> state_;
    std::shared_ptr<Layout> layout_;
    int steps_ = 0;
    bool failed_ = false;
};

namespace Layouts {
// The layout at `path`, built once and kept; null (logged) on error.
std::shared_ptr<Layout> load(const std::string& path);
// A fresh element tree of the layout; null on error.
std::unique_ptr<Node> instantiate(const std::string& path);
// A fresh element tree whose root is a T; null, with a log line naming `what`, when the
// layout fails or its root is something else.
template <typename T>
std::unique_ptr<T> instantiate_as(const std::string& path, const char* what) {
    std::unique_ptr<Node> node = instantiate(path);
    if (!node || !dynamic_cast<T*>(node.get())) {
        log_line("Layout " + path + ": its root is not " + what);
        return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(node.release()));
}
// Forgets the built layouts (tests that rewrite files).
void clear_cache();
// "scenes/title" -> "scenes/title.json".
std::string file_of(const std::string& path);
}  // namespace Layouts

}  // namespace duel
