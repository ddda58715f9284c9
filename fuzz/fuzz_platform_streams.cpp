// fuzz: KeloAPIKit
// Hostile event streams: the first byte picks a reader, the rest is what the server sent.
//  0: the bytes of an event stream, cut into lines in two ways, then assembled into frames that
//     the workspace and agent readers take;
//  1: one workspace event, its name on the first line and its data after it;
//  2: an agent answer, one event's data a line, played to its end.
// Line cutting does not depend on where the chunks end, every line is UTF-8, the frame readers
// never throw, and an agent answer ends once, with its terminal frame or an interruption.

#include "platform/devices/AgentStreamDecoder.hpp"
#include "platform/devices/AgentStreamEvent.hpp"
#include "platform/documents/EventsFrame.hpp"
#include "platform/documents/EventsFrameRoute.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LineSplitter.hpp"
#include "platform/foundation/SSEFrameParser.hpp"
#include "support/text/Text.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace KeloAPIKit;

namespace {

// Small, so that inputs of a few kilobytes reach the limits of lines and frames.
constexpr std::size_t lineLimit = 512;

struct Cut {
    std::vector<std::string> lines;
    std::optional<std::string> last;
    bool tooLong = false;
};

Cut cutLines(std::string_view bytes, std::size_t chunk) {
    LineSplitter splitter(lineLimit);
    Cut cut;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            splitter.feed(bytes.substr(at, chunk), cut.lines);
        cut.last = splitter.finish();
    } catch (const KeloError&) {
        cut.tooLong = true;
    }
    return cut;
}

void readFrame(const SSEFrame& frame) {
    if (const std::optional<EventsFrame> event = EventsFrame::parse(frame.event, frame.data)) {
        if (!event->seq()) std::abort(); // only the events service makes the unavailable frame
        (void)eventsFrameRoute(*event);
    }
    (void)AgentStreamDecoder::decode(frame.data);
}

void readStream(std::string_view bytes, std::size_t chunk) {
    const Cut whole = cutLines(bytes, bytes.size() + 1);
    const Cut pieces = cutLines(bytes, chunk);
    if (whole.tooLong != pieces.tooLong) std::abort();
    if (!whole.tooLong && (whole.lines != pieces.lines || whole.last != pieces.last)) std::abort();
    for (const std::string& line : whole.lines)
        if (!Support::Text::isValidUTF8(line)) std::abort();

    SSEFrameParser parser(lineLimit);
    try {
        for (const std::string& line : whole.lines)
            if (const std::optional<SSEFrame> frame = parser.feed(line)) readFrame(*frame);
    } catch (const KeloError&) {
        return; // a line or a frame past the limit ends the stream
    }
}

void readEvent(std::string_view text) {
    const std::size_t newline = text.find('\n');
    const std::string_view name = text.substr(0, newline);
    const std::string_view data = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    readFrame(SSEFrame{std::string(name), std::string(data)});
}

void playAnswer(std::string_view text) {
    std::vector<std::string> data;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        data.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::size_t next = 0;
    std::vector<AgentStreamEvent> events;
    AgentStreamDecoder::play(
        200, [&]() -> std::optional<std::string> { return next < data.size() ? std::optional(data[next++]) : std::nullopt; },
        [&](const AgentStreamEvent& event) {
            events.push_back(event);
            return true;
        },
        std::stop_token());
    if (events.empty()) std::abort();
    for (std::size_t index = 0; index + 1 < events.size(); ++index) {
        const auto* frame = std::get_if<AgentWireFrame>(&events[index].event);
        if (!frame || frame->isTerminal()) std::abort();
    }
    const AgentStreamEvent& last = events.back();
    const auto* frame = std::get_if<AgentWireFrame>(&last.event);
    const bool ended = frame ? frame->isTerminal() : std::holds_alternative<AgentStreamEvent::Interrupted>(last.event);
    if (!ended) std::abort();
    // An interruption comes only when the data ran out.
    if (!frame && next != data.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 3) {
    case 0: readStream(text, data[1] % 16 + 1); break;
    case 1: readEvent(text); break;
    default: playAnswer(text); break;
    }
    return 0;
}
