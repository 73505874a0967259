/*
 * Implements the element tree: ownership of children, entry into and exit from a running App,
 * lookup by path, deep copies and the tasks a node owns. Entry runs parents first, then readiness
 * runs children first; exit also runs children first. Handlers may change the tree during these
 * walks, so the loops go by index and check again after each call. A node outside the tree falls
 * back to the current App for its clock, deferred calls and release.
 */
#include "platform/node.h"

#include "platform/app.h"
#include "platform/log.h"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <typeinfo>

namespace duel {

Node::Node(std::string name) : name_(std::move(name)) {}

Node::Node(const Node& other)
    : Object(other),
      name_(other.name_),
      layout_path_(other.layout_path_),
      process_on_(other.process_on_) {}

Node::~Node() {
    // The derived parts are already destroyed here, so this node's own exit hooks resolve to
    // Node's empty ones. Its children still run theirs.
    if (app_) {
        // Destroyed while still in the tree (an owner dropped its unique_ptr).
        propagate_exit();
    }
    release_subtree();
    // Children go in reverse order, each detached first so it sees no half-made parent.
    while (!children_.empty()) {
        // Taking the child out of the list before destroying it means nothing can find a dying
        // node among the children.
        std::unique_ptr<Node> last = std::move(children_.back());
        children_.pop_back();
        last->parent_ = nullptr;
        last.reset();
    }
}

void Node::release_subtree() {
    end_life();
    // Frames first: a killed task's locals may still look at its node.
    std::vector<detail::OwnedTask> tasks = std::move(tasks_);
    // The loop works on a local list, so code run by a dying frame can't disturb it through this
    // node.
    tasks_.clear();
    for (auto& t : tasks) {
        t.promise->owner = nullptr;
        if (!t.promise->chain_running()) {
            t.handle.destroy();
            continue;
        }
        // The task released its own owner: its code is still on the stack. It never resumes
        // again, and its frame goes at the end of the frame, once that code has returned.
        t.promise->innermost()->kill();
        if (App* app = app_ ? app_ : App::current())
            app->destroy_task_later(t.handle);
        else
            log_line("Task released its owner '" + name_ + "' outside any App: frame kept");
    }
    for (auto& c : children_) c->release_subtree();
}

Node* Node::get_child(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

// Searches the siblings in order, so the cost grows with their number.
int Node::index() const {
    if (!parent_) return -1;
    auto& sib = parent_->children_;
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this) return int(i);
    return -1;
}

bool Node::is_ancestor_of(const Node* other) const {
    for (const Node* p = other ? other->parent_ : nullptr; p; p = p->parent_)
        if (p == this) return true;
    return false;
}

Node* Node::add_child(std::unique_ptr<Node> child) {
    if (!child) {
        log_line("add_child: no node given");
        return nullptr;
    }
    if (child->parent_) {
        log_line("add_child: '" + child->name_ + "' already has a parent ('" +
                 child->parent_->name_ + "')");
        child.release();  // its parent still owns it
        return nullptr;
    }
    // Adding a root below its own grandchild would make a cycle that no one outside owns, and
    // walks up the parents would never end.
    if (child.get() == this || child->is_ancestor_of(this)) {
        log_line("add_child: '" + child->name_ + "' cannot be added below itself");
        child.release();  // whoever holds this node holds it
        return nullptr;
    }
    Node* raw = child.get();
    raw->parent_ = this;
    children_.push_back(std::move(child));
    raw->on_parent_changed();
    if (app_) {
        raw->propagate_enter(app_);
        // An enter handler may have moved the child elsewhere, so check that it is still here.
        // Ready waits until the whole new subtree has entered.
        if (raw->parent_ == this) raw->propagate_ready();
    }
    return raw;
}

std::unique_ptr<Node> Node::remove_child(Node* child) {
    if (!child || child->parent_ != this) return nullptr;
    // Exit runs while the child is still attached, so its handlers can still reach the parent and
    // the App.
    if (child->app_) child->propagate_exit();
    // Exit handlers may have moved things: find it again.
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const std::unique_ptr<Node>& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    std::unique_ptr<Node> out = std::move(*it);
    children_.erase(it);
    out->parent_ = nullptr;
    out->on_parent_changed();
    children_changed();
    return out;
}

void Node::move_child(Node* child, size_t index) {
    if (!child || child->parent_ != this) return;
    int from = child->index();
    std::unique_ptr<Node> held = std::move(children_[size_t(from)]);
    children_.erase(children_.begin() + from);
    // The index counts positions after the removal: in A B C, moving A to 1 gives B A C. Anything
    // past the end is clamped to last place.
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + long(index), std::move(held));
    if (size_t(from) != index) children_changed();
}

