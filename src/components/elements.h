#pragma once
// What the components share for reaching the elements their layouts give them.
//   find_element<T>(root, layout, path)  the element, or null with one log line naming the
//                                        layout and the path
//   Unshared<T>                          a member a copy of the component does not take over
//                                        (element pointers and connections belong to one tree)
#include "platform/log.h"
#include "platform/node.h"

#include <string>
#include <string_view>
#include <utility>

namespace duel {

template <class T>
T* find_element(const Node* root, std::string_view layout, std::string_view path) {
    Node* found = root ? root->get_node(path) : nullptr;
    T* typed = dynamic_cast<T*>(found);
    if (!typed)
        log_line("Layout " + std::string(layout) + ": " + (found ? "wrong type of element \"" :
                 "missing element \"") + std::string(path) + "\"");
    return typed;
}

// Holds a T; a copy starts from T's default value instead of copying it.
template <class T>
class Unshared {
public:
    Unshared() = default;
    Unshared(const Unshared&) {}
    Unshared& operator=(const Unshared&) { return *this; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

private:
    T value_{};
};

}  // namespace duel
