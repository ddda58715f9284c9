#pragma once

#include <optional>
#include <utility>

namespace KeloAPIKit {

/// One element of a reconnecting event stream: a decoded event, or the notice that the
/// stream was re-established after a drop (events may have been missed in between). A plain
/// value; any thread.
template <class T> struct SSEEvent {
    /// The event; nullopt for the notice of a resumed stream.
    std::optional<T> event;

    static SSEEvent of(T value) { return SSEEvent{std::move(value)}; }
    static SSEEvent resumed() { return SSEEvent{}; }
    bool isResumed() const { return !event.has_value(); }

    bool operator==(const SSEEvent&) const = default;
};

} // namespace KeloAPIKit
