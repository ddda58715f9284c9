#pragma once

#include "platform/documents/EventsFrame.hpp"
#include "platform/documents/EventsService.hpp"
#include "platform/foundation/SSEEvent.hpp"
#include "platform/memory/MemoryState.hpp"
#include "support/concurrency/Channel.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// The workspace event stream of the in-memory back end: every frame the state announces,
/// after a hello and the catch-up the subscriber asks for. Passes no gate and never fails.
/// Holds only the state; any thread.
class MemoryEventsService : public EventsService {
public:
    using Events = Stream;

    explicit MemoryEventsService(std::shared_ptr<MemoryState> state);

    /// Asks `since` once, here, then opens the stream: hello (the current number, the
    /// workspace as given, the unread counts), then with a `since` the stored frames after it
    /// (or one "retention" resync when the ring no longer holds them), then every new frame.
    /// Nothing filters by workspace, device or platform; they are only recorded. Dropping the
    /// stream unregisters it.
    Stream stream(std::string workspace, Since since, std::optional<std::string> device,
                  std::optional<std::string> platform) const override;

private:
    std::shared_ptr<MemoryState> state_;
};

} // namespace KeloAPIKit
