#include "platform/documents/DocSearchHit.hpp"

#include "platform/foundation/AnswerDecoding.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

DocKind DocSearchHit::kind() const {
    if (wireKind)
        if (const auto exact = fromRaw<DocKind>(*wireKind)) return *exact;
    return docKindFromDocType(wireKind);
}

DocSearchHit DocSearchHit::fromJSON(const nlohmann::json& json, const Support::CodingPath& path) {
    Support::CodingPath at = path;
    DocSearchHit hit = Support::RecordCoderDetail::readRecord<DocSearchHit>(json, at, platformCoding);
    if (!hit.wireKind) {
        const auto type = json.find("type");
        if (type != json.end() && !type->is_null()) {
            at.push(std::string("type"));
            hit.wireKind = Support::RecordCoder::read<std::string>(*type, at, platformCoding);
        }
    }
    return hit;
}

nlohmann::ordered_json DocSearchHit::toJSON() const {
    return Support::RecordCoderDetail::writeRecord<nlohmann::ordered_json>(*this, platformCoding);
}

} // namespace KeloAPIKit
