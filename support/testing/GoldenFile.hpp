#pragma once

#include "support/files/AtomicFile.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace SupportTest {

/// Expects `actual` to equal, byte for byte, the golden file at `relativePath` below the source
/// tree (TESSALY_SOURCE_DIR of the including test target). With TESSALY_UPDATE_GOLDEN=1 in the
/// environment the file is written instead, so a deliberate change of format is one run plus a
/// reviewed diff.
inline void expectGolden(const std::string& actual, const std::string& relativePath) {
    const std::filesystem::path path = std::filesystem::path(TESSALY_SOURCE_DIR) / relativePath;
    if (const char* update = std::getenv("TESSALY_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        Support::writeFileAtomically(path, actual);
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "no golden file " << path << " (run with TESSALY_UPDATE_GOLDEN=1 to write it)";
    const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(actual, expected) << "differs from " << relativePath;
}

} // namespace SupportTest
