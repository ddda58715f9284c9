#pragma once

#include <exception>
#include <string>

namespace TessalyDAW {

/// The stand-in's own failures: a bad command line or fault switch, a port that cannot be
/// bound, a state file that cannot be written. Commands that fail answer with command errors
/// instead and never throw this out of the server.
class DAWError : public std::exception {
public:
    enum class Kind { usage, network, io };

    DAWError(Kind kind, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

} // namespace TessalyDAW
