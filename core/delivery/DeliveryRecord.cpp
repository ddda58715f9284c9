#include "core/delivery/DeliveryRecord.hpp"

#include "core/print/RecordError.hpp"
#include "core/print/RecordJSON.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/time/TimeText.hpp"
#include "support/ids/UUID.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>

namespace TessalyCore {

using Support::StrictJSON;

DeliveryRecord DeliveryRecord::make(std::string runId, std::string session,
                                    std::vector<std::string> destinations, std::vector<std::string> paths,
                                    std::optional<std::string> shareURL, std::string sentTo,
                                    std::vector<std::string> specIds, std::string notes) {
    return {Support::newUUID(),      std::move(runId),
            std::move(session),      Support::internetDateTime(std::chrono::system_clock::now()),
            std::move(destinations), std::move(paths),
            std::move(shareURL),     std::move(sentTo),
            std::move(specIds),      std::move(notes)};
}

nlohmann::json DeliveryRecord::toJSON() const {
    nlohmann::json json = {{"id", id},
                           {"runId", runId},
                           {"session", session},
                           {"deliveredAt", deliveredAt},
                           {"destinations", destinations},
                           {"paths", paths},
                           {"sentTo", sentTo},
                           {"specIds", specIds},
                           {"notes", notes}};
    if (shareURL) json["shareURL"] = *shareURL;
    return json;
}

DeliveryRecord DeliveryRecord::fromJSON(const nlohmann::json& json) {
    try {
        return {StrictJSON::requiredString(json, "id"),       StrictJSON::requiredString(json, "runId"),
                StrictJSON::requiredString(json, "session"),  StrictJSON::requiredString(json, "deliveredAt"),
                RecordJSON::stringList(json, "destinations"), RecordJSON::stringList(json, "paths"),
                StrictJSON::optionalString(json, "shareURL"), StrictJSON::requiredString(json, "sentTo"),
                RecordJSON::stringList(json, "specIds"),      StrictJSON::requiredString(json, "notes")};
    } catch (const Support::SupportError& error) {
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
}

} // namespace TessalyCore
