#pragma once

#include "platform/documents/EventsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// EventsService over the platform's HTTP API through the back end's client and its stream on the back end's stream transport.
class LiveEventsService final : public LiveStreamingService<EventsService> {
public:
    using LiveStreamingService::LiveStreamingService;
};

} // namespace KeloAPIKit
