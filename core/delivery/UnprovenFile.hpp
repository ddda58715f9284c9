#pragma once

#include <optional>
#include <string>

namespace TessalyCore {

/// A file a replaced delivery's document names that holds other bytes now (a file both deliveries
/// bring, saved over): neither that document nor its print's receipt document can go back in.
struct UnprovenFile {
    std::string name;
    std::string named;                ///< the SHA-256 the document names
    std::optional<std::string> holds; ///< what the place holds under that name; none: no file that reads
    bool operator==(const UnprovenFile&) const = default;
};

} // namespace TessalyCore
