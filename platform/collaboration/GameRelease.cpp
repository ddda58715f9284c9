#include "platform/collaboration/GameRelease.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

nlohmann::ordered_json GameRelease::toJSON() const { return KeloWire::writeFields(*this); }

GameRelease GameRelease::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    GameRelease release = KeloWire::readFields<GameRelease>(json, at);
    if (KeloWire::isAbsent(json, "title")) release.title = release.slug;
    return release;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::GamesCatalogResponse>;
template struct Support::RecordCoding<KeloAPIKit::GameReleasesResponse>;
