#pragma once

#include "platform/documents/EventsFrame.hpp"

#include <nlohmann/json.hpp>

namespace TessalyKelo {

/// One frame of the workspace event stream as the line tessaly-kelo prints: "event" names the
/// frame as the stream does ("hello", "change", "notification", "resync", "unavailable"), then
/// the frame's members under their wire keys; an absent actor or notification is left out.
/// Pure: any thread.
nlohmann::ordered_json frameLine(const KeloAPIKit::EventsFrame& frame);

} // namespace TessalyKelo
