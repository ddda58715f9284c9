/*
 * Reads and writes a search hit, and derives its DocKind from the wire text it carries.
 */
#include "platform/documents/DocSearchHit.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

DocKind DocSearchHit::kind() const {
    if (wireKind)
        if (const auto exact = fromRaw<DocKind>(*wireKind)) return *exact;
    // "spreadsheet" is no raw value, so it falls through to here and comes out as a sheet.
    return docKindFromDocType(wireKind);
}

DocSearchHit DocSearchHit::fromJSON(const nlohmann::json& json, const Support::CodingPath& path) {
    DocSearchHit hit = KeloWire::readFields<DocSearchHit>(json, path);
    if (!hit.wireKind && !KeloWire::isAbsent(json, "type")) {
        // The path is copied and extended so that a failed read is placed at "type", not at the
        // whole hit.
        Support::CodingPath at = path;
        at.push(std::string("type"));
        hit.wireKind = Support::RecordCoder::read<std::string>(json.at("type"), at, KeloWire::options);
    }
    return hit;
}

nlohmann::ordered_json DocSearchHit::toJSON() const {
    return KeloWire::writeFields(*this);
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocSearchPage>;
