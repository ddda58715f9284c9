#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// The URL-safe Base64 text of RFC 4648 section 5 without padding, in which passkey records
/// carry their byte values. Pure: any thread.
struct Base64URL {
    /// `bytes` in the URL-safe alphabet ("-" and "_"), without "=". Never fails.
    static std::string encode(std::string_view bytes);
    /// The bytes of `text`; nullopt when it is not Base64. Either alphabet is read, with or
    /// without padding; any other character (white space included) fails.
    static std::optional<std::string> decode(std::string_view text);
};

} // namespace KeloAPIKit
