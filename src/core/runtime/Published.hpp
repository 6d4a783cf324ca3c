#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <vector>

#include "core/runtime/Publisher.hpp"
#include "core/runtime/Signal.hpp"

namespace sentrel {

// An observable object sends one "will change" notice before any of its published properties
// changes (views redraw on it).
class ObservableObject {
public:
    Signal<> objectWillChange;

protected:
    ObservableObject() = default;
    ~ObservableObject() = default;
};

// A published property. Every assignment notifies, also of an equal value: first the owner's
// will-change notice, then each subscriber with the new value, synchronously on the assigning
// thread, and only then is the value stored. A subscriber that reads the property while being
// notified therefore still sees the old value; use the delivered one.
template <class T>
class Published {
public:
    explicit Published(T initial, ObservableObject* owner = nullptr)
        : value_(std::move(initial)), owner_(owner), state_(std::make_shared<State>()) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    // Implicit: a published value reads as the value itself.
    operator const T&() const { return value_; }

    void set(T value) {
        if (owner_)
            owner_->objectWillChange.send();
        // A snapshot: a subscriber may subscribe or cancel while being notified.
        auto sinks = state_->sinks;
        for (auto& entry : sinks) {
            if (entry->alive)
                entry->sink(value);
        }
        value_ = std::move(value);
        if (didSet_)
            didSet_();
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Runs after every assignment, once the new value is stored: the owner's own follow-up to a
    // change (registering the login item, say). An assignment made from inside it runs it again.
    void setDidSet(std::function<void()> didSet) { didSet_ = std::move(didSet); }

    // An in-place change of the value is one assignment of the changed copy.
    template <class F>
    void mutate(F&& change) {
        T copy = value_;
        change(copy);
        set(std::move(copy));
    }

    // The current value on subscription, then every assigned value.
    Publisher<T> publisher() const {
        return Publisher<T>(
            [this, weak = std::weak_ptr<State>(state_)](typename Publisher<T>::Sink sink) {
                auto state = weak.lock();
                if (!state)
                    return Subscription{};  // the property is gone: nothing to deliver
                auto entry = std::make_shared<Entry>();
                entry->sink = std::move(sink);
                state->sinks.push_back(entry);
                entry->sink(value_);
                return Subscription([weak, entry] {
                    entry->alive = false;
                    if (auto live = weak.lock())
                        std::erase(live->sinks, entry);
                });
            });
    }

    [[nodiscard]] Subscription sink(typename Publisher<T>::Sink sink) const {
        return publisher().sink(std::move(sink));
    }

private:
    struct Entry {
        typename Publisher<T>::Sink sink;
        bool alive = true;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> sinks;
    };

    T value_;
    ObservableObject* owner_;
    std::function<void()> didSet_;
    std::shared_ptr<State> state_;
};

}  // namespace sentrel
