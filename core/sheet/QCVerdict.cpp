/*
 * Converts verdicts to and from JSON through the shared record coder, with the same camelCase key
 * style both ways so that written verdicts read back.
 */
#include "core/sheet/QCVerdict.hpp"

#include "core/documents/DocumentError.hpp"
#include "support/coding/RecordCoder.hpp"

namespace TessalyCore {

nlohmann::json QCVerdict::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

QCVerdict QCVerdict::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<QCVerdict>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        // A missing member keeps its own kind; every other coding error is reported as a wrong
        // type.
        throw DocumentError(error.kind() == Support::CodingError::Kind::missing ? DocumentError::Kind::missingKey
                                                                                 : DocumentError::Kind::wrongType,
                            "cannot read the quality-check verdict: " + error.description());
    }
}

} // namespace TessalyCore
