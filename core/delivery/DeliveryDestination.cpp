/*
 * Builds the three kinds of destination and turns them into an id, a label and JSON, and JSON back
 * into a destination. The factories leave the fields a kind does not use empty, so two
 * destinations of one kind differ only in what matters to it. fromJSON goes through the same
 * factories.
 */
#include "core/delivery/DeliveryDestination.hpp"

#include "support/files/HomePath.hpp"
#include "core/print/RecordError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace TessalyCore {

using Support::StrictJSON;

DeliveryDestination DeliveryDestination::folder(std::string root, std::string pattern) {
    return {Kind::folder, std::move(root), std::move(pattern)};
}

DeliveryDestination DeliveryDestination::zip(std::string root) {
    return {Kind::zip, std::move(root), {}};
}

DeliveryDestination DeliveryDestination::cloud() {
    return {Kind::cloud, {}, {}};
}

// The root goes in as given, with "~" unexpanded, so two spellings of one folder have two ids.
// Root "~/Mixes" with pattern "{artist}" gives "folder:~/Mixes:{artist}".
std::string DeliveryDestination::id() const {
    if (kind == Kind::folder) return "folder:" + root + ":" + pattern;
    return kind == Kind::zip ? "zip:" + root : "cloud";
}

std::string DeliveryDestination::label() const {
    if (kind == Kind::cloud) return "Halvorne share link";
    return (kind == Kind::folder ? "Folder \u00b7 " : "Zip \u00b7 ") + Support::HomePath::abbreviate(root);
}

nlohmann::json DeliveryDestination::toJSON() const {
    if (kind == Kind::folder) return {{"folder", {{"root", root}, {"pattern", pattern}}}};
    if (kind == Kind::zip) return {{"zip", {{"root", root}}}};
    // An empty object and not null, because fromJSON refuses a "cloud" that is not an object.
    return {{"cloud", nlohmann::json::object()}};
}

DeliveryDestination DeliveryDestination::fromJSON(const nlohmann::json& json) {
    try {
        if (!json.is_object())
            throw RecordError(RecordError::Kind::decoding, "a delivery destination is not an object");
        const bool hasFolder = json.contains("folder"), hasZip = json.contains("zip"),
                   hasCloud = json.contains("cloud");
        // The flags add up as 0 or 1: no known key gives 0, "folder" beside "zip" gives 2, and
        // both are refused.
        if (hasFolder + hasZip + hasCloud != 1)
            throw RecordError(RecordError::Kind::decoding, "Invalid number of keys found, expected one.");
        if (hasFolder) {
            const auto& inner = json.at("folder");
            return folder(StrictJSON::requiredString(inner, "root"),
                          StrictJSON::requiredString(inner, "pattern"));
        }
        if (hasZip) return zip(StrictJSON::requiredString(json.at("zip"), "root"));
        if (!json.at("cloud").is_object())
            throw RecordError(RecordError::Kind::decoding, "'cloud' is not an object");
        return cloud();
    } catch (const Support::SupportError& error) {
        // A SupportError from reading a member leaves as a decoding RecordError with its text
        // kept, like the other refusals here.
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
}

} // namespace TessalyCore
