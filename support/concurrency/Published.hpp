#pragma once

#include "support/concurrency/Subscription.hpp"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Support {

/// A value whose changes are announced: the application model's published properties.
///
/// Every assignment notifies, even of an equal value, and does so before the value is stored:
/// an observer reads the old value through get() and receives the new one as its argument.
/// Observers are called in the order they subscribed. One that unsubscribes during a
/// notification is not called afterwards; one that subscribes during it hears from the next
/// assignment on. An assignment made from inside an observer is announced and stored at once,
/// and then replaced by the outer assignment when that one is stored.
///
/// Single-threaded by contract: a Published value belongs to the main actor, and it is read,
/// assigned and observed only on the main thread. It has no lock. Its Subscriptions may
/// outlive it.
template <class T> class Published {
public:
    using Observer = std::function<void(const T& newValue)>;

    explicit Published(T initial = T()) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }

    void set(T value) {
        const auto observers = *observers_; // a snapshot: observers may (un)subscribe meanwhile
        for (const auto& entry : observers)
            if (entry->active) entry->observer(value);
        value_ = std::move(value);
    }

    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    /// Calls `observer` on every later assignment while the Subscription lives.
    Subscription observe(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer)});
        observers_->push_back(entry);
        return Subscription([weakObservers = std::weak_ptr<List>(observers_), entry] {
            entry->active = false;
            if (const auto observers = weakObservers.lock()) std::erase(*observers, entry);
        });
    }

private:
    struct Entry {
        Observer observer;
        bool active = true;
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    T value_;
    std::shared_ptr<List> observers_ = std::make_shared<List>();
};

} // namespace Support
