/*
 * Keeps ready work in a queue and delayed work in a map sorted by due time, both guarded by one
 * mutex. Each piece is taken out under the lock but run after its release, so it may post more.
 * Advancing steps the clock from one due time to the next, draining the queue in between.
 */
#include "support/concurrency/ManualExecutor.hpp"

#include <algorithm>

namespace Support {

ManualExecutor::ManualExecutor() : mainThread_(std::this_thread::get_id()) {}

void ManualExecutor::post(std::function<void()> work) {
    std::scoped_lock lock(mutex_);
    ready_.push_back(std::move(work));
}

void ManualExecutor::postAfter(Clock::duration delay, std::function<void()> work) {
    std::scoped_lock lock(mutex_);
    // A negative delay counts as zero, so work is never due before the current clock.
    delayed_.emplace(std::pair(now_ + std::max(delay, Clock::duration::zero()), sequence_++),
                     std::move(work));
}

bool ManualExecutor::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

ManualExecutor::Clock::time_point ManualExecutor::now() const {
    std::scoped_lock lock(mutex_);
    return now_;
}

std::function<void()> ManualExecutor::takeReady() {
    std::scoped_lock lock(mutex_);
    if (ready_.empty()) return nullptr;
    auto work = std::move(ready_.front());
    ready_.pop_front();
    return work;
}

bool ManualExecutor::runOne() {
    auto work = takeReady();
    if (!work) return false;
    work();
    return true;
}

std::size_t ManualExecutor::runAll() {
    std::size_t count = 0;
    while (runOne())
        ++count;
    return count;
}

std::size_t ManualExecutor::advance(Clock::duration duration) {
    std::size_t count = runAll();
    Clock::time_point end;
    {
        std::scoped_lock lock(mutex_);
        end = now_ + duration;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::scoped_lock lock(mutex_);
            // The map is read afresh each round, so delayed work posted by a running piece still
            // counts: advancing 10 from 0, a piece due at 4 that posts with delay 5 gets 9, which
            // runs too.
            if (delayed_.empty() || delayed_.begin()->first.first > end) break;
            const auto first = delayed_.begin();
            now_ = first->first.first;
            work = std::move(first->second);
            delayed_.erase(first);
        }
        work();
        count += 1 + runAll();
    }
    {
        std::scoped_lock lock(mutex_);
        now_ = end;
    }
    return count;
}

} // namespace Support
