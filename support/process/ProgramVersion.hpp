#pragma once

#include <string>
#include <string_view>

namespace Support {

/// The version of the project's programs, as the build names it. Pure: any thread.
struct ProgramVersion {
    /// "0.1.0": the project's version at build time.
    static std::string_view number();
    /// The line `--version` prints: "tessaly-measure 0.1.0" for the program "tessaly-measure".
    static std::string line(std::string_view program);

    ProgramVersion() = delete;
};

} // namespace Support
