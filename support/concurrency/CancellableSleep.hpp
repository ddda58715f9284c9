#pragma once

#include <chrono>
#include <stop_token>

namespace Support {

/// Waits `duration` unless `stop` is requested first. Returns false when it was cancelled
/// (also when the stop was requested before the call), true when the time passed.
bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop);

} // namespace Support
