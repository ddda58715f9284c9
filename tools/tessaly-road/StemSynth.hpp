#pragma once

#include <filesystem>
#include <vector>

namespace TessalyRoad {

/// Writes a small song as a stems folder: five stereo 48 kHz 24-bit stems (drum kit, bass,
/// keys, lead vocal, backing vocals) and a "markers.txt". The stems are levelled so that
/// their sum, as a DAW would print it, meets the streaming row of the shipped Spec Sheet both
/// with and without the two vocals. Deterministic: the same bytes on every call.
struct StemSynth {
    static constexpr double seconds = 12.0;

    /// Writes into `folder`, which must exist. Returns the stem files in the order written.
    /// Throws ZuzaridiZid::WAVError or Support::SupportError when a file cannot be written.
    static std::vector<std::filesystem::path> write(const std::filesystem::path& folder);
};

} // namespace TessalyRoad
