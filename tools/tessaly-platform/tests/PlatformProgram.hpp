#pragma once

#include "support/testing/ListeningProgram.hpp"

#include <string>
#include <vector>

namespace TessalyPlatformTest {

/// The real tessaly-platform program on a free port, ended with SIGTERM (by its pid) when the
/// object goes; the destructor checks that it ended cleanly.
class PlatformProgram : public SupportTest::ListeningProgram {
public:
    explicit PlatformProgram(std::vector<std::string> arguments = {})
        : ListeningProgram(withFreePort(std::move(arguments))) {}

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port()); }

private:
    static std::vector<std::string> withFreePort(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {TESSALY_PLATFORM, "--port", "0"});
        return arguments;
    }
};

} // namespace TessalyPlatformTest