Node* Node::find_child(std::string_view name) const {
    for (auto& c : children_)
        if (c->name_ == name) return c.get();
    return nullptr;
}

Node* Node::get_node(std::string_view path) const {
    const Node* at = this;
    if (path.empty()) return const_cast<Node*>(this);
    size_t start = 0;
    // Walks one step per pass: "a/../b" goes down to a, back up to this node, then to its child b.
    // Going above the root yields null.
    while (true) {
        size_t slash = path.find('/', start);
        std::string_view step = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (step.empty()) return nullptr;  // "a//b", "/a", "a/"
        if (step == "..")
            at = at->parent_;
        else if (step != ".")
            at = at->find_child(step);
        if (!at) return nullptr;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return const_cast<Node*>(at);
}

std::string Node::path() const {
    std::vector<const Node*> chain;
    for (const Node* n = this; n; n = n->parent_) chain.push_back(n);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += "/" + (*it)->name_;
    return out;
}

std::string Node::path_to(const Node* descendant) const {
    // The node itself and an unrelated node both give an empty path, so callers can't tell the two
    // apart by the result.
    if (descendant == this) return "";
    if (!is_ancestor_of(descendant)) return "";
    std::vector<const Node*> chain;
    // The ancestor check above guarantees that this climb ends at this node.
    for (const Node* n = descendant; n != this; n = n->parent_) chain.push_back(n);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += (*it)->name_;
    }
    return out;
}

void Node::queue_free() {
    if (queued_) return;
    App* app = app_ ? app_ : App::current();
    if (!app) {
        log_line("queue_free: no App to release '" + name_ + "'");
        return;
    }
    // Set before the parent is told, so a container can already see that this child is leaving.
    // Without an App the flag stays clear and a later call can try again.
    queued_ = true;
    app->queue_release(this);
    if (parent_) parent_->children_changed();  // a container closes the gap at once
}

uint64_t Node::clock_ms() const {
    App* app = app_ ? app_ : App::current();
    return app ? app->now_ms() : 0;
}

// Started at 1000 with the clock at 1010, a step of 16 counts as 10. The stamp is then cleared, so
// the next step counts in full.
uint64_t Node::step_since(uint64_t& since_ms, uint64_t ms) const {
    if (since_ms == NO_STAMP) return ms;
    const uint64_t now = clock_ms();
    const uint64_t after = now > since_ms ? now - since_ms : 0;
    since_ms = NO_STAMP;
    return std::min(ms, after);
}

void Node::set_process(bool on) {
    if (on == process_on_) return;
    process_on_ = on;
    // Outside the tree only the wish is recorded; propagate_enter() joins the list later.
    if (!app_) return;
    if (on)
        join_list(LIST_PROCESS);
    else
        leave_list(LIST_PROCESS);
}

// The slot remembers the node's place in the App's list, so leaving needs no search. A slot of 0
// or more means it is already a member.
void Node::join_list(FrameList list) {
    if (!app_ || list_slot_[list] >= 0) return;
    auto& v = app_->lists_[list];
    list_slot_[list] = int(v.size());
    v.push_back(this);
}

void Node::leave_list(FrameList list) {
    if (!app_ || list_slot_[list] < 0) return;
    // Nulling the entry instead of erasing it keeps the slots of all later nodes valid, and a loop
    // over the list by index isn't shifted. Code that reads the list must expect nulls.
    app_->lists_[list][size_t(list_slot_[list])] = nullptr;
    ++app_->list_holes_[list];
    list_slot_[list] = -1;
}

void Node::propagate_enter(App* app) {
    // Set before the hooks, so they can already use the App and join its lists.
    app_ = app;
    if (process_on_) join_list(LIST_PROCESS);
    on_tree_enter_internal();
    enter_tree();
    tree_entered.emit();
    for (size_t i = 0; i < children_.size(); ++i)
        if (!children_[i]->app_) children_[i]->propagate_enter(app);
}

void Node::propagate_ready() {
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->propagate_ready();
    if (!ready_done_ && app_) {
        // Marked before the call, so a nested walk can't run ready() twice. The mark survives an
        // exit, so entering again doesn't repeat it.
        ready_done_ = true;
        ready();
    }
}

void Node::propagate_exit() {
    // Goes backwards and checks the bound again, because an exit handler may remove siblings.
    for (size_t i = children_.size(); i-- > 0;)
        if (i < children_.size() && children_[i]->app_) children_[i]->propagate_exit();
    tree_exiting.emit();
    exit_tree();
    on_tree_exit_internal();
    // Must come before the App pointer is cleared, since leave_list() does nothing without it.
    for (int l = 0; l < LIST_COUNT; ++l) leave_list(FrameList(l));
    app_ = nullptr;
}

