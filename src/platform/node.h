#pragma once
// Node: an element of the tree. A name, a parent, ordered children that the parent owns.
//
//   get_node("a/b/c")   relative path ("" is the node itself, ".." the parent); null for a
//                       missing step or a malformed path ("a//b", "/a", "a/")
//   find_child(name)    direct children only
//   add_child           refuses (with a log line) a node that already has a parent
//   remove_child        detaches and hands the child back, not released
//   queue_free()        released at the end of the frame; until then attached and counted
//   ready()             once, on the first entry into the tree, after the children's
//   enter_tree/exit_tree  on every entry and exit; exit runs children first
//   set_process(on)     switches the per-frame process(delta)
//   duplicate()         a deep copy with properties and children, outside the tree
//   start(task)         the node owns the task; released with the node, never resumed
//   set_property(name, value)  properties by name, for animations and layouts
//   as_control()        the node as a Control or null, without a dynamic cast
//   bind<T>(path)       a controller's element lookup: the element as a T, or null with one
//                       log line naming the layout and the path (missing, or not a T)
//   layout_path()       the layout file an instance came from ("" when not from one)
//   FreeGuard           frees a node (queue_free) when the task holding it ends or goes
//   DUEL_NODE_CLONE(T)  in every concrete class: the copy duplicate() makes; leaves the
//                       class's access specifiers as they were
#include "platform/signal.h"
#include "platform/task.h"
#include "platform/value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace duel {

class App;
class Control;

class Node : public Object {
    // The links a tree walk reads first, in the object's first cache line.
    Node* parent_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
    App* app_ = nullptr;

public:
    explicit Node(std::string name = "Node");
    // Copies the properties only: no parent, children, connections, tasks or tree state.
    Node(const Node& other);
    Node& operator=(const Node&) = delete;
    ~Node() override;

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }

    Node* parent() const { return parent_; }
    size_t child_count() const { return children_.size(); }
    Node* get_child(size_t index) const;
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    int index() const;  // among the parent's children; -1 without a parent

    // Takes the child and returns it. Null, with a log line, when it already has a parent or
    // is this node or an ancestor: such a node stays with the one that owns it.
    Node* add_child(std::unique_ptr<Node> child);
    template <class T>
    T* add(std::unique_ptr<T> child) {
        T* raw = child.get();
        return add_child(std::move(child)) ? raw : nullptr;
    }
    template <class T, class... A>
    T* emplace_child(A&&... args) {
        return add(std::make_unique<T>(std::forward<A>(args)...));
    }
    std::unique_ptr<Node> remove_child(Node* child);
    void move_child(Node* child, size_t index);  // reorders; later children draw on top

    Node* get_node(std::string_view path) const;
    template <class T>
    T* get_node_as(std::string_view path) const {
        return dynamic_cast<T*>(get_node(path));
    }
    Node* find_child(std::string_view name) const;
    std::string path() const;  // "/root/a/b" from the tree's root
    // The path of `descendant` relative to this node; empty if it is not below.
    std::string path_to(const Node* descendant) const;
    bool is_ancestor_of(const Node* other) const;

    void queue_free();
    bool is_queued_for_deletion() const { return queued_; }
    bool is_inside_tree() const { return app_ != nullptr; }
    bool is_ready() const { return ready_done_; }
    App* app() const { return app_; }

    void set_process(bool on);
    bool is_processing() const { return process_on_; }

    std::unique_ptr<Node> duplicate() const;
    // True when duplicate() copies this node as its own class (its class has DUEL_NODE_CLONE).
    bool clones_faithfully() const;

    // The layout file of the instance this node is the root of (set by Layout::instantiate);
    // copies keep it. layout_of() is the nearest one at or above this node.
    const std::string& layout_path() const;
    void set_layout_path(const std::string& path);
    const std::string& layout_of() const;

    // The element at `path` as a T. Null, with one log line ("Bind: layout L: element \"P\"
    // is missing" or "... is not a T"), when it is missing or of another type.
    template <class T>
    T* bind(std::string_view path) const {
        Node* n = get_node(path);
        T* t = n ? dynamic_cast<T*>(n) : nullptr;
        if (!t) report_bind_failure(path, n, typeid(T));
        return t;
    }
    // Failed binds since the program started (the every-layout test reads it).
    static size_t bind_failure_count();

    // The node as a Control, or null: a cheap test for the tree walks (hit tests, layout).
    virtual Control* as_control() { return nullptr; }
    virtual const Control* as_control() const { return nullptr; }

    template <class T>
    void start(Task<T>&& task) {
        adopt(task.detach());
    }
    size_t running_task_count() const;

    // Runs at the end of the current frame unless the node is released before.
    void call_deferred(std::function<void()> fn);

    virtual bool set_property(std::string_view name, const Value& value);
    virtual Value get_property(std::string_view name) const;  // nil when unknown

    Signal<> tree_entered;
    Signal<> tree_exiting;

    // The tree's walk calls these; subclasses override the hooks below instead.
    void run_process(double delta) { process(delta); }

