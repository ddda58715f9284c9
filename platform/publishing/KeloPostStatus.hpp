#pragma once

#include "support/coding/ValueCoding.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace KeloAPIKit {

/// Where a post stands in its approval and delivery workflow. `unknown` stands for every status
/// word this client does not know. A plain value: any thread.
class KeloPostStatus {
public:
    enum Case { draft, pendingApproval, approved, scheduled, posting, published, failed, withdrawn, unknown };

    constexpr KeloPostStatus(Case value) : case_(value) {}
    constexpr operator Case() const { return case_; }

    /// The wire word ("pending_approval"); "unknown" for `unknown`.
    std::string_view rawValue() const;
    /// The status whose wire word is exactly `raw` ("unknown" included); nullopt otherwise.
    static std::optional<KeloPostStatus> fromRawValue(std::string_view raw);
    /// The wire word to send; nullopt for `unknown`, which is never sent as a filter.
    std::optional<std::string_view> wireValue() const;
    /// What the user reads ("Waiting for approval", "Queued").
    std::string_view label() const;
    /// Published, failed and withdrawn.
    bool isTerminal() const;

    /// The lenient reading of a status word: trimmed of white space and line breaks, lower-cased,
    /// then matched exactly; anything else, the empty text included, is `unknown`. Never fails.
    static KeloPostStatus parse(std::string_view text);

    /// Every case in declaration order, `unknown` last.
    static const std::array<KeloPostStatus, 9>& allCases();
    /// The eight cases other than `unknown`, in declaration order.
    static const std::array<KeloPostStatus, 8>& known();

private:
    Case case_;
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::KeloPostStatus> {
    std::size_t operator()(KeloAPIKit::KeloPostStatus status) const noexcept {
        return std::hash<std::string_view>{}(status.rawValue());
    }
};

/// A status on its own is one JSON string: written as its raw word, read leniently (any word
/// it does not know is `unknown`); a value that is not a string fails.
template <> struct Support::ValueCoding<KeloAPIKit::KeloPostStatus> {
    static nlohmann::json write(KeloAPIKit::KeloPostStatus status);
    static KeloAPIKit::KeloPostStatus read(const nlohmann::json& json, const CodingPath& path);
};
