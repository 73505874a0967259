#pragma once
// Object: anything that can receive signals. Its life token tells connections and weak
// references whether it still exists, so a released receiver is never called.
#include <memory>

namespace duel {

class Object;

struct ObjectLife {
    Object* object = nullptr;  // null once the object is released
};

class Object {
public:
    Object() : life_(std::make_shared<ObjectLife>(ObjectLife{this})) {}
    // A copy is a new object with a life of its own; connections are never copied.
    Object(const Object&) : Object() {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() { life_->object = nullptr; }

    const std::shared_ptr<ObjectLife>& life() const { return life_; }
    bool is_alive() const { return life_->object != nullptr; }

protected:
    // Ends the object's life early (before its destructors run): from now on no signal
    // reaches it and weak references read null.
    void end_life() { life_->object = nullptr; }

private:
    std::shared_ptr<ObjectLife> life_;
};

// A weak reference: null once the object is released.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T* object) : life_(object ? object->life() : nullptr), ptr_(object) {}
    T* get() const { return life_ && life_->object ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        life_.reset();
        ptr_ = nullptr;
    }
    friend bool operator==(const WeakRef& a, const WeakRef& b) { return a.get() == b.get(); }

private:
    std::shared_ptr<ObjectLife> life_;
    T* ptr_ = nullptr;
};

}  // namespace duel
