#pragma once
// List helpers the screens share: a sum, and mapping or filtering a list in order.
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace duel {

// The sum, starting from 0; an empty list gives 0.
template <typename Number>
Number sum(const std::vector<Number>& numbers) {
    Number total{};
    for (const Number& n : numbers) total += n;
    return total;
}

// The result of calling the method (without arguments) on each element, in order. Elements
// may be objects or pointers to objects.
template <typename Element, typename Method>
auto map_method(const std::vector<Element>& list, Method method) {
    using Result = std::decay_t<decltype(std::invoke(method, list.front()))>;
    std::vector<Result> out;
    out.reserve(list.size());
    for (const Element& element : list) out.push_back(std::invoke(method, element));
    return out;
}

// The value of the member of each element, in order (std::invoke reads data members too).
template <typename Element, typename Member>
auto map_member(const std::vector<Element>& list, Member member) {
    return map_method(list, member);
}

// The elements for which the predicate returns true, in their order.
template <typename Element, typename Predicate>
std::vector<Element> filter(const std::vector<Element>& list, Predicate&& predicate) {
    std::vector<Element> out;
    for (const Element& element : list)
        if (std::invoke(predicate, element)) out.push_back(element);
    return out;
}

}  // namespace duel
