#include "support/concurrency/NotificationCenter.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace Support {

namespace {

// A registered callback. Its own recursive lock is held while it runs, so unregistering from
// another thread waits for a running call to return, while a callback may still unregister
// itself (or any observer) from inside a post on the same thread.
struct Observer {
    explicit Observer(NotificationCenter::Callback callback) : callback(std::move(callback)) {}
    std::recursive_mutex calling;
    bool active = true;
    NotificationCenter::Callback callback;
};

} // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    std::map<std::string, std::vector<std::shared_ptr<Observer>>, std::less<>> observers;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::post(std::string_view name) {
    post(name, std::any());
}

void NotificationCenter::post(std::string_view name, std::any payload) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::scoped_lock lock(state_->mutex);
        const auto found = state_->observers.find(name);
        if (found == state_->observers.end()) return;
        targets = found->second;
    }
    const Notification notification{std::string(name), std::move(payload)};
    for (const auto& observer : targets) {
        std::scoped_lock calling(observer->calling);
        if (observer->active) observer->callback(notification);
    }
}

Subscription NotificationCenter::observe(std::string name, Callback callback) {
    auto observer = std::make_shared<Observer>(std::move(callback));
    {
        std::scoped_lock lock(state_->mutex);
        state_->observers[name].push_back(observer);
    }
    return Subscription([weakState = std::weak_ptr<State>(state_), name = std::move(name), observer] {
        {
            std::scoped_lock calling(observer->calling);
            observer->active = false;
        }
        const auto state = weakState.lock();
        if (!state) return;
        std::scoped_lock lock(state->mutex);
        const auto found = state->observers.find(name);
        if (found == state->observers.end()) return;
        std::erase(found->second, observer);
        if (found->second.empty()) state->observers.erase(found);
    });
}

} // namespace Support