protected:
    virtual void ready() {}
    virtual void enter_tree() {}
    virtual void exit_tree() {}
    virtual void process(double /*delta*/) {}
    // The copy used by duplicate(): every concrete class defines it (DUEL_NODE_CLONE).
    virtual std::unique_ptr<Node> clone() const { return std::make_unique<Node>(*this); }
    // Toolkit classes hook into the tree here (timers and players join the App's lists).
    virtual void on_tree_enter_internal() {}
    virtual void on_tree_exit_internal() {}
    // The App's animation step, for the members of its animation list (players, tweens).
    virtual void animation_step(uint64_t /*ms*/) {}
    virtual void on_parent_changed() {}
    // A child was removed, moved or queued for release (containers place the rest again).
    virtual void children_changed() {}

    // The App's clock in milliseconds (0 outside any App).
    uint64_t clock_ms() const;
    // A step of `ms` for something started at `since_ms`: only the part after the start
    // counts, so a start in the middle of a frame is not charged the time before it.
    uint64_t step_since(uint64_t& since_ms, uint64_t ms) const;
    static constexpr uint64_t NO_STAMP = ~uint64_t(0);

    // Membership of the App's per-frame lists (timers, animations); see App.
    enum FrameList { LIST_PROCESS = 0, LIST_TIMERS = 1, LIST_ANIMATIONS = 2, LIST_COUNT = 3 };
    void join_list(FrameList list);
    void leave_list(FrameList list);

private:
    friend class App;
    friend struct detail::TaskPromiseBase;

    void report_bind_failure(std::string_view path, const Node* found,
                             const std::type_info& wanted) const;
    void propagate_enter(App* app);
    void propagate_ready();
    void propagate_exit();
    void adopt(detail::OwnedTask task);
    void prune_tasks();
    void task_done();
    // Before destruction: no more signals reach the subtree, and its tasks are destroyed
    // while every node is still whole.
    void release_subtree();

    std::string name_;
    const std::string* layout_path_ = nullptr;  // interned: one pointer per node
    bool ready_done_ = false;
    bool queued_ = false;
    bool process_on_ = false;
    bool tasks_dirty_ = false;
    int list_slot_[LIST_COUNT] = {-1, -1, -1};
    std::vector<detail::OwnedTask> tasks_;
};

// In a class derived from Node: the copy that duplicate() makes. It changes no access
// specifier: Node calls clone() through its own protected declaration.
#define DUEL_NODE_CLONE(Type) \
    std::unique_ptr<::duel::Node> clone() const override { return std::make_unique<Type>(*this); }

// Frees its node (queue_free) when it goes: a local of the task that made the node, so the
// node goes whether the task ends, fails or is destroyed with its owner. release() lets go.
class FreeGuard {
public:
    FreeGuard() = default;
    explicit FreeGuard(Node* node) : node_(node) {}
    FreeGuard(FreeGuard&& o) noexcept : node_(std::exchange(o.node_, {})) {}
    FreeGuard& operator=(FreeGuard&& o) noexcept {
        if (this != &o) {
            free_now();
            node_ = std::exchange(o.node_, {});
        }
        return *this;
    }
    FreeGuard(const FreeGuard&) = delete;
    FreeGuard& operator=(const FreeGuard&) = delete;
    ~FreeGuard() { free_now(); }

    Node* get() const { return node_.get(); }
    Node* release() {
        Node* n = node_.get();
        node_.reset();
        return n;
    }

private:
    void free_now() {
        if (Node* n = node_.get()) n->queue_free();
        node_.reset();
    }
    WeakRef<Node> node_;
};

}  // namespace duel
