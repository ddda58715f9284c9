#pragma once

#include "support/concurrency/Subscription.hpp"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Support {

/// Named notifications from any part of the program to whoever observes that name. There is no
/// process-wide center: the program makes one and hands it to the parts that post or observe,
/// so tests each have their own.
///
/// Thread rule: any thread may post, observe or unregister. Callbacks run on the posting thread,
/// with no lock of the center held (so a callback may post, even to an observer that is posting
/// to it from another thread), in the order they were registered; an exception from one leaves
/// post() and skips the rest. Posts from several threads may run one callback at once. A post reaches the observers registered when it started, except
/// those unregistered before their turn. Once a Subscription is cancelled or destroyed, its
/// callback is not called again and is no longer running on another thread (it may be running
/// on this one, when it cancels itself). The Subscription may outlive the center.
class NotificationCenter {
public:
    struct Notification {
        std::string name;
        std::any payload; ///< empty when posted without one
    };
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void post(std::string_view name);
    void post(std::string_view name, std::any payload);

    /// Calls `callback` for every later post of `name` while the Subscription lives.
    Subscription observe(std::string name, Callback callback);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Support
