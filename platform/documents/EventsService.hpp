#pragma once

#include "platform/documents/EventsFrame.hpp"
#include "platform/foundation/SSEEvent.hpp"
#include "support/concurrency/Channel.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// The platform's service for the workspace event stream, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class EventsService {
public:
    using Event = SSEEvent<EventsFrame>;
    using Stream = Support::Channel<Event>::Receiver;
    /// The cursor to resume from, asked again at every connection; nullopt: from now on.
    using Since = std::function<std::optional<std::int64_t>()>;

    virtual ~EventsService() = default;

    /// The workspace's frames in server order, `resumed` after every reconnection, and, when
    /// the stream never gets going, one `unavailable` frame before it ends. Never fails; the
    /// consumer leaves by dropping the stream, which closes the connection. `since` may be
    /// called on another thread, once per connection.
    virtual Stream stream(std::string workspace, Since since, std::optional<std::string> device,
                          std::optional<std::string> platform) const = 0;
};

} // namespace KeloAPIKit
