#pragma once

#include <exception>
#include <string>

namespace PTSLKit {

/// A request the replaying transport has no recorded answer for. Compares by kind and command.
class PTSLFixtureError : public std::exception {
public:
    enum class Kind {
        noFixture,  ///< no fixture for the command
        noExchange, ///< the command's fixture has no exchange that fits the request
    };

    static PTSLFixtureError noFixture(std::string command);
    static PTSLFixtureError noExchange(std::string command);

    Kind kind() const noexcept { return kind_; }
    const std::string& command() const noexcept { return command_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const PTSLFixtureError& other) const {
        return kind_ == other.kind_ && command_ == other.command_;
    }

private:
    PTSLFixtureError(Kind kind, std::string command, std::string description);

    Kind kind_;
    std::string command_;
    std::string description_;
};

} // namespace PTSLKit
