/*
 * Builds a delivery's log entry, answers questions about it and converts it to and from JSON.
 * make() fills the fields up to notes and leaves the later ones absent. Until made is set, names()
 * answers false, whereas places() needs only paths.
 */
#include "core/delivery/DeliveryRecord.hpp"


#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/ids/UUID.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

namespace TessalyCore {

DeliveryRecord DeliveryRecord::make(std::string runId, std::string session,
                                    std::vector<std::string> destinations, std::vector<std::string> paths,
                                    std::optional<std::string> shareURL, std::string sentTo,
                                    std::vector<std::string> specIds, std::string notes) {
    // Values go to fields by position, so this order must follow the declaration; two swapped
    // strings would still compile.
    return {Support::newUUID(),      std::move(runId),
            std::move(session),      Support::internetDateTime(std::chrono::system_clock::now()),
            std::move(destinations), std::move(paths),
            std::move(shareURL),     std::move(sentTo),
            std::move(specIds),      std::move(notes)};
}

std::vector<std::string> DeliveryRecord::places() const {
    std::vector<std::string> found;
    for (const auto& path : paths) {
        const std::filesystem::path each(path);
        std::string place;
        // "/a/run/delivery.kelo" gives "/a/run", while "/a/run.zip" gives itself. A bare
        // "delivery.kelo" has an empty parent and is dropped below.
        if (each.filename() == "delivery.kelo")
            place = each.parent_path().string();
        else if (each.extension() == ".zip")
            place = path;
        if (!place.empty() && std::find(found.begin(), found.end(), place) == found.end()) found.push_back(place);
    }
    return found;
}

bool DeliveryRecord::names(const std::string& run, const Made& delivery) const {
    // An absent list has to return here, since the search dereferences it.
    if (run != runId || !made) return false;
    // Place and staging must both match, so a second delivery to the same place stays distinct.
    return std::find(made->begin(), made->end(), delivery) != made->end();
}

nlohmann::json DeliveryRecord::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

DeliveryRecord DeliveryRecord::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<DeliveryRecord>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        // Only coding errors are translated; other exceptions pass through unchanged.
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
}

} // namespace TessalyCore
