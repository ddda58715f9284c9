#pragma once

#include "platform/foundation/SSEFrame.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// Assembles server-sent events from the lines of an event stream (without their
/// terminators), one line at a time: "field: value" lines build a frame and an empty line
/// ends it. Comments (":..."), "id", "retry" and unknown fields change nothing. Not
/// thread-safe: one reader feeds it.
class SSEFrameParser {
public:
    /// The most one line, and the data of one frame, may hold.
    static constexpr std::size_t defaultLimit = std::size_t{64} << 20;

    explicit SSEFrameParser(std::size_t limit = defaultLimit) : limit_(limit) {}

    /// The frame `line` completes, if any. An empty line always starts a new frame, also when
    /// the one before it had a name but no data. Throws KeloError (transport) when `line`, or
    /// the data of the frame being assembled, grows past the limit; the stream is not worth
    /// reading further then.
    std::optional<SSEFrame> feed(std::string_view line);

private:
    std::size_t limit_;
    std::string eventName_;
    std::string data_;
    bool hasData_ = false;
};

} // namespace KeloAPIKit
