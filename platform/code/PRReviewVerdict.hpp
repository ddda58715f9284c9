#pragma once

#include "support/coding/ValueCoding.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace KeloAPIKit {

/// The verdict a reviewer submits.
enum class PRReviewVerdict { approved, changesRequested };

/// Every verdict, in order.
inline constexpr std::array allReviewVerdicts{PRReviewVerdict::approved, PRReviewVerdict::changesRequested};

/// "approved" or "changes_requested".
std::string_view rawText(PRReviewVerdict verdict);
/// The verdict of exactly its raw text; nullopt for any other text.
std::optional<PRReviewVerdict> reviewVerdict(std::string_view text);

} // namespace KeloAPIKit

/// Its raw text; any other text fails.
template <> struct Support::ValueCoding<KeloAPIKit::PRReviewVerdict> {
    static nlohmann::json write(KeloAPIKit::PRReviewVerdict verdict);
    static KeloAPIKit::PRReviewVerdict read(const nlohmann::json& json, const CodingPath& path);
};
