#pragma once

#include "support/coding/Field.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// The quality-check result of one print. Compares by value.
struct QCVerdict {
    bool pass = true;                        ///< true exactly when `reasons` is empty
    std::vector<std::string> reasons{};      ///< one sentence per failed rule, in rule order
    std::optional<double> suggestedGainDB{}; ///< dB onto the loudness target; only when that rule failed

    bool operator==(const QCVerdict&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"pass", &QCVerdict::pass}, Field{"reasons", &QCVerdict::reasons},
                          Field{"suggestedGainDB", &QCVerdict::suggestedGainDB}};
    }

    /// {"pass", "reasons", "suggestedGainDB"}; the gain is omitted when absent.
    nlohmann::json toJSON() const;
    /// "pass" and "reasons" required, the gain optional (missing or null).
    /// Throws DocumentError naming the missing or mistyped member.
    static QCVerdict fromJSON(const nlohmann::json& json);
};

} // namespace TessalyCore
