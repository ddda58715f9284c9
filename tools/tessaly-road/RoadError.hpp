#pragma once

#include "support/errors/Error.hpp"

#include <string>

namespace TessalyRoad {

enum class RoadErrorKind {
    usage,  ///< the command line asks for something the road cannot do
    failed, ///< a step of the road could not be done
};

/// A step of the road that could not be done: bad arguments, a stand-in DAW that would not
/// start, a folder that cannot be made. `description()` (and `what()`) is the text shown.
class RoadError : public Support::Error<RoadErrorKind> {
public:
    /// A failed step.
    explicit RoadError(std::string description) : RoadError(Kind::failed, std::move(description)) {}
    RoadError(Kind kind, std::string description) : Error(kind, std::move(description)) {}
};

} // namespace TessalyRoad
