/*
 * Describes the request that creates a memory location: its data, the command it goes with and
 * PTSLEmpty as its reply type. make() fills the members from a caller's choices, and fields()
 * exposes them under their names for the coding layer.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/markers/PTSLMarkerLocation.hpp"
#include "PTSLKit/vocabulary/markers/PTSLMemoryLocationProperties.hpp"
#include "PTSLKit/vocabulary/markers/PTSLMemoryLocationReference.hpp"
#include "PTSLKit/vocabulary/markers/PTSLTimeProperties.hpp"

#include <cstdint>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Creates a marker or a stored selection; the times are texts carried unchanged.
struct CreateMemoryLocation {
    // Member order matters: make() uses designated initialisers, which must follow the order of
    // declaration.
    std::int64_t number = 0;
    std::string name{};
    std::string startTime{};
    std::string endTime{};
    // A default-constructed request holds tPropertiesUnknown (0); make() sets this to match
    // endTime. Code that changes endTime later has to update this too, as nothing keeps the two in
    // step.
    PTSLTimeProperties timeProperties{};
    PTSLMemoryLocationReference reference{};
    PTSLMemoryLocationProperties generalProperties{};
    std::string comments{};
    std::int64_t colorIndex = 0;
    // Default construction leaves mlcUnknown (0), while make() chooses mlcMainRuler (1).
    PTSLMarkerLocation location{};
    // make() takes no track name, so one has to be set on its result.
    std::string trackName{};

    static constexpr PTSLCommand command = PTSLCommand::createMemoryLocation;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    /// A marker on the main ruler when `endTime` is empty, a selection otherwise; no view
    /// settings recalled, no track.
    static CreateMemoryLocation make(std::int64_t number, std::string name, std::string startTime,
                                     std::string endTime, PTSLMemoryLocationReference reference,
                                     std::string comments, std::int64_t colorIndex);

    // Entries follow the member order. A new member needs an entry here as well; operator== picks
    // it up by itself.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"number", &CreateMemoryLocation::number},
                          PTSLField{"name", &CreateMemoryLocation::name},
                          PTSLField{"startTime", &CreateMemoryLocation::startTime},
                          PTSLField{"endTime", &CreateMemoryLocation::endTime},
                          PTSLField{"timeProperties", &CreateMemoryLocation::timeProperties},
                          PTSLField{"reference", &CreateMemoryLocation::reference},
                          PTSLField{"generalProperties", &CreateMemoryLocation::generalProperties},
                          PTSLField{"comments", &CreateMemoryLocation::comments},
                          PTSLField{"colorIndex", &CreateMemoryLocation::colorIndex},
                          PTSLField{"location", &CreateMemoryLocation::location},
                          PTSLField{"trackName", &CreateMemoryLocation::trackName}};
    }
    bool operator==(const CreateMemoryLocation&) const = default;
};

} // namespace PTSLKit
