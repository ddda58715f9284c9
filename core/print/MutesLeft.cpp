#include "core/print/MutesLeft.hpp"

#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <nlohmann/json.hpp>

namespace TessalyCore {

nlohmann::json MutesLeft::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

MutesLeft MutesLeft::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<MutesLeft>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
}

} // namespace TessalyCore
