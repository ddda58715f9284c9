/*
 * Gives each post action its wire word and its label from one table indexed by the enum value, and
 * codes an action as a JSON string. Writing takes the word straight from the table. Reading goes
 * through fromRawValue, and a word that matches no row becomes a CodingError carrying the path.
 */
#include "platform/publishing/KeloPostAction.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {
namespace {

struct ActionRow {
    std::string_view raw, label;
};

// The rows follow the order of KeloPostAction::Case, because the case value is the index: schedule
// is 2 and so picks the third row. Reordering only one side still compiles but gives actions each
// other's words.
constexpr std::array<ActionRow, 4> actionRows{{
    {"draft", "Save draft"},
    {"submit", "Submit for approval"},
    {"schedule", "Schedule"},
    {"post_now", "Post now"},
}};

} // namespace

std::string_view KeloPostAction::rawValue() const { return actionRows[case_].raw; }

std::optional<KeloPostAction> KeloPostAction::fromRawValue(std::string_view raw) {
    // The comparison is exact, so "Post_Now" or "post_now " finds nothing.
    for (const KeloPostAction action : allCases())
        if (action.rawValue() == raw) return action;
    return std::nullopt;
}

std::string_view KeloPostAction::label() const { return actionRows[case_].label; }

bool KeloPostAction::publishes() const { return case_ == schedule || case_ == postNow; }

const std::array<KeloPostAction, 4>& KeloPostAction::allCases() {
    static constexpr std::array<KeloPostAction, 4> cases{draft, submit, schedule, postNow};
    return cases;
}

} // namespace KeloAPIKit

nlohmann::json Support::ValueCoding<KeloAPIKit::KeloPostAction>::write(KeloAPIKit::KeloPostAction action) {
    return action.rawValue();
}

KeloAPIKit::KeloPostAction Support::ValueCoding<KeloAPIKit::KeloPostAction>::read(const nlohmann::json& json,
                                                                                 const CodingPath& path) {
    const std::string word = RecordCoder::read<std::string>(json, path);
    const auto action = KeloAPIKit::KeloPostAction::fromRawValue(word);
    if (!action)
        throw CodingError(CodingError::Kind::unknownValue, path, CodingError::Expected::string,
                          "Cannot initialize KeloPostAction from invalid String value " + word);
    return *action;
}
