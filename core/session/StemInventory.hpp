#pragma once

#include "core/session/StemFile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The stems of one folder: every accepted file in natural name order, the sample rate and bit
/// depth most of them share (the pile) and the stems whose rate differs from it. Compares by
/// value. Pure: any thread.
struct StemInventory {
    std::filesystem::path folder{};
    std::vector<StemFile> files{};            ///< problem files included
    std::optional<std::int64_t> sampleRate{}; ///< Hz; absent when no file has a format
    std::optional<std::int64_t> bitDepth{};   ///< absent when no file has a format
    std::vector<StemFile> mismatches{}; ///< rate differs from the pile; in `files` order, with their problem

    bool operator==(const StemInventory&) const = default;

    /// Display lines: the count and folder name ("12 stems in Mix Stems"), the pile ("44.1 kHz
    /// · 24-bit") when known, then one warning line per mismatch and per other stem with a
    /// problem.
    std::vector<std::string> summary() const;
};

} // namespace TessalyCore
