#pragma once
// A screen's or component's element by path, found once when it starts; a missing or
// mistyped one is one log line naming the layout and the path.
#include "platform/log.h"
#include "platform/node.h"

#include <string>
#include <string_view>

namespace duel {

template <class T>
T* find_element(const Node& owner, std::string_view layout, std::string_view path) {
    T* found = dynamic_cast<T*>(owner.get_node(path));
    if (!found)
        log_line(std::string(layout) + ": no element \"" + std::string(path) + "\"");
    return found;
}

}  // namespace duel
