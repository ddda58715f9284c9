/*
 * Sleeps on a call-local condition variable that a stop request can wake.
 */
#include "support/concurrency/CancellableSleep.hpp"

#include <condition_variable>
#include <mutex>

namespace Support {

bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // A predicate that stays false sends spurious wakes back to waiting.
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace Support
