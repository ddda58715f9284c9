#pragma once

#include "platform/testing/RunCommand.hpp"

#include <filesystem>
#include <string>

namespace KeloAPIKitTest {

/// The permission bits of a file as `stat` prints them in octal ("600"), read by the tool a
/// user would use rather than by our own code.
inline std::string modeOf(const std::filesystem::path& path) {
    std::string mode = runCommand("stat -c %a '" + path.string() + "'").output;
    while (!mode.empty() && mode.back() == '\n')
        mode.pop_back();
    return mode;
}

} // namespace KeloAPIKitTest
