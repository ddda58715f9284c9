#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace TessalyCore {

/// Where a run is delivered: a folder tree under a root, a zip archive under a root, or the
/// workspace cloud. Roots may start with "~". Compares by value (kind and payload).
struct DeliveryDestination {
    enum class Kind { folder, zip, cloud };

    Kind kind = Kind::cloud;
    std::string root;    ///< folder and zip
    std::string pattern; ///< folder only: a folder pattern such as "{client}/{artist}"

    static DeliveryDestination folder(std::string root, std::string pattern);
    static DeliveryDestination zip(std::string root);
    static DeliveryDestination cloud();

    /// "folder:" root ":" pattern, "zip:" root, or "cloud"; not meant to be parsed back.
    std::string id() const;
    /// What the user reads: "Folder · ~/Music/Tessaly", "Zip · …", "Halvorne share link".
    std::string label() const;

    /// {"folder":{"pattern","root"}}, {"zip":{"root"}} or {"cloud":{}}.
    nlohmann::json toJSON() const;
    /// Exactly one of "folder", "zip", "cloud" (other keys are ignored). Throws
    /// RecordError(decoding) "Invalid number of keys found, expected one." for none or several,
    /// or naming the missing or mistyped member.
    static DeliveryDestination fromJSON(const nlohmann::json& json);

    bool operator==(const DeliveryDestination&) const = default;
};

} // namespace TessalyCore
