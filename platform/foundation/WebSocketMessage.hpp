#pragma once

#include <string>

namespace KeloAPIKit {

/// One received web-socket message: text, or bytes. Two messages are equal when they are of
/// the same kind with the same payload. A plain value; any thread.
struct WebSocketMessage {
    enum class Kind { text, data };
    Kind kind = Kind::text;
    /// The text (UTF-8) or the bytes.
    std::string payload;

    static WebSocketMessage text(std::string text) { return {Kind::text, std::move(text)}; }
    static WebSocketMessage data(std::string bytes) { return {Kind::data, std::move(bytes)}; }

    bool operator==(const WebSocketMessage&) const = default;
};

} // namespace KeloAPIKit