bool Node::clones_faithfully() const {
    std::unique_ptr<Node> copy = clone();
    const Node& c = *copy;
    // Through a reference typeid gives the dynamic type, so a class that inherits its base's
    // clone() compares unequal. The copy made for this test is thrown away.
    return typeid(c) == typeid(*this);
}

namespace {
size_t g_bind_failures = 0;

// "duel::Button" -> "Button"; other names as the compiler writes them.
std::string type_name(const std::type_info& t) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is freed below; freeing null after a
    // failure is harmless.
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : t.name();
    std::free(d);
    if (out.starts_with("duel::")) out.erase(0, 6);
    return out;
}
}  // namespace

namespace {
const std::string g_no_layout;
}  // namespace

const std::string& Node::layout_path() const { return layout_path_ ? *layout_path_ : g_no_layout; }

void Node::set_layout_path(const std::string& path) {
    // Few layouts, many nodes: each path is kept once, for the program's life.
    static std::set<std::string> paths;
    // A set never moves its elements, so the address stays valid as more paths are inserted, and
    // copied nodes can share it.
    layout_path_ = path.empty() ? nullptr : &*paths.insert(path).first;
}

const std::string& Node::layout_of() const {
    for (const Node* n = this; n; n = n->parent_)
        if (n->layout_path_) return *n->layout_path_;
    return g_no_layout;
}

void Node::report_bind_failure(std::string_view path, const Node* found,
                               const std::type_info& wanted) const {
    // Counted on every failed bind, before the message is put together.
    ++g_bind_failures;
    const std::string& layout = layout_of();
    std::string line = "Bind: layout " + (layout.empty() ? std::string("(none)") : layout) +
                       ": element \"" + std::string(path) + "\"";
    if (!found)
        line += " is missing";
    else
        line += " is a " + type_name(typeid(*found)) + ", not a " + type_name(wanted);
    line += " (bound by '" + name_ + "')";
    log_line(line);
}

size_t Node::bind_failure_count() { return g_bind_failures; }

std::unique_ptr<Node> Node::duplicate() const {
    std::unique_ptr<Node> copy = clone();
    const Node& c = *copy;
    if (typeid(c) != typeid(*this))
        log_line("duplicate: " + std::string(typeid(*this).name()) + " '" + name_ +
                 "' copies as a plain base (no DUEL_NODE_CLONE)");
    // The copy isn't inside a tree, so adding children runs no enter or ready hooks yet.
    for (auto& child : children_) copy->add_child(child->duplicate());
    return copy;
}

void Node::adopt(detail::OwnedTask task) {
    if (!task.handle) return;
    // A task that ended before it was handed over has nothing left to run, so its frame goes now
    // instead of being stored.
    if (task.promise->finished || task.promise->cancelled) {
        task.handle.destroy();
        return;
    }
    task.promise->owner = this;
    prune_tasks();
    tasks_.push_back(task);
}

void Node::prune_tasks() {
    // Cleared first, so a task that ends from here on can report again.
    tasks_dirty_ = false;
    std::erase_if(tasks_, [](const detail::OwnedTask& t) {
        if (!t.promise->finished && !t.promise->cancelled) return false;
        // This frame's code is still on the stack, so it stays in the list for a later pass.
        if (t.promise->chain_running()) return false;  // not under its own feet
        t.handle.destroy();
        return true;
    });
}

void Node::task_done() {
    // Several tasks ending before the next pruning report this node to the App only once.
    if (tasks_dirty_) return;
    tasks_dirty_ = true;
    if (App* app = app_ ? app_ : App::current()) app->note_task_owner(this);
}

size_t Node::running_task_count() const {
    size_t n = 0;
    for (auto& t : tasks_) n += !t.promise->finished && !t.promise->cancelled;
    return n;
}

void Node::call_deferred(std::function<void()> fn) {
    App* app = app_ ? app_ : App::current();
    if (!app) {
        log_line("call_deferred: no App");
        // The function is dropped, not kept for a later App.
        return;
    }
    app->call_deferred(this, std::move(fn));
}

bool Node::set_property(std::string_view name, const Value& value) {
    if (name == "name") {
        if (auto s = std::get_if<std::string>(&value)) {
            name_ = *s;
            return true;
        }
    } else if (name == "process") {
        if (auto b = value_bool(value)) {
            set_process(*b);
            return true;
        }
    }
    // Reached for an unknown name and also for a known one whose value has the wrong type, such as
    // a number for "name".
    return false;
}

Value Node::get_property(std::string_view name) const {
    if (name == "name") return name_;
    if (name == "process") return process_on_;
    return {};
}

}  // namespace duel
