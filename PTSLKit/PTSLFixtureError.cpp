/*
 * Builds the two replay errors: each factory composes its message and passes it with the command
 * to the private constructor.
 */
#include "PTSLKit/PTSLFixtureError.hpp"

#include <utility>

namespace PTSLKit {

PTSLFixtureError::PTSLFixtureError(Kind kind, std::string command, std::string description)
    : kind_(kind), command_(std::move(command)), description_(std::move(description)) {}

PTSLFixtureError PTSLFixtureError::noFixture(std::string command) {
    // Composed before the return statement, because that moves `command` away.
    std::string text = "no recorded fixture for " + command;
    return {Kind::noFixture, std::move(command), std::move(text)};
}

PTSLFixtureError PTSLFixtureError::noExchange(std::string command) {
    std::string text = "no exchange of " + command + " matched the request";
    return {Kind::noExchange, std::move(command), std::move(text)};
}

} // namespace PTSLKit
