#pragma once

#include "PTSLKit/JSONScalar.hpp"
#include "PTSLKit/PTSLTaskStatus.hpp"

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace PTSLKit {

/// One recorded exchange of a fixture: what request it answers and the reply to give.
/// Compares by value over every field.
struct PTSLExchange {
    /// Rules on the request body: top-level member name to the value it must have.
    std::optional<std::map<std::string, JSONScalar>> match{};
    /// The exact request body text this exchange answers.
    std::optional<std::string> requestBodyJSON{};
    PTSLTaskStatus status = PTSLTaskStatus::completed;
    std::string responseBodyJSON{};
    std::string responseErrorJSON{};
    std::optional<std::int64_t> version{};         ///< 2025 in the reply when absent
    std::optional<std::int64_t> versionMinor{};    ///< 10 in the reply when absent
    std::optional<std::int64_t> versionRevision{}; ///< 0 in the reply when absent
    /// The task id the server announced; replayed in place of the request's, so that a
    /// recorded background task is polled again on replay.
    std::optional<std::string> taskId{};

    bool operator==(const PTSLExchange&) const = default;

    /// The exchange object with its fixed snake-case members; optional members only when
    /// present. Throws nlohmann::json's error only when dumping text that is not UTF-8.
    nlohmann::json toJSON() const;
    /// Reads an exchange object; members it does not know are ignored. Throws
    /// Support::SupportError(json) or PTSLJSONError naming the member at fault.
    static PTSLExchange fromJSON(const nlohmann::json& json);
};

} // namespace PTSLKit
