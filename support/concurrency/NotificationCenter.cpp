#include "support/concurrency/NotificationCenter.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Support {

namespace {

// A registered callback. No lock is held while it runs: a callback that posts, waits for a
// thread that posts, or unregisters cannot meet a lock held by a call further up any stack.
// `running` names the thread of every call in progress (a thread appears once per nested call),
// so unregistering waits for the calls on other threads and not for those up its own stack.
struct Observer {
    explicit Observer(NotificationCenter::Callback callback) : callback(std::move(callback)) {}
    std::mutex mutex;
    std::condition_variable callEnded;
    bool active = true;
    std::vector<std::thread::id> running;
    const NotificationCenter::Callback callback;

    /// Records a call on this thread unless the observer is gone; true when the call may run.
    bool enter() {
        std::scoped_lock lock(mutex);
        if (!active) return false;
        running.push_back(std::this_thread::get_id());
        return true;
    }
    void leave() noexcept {
        {
            std::scoped_lock lock(mutex);
            running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
        }
        callEnded.notify_all();
    }
    /// No call starts after this, and none is left running on another thread when it returns.
    void deactivate() {
        std::unique_lock lock(mutex);
        active = false;
        const auto self = std::this_thread::get_id();
        callEnded.wait(lock, [&] {
            return std::all_of(running.begin(), running.end(), [&](std::thread::id id) { return id == self; });
        });
    }
};

/// Leaves the call when the callback returns or throws.
struct Call {
    Observer& observer;
    ~Call() { observer.leave(); }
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
        if (!observer->enter()) continue;
        const Call call{*observer};
        observer->callback(notification);
    }
}

Subscription NotificationCenter::observe(std::string name, Callback callback) {
    auto observer = std::make_shared<Observer>(std::move(callback));
    {
        std::scoped_lock lock(state_->mutex);
        state_->observers[name].push_back(observer);
    }
    return Subscription([weakState = std::weak_ptr<State>(state_), name = std::move(name), observer] {
        observer->deactivate();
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
