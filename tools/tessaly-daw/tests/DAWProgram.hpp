#pragma once

#include "support/testing/ListeningProgram.hpp"

#include <string>
#include <vector>

namespace TessalyDAWTest {

/// The real tessaly-daw program on a free port, ended with SIGTERM when the object goes;
/// the destructor checks that it ended cleanly.
class DAWProgram : public SupportTest::ListeningProgram {
public:
    explicit DAWProgram(std::vector<std::string> arguments) : ListeningProgram(withFreePort(std::move(arguments))) {}

private:
    static std::vector<std::string> withFreePort(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {TESSALY_DAW, "--port", "0"});
        return arguments;
    }
};

} // namespace TessalyDAWTest
