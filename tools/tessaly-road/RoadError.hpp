#pragma once

#include <exception>
#include <string>

namespace TessalyRoad {

/// A step of the road that could not be done: bad arguments, a stand-in DAW that would not
/// start, a folder that cannot be made. `description()` (and `what()`) is the text shown.
class RoadError : public std::exception {
public:
    explicit RoadError(std::string description) : description_(std::move(description)) {}

    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

} // namespace TessalyRoad
