#pragma once

#include "core/session/StemFile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

    /// An entry of the folder that was not read as a stem, and why.
    struct Skipped {
        std::string name{}; ///< the entry's name; UTF-8 (repaired)
        std::string why{};
        bool operator==(const Skipped&) const = default;
    };
    static constexpr std::string_view folderSkipped = "skipped, a folder (stems are read from the top level only)";
    static constexpr std::string_view hiddenSkipped = "skipped, its name starts with a dot";
    std::vector<Skipped> skipped{}; ///< folders and hidden stems, in name order

    bool operator==(const StemInventory&) const = default;

    /// Display lines: the count and folder name ("12 stems in Mix Stems"), the pile ("44.1 kHz
    /// · 24-bit") when known, then one warning line per mismatch, per other stem with a
    /// problem and per skipped entry ("⚠︎ Alt Takes: skipped, a folder (…)").
    std::vector<std::string> summary() const;
};

} // namespace TessalyCore
