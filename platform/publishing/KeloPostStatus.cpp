/*
 * Gives each post status its wire word and label from one table indexed by the enum value, and
 * turns status text back into a case. There are two ways in: fromRawValue matches exactly and may
 * find nothing, while parse cleans the text first and falls back to unknown. JSON reading uses
 * parse, so a new server word does not make a whole record fail.
 */
#include "platform/publishing/KeloPostStatus.hpp"

#include "support/coding/RecordCoder.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <string>

namespace KeloAPIKit {
namespace {

struct StatusRow {
    std::string_view raw, label;
};

// The rows follow the order of KeloPostStatus::Case, whose value is the index: pendingApproval is
// 1 and reads "pending_approval". A new case needs its row at the same position, and a place in
// allCases() and known().
constexpr std::array<StatusRow, 9> statusRows{{
    {"draft", "Draft"},
    {"pending_approval", "Waiting for approval"},
    {"approved", "Approved"},
    {"scheduled", "Queued"},
    {"posting", "Posting"},
    {"published", "Published"},
    {"failed", "Failed"},
    {"withdrawn", "Withdrawn"},
    {"unknown", "Unknown"},
}};

} // namespace

std::string_view KeloPostStatus::rawValue() const { return statusRows[case_].raw; }

std::optional<KeloPostStatus> KeloPostStatus::fromRawValue(std::string_view raw) {
    for (const KeloPostStatus status : allCases())
        if (status.rawValue() == raw) return status;
    return std::nullopt;
}

std::optional<std::string_view> KeloPostStatus::wireValue() const {
    // The table does hold a word for unknown, so it has to be held back here.
    if (case_ == unknown) return std::nullopt;
    return rawValue();
}

std::string_view KeloPostStatus::label() const { return statusRows[case_].label; }

// An unknown status is not terminal, so a caller waiting for the end keeps waiting on it.
bool KeloPostStatus::isTerminal() const { return case_ == published || case_ == failed || case_ == withdrawn; }

KeloPostStatus KeloPostStatus::parse(std::string_view text) {
    // " Pending_Approval\n" becomes "pending_approval" and matches; "pending approval" has no
    // underscore and ends as unknown.
    const std::string word = Support::Text::lowercased(Support::UnicodeSpace::trimmed(text));
    return fromRawValue(word).value_or(unknown);
}

const std::array<KeloPostStatus, 9>& KeloPostStatus::allCases() {
    static constexpr std::array<KeloPostStatus, 9> cases{draft,     pendingApproval, approved,
                                                         scheduled, posting,         published,
                                                         failed,    withdrawn,       unknown};
    return cases;
}

const std::array<KeloPostStatus, 8>& KeloPostStatus::known() {
    static constexpr std::array<KeloPostStatus, 8> cases{draft,   pendingApproval, approved, scheduled,
                                                         posting, published,       failed,   withdrawn};
    return cases;
}

} // namespace KeloAPIKit

nlohmann::json Support::ValueCoding<KeloAPIKit::KeloPostStatus>::write(KeloAPIKit::KeloPostStatus status) {
    // Uses the raw word, not wireValue(), so every case can be written. An unfamiliar word is not
    // kept: "archived" is read as unknown and written back as "unknown".
    return status.rawValue();
}

KeloAPIKit::KeloPostStatus Support::ValueCoding<KeloAPIKit::KeloPostStatus>::read(const nlohmann::json& json,
                                                                                 const CodingPath& path) {
    return KeloAPIKit::KeloPostStatus::parse(RecordCoder::read<std::string>(json, path));
}
