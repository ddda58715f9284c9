#pragma once

// Runs the independent peers (pandoc, PyYAML, jsonschema) that check our documents from the
// outside. Each call gets its own scratch folder so parallel test processes never collide.

#include "support/files/AtomicFile.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace TessalyCoreTest {

struct ToolResult {
    int status = -1;
    std::string output; ///< stdout only; stderr goes to the test log
};

inline std::filesystem::path scratchFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = std::filesystem::temp_directory_path() /
                  ("tessaly-core-" + std::to_string(getpid()) + "-" + (test ? test->name() : "x"));
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::filesystem::path writeScratch(const std::string& name, const std::string& content) {
    const auto path = scratchFolder() / name;
    Support::writeFileAtomically(path, content);
    return path;
}

inline ToolResult runTool(const std::string& command) {
    ToolResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace TessalyCoreTest
