/*
 * Collects a name and data across feed() calls until an empty line hands them out and resets them.
 */
#include "platform/foundation/SSEFrameParser.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {
namespace {

KeloError eventLineTooLong() {
    return KeloError::transport("the event stream sent a line that is too long");
}

} // namespace

std::optional<SSEFrame> SSEFrameParser::feed(std::string_view line) {
    if (line.size() > limit_) throw eventLineTooLong();
    if (line.empty()) {
        std::optional<SSEFrame> frame;
        if (hasData_) frame = SSEFrame{eventName_.empty() ? "message" : std::move(eventName_), std::move(data_)};
        // Clearing also gives the moved-from strings a known empty state.
        eventName_.clear();
        data_.clear();
        hasData_ = false;
        return frame;
    }
    if (line.front() == ':') return std::nullopt;

    const std::size_t colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // Drops one space only, so a value sent with two keeps the second.
    if (value.starts_with(' ')) value.remove_prefix(1);

    if (field == "event") {
        eventName_.assign(value);
    } else if (field == "data") {
        // hasData_ adds 1 for the joining LF: "ab" then "cd" counts 2 + 1 + 2 = 5.
        if (data_.size() + hasData_ + value.size() > limit_) throw eventLineTooLong();
        if (hasData_) data_ += '\n';
        data_ += value;
        // Set even for an empty value, so a bare "data" line still yields a frame.
        hasData_ = true;
    }
    return std::nullopt;
}

} // namespace KeloAPIKit
