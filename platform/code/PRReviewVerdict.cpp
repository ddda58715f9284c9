/*
 * Converts a review verdict to its wire text and back, for direct callers and for the record
 * coder. The reverse lookup compares against rawText, so both directions share one set of texts.
 */
#include "platform/code/PRReviewVerdict.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

std::string_view rawText(PRReviewVerdict verdict) {
    // Every value but approved takes the second text, so a new verdict needs its own case here as
    // well as an entry in allReviewVerdicts.
    return verdict == PRReviewVerdict::approved ? "approved" : "changes_requested";
}

std::optional<PRReviewVerdict> reviewVerdict(std::string_view text) {
    for (PRReviewVerdict verdict : allReviewVerdicts)
        if (rawText(verdict) == text) return verdict;
    return std::nullopt;
}

} // namespace KeloAPIKit

namespace Support {

nlohmann::json ValueCoding<KeloAPIKit::PRReviewVerdict>::write(KeloAPIKit::PRReviewVerdict verdict) {
    return KeloAPIKit::rawText(verdict);
}

KeloAPIKit::PRReviewVerdict ValueCoding<KeloAPIKit::PRReviewVerdict>::read(const nlohmann::json& json,
                                                                            const CodingPath& path) {
    const std::string text = RecordCoder::read<std::string>(json, path);
    const auto verdict = KeloAPIKit::reviewVerdict(text);
    // Matching is exact: "Approved" with a capital ends here, reported with its path.
    if (!verdict)
        throw CodingError(CodingError::Kind::unknownValue, path, CodingError::Expected::string,
                          "Cannot initialize PRReviewVerdict from invalid String value " + text);
    return *verdict;
}

} // namespace Support
