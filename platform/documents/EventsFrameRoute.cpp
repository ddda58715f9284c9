/*
 * Derives a frame's routing values, the number through seq() and the entity from the type held in
 * the variant.
 */
#include "platform/documents/EventsFrameRoute.hpp"

#include "platform/documents/EventsEntity.hpp"

namespace KeloAPIKit {

EventsRoute eventsFrameRoute(const EventsFrame& frame) {
    std::optional<std::string> entity;
    // A change whose entity is "notification" gets the same entity as a real notification frame.
    if (const auto* change = std::get_if<EventsChange>(&frame.value)) entity = change->entity;
    else if (std::holds_alternative<EventsNotification>(frame.value)) entity = std::string(EventsEntity::notification);
    return EventsRoute{frame.seq(), std::move(entity)};
}

} // namespace KeloAPIKit
