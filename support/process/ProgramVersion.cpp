#include "support/process/ProgramVersion.hpp"

namespace Support {

std::string_view ProgramVersion::number() {
    // Set by the build from the project's version; one place, so every program says the same.
    return TESSALY_PROJECT_VERSION;
}

std::string ProgramVersion::line(std::string_view program) {
    return std::string(program) + " " + std::string(number());
}

} // namespace Support
