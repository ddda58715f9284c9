#pragma once

// Stems for the scanner, plan and builder tests: files of any length that cost nothing to
// write, since the scanner reads only their headers.

#include "loudness/wav/WAVFile.hpp"
#include "loudness/wav/WAVFormat.hpp"
#include "loudness/testing/DamagedWAVs.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace TessalyCoreTest {

/// A WAV file of `seconds` of silence in `format`, its samples a hole in a sparse file.
inline void writeStem(const std::filesystem::path& path, const ZuzaridiZid::WAVFormat& format,
                      double seconds) {
    std::string header = DamagedWAVs::written(format, 0);
    const auto frames =
        static_cast<std::uint64_t>(std::llround(seconds * static_cast<double>(format.sampleRate)));
    const std::uint64_t bytes = frames * static_cast<std::uint64_t>(format.channels) *
                                static_cast<std::uint64_t>((format.bitDepth + 7) / 8);
    DamagedWAVs::patch(header, header.rfind("data") + 4, bytes, 4);
    DamagedWAVs::patch(header, 4, header.size() - 8 + bytes, 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
    std::filesystem::resize_file(path, header.size() + bytes);
}

} // namespace TessalyCoreTest
