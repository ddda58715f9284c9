#pragma once

#include <functional>
#include <utility>

namespace Support {

/// The handle an observation returns: while it lives the observer is registered, and
/// destroying it (or calling cancel()) unregisters it. Move-only; an empty handle does nothing.
/// The thread rule is that of whoever made it (NotificationCenter, Published).
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    /// Unregisters now; later calls and the destructor do nothing.
    void cancel() noexcept {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

} // namespace Support
