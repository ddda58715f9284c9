#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Support {

/// Percent-encoding and decoding of URL pieces and header values. Pure: any thread.
struct PercentCoding {
    /// Every byte that is not an unreserved character (A-Z a-z 0-9 - . _ ~) and not in
    /// `alsoAllowed` becomes %XX with upper-case hex digits.
    static std::string encode(std::string_view bytes, std::string_view alsoAllowed = {});

    /// Decodes %XX escapes; nullopt for a malformed escape or when the result is not UTF-8.
    static std::optional<std::string> decode(std::string_view text);
};

} // namespace Support
