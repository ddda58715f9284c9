#pragma once

// Agent stream events as short texts, so a test compares (and prints) a whole stream at once.

#include "platform/devices/AgentStreamEvent.hpp"
#include "platform/testing/NextWithin.hpp"

#include <string>
#include <vector>

namespace KeloAPIKitTest {

/// "delta Hel", "done", "error oops", "conversation c1", "tool", "rejected http 500",
/// "rejected auth expired", "rejected transport <message>", "interrupted".
inline std::string eventText(const KeloAPIKit::AgentStreamEvent& event) {
    using namespace KeloAPIKit;
    if (std::holds_alternative<AgentStreamEvent::Interrupted>(event.event)) return "interrupted";
    if (const auto* rejection = std::get_if<AgentRejection>(&event.event)) {
        if (const auto* http = std::get_if<AgentRejection::HTTP>(&rejection->reason))
            return "rejected http " + std::to_string(http->status);
        if (const auto* transport = std::get_if<AgentRejection::Transport>(&rejection->reason))
            return "rejected transport " + transport->message;
        return "rejected auth expired";
    }
    const AgentWireFrame::Payload& payload = std::get<AgentWireFrame>(event.event).payload;
    if (const auto* delta = std::get_if<AgentWireFrame::Delta>(&payload)) return "delta " + delta->text;
    if (std::holds_alternative<AgentWireFrame::Done>(payload)) return "done";
    if (const auto* error = std::get_if<AgentWireFrame::Error>(&payload)) return "error " + error->message;
    if (const auto* conversation = std::get_if<AgentWireFrame::ConversationId>(&payload))
        return "conversation " + conversation->id;
    return "frame";
}

/// Every event of `events` until it ends, each waited for at most the generous deadline.
template <class Events> std::vector<std::string> allEventTexts(Events& events) {
    std::vector<std::string> texts;
    while (auto event = nextWithin(events))
        texts.push_back(eventText(*event));
    return texts;
}

} // namespace KeloAPIKitTest
