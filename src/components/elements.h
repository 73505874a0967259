#pragma once
// Unshared<T>: a member of a component that a copy of the component does not take over
// (pointers to its elements belong to one tree); the copy starts from T's default value.
namespace duel {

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
