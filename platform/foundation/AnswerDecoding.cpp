#include "platform/foundation/AnswerDecoding.hpp"

#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

namespace KeloAPIKit {

std::string describeDecodingError(const Support::CodingError& failure) {
    std::string text = failure.decodingText();
    // The platform writes the outermost value's path as the empty text (" is not String").
    using Kind = Support::CodingError::Kind;
    const bool aboutTheRoot = failure.path().isRoot() && (failure.kind() == Kind::wrongType || failure.kind() == Kind::null);
    if (aboutTheRoot && text.starts_with("value is ")) text.erase(0, 5);
    return text;
}

nlohmann::json parseAnswer(std::string_view body) {
    try {
        return Support::StrictJSON::parse(body);
    } catch (const Support::SupportError& failure) {
        throw KeloError::decoding(failure.description());
    }
}

} // namespace KeloAPIKit
