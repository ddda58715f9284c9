/*
 * Turns one command error between JSON and a record, and renders it as text. Reading first tries
 * the type as a known enumeration value and otherwise keeps what the server sent as text, so it
 * fills at most one of the two type fields. Writing and describing get the type from one helper
 * and differ in what they print when neither field is set.
 */
#include "PTSLKit/envelope/PTSLCommandError.hpp"

#include "PTSLKit/coding/PTSLEnum.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"

#include <nlohmann/json.hpp>

namespace PTSLKit {
namespace {

// The server's type value is kept even when it names no known type, so the user still sees
// what Pro Tools said; only a value of no usable kind is dropped.
void readType(const nlohmann::json& object, PTSLCommandError& error) {
    const auto value = object.find("commandErrorType");
    if (value == object.end()) return;
    // A throw from enumFromJSON is not an error here; it leads on to the raw text below.
    try {
        error.commandErrorType = enumFromJSON<PTSLCommandErrorType>(*value);
        return;
    } catch (const std::exception&) {
    }
    // Unsigned is tested before integer because nlohmann's is_number_integer is also true for
    // unsigned values, and one above the int64 range would come out negative.
    if (value->is_string()) {
        error.commandErrorTypeRaw = value->get<std::string>();
    } else if (value->is_number_unsigned()) {
        error.commandErrorTypeRaw = std::to_string(value->get<std::uint64_t>());
    } else if (value->is_number_integer()) {
        error.commandErrorTypeRaw = std::to_string(value->get<std::int64_t>());
    }
}

std::optional<std::string> typeName(const PTSLCommandError& error) {
    if (error.commandErrorType) return jsonName(*error.commandErrorType);
    return error.commandErrorTypeRaw;
}

} // namespace

std::string PTSLCommandError::description() const {
    std::string text = typeName(*this).value_or("?");
    if (!commandErrorMessage.empty()) text += ": " + commandErrorMessage;
    return text;
}

nlohmann::json PTSLCommandError::toJSON() const {
    return {{"commandErrorType", typeName(*this).value_or("PT_UnknownError")},
            {"commandErrorMessage", commandErrorMessage},
            {"isWarning", isWarning}};
}

PTSLCommandError PTSLCommandError::fromJSON(const nlohmann::json& json) {
    if (!json.is_object())
        throw PTSLJSONError(PTSLJSONError::Kind::wrongType, "a command error is not an object");
    PTSLCommandError error;
    readType(json, error);
    // The type check comes before get, which would throw on a number or null.
    if (const auto message = json.find("commandErrorMessage"); message != json.end() && message->is_string())
        error.commandErrorMessage = message->get<std::string>();
    if (const auto warning = json.find("isWarning"); warning != json.end() && warning->is_boolean())
        error.isWarning = warning->get<bool>();
    return error;
}

} // namespace PTSLKit
