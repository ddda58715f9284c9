#pragma once

#include "PTSLKit/envelope/PTSLCommandErrorType.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace PTSLKit {

/// One entry of the command errors a reply carries. Compares by value.
struct PTSLCommandError {
    /// The error type when the server named a known one.
    std::optional<PTSLCommandErrorType> commandErrorType{};
    /// The server's value as text when it named no known type; absent when the type is
    /// known or the server gave no usable value.
    std::optional<std::string> commandErrorTypeRaw{};
    std::string commandErrorMessage{};
    bool isWarning = false;

    bool operator==(const PTSLCommandError&) const = default;

    /// The type's name, else the raw value, else "?"; then ": " and the message when it is not
    /// empty.
    std::string description() const;

    /// {"commandErrorType", "commandErrorMessage", "isWarning"}: the type written by name (the
    /// raw value when unknown, "PT_UnknownError" when neither is there). Never fails.
    nlohmann::json toJSON() const;
    /// Reads one entry with camel-case keys. Throws PTSLJSONError(wrongType) only when
    /// `json` is not an object: a missing or mistyped member falls back to its default.
    static PTSLCommandError fromJSON(const nlohmann::json& json);
};

} // namespace PTSLKit
