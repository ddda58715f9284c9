/*
 * Converts a command's fixture to and from JSON and file text. Each exchange is handed to
 * PTSLExchange, and text passes through the JSON form in both directions.
 */
#include "PTSLKit/PTSLFixture.hpp"

#include "support/StrictJSON.hpp"
#include "support/SupportError.hpp"

#include <nlohmann/json.hpp>

namespace PTSLKit {

using Support::StrictJSON;

nlohmann::json PTSLFixture::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const PTSLExchange& exchange : exchanges)
        list.push_back(exchange.toJSON());
    // nlohmann::json turns a braced list of pairs that each begin with a string into an object,
    // not an array.
    nlohmann::json object = {{"command", command}, {"exchanges", std::move(list)}};
    // Written whenever it is set, so an explicit false stays distinct from an absent member.
    if (sequence) object["sequence"] = *sequence;
    return object;
}

PTSLFixture PTSLFixture::fromJSON(const nlohmann::json& json) {
    PTSLFixture fixture;
    fixture.command = StrictJSON::requiredString(json, "command");
    const nlohmann::json& list = StrictJSON::member(json, "exchanges");
    if (!list.is_array())
        throw Support::SupportError(Support::SupportError::Kind::json, "'exchanges' is not a list");
    for (const nlohmann::json& exchange : list)
        fixture.exchanges.push_back(PTSLExchange::fromJSON(exchange));
    fixture.sequence = StrictJSON::optionalBoolean(json, "sequence");
    return fixture;
}

// nlohmann::json keeps object members in a std::map, so dumping sorts them by name.
std::string PTSLFixture::fileText() const {
    return toJSON().dump(2) + "\n";
}

PTSLFixture PTSLFixture::fromFileText(std::string_view text) {
    return fromJSON(StrictJSON::parse(text));
}

} // namespace PTSLKit
