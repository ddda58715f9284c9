#pragma once

#include "platform/documents/EventsFrame.hpp"
#include "platform/foundation/EventsMultiplexer.hpp"

namespace KeloAPIKit {

/// What the multiplexer reads of a workspace frame: the sequence number of every frame but
/// `unavailable`; the entity of a change, "notification" for a notification, and none (every
/// subscriber) for hello, resync and unavailable. Pure: any thread.
EventsRoute eventsFrameRoute(const EventsFrame& frame);

/// The multiplexer of the workspace event stream.
using WorkspaceEventsMultiplexer = EventsMultiplexer<EventsFrame>;

} // namespace KeloAPIKit
